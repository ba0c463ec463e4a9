// Runs, run and paragraph properties, borders and drawings.
#include <variant>

#include "docx/serialise.h"
#include "docx/serialise_internal.h"

namespace veltro::docx {

using namespace detail;

namespace {

constexpr const char* kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
// Used both as the xmlns:pic namespace in put_picture and as the uri on a:graphicData that names
// the kind of content inside, so the two stay equal.
constexpr const char* kPictureUri = "http://schemas.openxmlformats.org/drawingml/2006/picture";
// There are 914400 EMU to an inch, so this is one pixel at 96 dpi: 560 pixels give 5334000.
constexpr std::uint64_t kEmuPerPixel = 9525;

// The build_ functions below all run their writer through here. The writer gets a fresh builder
// with nothing open and has to close whatever it opens.
template <typename Put>
std::string fragment(Put put) {
    XmlBuilder b;
    put(b);
    return std::move(b).build();
}

// A toggle: the bare element for true, w:val="0" for a stated false (the
// bare element would switch the property on).
void toggle(XmlBuilder& b, std::string_view name, const std::optional<bool>& value) {
    // Unset writes nothing, so on, off and not stated remain three different results.
    if (!value) return;
    if (*value) {
        b.insert_leaf(name);
    } else {
        b.insert_leaf(name, {{"w:val", "0"}});
    }
}

// There is no default case; the last return is reached just for a value outside the listed ones.
const char* border_element(BorderPosition position) {
    switch (position) {
        case BorderPosition::Left: return "w:left";
        case BorderPosition::Right: return "w:right";
        case BorderPosition::Top: return "w:top";
        case BorderPosition::Bottom: return "w:bottom";
        case BorderPosition::InsideH: return "w:insideH";
        case BorderPosition::InsideV: return "w:insideV";
    }
    return "w:top";
}

const char* break_text(BreakType type) {
    switch (type) {
        case BreakType::Page: return "page";
        case BreakType::Column: return "column";
        case BreakType::TextWrapping: return "textWrapping";
        case BreakType::Unsupported: return "unsupported";
    }
    return "unsupported";
}

// Inside borders lie between table cells and have no place in w:pBdr, so they are dropped here.
// put_border doesn't filter, since tables need them.
void put_paragraph_border(XmlBuilder& b, const Border& border) {
    if (border.position == BorderPosition::InsideH || border.position == BorderPosition::InsideV) return;
    put_border(b, border);
}

// The slot fixes the order of output, while the element name comes from the border's own position:
// a Left border stored in the top slot is written first, as w:left. With no slot filled an empty
// w:pBdr remains.
void put_paragraph_borders(XmlBuilder& b, const ParagraphBorders& borders) {
    b.open("w:pBdr");
    for (const auto* slot : {&borders.top, &borders.left, &borders.bottom, &borders.right}) {
        if (*slot) insert(b, **slot, put_paragraph_border);
    }
    b.close();
}

// The checks are for presence, not value, so level 0 is still written. With neither field set an
// empty w:numPr remains.
void put_numbering_property(XmlBuilder& b, const NumberingProperty& property) {
    b.open("w:numPr");
    if (property.id) b.insert_leaf("w:numId", {{"w:val", XmlNum(*property.id)}});
    if (property.level) b.insert_leaf("w:ilvl", {{"w:val", XmlNum(*property.level)}});
    b.close();
}

// w:left and w:right are written even when unset, as 0; the other attributes depend on their
// fields. Start -120, end 5, two chars and FirstLine 360 give w:left -120, w:right 5, w:leftChars
// 2 and w:firstLine 360.
void put_indent(XmlBuilder& b, const Indent& indent) {
    XmlAttr attrs[4];
    std::size_t n = 0;
    // The number texts are locals of the whole function, so they outlive the leaf call whether an
    // attribute copies them or merely views them.
    const XmlNum start(indent.start.value_or(0));
    const XmlNum end(indent.end.value_or(0));
    const XmlNum chars(indent.start_chars.value_or(0));
    attrs[n++] = {"w:left", start};
    attrs[n++] = {"w:right", end};
    if (indent.start_chars) attrs[n++] = {"w:leftChars", chars};
    std::int32_t special = 0;
    // One generic lambda reads the value of either alternative; the alternative itself picks the
    // attribute name below, where anything but FirstLine becomes w:hanging.
    if (indent.special_indent) std::visit([&](const auto& s) { special = s.value; }, *indent.special_indent);
    const XmlNum special_text(special);
    if (indent.special_indent) {
        const bool first_line = std::holds_alternative<FirstLine>(*indent.special_indent);
        attrs[n++] = {first_line ? "w:firstLine" : "w:hanging", special_text};
    }
    b.leaf("w:ind", std::span<const XmlAttr>(attrs, n));
}

// An absent field leaves its attribute out instead of writing a default. The trailing true goes
// with text supplied by the caller, and the tests show such values escaped.
void put_shading(XmlBuilder& b, const Shading& shading) {
    XmlAttr attrs[3];
    std::size_t n = 0;
    if (shading.val) attrs[n++] = {"w:val", *shading.val, true};
    if (shading.color) attrs[n++] = {"w:color", *shading.color, true};
    if (shading.fill) attrs[n++] = {"w:fill", *shading.fill, true};
    b.leaf("w:shd", std::span<const XmlAttr>(attrs, n));
}

// The table fixes the attribute order, theme fonts before plain ones, however the fields were set.
// attrs has room for exactly its eight rows, so a new row needs a larger array.
void put_run_fonts(XmlBuilder& b, const RunFonts& fonts) {
    XmlAttr attrs[8];
    std::size_t n = 0;
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"w:asciiTheme", &fonts.ascii_theme}, {"w:hAnsiTheme", &fonts.hi_ansi_theme},
        {"w:eastAsiaTheme", &fonts.east_asia_theme}, {"w:cstheme", &fonts.cs_theme},
        {"w:ascii", &fonts.ascii}, {"w:hAnsi", &fonts.hi_ansi},
        {"w:eastAsia", &fonts.east_asia}, {"w:cs", &fonts.cs},
    };
    for (const auto& [name, value] : fields) {
        if (*value) attrs[n++] = {name, **value, true};
    }
    b.leaf("w:rFonts", std::span<const XmlAttr>(attrs, n));
}

