// Runs, run and paragraph properties, borders and drawings.
#include <variant>

#include "docx/serialise.h"
#include "docx/xml_builder.h"

namespace veltro::docx {

namespace {

constexpr const char* kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kPictureUri = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::uint64_t kEmuPerPixel = 9525;

// A toggle: the bare element for true, w:val="0" for a stated false.
void toggle(XmlBuilder& b, std::string_view name, const std::optional<bool>& value) {
    if (!value) return;
    if (*value) {
        b.add_child(std::string("<") + std::string(name) + " />");
    } else {
        b.add_child(std::string("<") + std::string(name) + " w:val=\"0\" />");
    }
}

std::string fragment_leaf(std::string_view name, std::initializer_list<XmlAttr> attrs = {}) {
    XmlBuilder b;
    b.leaf(name, attrs);
    return std::move(b).build();
}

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

}  // namespace

// ---- Borders -------------------------------------------------------------------------

std::string build_table_border(const Border& border) {
    return fragment_leaf(border_element(border.position), {{"w:val", border_type_text(border.border_type)},
                                                           {"w:sz", XmlNum(border.size)},
                                                           {"w:space", XmlNum(border.space)},
                                                           {"w:color", border.color, true}});
}

std::string build_paragraph_border(const Border& border) {
    if (border.position == BorderPosition::InsideH || border.position == BorderPosition::InsideV) return {};
    return build_table_border(border);
}

std::string build_paragraph_borders(const ParagraphBorders& borders) {
    XmlBuilder b;
    b.open("w:pBdr");
    for (const auto* slot : {&borders.top, &borders.left, &borders.bottom, &borders.right}) {
        if (*slot) b.add_child(build_paragraph_border(**slot));
    }
    b.close();
    return std::move(b).build();
}

// ---- Paragraph property ----------------------------------------------------------------

std::string build_numbering_property(const NumberingProperty& property) {
    XmlBuilder b;
    b.open("w:numPr");
    if (property.id) b.add_child(fragment_leaf("w:numId", {{"w:val", XmlNum(*property.id)}}));
    if (property.level) b.add_child(fragment_leaf("w:ilvl", {{"w:val", XmlNum(*property.level)}}));
    b.close();
    return std::move(b).build();
}

namespace {

std::string build_indent(const Indent& indent) {
    XmlAttr attrs[4];
    std::size_t n = 0;
    const XmlNum start(indent.start.value_or(0));
    const XmlNum end(indent.end.value_or(0));
    attrs[n++] = {"w:left", start};
    attrs[n++] = {"w:right", end};
    const XmlNum chars(indent.start_chars.value_or(0));
    if (indent.start_chars) attrs[n++] = {"w:leftChars", chars};
    std::int32_t special = 0;
    if (indent.special_indent) {
        std::visit([&](const auto& s) { special = s.value; }, *indent.special_indent);
    }
    const XmlNum special_text(special);
    if (indent.special_indent) {
        const bool first_line = std::holds_alternative<FirstLine>(*indent.special_indent);
        attrs[n++] = {first_line ? "w:firstLine" : "w:hanging", special_text};
    }
    XmlBuilder b;
    b.leaf("w:ind", std::span<const XmlAttr>(attrs, n));
    return std::move(b).build();
}

std::string build_shading(const Shading& shading) {
    XmlAttr attrs[3];
    std::size_t n = 0;
    if (shading.val) attrs[n++] = {"w:val", *shading.val, true};
    if (shading.color) attrs[n++] = {"w:color", *shading.color, true};
    if (shading.fill) attrs[n++] = {"w:fill", *shading.fill, true};
    XmlBuilder b;
    b.leaf("w:shd", std::span<const XmlAttr>(attrs, n));
    return std::move(b).build();
}

}  // namespace

std::string build_paragraph_property(const ParagraphProperty& p) {
    XmlBuilder b;
    b.open("w:pPr");
    if (p.style) b.add_child(fragment_leaf("w:pStyle", {{"w:val", *p.style, true}}));
    if (p.run_property) b.add_child(build_run_property(*p.run_property));
    if (p.numbering_property) b.add_child(build_numbering_property(*p.numbering_property));
    toggle(b, "w:bidi", p.bidi);
    if (p.justification) b.add_child(fragment_leaf("w:jc", {{"w:val", *p.justification, true}}));
    if (p.indent) b.add_child(build_indent(*p.indent));
    if (p.spacing) {
        b.add_child(fragment_leaf("w:spacing", {{"w:before", XmlNum(p.spacing->before.value_or(0))},
                                                {"w:after", XmlNum(p.spacing->after.value_or(0))}}));
    }
    if (p.shading) b.add_child(build_shading(*p.shading));
    if (p.contextual_spacing) b.add_child("<w:contextualSpacing />");
    if (p.borders) b.add_child(build_paragraph_borders(*p.borders));
    b.close();
    return std::move(b).build();
}

// ---- Run property ---------------------------------------------------------------------

std::string build_run_fonts(const RunFonts& fonts) {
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
    XmlBuilder b;
    b.leaf("w:rFonts", std::span<const XmlAttr>(attrs, n));
    return std::move(b).build();
}

std::string build_run_property(const RunProperty& p) {
    XmlBuilder b;
    b.open("w:rPr");
    if (p.size) b.add_child(fragment_leaf("w:sz", {{"w:val", XmlNum(*p.size)}}));
    if (p.size_cs) b.add_child(fragment_leaf("w:szCs", {{"w:val", XmlNum(*p.size_cs)}}));
    if (p.color) b.add_child(fragment_leaf("w:color", {{"w:val", *p.color, true}}));
    toggle(b, "w:b", p.bold);
    if (p.bold_cs) b.add_child("<w:bCs />");
    toggle(b, "w:i", p.italic);
    if (p.italic_cs) b.add_child("<w:iCs />");
    toggle(b, "w:strike", p.strike);
    if (p.highlight) b.add_child(fragment_leaf("w:highlight", {{"w:val", *p.highlight, true}}));
    if (p.underline) b.add_child(fragment_leaf("w:u", {{"w:val", *p.underline, true}}));
    if (p.vanish) b.add_child("<w:vanish />");
    if (p.style) b.add_child(fragment_leaf("w:rStyle", {{"w:val", *p.style, true}}));
    if (p.vert_align) b.add_child(fragment_leaf("w:vertAlign", {{"w:val", *p.vert_align, true}}));
    if (p.fonts) b.add_child(build_run_fonts(*p.fonts));
    toggle(b, "w:rtl", p.rtl);
    b.close();
    return std::move(b).build();
}

// ---- Runs -----------------------------------------------------------------------------

std::string build_text(const Text& text) {
    XmlBuilder b;
    b.escaped_text_element("w:t", {{"xml:space", "preserve"}}, text.text);
    return std::move(b).build();
}

std::string build_break(BreakType type) {
    const char* text = "unsupported";
    switch (type) {
        case BreakType::Page: text = "page"; break;
        case BreakType::Column: text = "column"; break;
        case BreakType::TextWrapping: text = "textWrapping"; break;
        case BreakType::Unsupported: text = "unsupported"; break;
    }
    return fragment_leaf("w:br", {{"w:type", text}});
}

std::string build_footnote_reference(std::size_t id) {
    return fragment_leaf("w:footnoteReference", {{"w:id", XmlNum(id)}});
}

std::string build_endnote_reference(std::size_t id) {
    return fragment_leaf("w:endnoteReference", {{"w:id", XmlNum(id)}});
}

std::string build_run(const Run& run) {
    XmlBuilder b;
    b.open("w:r");
    b.add_child(build_run_property(run.property));
    for (const RunChild& child : run.children) {
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, Text>) {
                    b.add_child(build_text(c));
                } else if constexpr (std::is_same_v<T, DeleteText>) {
                    XmlBuilder d;
                    d.escaped_text_element("w:delText", {{"xml:space", "preserve"}}, c.text);
                    b.add_child(std::move(d).build());
                } else if constexpr (std::is_same_v<T, Tab>) {
                    b.add_child("<w:tab />");
                } else if constexpr (std::is_same_v<T, Break>) {
                    b.add_child(build_break(c.type));
                } else if constexpr (std::is_same_v<T, Drawing>) {
                    b.add_child(build_drawing(c));
                } else if constexpr (std::is_same_v<T, FootnoteReference>) {
                    b.add_child(build_footnote_reference(c.id));
                } else if constexpr (std::is_same_v<T, EndnoteReference>) {
                    b.add_child(build_endnote_reference(c.id));
                }
            },
            child.variant());
    }
    b.close();
    return std::move(b).build();
}

