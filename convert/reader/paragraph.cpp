// One paragraph to one reader item: kind from the style name, headings with
// bookmarks, list detection.
#include <algorithm>
#include <cstdint>

#include "common/unicode_space.h"
#include "common/utf8.h"
#include "convert/reader/context.h"
#include "docx/reader/reader.h"

namespace veltro::convert {

namespace {


// A check-box character at the start of the text, followed by its end or
// by white space.
bool starts_with_check_box(std::string_view text) {
    // A text shorter than the box gives a shorter substr, which cannot match, so no length check
    // is needed first.
    for (const std::string_view box : {kChecked, kUnchecked}) {
        if (text.substr(0, box.size()) != box) continue;
        if (text.size() == box.size()) return true;
        // The text is longer than the box here, so there is a character to decode. The first box
        // that matches settles the answer: "☒x" would be plain text, whichever box it begins with.
        return is_unicode_space(utf8::decode_at(text, box.size()).cp);
    }
    return false;
}

// Only the first child of the paragraph counts: a content control with a check-box property, or a
// run whose first text begins with a box. Run children before that text are passed over, but a
// bookmark before the run makes the answer false.
bool is_check_box_paragraph(const docx::Paragraph& paragraph) {
    if (paragraph.children.empty()) return false;
    const auto& first = paragraph.children.front().variant();
    if (const auto* tag = std::get_if<docx::StructuredDocumentTag>(&first)) return tag->property->checkbox.has_value();
    const auto* run = std::get_if<docx::Run>(&first);
    if (run == nullptr) return false;
    for (const auto& content : run->children) {
        if (const auto* text = std::get_if<docx::Text>(&content.variant())) return starts_with_check_box(text->text);
    }
    return false;
}

// Expects a lower-cased name and gives 0 for no heading. The length must be exactly nine
// characters, so "heading 3" gives 3 while "heading 10" and "heading 7" give 0.
int heading_level(std::string_view name) {
    constexpr std::string_view kPrefix = "heading ";
    if (name.size() != kPrefix.size() + 1 || name.substr(0, kPrefix.size()) != kPrefix) return 0;
    const char digit = name.back();
    return digit >= '1' && digit <= '6' ? digit - '0' : 0;
}

const docx::BookmarkStart* first_bookmark(const docx::Paragraph& paragraph) {
    for (const auto& child : paragraph.children) {
        if (const auto* b = std::get_if<docx::BookmarkStart>(&child.variant())) return b;
    }
    return nullptr;
}

// An indent set on the paragraph hides the style's as a whole: if it has no start value the result
// is 0, even where the style has one.
std::int32_t effective_left_indent(const docx::Paragraph& paragraph, const StyleInfo* style) {
    if (paragraph.property.indent) return paragraph.property.indent->start.value_or(0);
    if (style != nullptr && style->style->paragraph_property.indent) {
        return style->style->paragraph_property.indent->start.value_or(0);
    }
    return 0;
}

// Where a default paragraph goes in a list: an entry of one, or a
// continuation of the one before.
struct ListPlace {
    // list_place() fills this struct by position, ListPlace{true} setting this field alone, so the
    // order of the fields matters.
    bool continuation = false;
    std::size_t numbering_id = 0;
    std::size_t level = 0;
    std::int64_t start = 1;
    bool ordered = false;
    std::size_t list_id = 0;
    bool restarts = false;
};

// No value means the paragraph is in no list. An unknown numbering id, or a blank level text
// without a check box, gives a continuation; a missing abstract definition or level gives no list.
std::optional<ListPlace> list_place(const docx::Paragraph& paragraph, const StyleInfo* style,
                                    const ReaderContext& ctx) {
    std::optional<docx::NumberingProperty> numbering = paragraph.property.numbering_property;
    // Numbering on the paragraph wins even when it has no id, and then takes the paragraph out of
    // the style's list through the id check below. The style's numbering is used only if it has an
    // id.
    if (!numbering && style != nullptr) {
        const auto& own = style->style->paragraph_property.numbering_property;
        if (own && own->id) numbering = own;
    }
    if (!numbering || !numbering->id) return std::nullopt;
    const auto instance = ctx.numbering_by_id.find(*numbering->id);
    if (instance == ctx.numbering_by_id.end()) return ListPlace{true};
    const auto abstract = ctx.abstract_by_id.find(instance->second->abstract_num_id);
    if (abstract == ctx.abstract_by_id.end()) return std::nullopt;
    const std::size_t level = numbering->level.value_or(0);
    const docx::Level* found = nullptr;
    for (const auto& l : abstract->second->levels) {
        if (l.level == level) {
            found = &l;
            break;
        }
    }
    if (found == nullptr) return std::nullopt;
    bool ordered = false;
    // A level with visible text is ordered unless its format is "bullet". With blank text only a
    // check-box paragraph is still an entry, and an unordered one.
    if (!trim_unicode_space(found->text).empty()) {
        ordered = found->format != "bullet";
    } else if (!is_check_box_paragraph(paragraph)) {
        return ListPlace{true};
    }
    // The list's first number: the instance's start override for the level,
    // else the level's own start.
    std::size_t start = found->start;
    bool restarts = false;
    // An override that names the level but no start is passed over. The first one with a start
    // sets both the number and the restart mark, even if the number equals the level's own.
    for (const auto& o : instance->second->level_overrides) {
        if (o.level == level && o.override_start) {
            start = *o.override_start;
            restarts = true;
            break;
        }
    }
    // The cap comes before the cast, since a start above INT64_MAX would turn negative.
    const auto first = static_cast<std::int64_t>(std::min<std::size_t>(start, INT64_MAX));
    return ListPlace{false, *numbering->id, level, first, ordered, abstract->second->id, restarts};
}

bool is_verbatim_style(std::string_view name) {
    return name == "metadata" || name == "raw html" || name == "source code language" || name == "source code";
}

// Paragraph styles that give a block of another kind than Para.
bool is_block_style(std::string_view name) {
    // Keep this in step with the style names read_docx_paragraph() tests, or reads_as_para() would
    // promise a Para for a paragraph that becomes another block.
    return is_verbatim_style(name) || name == "block text" || name == "quote" || heading_level(name) != 0;
}

}  // namespace

// Tells without converting anything whether read_docx_paragraph() would reach its last return, by
// the same tests: no block style, no place in a list, no positive left indent.
bool reads_as_para(const docx::Paragraph& paragraph, const ReaderContext& ctx) {
    const StyleInfo* style = paragraph_style_info(paragraph, ctx);
    if (style != nullptr && is_block_style(style->lower_name)) return false;
    return !list_place(paragraph, style, ctx) && effective_left_indent(paragraph, style) <= 0;
}

// Adds up an estimate and stops as soon as it reaches count. One run with a text of 10 bytes
// counts 1 + 11 = 12. An empty paragraph gives false even for a count of 0.
bool may_give_many_inlines(const docx::Paragraph& paragraph, std::size_t count) {
    // A text of n bytes gives at most n + 1 inlines, any other run child one.
    std::size_t most = 0;
    for (const auto& child : paragraph.children) {
        ++most;
        if (const auto* run = std::get_if<docx::Run>(&child.variant())) {
            for (const auto& content : run->children) {
                const auto* text = std::get_if<docx::Text>(&content.variant());
                most += text != nullptr ? text->text.size() + 1 : 1;
            }
        }
        if (most >= count) return true;
    }
    return false;
}

// A slice size of 0 is raised to 1, so the text piece in fill() is at least 4 bytes. The two run
// flags are noted here and put back by fill() after each filling, so the caller finds its own
// between slices.
ParagraphSlices::ParagraphSlices(docx::Paragraph& paragraph, ReaderContext& ctx, std::size_t slice_size,
                                 bool release, docx::ParagraphRest* rest)
    : paragraph_(paragraph),
      ctx_(ctx),
      paragraph_style_([&]() -> const docx::Style* {
          const StyleInfo* style = paragraph_style_info(paragraph, ctx);
          return style != nullptr ? style->style : nullptr;
      }()),
      slice_size_(std::max<std::size_t>(slice_size, 1)),
      release_(release),
      rest_(rest),
      buffer_(ctx),
      outer_verbatim_(ctx.verbatim_runs),
      outer_normalize_(ctx.normalize_runs) {
    // The context knows the list with the last styled formula by its address, so a mark left by an
    // earlier list must not be taken for this buffer.
    ctx.styled_math_list = nullptr;
}

ParagraphSlices::~ParagraphSlices() {
    // The buffer goes away with this object, so a mark on it would dangle. A mark on another list
    // is left alone.
    if (ctx_.styled_math_list == &buffer_.inlines) ctx_.styled_math_list = nullptr;
}

// Steps to the next child and resets the positions inside it, which belong to the child just done.
// With release_ set the child's content is gone afterwards, so it must have been converted
// completely.
void ParagraphSlices::finish_child() {
    if (release_) {
        // Texts go first: the conversion holds their words meanwhile.
        docx::ParagraphChild& child = paragraph_.children[child_];
        if (auto* run = std::get_if<docx::Run>(&child.variant())) {
            // A list of one holds its child in place: only what the child
            // holds is freed; a short text goes with its run.
            if (run->children.capacity() == 1) {
                const auto* text = std::get_if<docx::Text>(&run->children[0].variant());
                // A string that keeps its characters inside itself has a capacity below its own
                // size in the common libraries, so this test finds texts with memory of their own.
                if (text == nullptr || text->text.capacity() >= sizeof(std::string)) run->children.clear();
            } else {
                run->children = docx::RunChildren();
            }
        } else {
            // Replaced by an empty child rather than erased, so that the indexes of the later
            // children stay valid.
            child = docx::ParagraphChild{};
        }
    }
    ++child_;
    run_child_ = 0;
    text_at_ = 0;
}

// An estimate: it counts the texts of runs from the current child on, including those of the
// current run already read, but not text inside other kinds of children or what rest_ may still
// bring.
std::size_t ParagraphSlices::text_size() const {
    std::size_t size = 0;
    for (std::size_t i = child_; i < paragraph_.children.size(); ++i) {
        if (const auto* run = std::get_if<docx::Run>(&paragraph_.children[i].variant())) {
            for (const auto& content : run->children)
                if (const auto* text = std::get_if<docx::Text>(&content.variant())) size += text->text.size();
        }
    }
    // Takes off the part of a long text already read: 10000 bytes with 4096 read leave 5904. The
    // min keeps the unsigned result from wrapping below zero.
    return size - std::min(size, text_at_);
}

// Not a mere query: at the end of the children it has rest_ refill the same paragraph and starts
// again at child 0. A true from rest_->next() must leave at least one child, as fill() reads it at
// once.
bool ParagraphSlices::has_child() {
    if (child_ < paragraph_.children.size()) return true;
    if (rest_ == nullptr) return false;
    child_ = 0;
    if (rest_->next(paragraph_)) return true;
    rest_ = nullptr;
    return false;
}

void ParagraphSlices::fill() {
    // The settings read_docx_paragraph() uses for a paragraph that is not verbatim.
    ctx_.verbatim_runs = false;
    ctx_.normalize_runs = true;
    Inlines& out = buffer_.inlines;
    // A long text is read a piece of about this many bytes at a time: a
    // piece of words gives about a slice.
    const std::size_t text_piece = slice_size_ * 4;
    // Refers to the member itself, so it also shows the children has_child() brings in during the
    // loop.
    const auto& children = paragraph_.children;
    // Stops at more than slice_size_ inlines, one above the size, because next() holds the last
    // one back. The child, run child and text positions stay where they are, and the next call
    // goes on from there.
    while (out.size() <= slice_size_ && has_child()) {
        const auto* run = std::get_if<docx::Run>(&children[child_].variant());
        // These children are converted in one go, so a slice can exceed its size by what one child
        // gives.
        if (run == nullptr || !is_plain_run(*run, ctx_, paragraph_style_)) {
            append_paragraph_child(children[child_], ctx_, paragraph_style_, out);
            finish_child();
            continue;
        }
        // A plain run child by child, a long text of it in pieces.
        while (run_child_ < run->children.size() && out.size() <= slice_size_) {
            const docx::RunChild& content = run->children[run_child_];
            const auto* text = std::get_if<docx::Text>(&content.variant());
            // With a slice size of 4096 a piece is 16384 bytes: a text of 16384 is read at once,
            // one of 40000 in pieces.
            if (text != nullptr && (text_at_ > 0 || text->text.size() > text_piece)) {
                text_at_ = append_text_words(text->text, text_at_, text_piece, out);
                // Goes back to the size check with the run child unchanged, so a full buffer can
                // interrupt a text midway. The offset must grow with each piece, or the loop would
                // not end.
                if (text_at_ < text->text.size()) continue;
            } else {
                append_plain_run_child(content, ctx_, out);
            }
            ++run_child_;
            text_at_ = 0;
        }
        // The loop above may also end on a full buffer; then the run is unfinished and must not be
        // released. A run without children is finished here at once.
        if (run_child_ == run->children.size()) finish_child();
    }
    ctx_.verbatim_runs = outer_verbatim_;
    ctx_.normalize_runs = outer_normalize_;
}

bool ParagraphSlices::next(Inlines& slice) {
    slice.clear();
    fill();
    Inlines& out = buffer_.inlines;
    if (out.empty()) return false;
    // If nothing more can come, the last inline has nothing to join and goes out too. The next
    // call then finds the buffer empty and returns false.
    if (!has_child()) {
        slice = std::move(out);
        out = Inlines();
        return true;
    }
    // The last element stays: what comes next joins it as it would in one
    // list (a space after a space, a formula after a formula).
    Inline last = std::move(out.back());
    out.pop_back();
    // Compared after pop_back, hence the + 1: with 4097 inlines and a noted size of 4097, the
    // formula is the one held back. Its noted size then becomes 1, its place in the new buffer;
    // any other noted size refers to inlines handed over, so the mark is dropped.
    const bool math_last = ctx_.styled_math_list == &out && ctx_.styled_math_size == out.size() + 1;
    slice = std::move(out);
    out = Inlines();
    // fill() runs to slice_size_ + 1 inlines, so inlines that come singly fit without growing the
    // list.
    out.reserve(slice_size_ + 2);
    out.push_back(std::move(last));
    if (ctx_.styled_math_list == &out) {
        if (math_last) {
            ctx_.styled_math_size = 1;
        } else {
            ctx_.styled_math_list = nullptr;
        }
    }
    return true;
}

// The style decides first, so a numbered heading or quote stays a heading or quote. Then come list
// numbering and left indent, and what is left is a plain Para. Keep reads_as_para() in step with
// this order.
ReaderItem read_docx_paragraph(const docx::Paragraph& paragraph, ReaderContext& ctx) {
    const StyleInfo* style = paragraph_style_info(paragraph, ctx);
    const docx::Style* paragraph_style = style != nullptr ? style->style : nullptr;

    const bool verbatim = style != nullptr && is_verbatim_style(style->lower_name);
    // Notes are read inside their reference's paragraph.
    const bool outer_verbatim = ctx.verbatim_runs;
    const bool outer_normalize = ctx.normalize_runs;
    // These flags are shared through the context by all runs read below, so they must be set
    // before the children are converted.
    ctx.verbatim_runs = verbatim;
    ctx.normalize_runs = !verbatim;
    InlineBuffer buffer(ctx);
    Inlines& raw = buffer.inlines;
    ctx.styled_math_list = nullptr;
    // Most children give one inline; a paragraph of many runs gets room for
    // them at once.
    raw.reserve(paragraph.children.size());
    for (const auto& child : paragraph.children) append_paragraph_child(child, ctx, paragraph_style, raw);
    // When this call reads a note, the paragraph around it still has children to convert and needs
    // its own flags back.
    ctx.verbatim_runs = outer_verbatim;
    ctx.normalize_runs = outer_normalize;

    if (style != nullptr) {
        const std::string& name = style->lower_name;
        if (name == "metadata") return PlainBlock{RawBlock{"yaml", inline_plain_text(raw)}};
        if (name == "raw html") return PlainBlock{RawBlock{"html", inline_plain_text(raw)}};
        // The words become classes of a code block with no text: "cpp numbered" gives the classes
        // "cpp" and "numbered".
        if (name == "source code language") {
            Attributes attr;
            const std::string text = inline_plain_text(raw);
            for (const std::string_view piece : split_white_space(text)) attr.classes.emplace_back(piece);
            return PlainBlock{CodeBlock{std::move(attr), ""}};
        }
        if (name == "source code") return PlainBlock{CodeBlock{{}, inline_plain_text(raw)}};
        if (name == "block text" || name == "quote") {
            return PlainBlock{BlockQuote{{Para{take_exact(raw)}}}};
        }
        if (const int level = heading_level(name)) {
            Inlines inlines = take_exact(raw);
            if (const docx::BookmarkStart* bookmark = first_bookmark(paragraph)) {
                // A link already read points at this bookmark, which had no target yet, so the
                // read in one pass is given up by this exception.
                if (ctx.pointed_bookmarks.contains(*bookmark->name)) throw ForwardLink{};
                // Only the first bookmark of a heading gets a target. The identifier is made from
                // the text before the inlines are moved into the header.
                ctx.bookmark_targets[*bookmark->name] = heading_identifier(inline_plain_text(inlines), ctx.heading_ids);
            }
            return PlainBlock{Header{level, {}, std::move(inlines)}};
        }
    }

    Block para = Para{take_exact(raw)};
    if (const std::optional<ListPlace> place = list_place(paragraph, style, ctx)) {
        if (place->continuation) return ListContinuation{std::move(para)};
        return ListEntry{std::move(para), place->numbering_id, place->level, place->start, place->ordered,
                         place->list_id, place->restarts};
    }
    // Tested after the list, so an indented list entry stays an entry. Zero and negative indents
    // leave a plain block.
    if (effective_left_indent(paragraph, style) > 0) return ListContinuation{std::move(para)};
    return PlainBlock{std::move(para)};
}

}  // namespace veltro::convert