// Space is marked as preserve for any text; Text::preserve_space is not consulted, here or in
// put_run.
void put_text(XmlBuilder& b, const Text& text) {
    b.escaped_text_element("w:t", {{"xml:space", "preserve"}}, text.text);
}

// Uses the a: and r: prefixes without declaring them, so an enclosing element must. put_drawing
// declares a: on the a:graphic around this call.
void put_picture(XmlBuilder& b, const LoadedPicture& picture) {
    // Has to equal the Id of the image's relationship: picture 1 is embedded as rIdImage1, the Id
    // that an ImageRel numbered 1 gets.
    const std::string embed = "rIdImage" + std::to_string(picture.number);
    // Same product as the frame extent in put_drawing. Change both together, or picture and frame
    // differ in size.
    const XmlNum cx(std::uint64_t{picture.width} * kEmuPerPixel);
    const XmlNum cy(std::uint64_t{picture.height} * kEmuPerPixel);
    b.open("pic:pic", {{"xmlns:pic", kPictureUri}});
    b.open("pic:nvPicPr");
    b.leaf("pic:cNvPr", {{"id", "0"}, {"name", picture.name, true}});
    b.open("pic:cNvPicPr").leaf("a:picLocks", {{"noChangeAspect", "1"}, {"noChangeArrowheads", "1"}}).close();
    b.close();
    b.open("pic:blipFill");
    b.leaf("a:blip", {{"r:embed", embed}});
    b.leaf("a:srcRect");
    b.open("a:stretch").leaf("a:fillRect").close();
    b.close();
    b.open("pic:spPr", {{"bwMode", "auto"}});
    b.open("a:xfrm").leaf("a:off", {{"x", "0"}, {"y", "0"}}).leaf("a:ext", {{"cx", cx}, {"cy", cy}}).close();
    b.open("a:prstGeom", {{"prst", "rect"}}).leaf("a:avLst").close();
    b.close();
    b.close();
}

}  // namespace

// ---- Streaming forms --------------------------------------------------------------------

