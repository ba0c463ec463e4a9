#include "convert/writer/citation_runs.h"

#include <type_traits>
#include <utility>

namespace veltro::convert {

using citer::Display;
using citer::ElementNode;
using citer::FontStyle;
using citer::FontWeight;
using citer::Formatting;
using citer::LinkPiece;
using citer::RenderedElement;
using citer::RenderedEntry;
using citer::TextDecoration;
using citer::TextPiece;
using citer::VerticalAlign;

namespace {

// Calls on_piece for each text and link piece below an element, in order,
// and on_display with the display mode of each element that has one, as the
// walk enters it and as it leaves it; nested elements are walked with an
// explicit stack, so no depth of nesting can exhaust the call stack. Element
// is RenderedElement or its const.
template <typename Element, typename OnPiece, typename OnDisplay>
void for_each_piece(Element& root, OnPiece&& on_piece, OnDisplay&& on_display) {
    using Children = std::conditional_t<std::is_const_v<Element>, const std::vector<RenderedElement>,
                                        std::vector<RenderedElement>>;
    struct Frame {
        Children* children;
        std::size_t next;
        Display display;
    };
    std::vector<Frame> stack;
    auto visit = [&](Element& element) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, TextPiece> || std::is_same_v<T, LinkPiece>) {
                    on_piece(v);
                } else if constexpr (std::is_same_v<T, ElementNode>) {
                    if (v.display != Display::None) on_display(v.display);
                    stack.push_back(Frame{&v.children, 0, v.display});
                }
            },
            element.variant());
    };
    visit(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children->size()) {
            if (top.display != Display::None) on_display(top.display);
            stack.pop_back();
            continue;
        }
        visit((*top.children)[top.next++]);  // may grow the stack; `top` is not used after
    }
}

// Room for the runs and links an element gives, and for a run at each
// boundary of a display element.
std::size_t run_count(const RenderedElement& element) {
    std::size_t count = 0;
    for_each_piece(element, [&](const auto&) { ++count; }, [&](Display) { ++count; });
    return count;
}

bool ends_in_space(const docx::ParagraphChild& child) {
    const auto* run = std::get_if<docx::Run>(&child);
    if (run == nullptr || run->children.empty()) return false;
    const auto* text = std::get_if<docx::Text>(&run->children.back());
    return text != nullptr && text->text.ends_with(' ');
}

// Appends runs, moving their texts; the boundary where a display block
// begins or ends is kept: a line break where the block stands on lines of
// its own (block, indent), else a space unless one is there. Nothing goes
// before the first piece or after the last.
template <typename Out>
class RunAppender {
public:
    explicit RunAppender(Out& out) : out_(out) {}

    void append(RenderedElement& root) {
        for_each_piece(
            root,
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, TextPiece>) {
                    put_boundary(v.text);
                    out_.emplace_back(styled_citation_run(std::move(v)));
                } else {
                    put_boundary(v.text.text);
                    docx::Hyperlink link;
                    link.children.emplace_back(styled_citation_run(std::move(v.text)));
                    link.address->target = std::move(v.url);
                    out_.emplace_back(std::move(link));
                }
            },
            [&](Display display) {
                const Boundary b = display == Display::Block || display == Display::Indent ? Boundary::Line
                                                                                         : Boundary::Space;
                if (b > boundary_) boundary_ = b;
            });
    }

private:
    enum class Boundary : std::uint8_t { None, Space, Line };

    void put_boundary(const std::string& next) {
        const Boundary b = boundary_;
        boundary_ = Boundary::None;
        const bool first = !appended_;
        appended_ = true;
        if (b == Boundary::None || first) return;
        if (b == Boundary::Line) {
            out_.emplace_back(docx::add_break(docx::Run{}, docx::BreakType::TextWrapping));
        } else if (!ends_in_space(out_.back()) && !next.starts_with(' ')) {
            out_.emplace_back(docx::add_text(docx::Run{}, " "));
        }
    }

    Out& out_;
    Boundary boundary_ = Boundary::None;
    bool appended_ = false;  // a piece before the next one
};

}  // namespace

docx::Run styled_citation_run(TextPiece piece) {
    docx::Run run;
    run.children.emplace_back(docx::Text{std::move(piece.text), true});
    const Formatting& f = piece.formatting;
    if (f.font_style != FontStyle::Normal) {
        run.property->italic = true;
        run.property->italic_cs = true;
    }
    if (f.font_weight == FontWeight::Bold) {
        run.property->bold = true;
        run.property->bold_cs = true;
    }
    if (f.text_decoration == TextDecoration::Underline) run.property->underline = "single";
    if (f.vertical_align == VerticalAlign::Superscript)
        run.property->vert_align = "superscript";
    else if (f.vertical_align == VerticalAlign::Subscript)
        run.property->vert_align = "subscript";
    return run;
}

std::vector<docx::ParagraphChild> rendered_element_to_runs(RenderedElement element) {
    std::vector<docx::ParagraphChild> out;
    RunAppender(out).append(element);
    return out;
}

std::vector<docx::ParagraphChild> rendered_elements_to_runs(std::vector<RenderedElement> elements) {
    std::vector<docx::ParagraphChild> out;
    RunAppender appender(out);
    for (RenderedElement& element : elements) appender.append(element);
    return out;
}

docx::ParagraphChildren entry_runs(RenderedEntry& entry) {
    docx::ParagraphChildren out;
    std::size_t count = entry.first_field ? run_count(*entry.first_field) + 1 : 0;
    for (const RenderedElement& element : entry.content) count += run_count(element);
    out.reserve(count);
    if (entry.first_field) {
        RunAppender(out).append(*entry.first_field);
        out.emplace_back(docx::add_text(docx::Run{}, " "));
    }
    RunAppender appender(out);
    for (RenderedElement& element : entry.content) appender.append(element);
    return out;
}

docx::Run set_run_style(docx::Run run, std::string style_id) {
    run.property->style = std::move(style_id);
    return run;
}

}  // namespace veltro::convert
