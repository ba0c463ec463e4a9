/*
 * Turns the citation processor's element trees into DOCX runs and hyperlinks. One walk,
 * for_each_piece, serves both counting and appending, so the two agree on which pieces give
 * output; elements that hold neither text nor a link give nothing. Appending moves the strings out
 * of the tree, so an element can be converted only once, and entry_runs has to count before it
 * appends. The result is flat: nesting decides the order of the runs and nothing else.
 */
#include "citer/rendered_runs.h"

#include <type_traits>
#include <utility>

namespace veltro::citer {
namespace {

// Calls on_piece for each text and link piece below an element, in order;
// nested elements are walked with an explicit stack, so no depth of nesting
// can exhaust the call stack. Element is RenderedElement or its const.
template <typename Element, typename OnPiece>
void for_each_piece(Element& root, OnPiece&& on_piece) {
    using Children = std::conditional_t<std::is_const_v<Element>, const std::vector<RenderedElement>,
                                        std::vector<RenderedElement>>;
    struct Frame {
        // Points into the walked tree and owns nothing, so on_piece may change a piece's text but
        // must not add or remove children.
        Children* children;
        std::size_t next;
    };
    std::vector<Frame> stack;
    // A leaf goes to on_piece at once, while a nested element only pushes a frame. That frame is
    // then on top, so its children come before the siblings that follow it: A, [B, C], D gives A,
    // B, C, D.
    auto visit = [&](Element& element) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, TextPiece> || std::is_same_v<T, LinkPiece>)
                    on_piece(v);
                else if constexpr (std::is_same_v<T, ElementNode>)
                    stack.push_back(Frame{&v.children, 0});
            },
            element.variant());
    };
    visit(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        // An element without children is popped here on its first turn.
        if (top.next == top.children->size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before the visit, so the walk resumes at the next sibling once a
        // pushed frame is done.
        visit((*top.children)[top.next++]);  // may grow the stack; `top` is not used after
    }
}

// The runs and links an element gives.
std::size_t run_count(const RenderedElement& element) {
    // A link counts as one, like a text piece, because append_runs adds one hyperlink for it with
    // its run inside.
    std::size_t count = 0;
    for_each_piece(element, [&](const auto&) { ++count; });
    return count;
}

// Appends the runs of one element, moving their texts.
template <typename Out>
void append_runs(RenderedElement& root, Out& out) {
    for_each_piece(root, [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TextPiece>) {
            out.emplace_back(styled_citation_run(std::move(v)));
        } else {
            docx::Hyperlink link;
            link.children.emplace_back(styled_citation_run(std::move(v.text)));
            link.address->target = std::move(v.url);
            out.emplace_back(std::move(link));
        }
    });
}

}  // namespace

docx::Run styled_citation_run(TextPiece piece) {
    docx::Run run;
    run.children.emplace_back(docx::Text{std::move(piece.text), true});
    // Only the text was moved from the piece above, so its formatting can still be read.
    const Formatting& f = piece.formatting;
    // Italic and oblique both come out as italic.
    if (f.font_style != FontStyle::Normal) {
        run.property->italic = true;
        run.property->italic_cs = true;
    }
    if (f.font_weight == FontWeight::Bold) {
        run.property->bold = true;
        run.property->bold_cs = true;
    }
    if (f.text_decoration == TextDecoration::Underline) run.property->underline = "single";
    // None and Baseline leave the property unset.
    if (f.vertical_align == VerticalAlign::Superscript)
        run.property->vert_align = "superscript";
    else if (f.vertical_align == VerticalAlign::Subscript)
        run.property->vert_align = "subscript";
    return run;
}

// Taken by value because the texts are moved out; a caller that still needs the element passes a
// copy.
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

docx::ParagraphChildren entry_runs(RenderedEntry& entry) {
    docx::ParagraphChildren out;
    // The extra one is the space run after the first field. A first field of one piece and content
    // of three pieces reserve 1 + 1 + 3 = 5.
    std::size_t count = entry.first_field ? run_count(*entry.first_field) + 1 : 0;
    for (const RenderedElement& element : entry.content) count += run_count(element);
    out.reserve(count);
    if (entry.first_field) {
        append_runs(*entry.first_field, out);
        out.emplace_back(docx::add_text(docx::Run{}, " "));
    }
    for (RenderedElement& element : entry.content) append_runs(element, out);
    return out;
}

// Sets only the style; formatting already on the run stays.
docx::Run set_run_style(docx::Run run, std::string style_id) {
    run.property->style = std::move(style_id);
    return run;
}

}  // namespace veltro::citer
