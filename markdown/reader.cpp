/*
 * Builds the Pandoc block and inline model from a Markdown text. The source is rewritten, split
 * from its front matter and parsed; footnote definitions and link-named headings are then
 * collected, and the top-level nodes are converted in order and handed to a callback. Block,
 * inline and note converters call one another and share one MarkdownReadContext, which holds the
 * nesting depth, the open notes and the count of note elements. A quote, list or span that would
 * pass kMaxReadNesting is not opened: the flatten functions walk its content instead. Footnote
 * bodies are expanded at their references, so a memo saves repeated conversion and a budget bounds
 * the growth.
 */
#include "markdown/reader.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/regex.h"
#include "common/unicode_space.h"
#include "common/utf8.h"
#include "markdown/cmark_ext.h"
#include "markdown/md_scan.h"
#include "markdown/task_items.h"
#include "model/heading_id.h"

namespace veltro {
namespace {

using md::NodeKind;

// JSON nesting levels that each container adds (object, contents array and
// any inner lists), the unit of kMaxReadNesting.
constexpr int kQuoteWeight = 2;
// Object, array of items and array of one item's blocks. An ordered list needs one more, because
// its contents pair the numbering with the items.
constexpr int kBulletListWeight = 3;
constexpr int kOrderedListWeight = 4;
constexpr int kTableWeight = 7;  // table, rows, cells and the cell's Plain
constexpr int kTextBlockWeight = 2;
constexpr int kSpanWeight = 2;   // Emph, Strong, Strikeout
// The contents are attributes, inlines and target side by side, so the inlines sit one list deeper
// than in a plain span.
constexpr int kLinkWeight = 3;   // Link, Image
constexpr int kNoteWeight = 2;

// Converted footnote content, kept for later references to the same note.
struct NoteMemo {
    Blocks blocks;
    std::size_t size = 0;   // elements in `blocks`, all levels
    // Counted from inside the Note: a copy placed at depth d reaches d + kNoteWeight +
    // inner_depth.
    int inner_depth = 0;    // nesting below the Note
};

// State of one read_markdown call, shared by every conversion.
struct MarkdownReadContext {
    std::map<std::string_view, const cmark_node*> footnotes;  // name -> definition (names live in the parse tree)
    bool preserve_html = false;

