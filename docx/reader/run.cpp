/*
 * Turns a run and what it holds into model values: properties, texts, tabs, breaks, note
 * references and pictures. The readers share one PartEvents, and each takes the events of its own
 * element through an ElementContent. read_run is the outer loop; it hands properties, drawings and
 * picts to the other readers here, which use up their element, so the outer loop goes on behind
 * it. Text is the one thing that spans several events, so a small state remembers between them
 * which text element is open.
 */
#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

namespace veltro::docx::reader {

namespace {

// What the next text event means to read_run. CustomMark is set by a note reference rather than by
// a text element, and makes the following w:t give no text.
enum class TextState { None, Text, DeletedText, CustomMark };

// A missing attribute counts as off, and the match is exact, so "TRUE" is off too. Toggle elements
// such as w:b go through is_on instead, where a missing value means on.
bool on_off_attribute(const std::string* value) {
    return value != nullptr && (*value == "1" || *value == "true" || *value == "on");
}

// A text for the model. A long one is taken from the event rather than
// copied, so the reader's room for it is not held on beside the copy for
// the rest of the part; it is cut to its size as a copy would be.
std::string kept_text(PartEvents& events, const Event& e) {
    // 64 << 10 is 65536 bytes. Shorter texts are copied and leave the event as it was; from this
    // size on the event's text is gone afterwards and must not be read again.
    constexpr std::size_t kTakenFrom = std::size_t{64} << 10;
    if (e.text.size() < kTakenFrom) return e.text;
    std::string text = events.take_text();
    text.shrink_to_fit();
    return text;
}

}  // namespace

// A property whose element does not occur keeps its initial value, so an absent w:b (bold unset)
// can be told from one switched off (bold false). When an element occurs twice, the later one
// writes over the earlier.
RunProperty read_run_property(PartEvents& events) {
    RunProperty property;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start() || !is_w(events, *e)) continue;
        const Attributes& attrs = e->attributes;
        switch (parse_xml_element(e->local)) {
            case XMLElement::RStyle: property.style = required_value(attrs, "rStyle"); break;
            case XMLElement::Sz: {
                // A missing or non-numeric value fails the read instead of leaving the size unset.
                // One value fills both sizes: "24" gives size 24 and size_cs 24.
                const std::size_t size = parse_size(required_value(attrs, "sz"));
                property.size = size;
                property.size_cs = size;
                break;
            }
            case XMLElement::Color: property.color = required_value(attrs, "color"); break;
            case XMLElement::Highlight: property.highlight = required_value(attrs, "highlight"); break;
            case XMLElement::U:
                // Underline without a value is left unset, while style, colour, highlight and
                // vertical alignment without one fail.
                if (const std::string* v = value_of(attrs)) property.underline = *v;
                break;
            case XMLElement::VertAlign: property.vert_align = required_value(attrs, "vertAlign"); break;
            case XMLElement::B:
                // Switching on sets both flags; switching off writes only bold and leaves bold_cs
                // as it was. Italic works the same way.
                if (is_on(attrs)) {
                    property.bold = true;
                    property.bold_cs = true;
                } else {
                    property.bold = false;
                }
                break;
            case XMLElement::I:
                if (is_on(attrs)) {
                    property.italic = true;
                    property.italic_cs = true;
                } else {
                    property.italic = false;
                }
                break;
            case XMLElement::Strike: property.strike = is_on(attrs); break;
            case XMLElement::Vanish: property.vanish = is_on(attrs); break;
            case XMLElement::WebHidden: property.web_hidden = is_on(attrs); break;
            case XMLElement::RFonts: {
                // Starts from empty fonts, so a second w:rFonts replaces the first as a whole and
                // names given only in the first are lost.
                RunFonts fonts;
                for (const auto& a : attrs) {
                    if (a.local == "ascii") fonts.ascii = a.value;
                    else if (a.local == "hAnsi") fonts.hi_ansi = a.value;
                    else if (a.local == "eastAsia") fonts.east_asia = a.value;
                    else if (a.local == "cs") fonts.cs = a.value;
                    else if (a.local == "asciiTheme") fonts.ascii_theme = a.value;
                    else if (a.local == "hAnsiTheme") fonts.hi_ansi_theme = a.value;
                    else if (a.local == "eastAsiaTheme") fonts.east_asia_theme = a.value;
                    else if (a.local == "cstheme") fonts.cs_theme = a.value;
                }
                property.fonts = std::move(fonts);
                break;
            }
            default: break;
        }
    }
    return property;
}

Run read_run(PartEvents& events) {
    Run run;
    read_run(events, run);
    return run;
}

