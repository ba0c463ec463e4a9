/*
 * Reads the numbering part into two lists in document order: abstract numberings, which hold the
 * levels, and instances, which name one of them by id and may override the start of a level.
 * read_numberings() walks the part and hands its event stream to the reader of each abstractNum or
 * num element. Those readers pull from the same stream, so the outer loop goes on behind the
 * element they read. Whether an instance's abstract id exists is not checked here.
 */
#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

namespace veltro::docx::reader {

namespace {

AbstractNumbering read_abstract_numbering(PartEvents& events, const Attributes& attributes) {
    AbstractNumbering abstract;
    for (const auto& a : attributes) {
        if (a.local == "abstractNumId") abstract.id = parse_size(a.value);
    }
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        switch (parse_xml_element(e->local)) {
            case XMLElement::Lvl: {
                // Copied so that the attributes do not depend on the current event while
                // read_level() pulls further ones from the same stream.
                const Attributes attrs = e->attributes;
                abstract.levels.push_back(read_level(events, attrs));
                break;
            }
            // In WordprocessingML, a numbering with numStyleLink borrows the levels of the one
            // whose styleLink names the same style. Just the names are stored here; the link is
            // not followed.
            case XMLElement::StyleLink: abstract.style_link = required_value(e->attributes, "styleLink"); break;
            case XMLElement::NumStyleLink:
                abstract.num_style_link = required_value(e->attributes, "numStyleLink");
                break;
            default: break;
        }
    }
    return abstract;
}

Numbering read_numbering_instance(PartEvents& events, const Attributes& attributes) {
    Numbering numbering;
    for (const auto& a : attributes) {
        if (a.local == "numId") numbering.id = parse_size(a.value);
    }
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        switch (parse_xml_element(e->local)) {
            // The abstract id is a child element here, not an attribute as on abstractNum: a num
            // with numId 5 and an abstractNumId child of value 2 becomes id 5 pointing at 2.
            case XMLElement::AbstractNumId:
                numbering.abstract_num_id = parse_size(required_value(e->attributes, "abstractNumId"));
                break;
            case XMLElement::LvlOverride: {
                const Attributes attrs = e->attributes;
                numbering.level_overrides.push_back(read_level_override(events, attrs));
                break;
            }
            default: break;
        }
    }
    return numbering;
}

}  // namespace

Level read_level(PartEvents& events, const Attributes& attributes) {
    Level level;
    // These defaults hold for whatever the element leaves out. A lvl with ilvl 2 and just a start
    // of 3 becomes level 2, start 3, "decimal", empty text, "left".
    level.level = 0;
    if (const std::string* ilvl = attribute(attributes, "ilvl")) level.level = parse_size(*ilvl);
    level.start = 0;
    level.format = "decimal";
    level.text = "";
    level.jc = "left";
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        // A reference is enough here, as no case uses the attributes after pulling another event.
        const Attributes& attrs = e->attributes;
        switch (parse_xml_element(e->local)) {
            case XMLElement::Start: level.start = parse_size(required_value(attrs, "start")); break;
            case XMLElement::NumFmt: level.format = required_value(attrs, "numFmt"); break;
            case XMLElement::LvlText:
                // A lvlText without a value keeps the empty text set above.
                if (const std::string* v = value_of(attrs)) level.text = *v;
                break;
            case XMLElement::LvlJc: level.jc = required_value(attrs, "lvlJc"); break;
            case XMLElement::PStyle: level.pstyle = required_value(attrs, "pStyle"); break;
            // The indent stands inside pPr. That element has no case of its own, so the loop walks
            // into it and meets ind as a later event.
            case XMLElement::Ind: level.paragraph_property.indent = read_indent(attrs); break;
            // Skipped as a whole, since the loop would otherwise walk into it as it does into pPr
            // and match its children against these cases.
            case XMLElement::RPr: events.skip_element(); break;
            default: break;
        }
    }
    return level;
}

LevelOverride read_level_override(PartEvents& events, const Attributes& attributes) {
    LevelOverride override_;
    const std::string* ilvl = attribute(attributes, "ilvl");
    // An override must say which level it changes, so a missing ilvl is a failure here, while
    // read_level() falls back to level 0.
    if (ilvl == nullptr) fail_missing_value("lvlOverride");
    override_.level = parse_size(*ilvl);
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (e->is_start() && parse_xml_element(e->local) == XMLElement::StartOverride) {
            override_.override_start = parse_size(required_value(e->attributes, "startOverride"));
        } else if (e->is_start() && parse_xml_element(e->local) == XMLElement::Lvl) {
            // Passes over the nested level with all its children, so the loop never sees its start
            // or format elements.
            events.skip_element();
        }
    }
    return override_;
}

Numberings read_numberings(std::string_view bytes) {
    Numberings numberings;
    PartEvents events(bytes);
    for (;;) {
        const Event& e = events.next();
        if (e.kind == EventKind::EndDocument) break;
        // Reading stops at the root's end tag; the EndDocument test above covers a part whose root
        // has another name.
        if (e.is_end() && e.local == "numbering") break;
        if (!e.is_start()) continue;
        switch (parse_xml_element(e.local)) {
            case XMLElement::AbstractNum: {
                const Attributes attrs = e.attributes;
                numberings.abstract_numberings.push_back(read_abstract_numbering(events, attrs));
                break;
            }
            case XMLElement::Num: {
                const Attributes attrs = e.attributes;
                numberings.numberings.push_back(read_numbering_instance(events, attrs));
                break;
            }
            // Other elements are not skipped: the loop goes on into their children.
            default: break;
        }
    }
    return numberings;
}

}  // namespace veltro::docx::reader
