// Whole parts: styles, numbering, notes, comments and the package-level parts.
#include <variant>

#include "docx/serialise.h"
#include "docx/serialise_internal.h"

namespace veltro::docx {

using namespace detail;

namespace {

// Namespace of the root element in both relationship parts, not to be confused with the type
// prefix below.
constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Prefix of the relationship types; the trailing slash matters because names such as "styles" are
// appended directly.
constexpr const char* kOfficeRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string fragment_leaf(std::string_view name, std::initializer_list<XmlAttr> attrs = {}) {
    XmlBuilder b;
    b.leaf(name, attrs);
    return std::move(b).build();
}

// Same helper as in serialise_blocks.cpp. Both sit in unnamed namespaces, so the two definitions
// have internal linkage and don't clash.
template <typename Put>
std::string fragment(Put put) {
    XmlBuilder b;
    put(b);
    return std::move(b).build();
}

}  // namespace

// ---- Styles -----------------------------------------------------------------------------

std::string build_doc_defaults(const DocDefaults& defaults) {
    // The two halves are built as separate texts and then added, run defaults before paragraph
    // defaults. Each inner builder is closed and consumed before b takes its text.
    XmlBuilder r;
    r.open("w:rPrDefault").add_child(build_run_property(defaults.run_property)).close();
    XmlBuilder p;
    p.open("w:pPrDefault").add_child(build_paragraph_property(defaults.paragraph_property)).close();
    XmlBuilder b;
    b.open("w:docDefaults");
    b.add_child(std::move(r).build());
    b.add_child(std::move(p).build());
    b.close();
    return std::move(b).build();
}

namespace {

void put_style(XmlBuilder& b, const Style& style) {
    b.open("w:style", {{"w:type", style_type_text(style.style_type)}, {"w:styleId", style.style_id, true}});
    b.leaf("w:name", {{"w:val", style.name, true}});
    insert(b, style.run_property, put_run_property);
    insert(b, style.paragraph_property, put_paragraph_property);
    // A style without a parent simply lacks this element, while w:next and w:qFormat are written
    // for each style. Neither based_on nor next is checked against the styles that exist.
    if (style.based_on) b.leaf("w:basedOn", {{"w:val", *style.based_on, true}});
    b.leaf("w:next", {{"w:val", style.next, true}});
    b.leaf("w:qFormat");
    b.close();
}

}  // namespace

std::string build_style(const Style& style) {
    return fragment([&](XmlBuilder& b) { put_style(b, style); });
}

std::string build_styles(const Styles& styles) {
    XmlBuilder b;
    b.declaration(true).open_styles();
    // The defaults come ahead of the named styles. The single close below matches the root opened
    // by open_styles.
    b.add_child(build_doc_defaults(styles.doc_defaults));
    for (const Style& style : styles.styles) insert(b, style, put_style);
    b.close();
    return std::move(b).build();
}

// ---- Numbering --------------------------------------------------------------------------

namespace {

void put_level(XmlBuilder& b, const Level& level) {
    b.open("w:lvl", {{"w:ilvl", XmlNum(level.level)}});
    b.leaf("w:start", {{"w:val", XmlNum(level.start)}});
    b.leaf("w:numFmt", {{"w:val", level.format, true}});
    // The suffix is the one optional setting of a level; without it the reader's own default
    // applies.
    if (level.suffix) b.leaf("w:suff", {{"w:val", *level.suffix, true}});
    b.leaf("w:lvlText", {{"w:val", level.text, true}});
    b.leaf("w:lvlJc", {{"w:val", level.jc, true}});
    insert(b, level.paragraph_property, put_paragraph_property);
    b.close();
}

void put_abstract_numbering(XmlBuilder& b, const AbstractNumbering& numbering) {
    b.open("w:abstractNum", {{"w:abstractNumId", XmlNum(numbering.id)}});
    b.leaf("w:multiLevelType", {{"w:val", "multilevel"}});
    // Levels are written in the order given, without sorting or a check for repeated level
    // numbers.
    for (const Level& level : numbering.levels) insert(b, level, put_level);
    b.close();
}

void put_level_override(XmlBuilder& b, const LevelOverride& override_) {
    b.open("w:lvlOverride", {{"w:ilvl", XmlNum(override_.level)}});
    // Without a start value the override element still appears, carrying only its level.
    if (override_.override_start) b.leaf("w:startOverride", {{"w:val", XmlNum(*override_.override_start)}});
    b.close();
}

void put_numbering(XmlBuilder& b, const Numbering& numbering) {
    b.open("w:num", {{"w:numId", XmlNum(numbering.id)}});
    // Links this list instance to its definition by id. Nothing checks that an abstract numbering
    // with that id is written, so the caller must keep the two in step.
    b.leaf("w:abstractNumId", {{"w:val", XmlNum(numbering.abstract_num_id)}});
    for (const LevelOverride& o : numbering.level_overrides) insert(b, o, put_level_override);
    b.close();
}

}  // namespace

std::string build_level(const Level& level) {
    return fragment([&](XmlBuilder& b) { put_level(b, level); });
}

std::string build_abstract_numbering(const AbstractNumbering& numbering) {
    return fragment([&](XmlBuilder& b) { put_abstract_numbering(b, numbering); });
}

std::string build_level_override(const LevelOverride& override_) {
    return fragment([&](XmlBuilder& b) { put_level_override(b, override_); });
}

std::string build_numbering(const Numbering& numbering) {
    return fragment([&](XmlBuilder& b) { put_numbering(b, numbering); });
}

std::string build_numberings(const Numberings& numberings) {
    XmlBuilder b;
    b.declaration(true).open_numberings();
    // Ids 1 and 2 are taken by the built-in decimal and bullet lists in every numbering part, even
    // when numberings is empty. The caller's own ids, for both abstract and concrete numberings,
    // must avoid them, since no duplicate check is made here.
    insert(b, new_decimal_numbering(1), put_abstract_numbering);
    insert(b, new_bullet_numbering(2), put_abstract_numbering);
    for (const AbstractNumbering& a : numberings.abstract_numberings) insert(b, a, put_abstract_numbering);
    // Concrete numberings start only after the last abstract one, the order the schema demands.
    // Instance 1 points at definition 1 and instance 2 at definition 2, neither with overrides.
    insert(b, Numbering{1, 1, {}}, put_numbering);
    insert(b, Numbering{2, 2, {}}, put_numbering);
    for (const Numbering& n : numberings.numberings) insert(b, n, put_numbering);
    b.close();
    return std::move(b).build();
}

// ---- Notes and comments ----------------------------------------------------------------

void put_footnote(XmlBuilder& b, const Footnote& footnote) {
    // The first paragraph leads with the reference mark; later paragraphs
    // take the note text style. Content that starts with a table or a list
    // item gets an empty lead paragraph, so the item keeps its numbering.
    const Paragraph empty;
    // Points either at the local empty paragraph or into the footnote's own content, so the lead
    // is never copied. The local must outlive its last use further down.
    const Paragraph* lead = &empty;
    // Index of the first content item still to be written after the lead. For a paragraph followed
    // by a table, the paragraph leads and rest is 1, so the loop writes only the table. For a list
    // item followed by a paragraph, the lead is empty and rest stays 0, so both follow it. Empty
    // content gives a note with just the mark and a space.
    std::size_t rest = 0;
    if (!footnote.content.empty()) {
        // get_if yields null when the first item is a table, and the null test has to precede the
        // look at its numbering.
        if (const auto* p = std::get_if<Paragraph>(&footnote.content.front());
            p != nullptr && !p->property.numbering_property.has_value()) {
            lead = p;
            rest = 1;
        }
    }
    // The lead paragraph gets these fresh properties, not its own: the attributes and children of
    // the first paragraph are kept, its formatting is not. This is why a list item can't serve as
    // the lead, as its numbering would be lost.
    ParagraphProperty lead_property;
    lead_property.style = "FootnoteText";
    RunProperty mark_property;
    mark_property.style = "FootnoteReference";

    std::vector<XmlAttr> attrs;
    // Stays empty for the stand-by paragraph, and the span made from it is then empty too.
    for (const auto& [name, value] : lead->attributes) attrs.push_back({name, value, true});

    b.open("w:footnote", {{"w:id", XmlNum(footnote.id)}});
    b.open("w:p", std::span<const XmlAttr>(attrs));
    insert(b, lead_property, put_paragraph_property);
    b.open("w:r");
    insert(b, mark_property, put_run_property);
    b.leaf("w:footnoteRef");
    b.close();
    // A run with a single space separates the reference mark from the text that follows in the
    // same paragraph.
    insert(b, ParagraphChild(add_text(Run{}, " ")), put_paragraph_child);
    for (const ParagraphChild& child : lead->children) insert(b, child, put_paragraph_child);
    // Closes the lead w:p; the remaining items become its siblings inside w:footnote.
    b.close();
    for (std::size_t i = rest; i < footnote.content.size(); ++i) {
        const DocumentChild& child = footnote.content[i];
        if (const auto* p = std::get_if<Paragraph>(&child)) {
            // Works on a copy because the footnote is const. Only the style is replaced, so later
            // paragraphs keep their numbering and other formatting, unlike the lead.
            Paragraph styled = *p;
            styled.property.style = "FootnoteText";
            insert(b, styled, put_paragraph);
        } else {
            // Depth 0, as a footnote is not inside a table; nested tables count up from here.
            b.insert([&](XmlBuilder& c) { put_document_child(c, child, 0); });
        }
    }
    b.close();
}

std::string build_footnote(const Footnote& footnote) {
    return fragment([&](XmlBuilder& b) { put_footnote(b, footnote); });
}

std::string build_footnotes(const std::vector<Footnote>& footnotes) {
    XmlBuilder b;
    b.declaration(true).open_footnotes();
    for (const Footnote& f : footnotes) insert(b, f, put_footnote);
    b.close();
    return std::move(b).build();
}

void put_endnote(XmlBuilder& b, const Endnote& endnote) {
    b.open("w:endnote", {{"w:id", XmlNum(endnote.id)}});
    // Unlike put_footnote, this writes the content as it stands and adds no mark, space or style,
    // so those have to be in the content already.
    for (const DocumentChild& child : endnote.content) b.insert([&](XmlBuilder& c) { put_document_child(c, child, 0); });
    b.close();
}

std::string build_endnote(const Endnote& endnote) {
    return fragment([&](XmlBuilder& b) { put_endnote(b, endnote); });
}

std::string build_endnotes(const std::vector<Endnote>& endnotes) {
    XmlBuilder b;
    b.declaration(true).open_endnotes();
    for (const Endnote& e : endnotes) insert(b, e, put_endnote);
    b.close();
    return std::move(b).build();
}

std::string build_comments(const Comments& comments) {
    XmlBuilder b;
    b.declaration(true).open_comments();
    // Each comment holds one paragraph, and its id must match the range markers in the document
    // body; no such check is made here.
    for (const Comment& c : comments.comments) insert(b, c, put_comment);
    b.close();
    return std::move(b).build();
}

// ---- Package-level parts ----------------------------------------------------------------

std::string build_content_types(const ContentTypes& types) {
    // Types by file extension, written to the package whether or not such a file is in it. Media
    // with an extension outside this list needs an Override entry from the caller.
    static const std::pair<const char*, const char*> kDefaults[] = {
        {"png", "image/png"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpg"},
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"xml", "application/xml"},
    };
    XmlBuilder b;
    b.declaration(false).open_types("http://schemas.openxmlformats.org/package/2006/content-types");
    for (const auto& [ext, type] : kDefaults) b.leaf("Default", {{"ContentType", type}, {"Extension", ext}});
    for (const auto& [part, type] : types.types) {
        // An Override names one part and takes precedence over the Default for its extension,
        // which is how the various XML parts get types other than application/xml.
        b.leaf("Override", {{"PartName", part, true}, {"ContentType", type, true}});
    }
    b.close();
    return std::move(b).build();
}

std::string build_package_rels(const PackageRels& rels) {
    XmlBuilder b;
    b.declaration(false).open_relationships(kRelationshipsNs);
    for (const PackageRelationship& r : rels.rels) {
        // Entries are written as given; their ids must be unique within this part, and that is
        // left to the caller.
        b.leaf("Relationship", {{"Id", r.id, true}, {"Type", r.rel_type, true}, {"Target", r.target, true}});
    }
    b.close();
    return std::move(b).build();
}

std::string build_document_rels(const DocumentRels& rels) {
    // Held as a std::string so that base + type concatenates; two C string pointers could not be
    // added.
    const std::string base = kOfficeRels;
    XmlBuilder b;
    b.declaration(false).open_relationships(kRelationshipsNs);
    const auto fixed = [&](const char* id, const char* type, const char* target) {
        b.leaf("Relationship", {{"Id", id}, {"Type", base + type}, {"Target", target}});
    };
    fixed("rId1", "styles", "styles.xml");
    fixed("rId2", "fontTable", "fontTable.xml");
    fixed("rId3", "settings", "settings.xml");
    // The ids of the fixed parts don't shift: without comments, rId4 is left out and numbering is
    // still rId5. Other code can therefore rely on these numbers whichever options are set.
    if (rels.has_comments) fixed("rId4", "comments", "comments.xml");
    fixed("rId5", "numbering", "numbering.xml");
    fixed("rId6", "footnotes", "footnotes.xml");
    if (rels.has_theme) fixed("rId7", "theme", "theme/theme1.xml");
    for (const ImageRel& image : rels.images) {
        // For number 3 and name "image3.png" this gives rIdImage3 and media/image3.png. A drawing
        // that shows the image has to refer to it by the same id, and the numbers must not repeat.
        const std::string id = "rIdImage" + std::to_string(image.number);
        const std::string target = "media/" + image.name;
        b.leaf("Relationship", {{"Id", id}, {"Type", base + "image"}, {"Target", target, true}});
    }
    for (const HyperlinkRel& link : rels.hyperlinks) {
        // Link ids come from the caller and share one space with rId1 to rId7 and the rIdImage
        // ids, so they must not collide with them. TargetMode External marks the target as lying
        // outside the package.
        b.leaf("Relationship", {{"Id", link.id, true},
                                {"Type", base + "hyperlink"},
                                {"Target", link.target, true},
                                {"TargetMode", "External"}});
    }
    b.close();
    return std::move(b).build();
}

// The argument is not used: the part is just a root element with its two namespaces, whatever the
// properties hold.
std::string build_app_properties(const AppProperties&) {
    XmlBuilder b;
    b.declaration(true).open_properties("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
                                        "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");
    b.close();
    return std::move(b).build();
}

std::string build_core_properties(const CoreProperties& p) {
    XmlBuilder b;
    b.declaration(true).open_core_properties(
        "http://schemas.openxmlformats.org/package/2006/metadata/core-properties", "http://purl.org/dc/elements/1.1/",
        "http://purl.org/dc/terms/", "http://purl.org/dc/dcmitype/", "http://www.w3.org/2001/XMLSchema-instance");
    // A missing date becomes the fixed start of 1970 rather than the current time, so the same
    // input gives the same text on each run. A caller wanting real dates must set them.
    b.escaped_text_element("dcterms:created", {{"xsi:type", "dcterms:W3CDTF"}},
                           p.created.value_or("1970-01-01T00:00:00Z"));
    b.escaped_text_element("dc:creator", {}, p.creator.value_or("unknown"));
    b.escaped_text_element("cp:lastModifiedBy", {}, p.last_modified_by.value_or("unknown"));
    b.escaped_text_element("dcterms:modified", {{"xsi:type", "dcterms:W3CDTF"}},
                           p.modified.value_or("1970-01-01T00:00:00Z"));
    // A number needs no escaping, hence text_element here and escaped_text_element for the
    // strings. A missing revision counts as 1.
    b.text_element("cp:revision", {}, XmlNum(p.revision.value_or(1)));
    // From here on an absent value leaves its element out, unlike the fields above, which fall
    // back to a default.
    if (p.description) b.escaped_text_element("dc:description", {}, *p.description);
    if (p.language) b.escaped_text_element("dc:language", {}, *p.language);
    if (p.subject) b.escaped_text_element("dc:subject", {}, *p.subject);
    if (p.title) b.escaped_text_element("dc:title", {}, *p.title);
    b.close();
    return std::move(b).build();
}

std::pair<std::string, std::string> build_doc_props(const DocProps& props) {
    std::string app = build_app_properties(props.app);
    std::string core = build_core_properties(props.core);
    // The first text is the app part, the second the core part. Both have the same type, so a
    // caller that swaps them still compiles.
    return {std::move(app), std::move(core)};
}

std::string build_zoom(std::uint32_t percent) { return fragment_leaf("w:zoom", {{"w:percent", XmlNum(percent)}}); }

std::string build_settings(const DocumentSettings& settings) {
    XmlBuilder b;
    b.declaration(true).open_settings();
    b.add_child(fragment_leaf("w:defaultTabStop", {{"w:val", XmlNum(settings.default_tab_stop)}}));
    b.add_child(build_zoom(settings.zoom));
    b.close();
    return std::move(b).build();
}

std::string build_font(const Font& font) {
    // The starting value also covers a pitch outside the named enumerators, which no case would
    // match.
    const char* pitch = "default";
    switch (font.pitch) {
        case FontPitch::Default: pitch = "default"; break;
        case FontPitch::Fixed: pitch = "fixed"; break;
        case FontPitch::Variable: pitch = "variable"; break;
    }
    XmlBuilder b;
    b.open("w:font", {{"w:name", font.name, true}});
    b.leaf("w:charset", {{"w:val", font.charset, true}});
    b.leaf("w:family", {{"w:val", font.family, true}});
    b.leaf("w:pitch", {{"w:val", pitch}});
    b.close();
    return std::move(b).build();
}

std::string build_font_table(const FontTable&) {
    XmlBuilder b;
    b.declaration(true).open_fonts();
    // The font table is fixed and the argument is ignored. Values are given by position as name,
    // charset, family and pitch; the first three are all strings, so reordering those fields in
    // Font would compile but mix them up.
    b.add_child(build_font({"Times New Roman", "00", "roman", FontPitch::Variable}));
    b.add_child(build_font({"Symbol", "02", "roman", FontPitch::Variable}));
    b.add_child(build_font({"Arial", "00", "swiss", FontPitch::Variable}));
    b.close();
    return std::move(b).build();
}

std::string build_page_size(const PageSize& size) {
    return fragment_leaf("w:pgSz", {{"w:w", XmlNum(size.w)}, {"w:h", XmlNum(size.h)}});
}

std::string build_page_margin(const PageMargin& m) {
    return fragment_leaf("w:pgMar", {{"w:top", XmlNum(m.top)},
                                     {"w:right", XmlNum(m.right)},
                                     {"w:bottom", XmlNum(m.bottom)},
                                     {"w:left", XmlNum(m.left)},
                                     {"w:header", XmlNum(m.header)},
                                     {"w:footer", XmlNum(m.footer)},
                                     {"w:gutter", XmlNum(m.gutter)}});
}

std::string build_section_property(const SectionProperty& property) {
    XmlBuilder b;
    b.open("w:sectPr");
    b.add_child(build_page_size(property.page_size));
    b.add_child(build_page_margin(property.page_margin));
    // Despite its name, columns is written as w:space, which is the gap between columns, not how
    // many there are.
    b.leaf("w:cols", {{"w:space", XmlNum(property.columns)}});
    b.leaf("w:docGrid", {{"w:type", "lines"}, {"w:linePitch", XmlNum(property.doc_grid.line_pitch)}});
    b.close();
    return std::move(b).build();
}

std::string build_document(const Document& document) {
    XmlBuilder b;
    b.declaration(true).open_document();
    b.open("w:body");
    // Children are streamed in order, each at table depth 0, so the nesting limit applies to each
    // one separately.
    for (const DocumentChild& child : document.children) b.insert([&](XmlBuilder& c) { put_document_child(c, child, 0); });
    // The section properties must come last in the body, as they apply to the content before them.
    // The first close then ends the body, the second the document.
    b.add_child(build_section_property(document.section_property));
    b.close();
    b.close();
    return std::move(b).build();
}

// Gives the text before and after the body's children, so that a caller can write them itself:
// first + children + second equals what build_document gives for the whole. The second part holds
// the section properties and both end tags.
std::pair<std::string, std::string> build_document_shell(const SectionProperty& section) {
    Document empty;
    empty.section_property = section;
    std::string whole = build_document(empty);
    // The children follow the start tag of the body.
    constexpr std::string_view kBody = "<w:body>";
    // Relies on build_document opening the body without attributes. If the exact tag weren't
    // found, npos + 8 would wrap round to 7 and the text would be cut there without an error.
    const std::size_t at = whole.find(kBody) + kBody.size();
    // The tail is copied out before resize cuts it off; the other order would lose it.
    std::string tail = whole.substr(at);
    whole.resize(at);
    return {std::move(whole), std::move(tail)};
}

}  // namespace veltro::docx
