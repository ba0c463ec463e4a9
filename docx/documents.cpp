/*
 * Builds the in-memory model of a DOCX package and answers a few questions about it. The builders
 * take their target by value, change it and hand it back, so calls can be chained and a caller who
 * moves the argument in avoids a deep copy. Content is put together from the inside out: runs go
 * into paragraphs or links, cells into rows, rows into tables, and the finished document goes into
 * the package. Numbering flags are gathered from cells to rows to tables at construction, so inner
 * parts must be complete before they are wrapped.
 */
#include "docx/documents.h"

#include <algorithm>
#include <string>

namespace veltro::docx {

const char* border_type_text(BorderType type) {
    switch (type) {
        case BorderType::Nil: return "nil";
        case BorderType::None: return "none";
        case BorderType::Single: return "single";
        case BorderType::Thick: return "thick";
        case BorderType::Double: return "double";
        case BorderType::Dotted: return "dotted";
        case BorderType::Dashed: return "dashed";
        case BorderType::DotDash: return "dotDash";
        case BorderType::DotDotDash: return "dotDotDash";
        case BorderType::Triple: return "triple";
    }
    // Reached only by a value outside the enumerators. It falls back to a real line style, while
    // the other enum-to-text functions here fall back to "unsupported".
    return "single";
}

const char* vmerge_text(VMergeType type) {
    switch (type) {
        case VMergeType::Continue: return "continue";
        case VMergeType::Restart: return "restart";
        case VMergeType::Unsupported: return "unsupported";
    }
    // An out-of-range value gets the same text as Unsupported, so callers never receive a null
    // pointer.
    return "unsupported";
}

const char* valign_text(VAlignType type) {
    switch (type) {
        case VAlignType::Top: return "top";
        case VAlignType::Center: return "center";
        case VAlignType::Bottom: return "bottom";
        case VAlignType::Unsupported: return "unsupported";
    }
    return "unsupported";
}

const char* style_type_text(StyleType type) {
    switch (type) {
        case StyleType::Paragraph: return "paragraph";
        case StyleType::Character: return "character";
        case StyleType::Numbering: return "numbering";
        case StyleType::Table: return "table";
        case StyleType::Unsupported: return "unsupported";
    }
    return "unsupported";
}

// ---- Drawings ----------------------------------------------------------------

Picture new_picture(SharedBytes image, std::string extension, std::string name, std::uint32_t width,
                    std::uint32_t height) {
    // Filling a LoadedPicture makes the returned Picture hold that alternative rather than a
    // PictureReference, and only the loaded form is written.
    LoadedPicture loaded;
    loaded.image = std::move(image);
    loaded.extension = std::move(extension);
    loaded.name = std::move(name);
    loaded.number = 1;
    loaded.width = width;
    loaded.height = height;
    return Picture(std::move(loaded));
}

Drawing set_drawing_picture(Drawing drawing, Picture picture) {
    // Replaces an earlier picture, if there was one; title, description and link id stay as they
    // were.
    drawing.picture = std::move(picture);
    return drawing;
}

// Looks at the run's direct children and stops at the first reference. An empty run gives false.
bool has_note_reference(const Run& run) {
    for (const auto& content : run.children) {
        if (std::holds_alternative<FootnoteReference>(content.variant()) ||
            std::holds_alternative<EndnoteReference>(content.variant())) {
            return true;
        }
    }
    return false;
}

// The branch is picked at compile time from the type the child holds. An alternative added to
// ParagraphChild later is searched only if it is a Run, a Hyperlink or has a member called runs;
// otherwise it falls through to false without a compile error.
bool has_note_reference(const ParagraphChild& child) {
    return std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Run>) {
                // This picks the Run overload because an exact match beats the implicit conversion
                // to ParagraphChild. Without that overload the call would convert the run back and
                // recurse without end.
                return has_note_reference(c);
            } else if constexpr (std::is_same_v<T, Hyperlink>) {
                return std::any_of(c.children.begin(), c.children.end(), [](const HyperlinkChild& child) {
                    // A link may also hold formulas. For those get_if returns null and the child
                    // is skipped.
                    const auto* run = std::get_if<Run>(&child);
                    return run != nullptr && has_note_reference(*run);
                });
            } else if constexpr (requires { c.runs; }) {
                // Covers Insert, Delete and StructuredDocumentTag, which all keep their content in
                // runs.
                return std::any_of(c.runs.begin(), c.runs.end(), [](const Run& run) { return has_note_reference(run); });
            } else {
                // Bookmarks, formulas and comment range marks end here. The paragraph inside a
                // CommentRangeStart's comment is not searched.
                return false;
            }
        },
        child.variant());
}