namespace detail {

void put_border(XmlBuilder& b, const Border& border) {
    b.leaf(border_element(border.position), {{"w:val", border_type_text(border.border_type)},
                                             {"w:sz", XmlNum(border.size)},
                                             {"w:space", XmlNum(border.space)},
                                             {"w:color", border.color, true}});
}

// Children come out in the order of the calls below, not in the order the caller set the fields,
// and the golden tests compare that order.
void put_paragraph_property(XmlBuilder& b, const ParagraphProperty& p) {
    b.open("w:pPr");
    if (p.style) b.insert_leaf("w:pStyle", {{"w:val", *p.style, true}});
    if (p.run_property) insert(b, *p.run_property, put_run_property);
    if (p.numbering_property) insert(b, *p.numbering_property, put_numbering_property);
    toggle(b, "w:bidi", p.bidi);
    if (p.justification) b.insert_leaf("w:jc", {{"w:val", *p.justification, true}});
    if (p.indent) insert(b, *p.indent, put_indent);
    if (p.spacing) {
        // Once spacing is present both sides are stated: before 240 with no after gives w:before
        // 240 and w:after 0.
        b.insert_leaf("w:spacing", {{"w:before", XmlNum(p.spacing->before.value_or(0))},
                                    {"w:after", XmlNum(p.spacing->after.value_or(0))}});
    }
    if (p.shading) insert(b, *p.shading, put_shading);
    if (p.contextual_spacing) b.insert_leaf("w:contextualSpacing");
    if (p.borders) insert(b, *p.borders, put_paragraph_borders);
    b.close();
}

// Call order is output order here too, so size precedes bold and the run style comes late even
// when it was set first.
void put_run_property(XmlBuilder& b, const RunProperty& p) {
    b.open("w:rPr");
    if (p.size) b.insert_leaf("w:sz", {{"w:val", XmlNum(*p.size)}});
    if (p.size_cs) b.insert_leaf("w:szCs", {{"w:val", XmlNum(*p.size_cs)}});
    if (p.color) b.insert_leaf("w:color", {{"w:val", *p.color, true}});
    toggle(b, "w:b", p.bold);
    if (p.bold_cs) b.insert_leaf("w:bCs");
    toggle(b, "w:i", p.italic);
    if (p.italic_cs) b.insert_leaf("w:iCs");
    toggle(b, "w:strike", p.strike);
    if (p.highlight) b.insert_leaf("w:highlight", {{"w:val", *p.highlight, true}});
    if (p.underline) b.insert_leaf("w:u", {{"w:val", *p.underline, true}});
    if (p.vanish) b.insert_leaf("w:vanish");
    if (p.style) b.insert_leaf("w:rStyle", {{"w:val", *p.style, true}});
    if (p.vert_align) b.insert_leaf("w:vertAlign", {{"w:val", *p.vert_align, true}});
    if (p.fonts) insert(b, *p.fonts, put_run_fonts);
    toggle(b, "w:rtl", p.rtl);
    b.close();
}

// Writes w:rPr, if need be an empty one, and then the children in stored order. run.property is
// dereferenced without a check, so it must hold something.
void put_run(XmlBuilder& b, const Run& run) {
    static const RunProperty kNoProperty;
    b.open("w:r");
    if (*run.property == kNoProperty) {
        b.insert_leaf("w:rPr");
    } else {
        insert(b, *run.property, put_run_property);
    }
    for (const RunChild& child : run.children) {
        // The type tests are resolved at compile time. There is no final else, so an alternative
        // without a branch would be dropped silently; extend the chain when RunChild grows.
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, Text>) {
                    b.insert_escaped_text_element("w:t", {{"xml:space", "preserve"}}, c.text);
                } else if constexpr (std::is_same_v<T, DeleteText>) {
                    b.insert_escaped_text_element("w:delText", {{"xml:space", "preserve"}}, c.text);
                } else if constexpr (std::is_same_v<T, Tab>) {
                    b.insert_leaf("w:tab");
                } else if constexpr (std::is_same_v<T, Break>) {
                    b.insert_leaf("w:br", {{"w:type", break_text(c.type)}});
                } else if constexpr (std::is_same_v<T, Drawing>) {
                    insert(b, c, put_drawing);
                } else if constexpr (std::is_same_v<T, FootnoteReference>) {
                    b.insert_leaf("w:footnoteReference", {{"w:id", XmlNum(c.id)}});
                } else if constexpr (std::is_same_v<T, EndnoteReference>) {
                    b.insert_leaf("w:endnoteReference", {{"w:id", XmlNum(c.id)}});
                }
            },
            child.variant());
    }
    b.close();
}

