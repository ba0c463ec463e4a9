/*
 * Reads the styles part into the document defaults and a list of styles. read_styles walks the
 * events and hands each w:style to read_style, which uses up the whole element; the run and
 * paragraph properties that the outer loop meets itself are therefore those outside any style, and
 * become the defaults. Both levels pass property elements on to the shared property readers, which
 * likewise consume what they read.
 */
#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

namespace veltro::docx::reader {

// The start tag has already been read, and its attributes come in as an argument. Without a type
// the style is a paragraph style; an unknown type gives Unsupported, and the style is still
// returned.
Style read_style(PartEvents& events, const Attributes& attributes) {
    StyleType type = StyleType::Paragraph;
    std::string id;
    for (const auto& a : attributes) {
        if (a.local == "type") {
            if (a.value == "paragraph") type = StyleType::Paragraph;
            else if (a.value == "character") type = StyleType::Character;
            else if (a.value == "numbering") type = StyleType::Numbering;
            else if (a.value == "table") type = StyleType::Table;
            else type = StyleType::Unsupported;
        } else if (a.local == "styleId") {
            id = a.value;
        }
    }
    Style style = new_style(std::move(id), type);
    // Only the style's own children count: the properties of table parts
    // (w:tblPr, w:tcPr, w:tblStylePr...) are not the style's paragraph or
    // run properties.
    const std::size_t depth = events.depth();
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        // At a start tag the depth counts that element, so with w:style at depth 2 its children
        // are at 3. Anything deeper is passed over.
        if (events.depth() != depth + 1) continue;
        const Attributes& attrs = e->attributes;
        switch (parse_xml_element(e->local)) {
            case XMLElement::Name: style.name = required_value(attrs, "name"); break;
            case XMLElement::BasedOn: style.based_on = required_value(attrs, "basedOn"); break;
            case XMLElement::Next: style.next = required_value(attrs, "next"); break;
            case XMLElement::RPr: style.run_property = read_run_property(events); break;
            case XMLElement::PPr: style.paragraph_property = read_paragraph_property(events); break;
            // Skipping the whole subtree keeps a w:rPr inside, say, w:tblStylePr from being read
            // as the style's own.
            default: events.skip_element(); break;
        }
    }
    return style;
}

namespace {

// How many start tags with this local name (any prefix) the part holds, to
// size a list at once instead of growing it step by step.
std::size_t count_start_tags(std::string_view bytes, std::string_view local) {
    std::size_t n = 0;
    // An end tag stops at its "/" at once and gives an empty name, and "w:styles" gives "styles",
    // so neither counts as "style". Tags inside comments do count, which only makes the reserved
    // room too large.
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
        std::size_t end = at + 1;
        while (end < bytes.size() && bytes[end] != ' ' && bytes[end] != '>' && bytes[end] != '/' &&
               bytes[end] != '\t' && bytes[end] != '\n' && bytes[end] != '\r') {
            ++end;
        }
        std::string_view name = bytes.substr(at + 1, end - at - 1);
        const std::size_t colon = name.find(':');
        if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (name == local) ++n;
    }
    return n;
}

}  // namespace

Styles read_styles(std::string_view bytes) {
    Styles styles;
    styles.styles.reserve(count_start_tags(bytes, "style"));
    PartEvents events(bytes);
    for (;;) {
        const Event& e = events.next();
        if (e.kind == EventKind::EndDocument) break;
        // Reading stops at the end of the list, so whatever follows it is not parsed here.
        if (e.is_end() && e.local == "styles") break;
        if (!e.is_start()) continue;
        switch (parse_xml_element(e.local)) {
            case XMLElement::RPr: styles.doc_defaults.run_property = read_run_property(events); break;
            case XMLElement::PPr: styles.doc_defaults.paragraph_property = read_paragraph_property(events); break;
            case XMLElement::Style: {
                // A copy does not depend on the current event, which the reads in read_style move
                // past.
                const Attributes attrs = e.attributes;
                styles.styles.push_back(read_style(events, attrs));
                break;
            }
            default: break;
        }
    }
    // Styles the count took in but the reader passed over leave no room.
    if (styles.styles.capacity() > styles.styles.size()) styles.styles.shrink_to_fit();
    return styles;
}

}  // namespace veltro::docx::reader