// Only the child itself and a link's children need checking: insertions, deletions and content
// controls hold runs, and a run has no formula alternative.
bool has_formula(const ParagraphChild& child) {
    if (std::holds_alternative<Math>(child.variant())) return true;
    const auto* link = std::get_if<Hyperlink>(&child.variant());
    return link != nullptr && std::any_of(link->children.begin(), link->children.end(), [](const HyperlinkChild& c) {
               return std::holds_alternative<Math>(c.variant());
           });
}

// ---- Package ----------------------------------------------------------------------

ContentTypes default_content_types(std::map<std::string, std::string> types) {
    static const std::pair<const char*, const char*> kDefaults[] = {
        {"/_rels/.rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
        {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"/word/_rels/document.xml.rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
        {"/word/fontTable.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"},
        {"/word/document.xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
        {"/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
        {"/word/comments.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"},
        {"/word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"},
        {"/word/footnotes.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"},
        {"/word/endnotes.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"},
        {"/word/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
    };
    // The defaults win over an entry passed in for the same part, while entries for other parts
    // are kept. With one extra part passed in, the result has 13 + 1 = 14 entries. The map sorts
    // by part name, so the order of the table does not matter.
    for (const auto& [part, type] : kDefaults) types.insert_or_assign(part, type);
    return ContentTypes{std::move(types)};
}

// Appends to the relationships passed in, which keep their place at the front. Those must not use
// rId1, rId2 or rId3, as ids have to be unique within one relationships part.
PackageRels default_package_rels(std::vector<PackageRelationship> rels) {
    // Targets are relative to the package root and have no leading slash, unlike the part names
    // used as keys in the content types.
    rels.push_back({"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", "rId1",
                    "docProps/core.xml"});
    rels.push_back({"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
                    "rId2", "docProps/app.xml"});
    rels.push_back({"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument", "rId3",
                    "word/document.xml"});
    return PackageRels{std::move(rels)};
}

DocxPackage new_docx_package() {
    // Parts not set below keep the defaults of their structs until one of the set_ functions
    // replaces them.
    DocxPackage package;
    package.content_types = default_content_types({});
    package.package_rels = default_package_rels({});
    return package;
}

DocxPackage set_styles(DocxPackage package, Styles styles) {
    package.styles = std::move(styles);
    return package;
}

DocxPackage set_numberings(DocxPackage package, Numberings numberings) {
    package.numberings = std::move(numberings);
    return package;
}

// Replaces the whole body, section property included. The document's has_numbering is taken as it
// comes and not worked out from the children.
DocxPackage set_document(DocxPackage package, Document document) {
    package.document = std::move(document);
    return package;
}

// Replaces the list rather than adding to it. The ids should be those given to
// add_footnote_reference, as nothing here links the two.
DocxPackage set_footnotes(DocxPackage package, std::vector<Footnote> footnotes) {
    package.footnotes = std::move(footnotes);
    return package;
}

DocxPackage set_endnotes(DocxPackage package, std::vector<Endnote> endnotes) {
    package.endnotes = std::move(endnotes);
    return package;
}

// ---- Paragraph and run builders ----------------------------------------------------

Paragraph add_run(Paragraph paragraph, Run run) {
    paragraph.children.emplace_back(std::move(run));
    return paragraph;
}

Paragraph add_hyperlink(Paragraph paragraph, Hyperlink hyperlink) {
    paragraph.children.emplace_back(std::move(hyperlink));
    return paragraph;
}

Paragraph set_paragraph_style(Paragraph paragraph, std::string style_id) {
    paragraph.property.style = std::move(style_id);
    return paragraph;
}

ParagraphProperty set_paragraph_property_style(ParagraphProperty property, std::string style_id) {
    property.style = std::move(style_id);
    return property;
}

// Replaces all four sides at once. To change one side and keep the rest, pass the existing borders
// through set_paragraph_border first.
ParagraphProperty set_paragraph_borders(ParagraphProperty property, ParagraphBorders borders) {
    property.borders = std::move(borders);
    return property;
}

Border new_paragraph_border(BorderPosition position) {
    Border border;
    border.position = position;
    border.border_type = BorderType::Single;
    border.size = 2;
    border.space = 0;
    border.color = "000000";
    return border;
}

ParagraphBorders set_paragraph_border(ParagraphBorders borders, Border border) {
    switch (border.position) {
        case BorderPosition::Top: borders.top = std::move(border); break;
        case BorderPosition::Left: borders.left = std::move(border); break;
        case BorderPosition::Bottom: borders.bottom = std::move(border); break;
        case BorderPosition::Right: borders.right = std::move(border); break;
        // Paragraph borders have no slots for inside lines, so the borders come back unchanged.
        case BorderPosition::InsideH:
        case BorderPosition::InsideV: break;
    }
    return borders;
}

Run add_text(Run run, std::string text) {
    // The flag is preserve_space, which keeps leading and trailing spaces meaningful in the XML.
    // Each call adds a separate Text child; neighbouring texts are not merged.
    run.children.emplace_back(Text{std::move(text), true});
    return run;
}

Run add_break(Run run, BreakType type) {
    run.children.emplace_back(Break{type});
    return run;
}

Run add_drawing(Run run, Drawing drawing) {
    run.children.emplace_back(std::move(drawing));
    return run;
}

Run add_footnote_reference(Run run, std::size_t id) {
    run.children.emplace_back(FootnoteReference{id});
    return run;
}

Run add_endnote_reference(Run run, std::size_t id) {
    run.children.emplace_back(EndnoteReference{id});
    return run;
}

Run set_run_fonts(Run run, RunFonts fonts) {
    // Swaps the whole font record and does not merge. If the run had east_asia set and the new
    // fonts state only ascii, east_asia ends up absent.
    run.property->fonts = std::move(fonts);
    return run;
}

Run set_run_underline(Run run, std::string value) {
    run.property->underline = std::move(value);
    return run;
}

Run set_run_vert_align(Run run, std::string value) {
    run.property->vert_align = std::move(value);
    return run;
}

// Keeps the order of the runs and leaves the address at its default, so the caller still has to
// set where the link leads. No runs gives a link without children.
Hyperlink new_hyperlink(std::vector<Run> runs) {
    Hyperlink link;
    link.children.reserve(runs.size());
    for (Run& run : runs) link.children.emplace_back(std::move(run));
    return link;
}

StructuredDocumentTag add_sdt_run(StructuredDocumentTag tag, Run run) {
    tag.runs.push_back(std::move(run));
    return tag;
}

Insert new_insert(Run run) {
    Insert insert;
    insert.runs.push_back(std::move(run));
    return insert;
}

// The run is stored as it is: Text children are not turned into DeleteText, so the caller should
// put DeleteText into the run beforehand.
Delete new_delete(Run run) {
    Delete del;
    del.runs.push_back(std::move(run));
    return del;
}

std::vector<Paragraph> clone_paragraphs(const std::vector<Paragraph>& paragraphs) { return paragraphs; }

StringPairs clone_string_pairs(const StringPairs& pairs) { return pairs; }

// ---- Table builders ------------------------------------------------------------------

TableBorders default_table_borders() {
    // Sets just the position and takes type, size, space and colour from Border's member defaults,
    // so changing those defaults also changes new tables.
    auto border = [](BorderPosition position) {
        Border b;
        b.position = position;
        return b;
    };
    TableBorders borders;
    // Slot and position must agree, because the written element is named after the position and
    // not after the slot.
    borders.top = border(BorderPosition::Top);
    borders.left = border(BorderPosition::Left);
    borders.bottom = border(BorderPosition::Bottom);
    borders.right = border(BorderPosition::Right);
    borders.inside_h = border(BorderPosition::InsideH);
    borders.inside_v = border(BorderPosition::InsideV);
    return borders;
}

DocxTable new_table(std::vector<TableRow> rows) {
    DocxTable table;
    // The rows are moved here, so the loop below has to read table.rows; the parameter no longer
    // holds them.
    table.rows = std::move(rows);
    table.property.justification = "left";
    table.property.borders = default_table_borders();
    table.property.width = TableWidth{0, WidthType::Auto};
    table.property.indent.reset();
    // The order is top, left, bottom, right, so the 54 is the left margin. In twips, 55 is 2.75
    // pt.
    table.property.cell_margins = TableCellMargins{55, 54, 55, 55};
    // Worked out once, from the flags the rows have now. A row changed or added later does not
    // update the table's flag, and a table without rows gets false.
    for (const TableRow& row : table.rows) table.has_numbering = table.has_numbering || row.has_numbering;
    return table;
}

TableRow new_table_row(std::vector<TableCell> cells) {
    TableRow row;
    row.cells = std::move(cells);
    // One numbered cell is enough: flags false, true, false give true. The cells' own flags must
    // be set before this call.
    for (const TableCell& cell : row.cells) row.has_numbering = row.has_numbering || cell.has_numbering;
    return row;
}

// ---- Style and numbering builders ---------------------------------------------------

Style new_normal_style() {
    Style style;
    style.style_id.clear();
    style.name.clear();
    style.style_type = StyleType::Paragraph;
    style.based_on.reset();
    style.next = "Normal";
    return style;
}

// Starts from the normal style, so the name stays empty and next stays "Normal" unless the caller
// changes them.
Style new_style(std::string style_id, StyleType type) {
    Style style = new_normal_style();
    style.style_id = std::move(style_id);
    style.style_type = type;
    return style;
}

Style set_style_fonts(Style style, RunFonts fonts) {
    style.run_property.fonts = std::move(fonts);
    return style;
}

namespace {

// Selects the marker, its suffix and the indent in nine_levels; everything else is the same for
// the four kinds.
enum class ListKind { Plain, SpaceBullet, Bullet, Decimal };

AbstractNumbering nine_levels(std::size_t id, ListKind kind) {
    AbstractNumbering numbering;
    numbering.id = id;
    // WordprocessingML lists have at most nine levels, 0 to 8. Levels are appended in order, so
    // the position in the list equals the level number.
    for (std::size_t i = 0; i < 9; ++i) {
        Level level;
        level.level = i;
        level.start = 1;
        level.jc = "left";
        Indent indent;
        // Each level moves in by 720 twips, half an inch: level 0 gives 0, level 2 gives 1440 and
        // level 8 gives 5760, well within int32.
        const auto step = static_cast<std::int32_t>(720 * i);
        switch (kind) {
            case ListKind::Plain:
                level.format = "bullet";
                level.text = "";
                // Puts neither a tab nor a space between marker and text. With no hanging indent
                // either, the text of level 1 starts at 720 itself.
                level.suffix = "nothing";
                indent.start = step;
                break;
            case ListKind::SpaceBullet:
                level.format = "bullet";
                // The marker is a single space, so nothing visible is drawn, yet the text lines up
                // with that of a Bullet list, which uses the same indents.
                level.text = " ";
                indent.start = 480 + step;
                indent.special_indent = Hanging{480};
                break;
            case ListKind::Bullet:
                level.format = "bullet";
                // Even levels get the bullet and odd levels the dash, so a nested list differs
                // from its parent. The bytes are escaped UTF-8, which keeps them independent of
                // the source file's encoding.
                level.text = (i % 2 == 0) ? "\xE2\x80\xA2" : "\xE2\x80\x93";  // bullet, en dash
                indent.start = 480 + step;
                indent.special_indent = Hanging{480};
                break;
            case ListKind::Decimal:
                level.format = "decimal";
                // In level text %n stands for the number of level n counted from 1, hence i + 1.
                // Level 0 gets "%1." and level 2 gets "%3.", which shows that level's own number
                // without those of its parents.
                level.text = "%" + std::to_string(i + 1) + ".";
                // Start is where the text begins, and the hanging part pulls the marker back by
                // 480. At level 1 the text is at 480 + 720 = 1200 and the number at 720.
                indent.start = 480 + step;
                indent.special_indent = Hanging{480};
                break;
        }
        level.paragraph_property.indent = indent;
        numbering.levels.push_back(std::move(level));
    }
    return numbering;
}

}  // namespace

// The id is stored as given. A Numbering refers to it through abstract_num_id, so it must be
// unique among the package's abstract numberings.
AbstractNumbering new_plain_list_numbering(std::size_t id) { return nine_levels(id, ListKind::Plain); }
AbstractNumbering new_space_bullet_numbering(std::size_t id) { return nine_levels(id, ListKind::SpaceBullet); }
AbstractNumbering new_bullet_numbering(std::size_t id) { return nine_levels(id, ListKind::Bullet); }
AbstractNumbering new_decimal_numbering(std::size_t id) { return nine_levels(id, ListKind::Decimal); }

}  // namespace veltro::docx
