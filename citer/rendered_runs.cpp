#include "citer/rendered_runs.h"

#include <utility>

namespace veltro::citer {
namespace {

// Appends the children of one element; nested elements are walked with an
// explicit stack, so no depth of nesting can exhaust the call stack.
void append_runs(const RenderedElement& root, std::vector<docx::ParagraphChild>& out) {
    struct Frame {
        const std::vector<RenderedElement>* children;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto visit = [&](const RenderedElement& element) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, TextPiece>) {
                    out.emplace_back(styled_citation_run(v));
                } else if constexpr (std::is_same_v<T, LinkPiece>) {
                    docx::Hyperlink link = docx::new_hyperlink({styled_citation_run(v.text)});
                    link.address->target = v.url;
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

docx::Run styled_citation_run(const TextPiece& piece) {
    docx::Run run = docx::add_text(docx::Run{}, piece.text);
    const Formatting& f = piece.formatting;
    if (f.font_style != FontStyle::Normal) {
        run.property->italic = true;
        run.property->italic_cs = true;
    }
    if (f.font_weight == FontWeight::Bold) {
        run.property->bold = true;
        run.property->bold_cs = true;
    }
    if (f.text_decoration == TextDecoration::Underline) run = docx::set_run_underline(std::move(run), "single");
    if (f.vertical_align == VerticalAlign::Superscript)
        run = docx::set_run_vert_align(std::move(run), "superscript");
    else if (f.vertical_align == VerticalAlign::Subscript)
        run = docx::set_run_vert_align(std::move(run), "subscript");
    return run;
}

std::vector<docx::ParagraphChild> rendered_element_to_runs(const RenderedElement& element) {
    std::vector<docx::ParagraphChild> out;
    append_runs(element, out);
    return out;
}

std::vector<docx::ParagraphChild> rendered_elements_to_runs(std::span<const RenderedElement> elements) {
    std::vector<docx::ParagraphChild> out;
    for (const RenderedElement& element : elements) append_runs(element, out);
    return out;
}

docx::Run set_run_style(docx::Run run, std::string style_id) {
    run.property->style = std::move(style_id);
    return run;
}

}  // namespace veltro::citer
