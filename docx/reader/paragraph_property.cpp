/*
 * Turns the pPr element of a paragraph, and the elements nested in it, into a ParagraphProperty.
 * read_paragraph_property walks the events and picks a reader for each element it knows: those
 * that take Attributes work on the current start event alone, while those that take PartEvents
 * pull the nested events themselves. Unknown elements and attributes are passed over, and a
 * repeated element generally replaces what the earlier one set.
 */
#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

namespace veltro::docx::reader {

// The side comes from the caller, since it is given by the element's name and not by an attribute.
// Attributes that are absent leave the defaults of Border in place.
Border read_border(const Attributes& attributes, BorderPosition position) {
    Border border;
    border.position = position;
    for (const auto& a : attributes) {
        if (a.local == "val") border.border_type = parse_border_type(a.value);
        else if (a.local == "color") border.color = a.value;
        else if (a.local == "sz") border.size = static_cast<std::size_t>(parse_unsigned(a.value, UINT32_MAX));
        else if (a.local == "space") parse_unsigned(a.value, UINT32_MAX);  // checked, not kept
    }
    // Holds for every border: space="4" is parsed and still ends up as 0.
    border.space = 0;
    return border;
}

// left and start are two names for one value, as are right and end; if both occur, the later
// attribute wins. firstLine and hanging share special_indent in the same way: firstLine="0"
// followed by hanging="360" gives Hanging{360}, and the reverse order gives FirstLine{0}.
Indent read_indent(const Attributes& attributes) {
    Indent indent;
    for (const auto& a : attributes) {
        if (a.local == "left" || a.local == "start") indent.start = parse_i32(a.value);
        else if (a.local == "right" || a.local == "end") indent.end = parse_i32(a.value);
        else if (a.local == "leftChars" || a.local == "startChars") indent.start_chars = parse_i32(a.value);
        else if (a.local == "firstLine") indent.special_indent = FirstLine{parse_i32(a.value)};
        else if (a.local == "hanging") indent.special_indent = Hanging{parse_i32(a.value)};
    }
    return indent;
}

Spacing read_spacing(const Attributes& attributes) {
    Spacing spacing;
    for (const auto& a : attributes) {
        if (a.local == "before") spacing.before = parse_i32(a.value);
        else if (a.local == "after") spacing.after = parse_i32(a.value);
    }
    return spacing;
}

Shading read_shading(const Attributes& attributes) {
    Shading shading;
    for (const auto& a : attributes) {
        if (a.local == "val") shading.val = a.value;
        else if (a.local == "color") shading.color = a.value;
        else if (a.local == "fill") shading.fill = a.value;
    }
    return shading;
}

// A missing ilvl or numId, or one without val, leaves its field unset, and the caller relies on
// telling that apart from a value that was read.
NumberingProperty read_numbering_property(PartEvents& events) {
    NumberingProperty numbering;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        const XMLElement kind = parse_xml_element(e->local);
        if (kind != XMLElement::Ilvl && kind != XMLElement::NumId) continue;
        const std::string* v = value_of(e->attributes);
        if (v == nullptr) continue;
        if (kind == XMLElement::Ilvl) numbering.level = parse_size(*v);
        else numbering.id = parse_size(*v);
    }
    return numbering;
}

// Each side is filled from its own element's attributes, and a side that does not occur keeps its
// default. Elements other than these four sides are ignored.
ParagraphBorders read_paragraph_borders(PartEvents& events) {
    ParagraphBorders borders;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        switch (parse_xml_element(e->local)) {
            case XMLElement::Top: borders.top = read_border(e->attributes, BorderPosition::Top); break;
            case XMLElement::Left: borders.left = read_border(e->attributes, BorderPosition::Left); break;
            case XMLElement::Bottom: borders.bottom = read_border(e->attributes, BorderPosition::Bottom); break;
            case XMLElement::Right: borders.right = read_border(e->attributes, BorderPosition::Right); break;
            default: break;
        }
    }
    return borders;
}

ParagraphProperty read_paragraph_property(PartEvents& events) {
    ParagraphProperty property;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        const Attributes& attrs = e->attributes;
        switch (parse_xml_element(e->local)) {
            case XMLElement::PStyle:
                if (const std::string* v = value_of(attrs)) property.style = *v;
                break;
            case XMLElement::NumPr: {
                NumberingProperty numbering = read_numbering_property(events);
                // Without an id the whole numPr is discarded, its level included.
                // numbering_property then stays as it was, and ParagraphReader::read derives
                // has_numbering from it.
                if (numbering.id) {
                    // A list paragraph without a level is on level 0.
                    if (!numbering.level) numbering.level = 0;
                    property.numbering_property = numbering;
                }
                break;
            }
            case XMLElement::Jc:
                if (const std::string* v = value_of(attrs)) {
                    // A value that paragraph_justification does not map leaves the justification
                    // unchanged.
                    if (auto jc = paragraph_justification(*v)) property.justification = std::move(*jc);
                }
                break;
            case XMLElement::Ind: property.indent = read_indent(attrs); break;
            case XMLElement::Spacing: property.spacing = read_spacing(attrs); break;
            case XMLElement::Shd: property.shading = read_shading(attrs); break;
            case XMLElement::ContextualSpacing: property.contextual_spacing = is_on(attrs); break;
            case XMLElement::PBdr: property.borders = read_paragraph_borders(events); break;
            // The paragraph mark's run properties and a paragraph's section
            // break are not paragraph properties.
            case XMLElement::RPr: events.skip_element(); break;
            default:
                if (e->local == "sectPr") {
                    events.skip_element();
                } else if (e->local == "framePr") {
                    const std::string* v = attribute(attrs, "dropCap");
                    // Any other dropCap value, or none at all, sets false, so a framePr used only
                    // for positioning does not mark a drop cap.
                    property.drop_cap = v != nullptr && (*v == "drop" || *v == "margin");
                }
                break;
        }
    }
    return property;
}

}  // namespace veltro::docx::reader