// ---- Drawings ---------------------------------------------------------------------------

std::string build_picture(const LoadedPicture& picture) {
    const std::string embed = "rIdImage" + std::to_string(picture.number);
    const XmlNum cx(std::uint64_t{picture.width} * kEmuPerPixel);
    const XmlNum cy(std::uint64_t{picture.height} * kEmuPerPixel);
    XmlBuilder b;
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
    return std::move(b).build();
}

std::string build_drawing(const Drawing& drawing) {
    XmlBuilder b;
    b.open("w:drawing");
    b.open("wp:inline", {{"distT", "0"}, {"distB", "0"}, {"distL", "0"}, {"distR", "0"}});
    const LoadedPicture* picture = drawing.picture ? std::get_if<LoadedPicture>(&*drawing.picture) : nullptr;
    if (picture) {
        const XmlNum cx(std::uint64_t{picture->width} * kEmuPerPixel);
        const XmlNum cy(std::uint64_t{picture->height} * kEmuPerPixel);
        b.leaf("wp:extent", {{"cx", cx}, {"cy", cy}});
        b.leaf("wp:effectExtent", {{"b", "0"}, {"l", "0"}, {"r", "0"}, {"t", "0"}});
        b.open("wp:docPr", {{"id", "1"},
                            {"name", "Figure"},
                            {"descr", drawing.description.value_or(""), true},
                            {"title", drawing.title.value_or(""), true}});
        if (drawing.hyperlink_id) {
            b.leaf("a:hlinkClick", {{"xmlns:a", kDrawingMain}, {"r:id", *drawing.hyperlink_id, true}});
        }
        b.close();
        b.open("wp:cNvGraphicFramePr").leaf("a:graphicFrameLocks", {{"xmlns:a", kDrawingMain}, {"noChangeAspect", "1"}});
        b.close();
        b.open("a:graphic", {{"xmlns:a", kDrawingMain}});
        b.open("a:graphicData", {{"uri", kPictureUri}});
        b.add_child(build_picture(*picture));
        b.close().close();
    }
    b.close().close();
    return std::move(b).build();
}

}  // namespace veltro::docx