// Adds to the run it is given, so children already there stay in front. Without RunText::Keep the
// texts are dropped, but the state is still followed and tabs, breaks, drawings and note
// references are still added.
void read_run(PartEvents& events, Run& run, RunText text) {
    const bool keep_text = text == RunText::Keep;
    TextState state = TextState::None;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        switch (e->kind) {
            case EventKind::StartElement: {
                if (!is_w(events, *e)) break;
                const Attributes& attrs = e->attributes;
                switch (parse_xml_element(e->local)) {
                    case XMLElement::RPr: run.property = read_run_property(events); break;
                    case XMLElement::T:
                        // A pending custom mark must survive this start tag. With
                        // customMarkFollows="1" followed by <w:t>*</w:t><w:t>x</w:t>, the state is
                        // still CustomMark at "*", which is dropped; the first end tag clears it
                        // and "x" is kept.
                        if (state != TextState::CustomMark) state = TextState::Text;
                        break;
                    case XMLElement::DelText: state = TextState::DeletedText; break;
                    case XMLElement::Tab: run.children.emplace_back(Tab{}); break;
                    case XMLElement::Br: {
                        // Without a type attribute the break keeps its default type; only a type
                        // that is present but unknown becomes Unsupported.
                        Break br;
                        if (const std::string* type = attribute(attrs, "type")) {
                            if (*type == "page") br.type = BreakType::Page;
                            else if (*type == "column") br.type = BreakType::Column;
                            else if (*type == "textWrapping") br.type = BreakType::TextWrapping;
                            else br.type = BreakType::Unsupported;
                        }
                        run.children.emplace_back(br);
                        break;
                    }
                    // read_drawing and read_pict take everything inside their element, so text
                    // nested in a drawing does not reach this loop as text of the run.
                    case XMLElement::Drawing: run.children.emplace_back(read_drawing(events)); break;
                    case XMLElement::Pict: run.children.emplace_back(read_pict(events)); break;
                    case XMLElement::FootnoteReference:
                    case XMLElement::EndnoteReference: {
                        const std::string* id = attribute(attrs, "id");
                        if (id == nullptr) fail_missing_value(e->local);
                        const std::size_t value = parse_size(*id);
                        if (e->local == "footnoteReference") run.children.emplace_back(FootnoteReference{value});
                        else run.children.emplace_back(EndnoteReference{value});
                        if (on_off_attribute(attribute(attrs, "customMarkFollows"))) state = TextState::CustomMark;
                        break;
                    }
                    default: break;
                }
                break;
            }
            case EventKind::EndElement:
                // The end of either text element closes an open text, so whitespace between
                // elements meets the state None and is dropped. A custom mark outlasts the end of
                // a w:delText only if that element never replaced the state, hence the separate
                // test for "t".
                if (e->local == "t" || e->local == "delText") {
                    if (state == TextState::Text || state == TextState::DeletedText) state = TextState::None;
                    else if (state == TextState::CustomMark && e->local == "t") state = TextState::None;
                }
                break;
            case EventKind::Text:
            case EventKind::Whitespace:
            case EventKind::CData:
                // Leaves before kept_text, so an unwanted text is neither copied nor taken from
                // the event.
                if (!keep_text) break;
                // Whitespace and CDATA count as text here, so blanks in a w:t are kept, and each
                // event adds a child of its own.
                if (state == TextState::Text) run.children.emplace_back(Text{kept_text(events, *e), true});
                else if (state == TextState::DeletedText) run.children.emplace_back(DeleteText{kept_text(events, *e), true});
                break;
            default: break;
        }
    }
}

// Looks for its elements at any depth and by local name, so inline and anchored drawings take the
// same path.
Drawing read_drawing(PartEvents& events) {
    Drawing drawing;
    std::optional<std::string> rel_id;
    // Once an embed has been seen, no link replaces it, in whatever order the attributes come:
    // r:link="rId3" r:embed="rId7" gives rId7. A later embed still does.
    bool embedded = false;
    std::string name;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        if (parse_drawingml_element(e->local) == DrawingMLElement::Blip) {
            for (const auto& a : e->attributes) {
                if (a.local == "embed") {
                    rel_id = a.value;
                    embedded = true;
                } else if (a.local == "link" && !embedded) {
                    rel_id = a.value;
                }
            }
        }
        if (e->local == "cNvPr") {
            if (const std::string* n = attribute(e->attributes, "name")) name = *n;
        }
        if (parse_drawing_element(e->local) == DrawingElement::DocPr) {
            for (const auto& a : e->attributes) {
                if (a.local == "title") drawing.title = a.value;
                else if (a.local == "descr") drawing.description = a.value;
            }
        }
    }
    // Built after the loop because the id and the name come from different elements. Without a
    // relationship id, as in a chart, the picture stays unset and the name is dropped.
    if (rel_id) drawing.picture = Picture(PictureReference{*rel_id, name});
    return drawing;
}

// The title of imagedata becomes the name in the picture reference; the drawing's own title and
// description are not set from it.
Drawing read_pict(PartEvents& events) {
    Drawing drawing;
    std::optional<std::string> rel_id;
    std::string name;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start() || e->local != "imagedata") continue;
        for (const auto& a : e->attributes) {
            if (a.local == "id") rel_id = a.value;
            else if (a.local == "title") name = a.value;
        }
    }
    if (rel_id) drawing.picture = Picture(PictureReference{*rel_id, name});
    return drawing;
}

}  // namespace veltro::docx::reader
