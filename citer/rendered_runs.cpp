#include "citer/rendered_runs.h"

#include <utility>

namespace veltro::citer {
namespace {

// Appends the children of one element, moving their texts; nested
// elements are walked with an explicit stack, so no depth of nesting can
// exhaust the call stack.
template <typename Out>
void append_runs(RenderedElement& root, Out& out) {
    struct Frame {
        std::vector<RenderedElement>* children;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto visit = [&](RenderedElement& element) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, TextPiece>) {
                    out.emplace_back(styled_citation_run(std::move(v)));
                } else if constexpr (std::is_same_v<T, LinkPiece>) {
                    docx::Hyperlink link;
                    link.runs.push_back(styled_citation_run(std::move(v.text)));
                    link.address->target = std::move(v.url);
                    out.emplace_back(std::move(link));
                } else if constexpr (std::is_same_v<T, ElementNode>) {
                    stack.push_back(Frame{&v.children, 0});
                }
            },
            element.variant());
    };
    visit(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children->size()) {
            stack.pop_back();
            continue;
        }
        visit((*top.children)[top.next++]);  // may grow the stack; `top` is not used after
    }
}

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
    append_runs(element, out);
    return out;
}

std::vector<docx::ParagraphChild> rendered_elements_to_runs(std::vector<RenderedElement> elements) {
    std::vector<docx::ParagraphChild> out;
    for (RenderedElement& element : elements) append_runs(element, out);
    return out;
}

void append_rendered_runs(RenderedElement& element, docx::ParagraphChildren& out) { append_runs(element, out); }

void append_rendered_runs(std::vector<RenderedElement>& elements, docx::ParagraphChildren& out) {
    for (RenderedElement& element : elements) append_runs(element, out);
}

docx::Run set_run_style(docx::Run run, std::string style_id) {
    run.property->style = std::move(style_id);
    return run;
}

}  // namespace veltro::citer