    // A sum of the weights above, not a count of elements: a bullet list inside a quote stands at
    // 2 + 3 = 5. Changed through Nest alone.
    int depth = 0;            // nesting of the element being built
    // High-water mark of `depth`. note_for lowers it for the time of one note to measure that note
    // by itself, then merges the outer value back in.
    int max_depth_seen = 0;
    std::size_t note_elements = 0;  // elements made inside notes, copies included
    std::size_t budget = 0;         // limit of note_elements
    // A stack, pushed and popped around each definition. It detects cycles, and being non-empty is
    // what makes count() add anything.
    std::vector<const cmark_node*> open_notes;  // definitions being converted
    // Only ever grows. note_for compares it before and after a conversion to learn whether a cycle
    // was cut inside.
    std::size_t cycles_cut = 0;
    std::unordered_map<const cmark_node*, NoteMemo> notes;
    // Identifiers of the headings that internal links name.
    std::unordered_map<const cmark_node*, std::string> heading_ids;
};

// Scoped charge of a container's weight on the depth. It does not refuse to pass the limit, so
// callers ask fits() first and take the flattening path when that fails.
class Nest {
public:
    Nest(MarkdownReadContext& ctx, int weight) : ctx_(ctx), weight_(weight) {
        ctx_.depth += weight_;
        ctx_.max_depth_seen = std::max(ctx_.max_depth_seen, ctx_.depth);
    }
    // The depth goes back but max_depth_seen stays, since note_for reads it after the inner scopes
    // have closed.
    ~Nest() { ctx_.depth -= weight_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

private:
    MarkdownReadContext& ctx_;
    int weight_;
};

// The limit is inclusive: a container that lands exactly on kMaxReadNesting is still opened.
bool fits(const MarkdownReadContext& ctx, int weight) { return ctx.depth + weight <= kMaxReadNesting; }

// Strips Unicode white space at both ends. The result is a view into `text`, empty when there is
// nothing but white space, and lives only as long as the bytes behind it.
std::string_view trim_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && md::is_space_at(text, begin)) begin += utf8::decode_at(text, begin).len;
    std::size_t end = text.size();
    while (end > begin && md::is_space_before(text, end)) {
        // Steps back over one whole character. For a no-break space (C2 A0) the first step lands
        // on A0, a continuation byte, and the inner loop goes on to C2, so no character is cut in
        // half.
        --end;
        while (end > begin && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    return text.substr(begin, end - begin);
}

// Always an owned copy, so the result outlives the source buffer, which may be freed during
// parsing.
std::string valid_text(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    return utf8::decode_lossy(bytes).text;
}

// Compiled once, on first use. It matches "<br>", "<BR/>" and "<br />", but not a tag with
// attributes, because only white space and a slash may stand before the ">".
const Regex& line_break_tag() {
    static const Regex pattern(R"(<br\s*/?>)", RegexOptions{.case_insensitive = true});
    return pattern;
}

Inlines task_glyph(bool checked) {
    return Inlines{Str{std::string(checked ? kTaskCheckedGlyph : kTaskUncheckedGlyph)}, Space{}};
}

// Points into `block`, so the result must be used before the block is moved or its list grows.
// Blocks other than Plain and Para give nullptr.
Inlines* text_block_inlines(Block& block) {
    if (auto* plain = std::get_if<Plain>(&block)) return &plain->content;
    if (auto* para = std::get_if<Para>(&block)) return &para->content;
    return nullptr;
}

// Puts the check mark in front of the item's first text. The item's blocks must already be
// converted, because the first of them decides where the mark goes.
void put_task_glyph(Blocks& item, bool checked) {
    Inlines glyph = task_glyph(checked);
    Inlines* first = item.empty() ? nullptr : text_block_inlines(item.front());
    if (first != nullptr) {
        first->insert(first->begin(), std::make_move_iterator(glyph.begin()), std::make_move_iterator(glyph.end()));
    } else {
        // An empty item, or one that starts with, say, a code block, has no inline list to join,
        // so the mark gets a Plain of its own in front.
        item.insert(item.begin(), Plain{std::move(glyph)});
    }
}

Alignment alignment_of(char c) {
    switch (c) {
        case 'l': return Alignment::AlignLeft;
        case 'c': return Alignment::AlignCenter;
        case 'r': return Alignment::AlignRight;
        default: return Alignment::AlignDefault;
    }
}

// Walks all the siblings, so it costs a pass over the children. It is used to reserve space, not
// to decide anything.
std::size_t child_count(const cmark_node* node) {
    std::size_t n = 0;
    for (const cmark_node* child = md::first_child(node); child; child = md::next_sibling(child)) ++n;
    return n;
}

// Declared ahead because the recursion is mutual: blocks lead to inlines, inlines to footnote
// references, and those back to the blocks of a definition.
void convert_markdown_block(const cmark_node* node, MarkdownReadContext& ctx, Blocks& out);
void convert_markdown_inline(const cmark_node* node, MarkdownReadContext& ctx, Inlines& out);
// Definitions whose content goes into one note made beyond the nesting limit.
struct NoteQueue {
    std::vector<const cmark_node*> order;
    // Lets a definition into `order` once only, which is what ends the loop in flattened_note
    // while that list is still growing.
    std::unordered_set<const cmark_node*> seen;
};

void flatten_blocks(const cmark_node* container, MarkdownReadContext& ctx, Blocks& out, NoteQueue* queue);
void flatten_inlines(const cmark_node* container, MarkdownReadContext& ctx, Inlines& out, NoteQueue* queue);
Note flattened_note(const cmark_node* definition, MarkdownReadContext& ctx);

// Counts only inside notes. Content outside them is converted once per node, while a note's
// content can be multiplied by its references, and that is the growth the budget limits.
void count(MarkdownReadContext& ctx, std::size_t n = 1) {
    if (!ctx.open_notes.empty()) ctx.note_elements += n;
}

// Both push overloads count the element they add. Code that fills a list directly has to call
// count() itself, as convert_table does for a cell's Plain.
void push(MarkdownReadContext& ctx, Blocks& out, Block block) {
    count(ctx);
    out.push_back(std::move(block));
}

void push(MarkdownReadContext& ctx, Inlines& out, Inline inl) {
    count(ctx);
    out.push_back(std::move(inl));
}

// Goes from the parser's link to its label and then through the map, so references with the same
// label share the one definition registered there. Gives nullptr when the reference is not linked
// or the label is not in the map.
const cmark_node* definition_for(const cmark_node* reference, const MarkdownReadContext& ctx) {
    const cmark_node* linked = md::footnote_definition_of(reference);
    if (linked == nullptr) return nullptr;
    const auto found = ctx.footnotes.find(md::footnote_label(linked));
    return found == ctx.footnotes.end() ? nullptr : found->second;
}

// A linear search over a short list: each note open in normal conversion takes kNoteWeight of the
// nesting limit, and a flattened one adds a single entry on top.
bool is_open(const MarkdownReadContext& ctx, const cmark_node* definition) {
    return std::find(ctx.open_notes.begin(), ctx.open_notes.end(), definition) != ctx.open_notes.end();
}

// A footnote reference: the definition's blocks, converted once and copied for
// later references. A definition met again while it is being converted (it
// refers to itself, directly or through other notes) gives an empty Note
// there, and so does every reference once the expansion budget is spent.
Note note_for(const cmark_node* reference, MarkdownReadContext& ctx) {
    const cmark_node* definition = definition_for(reference, ctx);
    if (definition == nullptr) return Note{};
    // Tested before the budget and the memo, so that a cut cycle is counted whatever else holds
    // and the notes around it are not kept as complete.
    if (is_open(ctx, definition)) {
        ++ctx.cycles_cut;
        return Note{};
    }
    // Looked at when a reference is met, not while content is added, so the blocks of one
    // definition may carry the counter past the budget.
    if (ctx.note_elements >= ctx.budget) return Note{};
    if (!fits(ctx, kNoteWeight)) return flattened_note(definition, ctx);
    if (const auto memo = ctx.notes.find(definition); memo != ctx.notes.end()) {
        const NoteMemo& m = memo->second;
        // A memo made near the top may be too deep here. With inner_depth 10 and a reference at
        // depth 20 the copy would reach 20 + 2 + 10 = 32. If that passes the limit, the definition
        // is converted again below, where parts that no longer fit are flattened.
        if (ctx.depth + kNoteWeight + m.inner_depth <= kMaxReadNesting) {
            // The whole copy is checked and charged at once, because copying the blocks does not
            // go through push.
            if (ctx.note_elements + m.size > ctx.budget) return Note{};
            ctx.note_elements += m.size;
            // The copy nests as deep as the original did: a note around it
            // must know, or its own copies could pass the limit.
            ctx.max_depth_seen = std::max(ctx.max_depth_seen, ctx.depth + kNoteWeight + m.inner_depth);
            return Note{m.blocks};
        }
    }
    const Nest nest(ctx, kNoteWeight);
    const int saved_max = ctx.max_depth_seen;
    // Starts a fresh measurement at the note's own level. Without it the maximum could come from
    // an earlier, deeper part of the document and inner_depth would be too large.
    ctx.max_depth_seen = ctx.depth;
    const std::size_t produced_before = ctx.note_elements;
    const std::size_t cycles_before = ctx.cycles_cut;
    ctx.open_notes.push_back(definition);
    Note note;
    for (const cmark_node* child = md::first_child(definition); child; child = md::next_sibling(child)) {
        convert_markdown_block(child, ctx, note.content);
    }
    ctx.open_notes.pop_back();
    // For a note of one paragraph with an emphasised word, the paragraph adds 2 and the emphasis
    // 2, so this is 4. A later reference at depth 10 then reaches 10 + 2 + 4 = 16.
    const int inner_depth = ctx.max_depth_seen - ctx.depth;
    // The enclosing note needs the deepest point of everything in it, both before and inside this
    // note.
    ctx.max_depth_seen = std::max(saved_max, ctx.max_depth_seen);
    // Kept for a later reference, at the price of a copy. Content cut short by
    // an open note depends on where it was met; only content converted in
    // full is reused.
    const std::size_t size = ctx.note_elements - produced_before;
    // With a single reference a memo would never be read, so the copy is saved only for
    // definitions referred to more than once.
    if (md::footnote_reference_count(definition) > 1 && ctx.cycles_cut == cycles_before &&
        ctx.note_elements + size <= ctx.budget) {
        // The stored copy takes memory too and is charged like output. A note of 100 elements
        // costs 100 when converted, 100 more when stored and 100 for each later copy.
        ctx.note_elements += size;
        ctx.notes.insert_or_assign(definition, NoteMemo{note.content, size, inner_depth});
    }
    return note;
}

void convert_leaf_inline(const cmark_node* node, MarkdownReadContext& ctx, Inlines& out) {
    switch (md::node_kind(node)) {
        case NodeKind::Text: {
            // The parser writes the label of a footnote reference without a
            // definition back as text, cut at a byte count that may split a
            // character.
            const std::string_view text = md::node_literal(node);
            // Printable ASCII is valid UTF-8 and holds nothing that filter_text_chars changes, so
            // the common case skips both scans.
            if (md::printable_ascii_prefix(text) == text.size()) {
                push(ctx, out, Str{std::string(text)});
            } else if (utf8::is_valid(text)) {
                push(ctx, out, Str{filter_text_chars(text)});
            } else {
                // Decoding comes first because the filter works on bytes and expects whole
                // characters. The replacement character EF BF BD passes the filter, which removes
                // only EF BF BE and EF BF BF.
                push(ctx, out, Str{filter_text_chars(utf8::decode_lossy(text).text)});
            }
            break;
        }
        case NodeKind::SoftBreak:
            push(ctx, out, Str{" "});
            break;
        case NodeKind::LineBreak:
            push(ctx, out, LineBreak{});
            break;
        case NodeKind::Code:
            push(ctx, out, Code{{}, std::string(md::node_literal(node))});
            break;
        case NodeKind::HtmlInline: {
            const std::string_view html = md::node_literal(node);
            // Tested before preserve_html, so a <br> is a line break in either mode, while other
            // inline HTML is dropped unless it is to be preserved.
            if (line_break_tag().search(html)) {
                push(ctx, out, LineBreak{});
            } else if (ctx.preserve_html) {
                push(ctx, out, RawInline{"html", std::string(html)});
            }
            break;
        }
        case NodeKind::InlineMath:
            push(ctx, out, Math{MathType::InlineMath, std::string(md::node_literal(node))});
            break;
        case NodeKind::DisplayMath:
            push(ctx, out, Math{MathType::DisplayMath, std::string(md::node_literal(node))});
            break;
        default:
            break;
    }
}

// `span` arrives with its attributes or link target set and its content empty. When it does not
// fit, the children go straight into `out` and the span is dropped, so a link keeps its text but
// not its target.
template <class Container>
void convert_span(const cmark_node* node, MarkdownReadContext& ctx, Inlines& out, int weight, Container span) {
    if (!fits(ctx, weight)) {
        flatten_inlines(node, ctx, out, nullptr);
        return;
    }
    {
        const Nest nest(ctx, weight);
        span.content.reserve(child_count(node));
        for (const cmark_node* child = md::first_child(node); child; child = md::next_sibling(child)) {
            convert_markdown_inline(child, ctx, span.content);
        }
    }
    push(ctx, out, std::move(span));
}

void convert_markdown_inline(const cmark_node* node, MarkdownReadContext& ctx, Inlines& out) {
    switch (md::node_kind(node)) {
        case NodeKind::Emph:
            convert_span(node, ctx, out, kSpanWeight, Emph{});
            break;
        case NodeKind::Strong:
            convert_span(node, ctx, out, kSpanWeight, Strong{});
            break;
        case NodeKind::Strikethrough:
            convert_span(node, ctx, out, kSpanWeight, Strikeout{});
            break;
        case NodeKind::Link:
            convert_span(node, ctx, out, kLinkWeight,
                         Link{{}, {}, LinkTarget{std::string(md::link_url(node)), std::string(md::link_title(node))}});
            break;
        case NodeKind::Image:
            convert_span(node, ctx, out, kLinkWeight,
                         Image{{}, {}, LinkTarget{std::string(md::link_url(node)), std::string(md::link_title(node))}});
            break;
        case NodeKind::FootnoteReference:
            // A Note is added even when note_for returns an empty one, so the place of the
            // reference stays visible in the output.
            push(ctx, out, note_for(node, ctx));
            break;
        default:
            convert_leaf_inline(node, ctx, out);
    }
}

// Content of a paragraph or heading. Past the limit the inlines are flattened but still returned,
// so the caller builds its block in both cases.
Inlines inline_children(const cmark_node* node, MarkdownReadContext& ctx) {
    Inlines content;
    if (!fits(ctx, kTextBlockWeight)) {
        flatten_inlines(node, ctx, content, nullptr);
        return content;
    }
    const Nest nest(ctx, kTextBlockWeight);
    content.reserve(child_count(node));
    for (const cmark_node* child = md::first_child(node); child; child = md::next_sibling(child)) {
        convert_markdown_inline(child, ctx, content);
    }
    return content;
}

void convert_leaf_block(const cmark_node* node, MarkdownReadContext& ctx, Blocks& out) {
    switch (md::node_kind(node)) {
        case NodeKind::CodeBlock:
            push(ctx, out,
                 CodeBlock{Attributes{"", {std::string(md::code_info(node))}, {}},
                           std::string(md::node_literal(node))});
            break;
        case NodeKind::HtmlBlock:
            if (ctx.preserve_html) {
                const std::string_view html = trim_space(md::node_literal(node));
                // A block of nothing but white space leaves no RawBlock behind.
                if (!html.empty()) push(ctx, out, RawBlock{"html", std::string(html)});
            }
            break;
        case NodeKind::ThematicBreak:
            push(ctx, out, HorizontalRule{});
            break;
        case NodeKind::InlineMath:
        case NodeKind::DisplayMath: {
            // Math is an inline element, so a math node at block level is converted by the inline
            // function and wrapped in a Plain.
            Inlines math;
            convert_leaf_inline(node, ctx, math);
            push(ctx, out, Plain{std::move(math)});
            break;
        }
        default:
            break;
    }
}

// With `flat`, cell content is flattened, and notes go to `queue` as in
// flatten_inlines.
Table convert_table(const cmark_node* node, MarkdownReadContext& ctx, bool flat, NoteQueue* queue) {
    Table table;
    for (const char a : md::table_alignments(node)) table.aligns.push_back(alignment_of(a));
    // The first row becomes the header, and the rows after it the body.
    bool header = true;
    for (const cmark_node* row = md::first_child(node); row; row = md::next_sibling(row)) {
        if (md::node_kind(row) != NodeKind::TableRow) continue;
        TableRow cells;
        for (const cmark_node* cell = md::first_child(row); cell; cell = md::next_sibling(cell)) {
            if (md::node_kind(cell) != NodeKind::TableCell) continue;
            Plain plain;
            if (flat) {
                flatten_inlines(cell, ctx, plain.content, queue);
            } else {
                // The children are converted directly, not through inline_children, because
                // kTableWeight already includes the levels of the cell's Plain. The caller must
                // have opened that weight.
                for (const cmark_node* child = md::first_child(cell); child; child = md::next_sibling(child)) {
                    convert_markdown_inline(child, ctx, plain.content);
                }
            }
            // Stands for the cell's Plain, which goes into the row without push.
            count(ctx);
            cells.push_back(TableCell{Block{std::move(plain)}});
        }
        if (header) {
            table.header = std::move(cells);
            header = false;
        } else {
            table.rows.push_back(std::move(cells));
        }
    }
    return table;
}

void convert_list(const cmark_node* node, MarkdownReadContext& ctx, Blocks& out) {
    const bool ordered = md::list_is_ordered(node);
    const int weight = ordered ? kOrderedListWeight : kBulletListWeight;
    if (!fits(ctx, weight)) {
        // The items' blocks land in `out` one after another, in the place where the list would
        // have been.
        flatten_blocks(node, ctx, out, nullptr);
        return;
    }
    std::vector<ListItem> items;
    {
        const Nest nest(ctx, weight);
        for (const cmark_node* item = md::first_child(node); item; item = md::next_sibling(item)) {
            const NodeKind kind = md::node_kind(item);
            if (kind != NodeKind::Item && kind != NodeKind::TaskItem) continue;
            Blocks blocks;
            for (const cmark_node* child = md::first_child(item); child; child = md::next_sibling(child)) {
                convert_markdown_block(child, ctx, blocks);
            }
            if (kind == NodeKind::TaskItem) {
                put_task_glyph(blocks, md::task_item_checked(item));
                // The mark and the space after it, which put_task_glyph inserts without push.
                count(ctx, 2);
            }
            items.push_back(std::move(blocks));
        }
    }
    if (ordered) {
        push(ctx, out, OrderedList{ListNumbering{md::list_start(node), ListNumberStyle::DefaultStyle,
                                                 ListNumberDelim::DefaultDelim},
                                   std::move(items)});
    } else {
        push(ctx, out, BulletList{std::move(items)});
    }
}

void convert_markdown_block(const cmark_node* node, MarkdownReadContext& ctx, Blocks& out) {
    switch (md::node_kind(node)) {
        case NodeKind::BlockQuote: {
            if (!fits(ctx, kQuoteWeight)) {
                flatten_blocks(node, ctx, out, nullptr);
                return;
            }
            BlockQuote quote;
            {
                const Nest nest(ctx, kQuoteWeight);
                for (const cmark_node* child = md::first_child(node); child; child = md::next_sibling(child)) {
                    convert_markdown_block(child, ctx, quote.content);
                }
            }
            push(ctx, out, std::move(quote));
            break;
        }
        case NodeKind::List:
            convert_list(node, ctx, out);
            break;
        case NodeKind::Paragraph:
            push(ctx, out, Para{inline_children(node, ctx)});
            break;
        case NodeKind::Heading: {
            Header header{md::heading_level(node), {}, inline_children(node, ctx)};
            // Filled by name_linked_headings before conversion starts; headings that were not
            // chosen there keep an empty identifier.
            if (const auto id = ctx.heading_ids.find(node); id != ctx.heading_ids.end()) header.attr.id = id->second;
            push(ctx, out, std::move(header));
            break;
        }
        case NodeKind::Table: {
            // A table is kept as a table even past the limit; only its cells are flattened. The
            // zero weight then leaves the depth as it is, so one Nest serves both cases.
            const bool flat = !fits(ctx, kTableWeight);
            const Nest nest(ctx, flat ? 0 : kTableWeight);
            push(ctx, out, convert_table(node, ctx, flat, nullptr));
            break;
        }
        default:
            convert_leaf_block(node, ctx, out);
    }
}

// Beyond the nesting limit: the content of containers, without the
// containers, walked without recursion. Without a queue a footnote reference
// gives a note holding its definition flattened; with one (inside such a
// note) it gives an empty note and its definition's content is appended to
// the note being built, so nothing recurses further and no text is lost.
void flatten_inlines(const cmark_node* container, MarkdownReadContext& ctx, Inlines& out, NoteQueue* queue) {
    md::walk_descendants(container, [&](const cmark_node* node) {
        switch (md::node_kind(node)) {
            case NodeKind::Emph:
            case NodeKind::Strong:
            case NodeKind::Strikethrough:
            case NodeKind::Link:
            case NodeKind::Image:
                // True makes the walk go on into the children, so the span disappears and its text
                // stays. False marks a node as dealt with here.
                return true;
            case NodeKind::FootnoteReference: {
                const cmark_node* definition = definition_for(node, ctx);
                if (definition == nullptr || is_open(ctx, definition)) {
                    // A missing definition is no cycle: it is missing at every reference, so the
                    // enclosing note can still be kept for reuse.
                    if (definition != nullptr) ++ctx.cycles_cut;
                    push(ctx, out, Note{});
                } else if (queue == nullptr) {
                    push(ctx, out, flattened_note(definition, ctx));
                } else {
                    // A definition referred to twice in the flattened notes leaves two empty
                    // Notes, but its content is queued once.
                    if (queue->seen.insert(definition).second) queue->order.push_back(definition);
                    push(ctx, out, Note{});
                }
                return false;
            }
            default:
                convert_leaf_inline(node, ctx, out);
                return false;
        }
    });
}

void flatten_blocks(const cmark_node* container, MarkdownReadContext& ctx, Blocks& out, NoteQueue* queue) {
    // Carries a task item's mark to its first paragraph, which the walk reaches as a separate node
    // after the item.
    std::optional<bool> glyph_for_next_para;
    md::walk_descendants(container, [&](const cmark_node* node) {
        switch (md::node_kind(node)) {
            case NodeKind::Paragraph:
            case NodeKind::Heading: {
                Inlines content;
                if (glyph_for_next_para) {
                    content = task_glyph(*glyph_for_next_para);
                    glyph_for_next_para.reset();
                }
                flatten_inlines(node, ctx, content, queue);
                if (md::node_kind(node) == NodeKind::Heading) {
                    push(ctx, out, Header{md::heading_level(node), {}, std::move(content)});
                } else {
                    push(ctx, out, Para{std::move(content)});
                }
                return false;
            }
            case NodeKind::TaskItem: {
                const bool checked = md::task_item_checked(node);
                const cmark_node* first = md::first_child(node);
                // The mark may wait only if a paragraph comes next. Before anything else, such as
                // a code block or a nested list, it is put out at once in its own Plain; otherwise
                // it would slip to some later paragraph.
                if (first != nullptr && md::node_kind(first) == NodeKind::Paragraph) {
                    glyph_for_next_para = checked;
                } else {
                    push(ctx, out, Plain{task_glyph(checked)});
                }
                return true;
            }
            case NodeKind::Table:
                push(ctx, out, convert_table(node, ctx, true, queue));
                return false;
            case NodeKind::BlockQuote:
            case NodeKind::List:
            case NodeKind::Item:
                return true;
            default:
                convert_leaf_block(node, ctx, out);
                return false;
        }
    });
}

// Builds one note from a definition and all definitions reachable from it, breadth first: if a
// refers to b and c, and b to d, the content comes in the order a, b, c, d.
Note flattened_note(const cmark_node* definition, MarkdownReadContext& ctx) {
    Note note;
    NoteQueue queue;
    queue.order.push_back(definition);
    queue.seen.insert(definition);
    // Goes by index because flatten_blocks appends to queue.order during the loop, which would
    // invalidate iterators. The budget is checked between definitions.
    for (std::size_t i = 0; i < queue.order.size() && ctx.note_elements < ctx.budget; ++i) {
        // Open while it is flattened, so that its elements are counted and a reference to itself
        // is cut.
        ctx.open_notes.push_back(queue.order[i]);
        flatten_blocks(queue.order[i], ctx, note.content, &queue);
        ctx.open_notes.pop_back();
    }
    return note;
}

// The text of a heading as a DOCX written from it reads back: texts and code,
// breaks as white space (a run of it as one space), emphasis and link texts
// looked into.
std::string heading_text(const cmark_node* heading) {
    std::string text;
    const auto add = [&](std::string_view piece) {
        for (std::size_t i = 0; i < piece.size();) {
            const auto d = utf8::decode_at(piece, i);
            if (!is_unicode_space(d.cp)) {
                text.append(piece, i, d.len);
            } else if (text.empty() || text.back() != ' ') {
                text += ' ';
            }
            i += d.len;
        }
    };
    md::walk_descendants(heading, [&](const cmark_node* node) {
        switch (md::node_kind(node)) {
            case NodeKind::Text:
            case NodeKind::Code:
                add(md::node_literal(node));
                return false;
            case NodeKind::SoftBreak:
            case NodeKind::LineBreak:
                add(" ");
                return false;
            case NodeKind::Emph:
            case NodeKind::Strong:
            case NodeKind::Strikethrough:
            case NodeKind::Link:
                return true;
            default:
                // Images, footnote references, inline HTML and math add nothing to the heading's
                // text, and their children are not visited.
                return false;
        }
    });
    return text;
}

// Whether the text may hold a link destination that starts with "#": a "#"
// after "(", "<" or ":" and white space. Texts without one are not walked
// for internal links.
bool may_hold_internal_links(std::string_view text) {
    // For "](  #top" the scan starts at the "#" in position 4, goes back over two blanks and finds
    // the "(" in position 1. A false hit such as "Note: #1" costs only a walk of the tree. The
    // blanks before different "#" signs do not overlap, so the time stays linear.
    for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
        std::size_t i = at;
        while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' || text[i - 1] == '\r')) --i;
        if (i > 0 && (text[i - 1] == '(' || text[i - 1] == '<' || text[i - 1] == ':')) return true;
    }
    return false;
}

// Markdown headings have no identifiers of their own: a heading that an
// internal link ("#usage-notes") names gets the identifier the DOCX reader
// gives a heading with a bookmark, counted over all headings. Earlier
// headings of the same name get theirs too, so that the counting reads back
// the same.
void name_linked_headings(const cmark_node* root, MarkdownReadContext& ctx) {
    std::unordered_set<std::string> anchors;
    std::vector<const cmark_node*> heading_nodes;
    md::walk_descendants(root, [&](const cmark_node* node) {
        const NodeKind kind = md::node_kind(node);
        if (kind == NodeKind::Heading) heading_nodes.push_back(node);
        if (kind == NodeKind::Link) {
            const std::string_view url = md::link_url(node);
            // A bare "#" names no heading and is left out.
            if (url.size() > 1 && url.front() == '#') anchors.emplace(url.substr(1));
        }
        return true;
    });
    // Without an anchor no identifier is needed, so the heading texts are not built.
    if (anchors.empty()) return;
    struct Named {
        const cmark_node* node;
        std::string base;  // the identifier before counting
        std::string id;
    };
    std::vector<Named> headings;
    headings.reserve(heading_nodes.size());
    std::map<std::string, std::uint32_t> seen;
    // Runs over all headings in order, linked or not, because each identifier depends on how many
    // equal ones came before it.
    for (const cmark_node* node : heading_nodes) {
        const std::string text = heading_text(node);
        std::string base = heading_base_identifier(text);
        std::string id = counted_identifier(base, seen);
        headings.push_back({node, std::move(base), std::move(id)});
    }
    std::unordered_set<std::string> wanted;  // bases of named headings further on
    // Goes backwards so that a chosen heading can pull in the earlier ones with its base. If two
    // headings share a base and only the second is linked, the second is taken first, its base
    // goes into `wanted`, and the first then follows.
    for (auto it = headings.rbegin(); it != headings.rend(); ++it) {
        if (!anchors.contains(it->id) && !wanted.contains(it->base)) continue;
        wanted.insert(it->base);
        ctx.heading_ids.emplace(it->node, std::move(it->id));
    }
}

// Reduces the front matter to what stands between its delimiters: "---\ntitle: A\n---\n" becomes
// "title: A". The first trim exposes the dashes at both ends and the second removes the line feeds
// next to them. Nothing between the delimiters gives no block.
std::optional<Block> front_matter_block(std::string_view raw) {
    std::string_view text = trim_space(raw);
    if (text.starts_with("---")) text.remove_prefix(3);
    if (text.ends_with("---")) text.remove_suffix(3);
    text = trim_space(text);
    if (text.empty()) return std::nullopt;
    return RawBlock{"yaml", valid_text(text)};
}

}  // namespace

// Makes text fit for a Str: a tab becomes a space, other characters below 0x20 are removed, line
// feeds included, and so are U+FFFE and U+FFFF. Other bytes are copied as they are.
std::string filter_text_chars(std::string_view text) {
    const auto needs_filter = [](std::string_view t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            if (c < 0x20) return true;
            // U+FFFE is EF BF BE and U+FFFF is EF BF BF. They differ in the last bit only, so
            // masking it with 0xFE tests for both.
            if (c == 0xEF && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(t[i + 2]) & 0xFE) == 0xBE) {
                return true;
            }
        }
        return false;
    };
    if (!needs_filter(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            out += ' ';
        } else if (c < 0x20) {
            continue;
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            // Together with the loop's own step this passes all three bytes of the character.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Pandoc read_markdown(std::string_view text, bool preserve_html) {
    return md::read_markdown_staged(text, preserve_html, kStagedReleaseFrom);
}

namespace md {

// Calls `take` with the front matter, if there is any, and then after each top-level node that
// produced blocks. `text_owner` may be null; if given, its string can be emptied on the way, so
// the caller must not rely on it or on `text` afterwards.
void read_markdown_blocks(std::string_view text, std::string* text_owner, bool preserve_html,
                          std::size_t staged_release_from, const std::function<void(Blocks&)>& take) {
    Blocks blocks;
    // Hands on what has been converted; `take` may move the blocks out.
    const auto hand_on = [&] {
        if (blocks.empty()) return;
        take(blocks);
        // `take` may have moved the vector out, which leaves its state unspecified; clearing makes
        // it ready for the next node.
        blocks.clear();
    };
    const std::size_t text_size = text.size();
    // The parser copies what it keeps: the source goes as soon as the parser
    // has read its lines (the given text once a rewritten copy is made).
    bool internal_links = false;
    // The rewritten copy and the views into it end with this lambda. What is needed later, the
    // front matter block and the internal_links flag, is taken out before the parser is given the
    // source to free.
    md::CmarkDocument parsed = [&] {
        std::optional<std::string> normalized = md::normalized_markdown_source(text);
        std::string* source_owner = text_owner;
        if (normalized) {
            // Swapping with an empty string gives the memory back, which clear() need not do.
            // After this `text` may point to freed bytes, so only the rewritten copy is read.
            if (text_owner != nullptr) std::string().swap(*text_owner);
            source_owner = &*normalized;
        }
        const std::string_view source = normalized ? std::string_view(*normalized) : text;
        std::string_view body = source;
        if (const auto front = md::split_front_matter(source)) {
            if (auto block = front_matter_block(front->raw)) blocks.push_back(std::move(*block));
            body = front->body;
        }
        internal_links = may_hold_internal_links(body);
        return md::CmarkDocument::parse(body, source_owner);
    }();
    hand_on();

    MarkdownReadContext ctx;
    ctx.preserve_html = preserve_html;
    // Grows with the input, so a long text with long notes has room: 50,000 bytes allow 300,000
    // note elements.
    ctx.budget = 250'000 + text_size;
    const cmark_node* root = parsed.root();
    // Done before any conversion, since a reference may come before its definition. Of several
    // definitions with one label the last is kept.
    for (const cmark_node* child = md::first_child(root); child; child = md::next_sibling(child)) {
        if (md::node_kind(child) == NodeKind::FootnoteDefinition) {
            ctx.footnotes.insert_or_assign(md::footnote_label(child), child);
        }
    }
    // Has to run while the tree is whole, because it walks links and headings anywhere in the
    // document.
    if (internal_links) name_linked_headings(root, ctx);
    // A big tree is freed as its blocks are converted, so that it and the
    // new tree are not both held whole.
    parsed.plan_release(staged_release_from);
    std::size_t index = 0;
    for (const cmark_node* child = md::first_child(root); child; ++index) {
        // Read before the node is converted and released, because the node may be gone afterwards.
        const cmark_node* next = md::next_sibling(child);
        convert_markdown_block(child, ctx, blocks);
        // Only after the conversion of this node, and with the index of the same top-level child,
        // which the loop counts along.
        parsed.release_through(index);
        hand_on();
        child = next;
    }
}

// Collects the batches into one document. It passes no owner, so the caller's text is left alone.
Pandoc read_markdown_staged(std::string_view text, bool preserve_html, std::size_t staged_release_from) {
    Pandoc doc;
    read_markdown_blocks(text, nullptr, preserve_html, staged_release_from, [&](Blocks& blocks) {
        if (doc.blocks.empty()) {
            // The first batch is taken over as a whole; later ones are appended block by block.
            doc.blocks = std::move(blocks);
        } else {
            for (Block& block : blocks) doc.blocks.push_back(std::move(block));
        }
    });
    return doc;
}

}  // namespace md

}  // namespace veltro
