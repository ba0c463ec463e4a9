/*
 * Turns the inline nodes of a document tree into the children of a DOCX paragraph. write_inlines
 * walks a list in order, writes text and spaces itself and hands other kinds to write_inline,
 * which calls back into write_inlines for nested content; formatting is then laid on the runs that
 * come back. The WriterContext passed along holds the shared state: nesting, list depth, the
 * citation index and the notes collected so far. Citations and note numbers depend on that state,
 * so inlines have to be written once and in document order.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "common/utf8.h"
#include "convert/writer/blocks.h"
#include "convert/writer/direction.h"
#include "convert/writer/image.h"

namespace veltro::convert {
namespace {

using docx::ParagraphChild;
using docx::Run;

// Fills an empty run with the text, marked right-to-left when the text reads so.
void fill_text_run(Run& run, std::string text) {
    // The first strong character decides for the whole run; mixed text is not split here, unlike
    // in push_text_run.
    if (may_hold_rtl_text(text) && first_strong_direction(text) == TextDirection::RightToLeft) run.property->rtl = true;
    run.children.emplace_back(docx::Text{std::move(text), true});
}

// A run holding the text, marked right-to-left when the text reads so.
Run text_run(std::string text) {
    Run run;
    fill_text_run(run, std::move(text));
    return run;
}

// The runs of a text at the end of the list, made in place: one per stretch
// of one direction, those that read right to left marked so.
void push_text_run(std::vector<ParagraphChild>& out, std::string text, const WriterContext& context) {
    // The stretches are offsets into text, so text has to stay intact until the last one is copied
    // out.
    const std::vector<DirectionRun> runs = direction_runs(text, context.rtl_paragraph);
    for (const DirectionRun& r : runs) {
        // The reference holds only until out grows again, so it is not kept past this turn of the
        // loop.
        Run& run = std::get<Run>(out.emplace_back(std::in_place_type<Run>));
        if (r.rtl) run.property->rtl = true;
        // A lone stretch takes the whole string by move; with several, each is copied, as later
        // ones still read from text.
        run.children.emplace_back(docx::Text{runs.size() == 1 ? std::move(text) : text.substr(r.begin, r.end - r.begin), true});
    }
}

// Only the style is set afterwards, so a right-to-left mark from text_run stays.
Run styled_text_run(const std::string& style, std::string text) {
    Run run = text_run(std::move(text));
    run.property->style = style;
    return run;
}

// Reaches the runs directly in the list. Links, formulas and other children pass through
// unchanged, which is why emphasis around a link does not format the text inside it.
template <typename F>
std::vector<ParagraphChild> format_runs(std::vector<ParagraphChild> children, F&& apply) {
    for (ParagraphChild& child : children) {
        if (auto* run = std::get_if<Run>(&child)) apply(*run);
    }
    return children;
}

// Keeps the order of both lists; an empty out simply takes over the other list.
void append(std::vector<ParagraphChild>& out, std::vector<ParagraphChild> more) {
    if (out.empty()) {
        out = std::move(more);
        return;
    }
    out.reserve(out.size() + more.size());
    for (ParagraphChild& child : more) out.push_back(std::move(child));
}

// Built with push_back because a braced list would copy the child rather than move it.
std::vector<ParagraphChild> one(ParagraphChild child) {
    std::vector<ParagraphChild> out;
    out.push_back(std::move(child));
    return out;
}

// The marks are runs of their own in the returned list, so emphasis around the quotation formats
// them too. Any type but DoubleQuote gets single marks.
std::vector<ParagraphChild> quoted(QuoteType type, const Inlines& content, WriterContext& context) {
    const bool dbl = type == QuoteType::DoubleQuote;
    std::vector<ParagraphChild> out = one(text_run(dbl ? "\u201C" : "\u2018"));
    append(out, write_inlines(content, context));
    out.push_back(text_run(dbl ? "\u201D" : "\u2019"));
    return out;
}

// Pairs citations by position: the n-th Cite written takes the n-th rendered entry, so the order
// of writing must match the order of rendering.
std::vector<ParagraphChild> cite(const Cite& x, WriterContext& context) {
    const std::size_t index = context.citation_index;
    // Advances even when no entry exists for this Cite, and stops at the limit, since wrapping to
    // 0 would hand out the first entries again.
    if (context.citation_index < UINT32_MAX) ++context.citation_index;
    if (context.bibliography != nullptr && index < context.bibliography->citations.size()) {
        // Moves the entry out, so a rendered citation can be used just once.
        return std::move(context.bibliography->citations[index]);
    }
    // With one entry rendered and two Cites, the second has index 1, finds nothing and is written
    // from its own content.
    return write_inlines(x.content, context);
}

}  // namespace

std::vector<ParagraphChild> write_inlines(const Inlines& inlines, WriterContext& context) {
    // Nested content passes through here at each level, so very deep trees end in an Error instead
    // of exhausting the stack.
    const NestingGuard guard(context);
    std::vector<ParagraphChild> out;
    out.reserve(inlines.size());
    for (const Inline& x : inlines) {
        // Text and spaces go straight into out, split by direction within the paragraph; the same
        // kinds in write_inline give one unsplit run.
        if (const auto* s = std::get_if<Str>(&x)) {
            push_text_run(out, s->text, context);
        } else if (std::holds_alternative<Space>(x) || std::holds_alternative<SoftBreak>(x)) {
            push_text_run(out, " ", context);
        } else {
            append(out, write_inline(x, context));
        }
    }
    return out;
}

std::vector<ParagraphChild> write_inline(const Inline& x, WriterContext& context) {
    return std::visit(
        [&](const auto& v) -> std::vector<ParagraphChild> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Str>) {
                return one(text_run(v.text));
            } else if constexpr (std::is_same_v<T, Space> || std::is_same_v<T, SoftBreak>) {
                return one(docx::add_text(Run{}, " "));
            } else if constexpr (std::is_same_v<T, LineBreak>) {
                return one(docx::add_break(Run{}, docx::BreakType::TextWrapping));
            } else if constexpr (std::is_same_v<T, Emph>) {
                return format_runs(write_inlines(v.content, context), [](Run& r) {
                    r.property->italic = true;
                    // Word reads the cs flags for complex scripts such as Hebrew and Arabic;
                    // without them such text would stay upright.
                    r.property->italic_cs = true;
                });
            } else if constexpr (std::is_same_v<T, Strong>) {
                return format_runs(write_inlines(v.content, context), [](Run& r) {
                    r.property->bold = true;
                    r.property->bold_cs = true;
                });
            } else if constexpr (std::is_same_v<T, Strikeout>) {
                return format_runs(write_inlines(v.content, context), [](Run& r) { r.property->strike = true; });
            } else if constexpr (std::is_same_v<T, Superscript>) {
                return format_runs(write_inlines(v.content, context),
                                   [](Run& r) { r.property->vert_align = "superscript"; });
            } else if constexpr (std::is_same_v<T, Subscript>) {
                return format_runs(write_inlines(v.content, context),
                                   [](Run& r) { r.property->vert_align = "subscript"; });
            } else if constexpr (std::is_same_v<T, SmallCaps> || std::is_same_v<T, Span>) {
                return write_inlines(v.content, context);
            } else if constexpr (std::is_same_v<T, Quoted>) {
                return quoted(v.type, v.content, context);
            } else if constexpr (std::is_same_v<T, Cite>) {
                return cite(v, context);
            } else if constexpr (std::is_same_v<T, Code>) {
                return one(styled_text_run(context.styles.verbatim_char, v.text));
            } else if constexpr (std::is_same_v<T, RawInline>) {
                // Raw content of another format yields an empty list, so it leaves nothing in the
                // paragraph.
                if (v.format != "html") return {};
                return one(styled_text_run(context.styles.raw_html_char, v.text));
            } else if constexpr (std::is_same_v<T, Math>) {
                return one(write_math(v.type, v.text, context));
            } else if constexpr (std::is_same_v<T, Link>) {
                return one(write_link(v.content, *v.target, context));
            } else if constexpr (std::is_same_v<T, Image>) {
                return one(write_image(v.content, *v.target, context));
            } else if constexpr (std::is_same_v<T, Note>) {
                return one(write_note(v.content, context));
            } else {
                // The condition depends on T, so it fails the build only when a kind of inline
                // reaches this branch.
                static_assert(sizeof(T) == 0, "inline kind not handled");
            }
        },
        x.variant());
}

docx::Hyperlink write_link(const Inlines& content, const LinkTarget& target, WriterContext& context) {
    // Runs in the link style and formulas; a link holds nothing else.
    docx::Hyperlink link;
    for (ParagraphChild& child : write_inlines(content, context)) {
        if (auto* run = std::get_if<Run>(&child)) {
            // Replaces a style the run already had, such as that of code, but leaves bold or
            // italic set inside the link.
            run->property->style = context.styles.hyperlink;
            link.children.emplace_back(std::move(*run));
        } else if (auto* formula = std::get_if<docx::Math>(&child)) {
            link.children.emplace_back(std::move(*formula));
        }
    }
    // "#x" becomes the anchor "x" and "#" an empty anchor, while "file.md#y" stays whole as a
    // target.
    if (!target.url.empty() && target.url.front() == '#') {
        link.address->anchor = target.url.substr(1);
    } else {
        link.address->target = target.url;
    }
    return link;
}

Run write_note(const Blocks& blocks, WriterContext& context) {
    // A note's lists are top-level lists of the note.
    const std::uint32_t depth = context.list_depth;
    // Set back below, so that a list around the note reference goes on at its own depth.
    context.list_depth = 0;
    std::vector<docx::DocumentChild> body;
    for (const Block& block : blocks) write_block_into(block, context, body);
    // Like a cell, a note ends in a paragraph.
    if (!body.empty() && std::holds_alternative<docx::DocxTable>(body.back())) body.push_back(docx::Paragraph{});
    context.list_depth = depth;
    // Taken after the body is written: a note inside this one has been stored by then and has the
    // lower id.
    const std::size_t id = context.notes.size() + 1;
    context.notes.push_back(WrittenNote{std::move(body), id});
    Run run;
    run.property->style = context.styles.footnote_reference;
    return docx::add_footnote_reference(std::move(run), id);
}

}  // namespace veltro::convert