// Without a loaded picture the frame stays empty: w:drawing around a bare wp:inline.
void put_drawing(XmlBuilder& b, const Drawing& drawing) {
    b.open("w:drawing");
    b.open("wp:inline", {{"distT", "0"}, {"distB", "0"}, {"distL", "0"}, {"distR", "0"}});
    // get_if answers null when the variant holds another alternative, so a PictureReference and a
    // missing picture take the same path.
    const LoadedPicture* picture = drawing.picture ? std::get_if<LoadedPicture>(&*drawing.picture) : nullptr;
    if (picture) {
        // Extents in 64 bits: a side above 450,915 pixels does not fit 32.
        const XmlNum cx(std::uint64_t{picture->width} * kEmuPerPixel);
        const XmlNum cy(std::uint64_t{picture->height} * kEmuPerPixel);
        b.leaf("wp:extent", {{"cx", cx}, {"cy", cy}});
        b.leaf("wp:effectExtent", {{"b", "0"}, {"l", "0"}, {"r", "0"}, {"t", "0"}});
        // Gives both arms of the conditionals below one type. A missing description or title is
        // written as an empty attribute, not left out.
        const std::string_view none;
        // Drawing ids must differ within a part: the picture's number does.
        b.open("wp:docPr", {{"id", XmlNum(picture->number)},
                            {"name", "Figure"},
                            {"descr", drawing.description ? std::string_view(*drawing.description) : none, true},
                            {"title", drawing.title ? std::string_view(*drawing.title) : none, true}});
        // The link is a child of wp:docPr, which is why that element is opened and not written as
        // a leaf. It declares a: itself because it stands outside a:graphic.
        if (drawing.hyperlink_id) {
            b.leaf("a:hlinkClick", {{"xmlns:a", kDrawingMain}, {"r:id", *drawing.hyperlink_id, true}});
        }
        b.close();
        b.open("wp:cNvGraphicFramePr");
        b.leaf("a:graphicFrameLocks", {{"xmlns:a", kDrawingMain}, {"noChangeAspect", "1"}});
        b.close();
        b.open("a:graphic", {{"xmlns:a", kDrawingMain}});
        b.open("a:graphicData", {{"uri", kPictureUri}});
        // An inserted piece follows its parent on the same line and restarts its indentation at
        // zero, as the expected drawing text in the tests shows.
        insert(b, *picture, put_picture);
        b.close().close();
    }
    b.close().close();
}

}  // namespace detail

// ---- Fragments ----------------------------------------------------------------------------

std::string build_table_border(const Border& border) {
    return fragment([&](XmlBuilder& b) { put_border(b, border); });
}

std::string build_paragraph_border(const Border& border) {
    return fragment([&](XmlBuilder& b) { put_paragraph_border(b, border); });
}

std::string build_paragraph_borders(const ParagraphBorders& borders) {
    return fragment([&](XmlBuilder& b) { put_paragraph_borders(b, borders); });
}

std::string build_numbering_property(const NumberingProperty& property) {
    return fragment([&](XmlBuilder& b) { put_numbering_property(b, property); });
}

std::string build_paragraph_property(const ParagraphProperty& property) {
    return fragment([&](XmlBuilder& b) { put_paragraph_property(b, property); });
}

std::string build_run_fonts(const RunFonts& fonts) {
    return fragment([&](XmlBuilder& b) { put_run_fonts(b, fonts); });
}

std::string build_run_property(const RunProperty& property) {
    return fragment([&](XmlBuilder& b) { put_run_property(b, property); });
}

std::string build_text(const Text& text) {
    return fragment([&](XmlBuilder& b) { put_text(b, text); });
}

std::string build_break(BreakType type) {
    return fragment([&](XmlBuilder& b) { b.leaf("w:br", {{"w:type", break_text(type)}}); });
}

std::string build_footnote_reference(std::size_t id) {
    return fragment([&](XmlBuilder& b) { b.leaf("w:footnoteReference", {{"w:id", XmlNum(id)}}); });
}

std::string build_endnote_reference(std::size_t id) {
    return fragment([&](XmlBuilder& b) { b.leaf("w:endnoteReference", {{"w:id", XmlNum(id)}}); });
}

std::string build_run(const Run& run) {
    return fragment([&](XmlBuilder& b) { put_run(b, run); });
}

std::string build_picture(const LoadedPicture& picture) {
    return fragment([&](XmlBuilder& b) { put_picture(b, picture); });
}

std::string build_drawing(const Drawing& drawing) {
    return fragment([&](XmlBuilder& b) { put_drawing(b, drawing); });
}

}  // namespace veltro::docx
