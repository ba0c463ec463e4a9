/*
 * Turns document blocks into Word body children, appended in order to a caller's vector.
 * write_block_into is the entry for each nested block: it counts one level of nesting, then picks
 * a writer by block type, and container blocks come back to it through write_blocks. Quotes and
 * list items first write their content, then go back over the children they appended to set style
 * or numbering. WriterContext carries the state shared across the walk: paragraph direction, list
 * depth, numberings, and the bookmark and check box counters.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "common/error.h"
#include "convert/writer/blocks.h"
#include "convert/writer/direction.h"
#include "markdown/task_items.h"

namespace veltro::convert {
namespace {

using docx::DocumentChild;
using docx::Paragraph;
using docx::ParagraphChild;
using docx::Run;
using Children = std::vector<DocumentChild>;

enum class ListKind { Ordered, Bullet, Task };

// The paragraph's direction comes from its first strong character; its runs
// are written knowing it.
Paragraph paragraph_from(const Inlines& inlines, WriterContext& context) {
    Paragraph p;
    // The outer direction is saved and put back, so a paragraph written while another is in
    // progress does not leave its own direction behind.
    const bool outer = context.rtl_paragraph;
    context.rtl_paragraph = inlines_direction(inlines) == TextDirection::RightToLeft;
    if (context.rtl_paragraph) p.property.bidi = true;
    p.children = write_inlines(inlines, context);
    context.rtl_paragraph = outer;
    return p;
}

Paragraph styled(Paragraph p, const std::string& style) {
    p.property.style = style;
    return p;
}

void write_blocks(const Blocks& blocks, WriterContext& context, Children& out) {
    for (const Block& block : blocks) write_block_into(block, context, out);
}

// Levels 1 to 6 map to headings[0] to headings[5], and any other level falls back to "Normal". A
// header with an id also gets a bookmark, so that links can point at it.
void header(const Header& h, WriterContext& context, Children& out) {
    const std::string& style = h.level >= 1 && h.level <= 6 ? context.styles.headings[h.level - 1] : std::string("Normal");
    Paragraph p = styled(paragraph_from(h.content, context), style);
    if (!h.attr.id.empty()) {
        const std::size_t id = context.bookmark_counter++;
        std::vector<ParagraphChild> children;
        children.reserve(p.children.size() + 2);
        // Start and end share one id and both stand before the text, so the bookmark is empty and
        // marks the point where the heading begins.
        children.emplace_back(docx::BookmarkStart{id, h.attr.id});
        children.emplace_back(docx::BookmarkEnd{id});
        for (ParagraphChild& child : p.children) children.push_back(std::move(child));
        p.children = std::move(children);
    }
    out.push_back(std::move(p));
}

Paragraph text_paragraph(const std::string& style, std::string text) {
    Paragraph p;
    p.property.style = style;
    p.children.push_back(docx::add_text(Run{}, std::move(text)));
    return p;
}

// Each source line becomes its own paragraph, after one naming the language when the first class
// is not empty. With trailing newlines cut, "a\n\nb\n" gives "a", an empty paragraph and "b";
// empty code still gives one empty paragraph.
void code_block(const CodeBlock& code, WriterContext& context, Children& out) {
    if (!code.attr.classes.empty() && !code.attr.classes.front().empty()) {
        out.push_back(text_paragraph(context.styles.source_code_language, code.attr.classes.front()));
    }
    std::string_view text = code.text;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos, so the length is far too large and substr cuts it to what
        // remains.
        out.push_back(text_paragraph(context.styles.source_code, std::string(text.substr(start, end - start))));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// Lines joined by text-wrapping breaks in one paragraph.
Paragraph broken_lines(std::vector<std::vector<ParagraphChild>> lines) {
    Paragraph p;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) p.children.push_back(docx::add_break(Run{}, docx::BreakType::TextWrapping));
        for (ParagraphChild& child : lines[i]) p.children.push_back(std::move(child));
    }
    return p;
}

// Only "yaml" and "html" are written; other formats add nothing to out, which list_item has to
// allow for. Unlike code_block, this keeps all lines in one paragraph and does not trim trailing
// newlines, so "a\n" ends in a break and an empty run.
void raw_block(const RawBlock& raw, WriterContext& context, Children& out) {
    const std::string* style = raw.format == "yaml"   ? &context.styles.metadata
                               : raw.format == "html" ? &context.styles.raw_html
                                                      : nullptr;
    if (style == nullptr) return;
    std::vector<std::vector<ParagraphChild>> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = raw.text.find('\n', start);
        lines.emplace_back().push_back(docx::add_text(Run{}, raw.text.substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out.push_back(styled(broken_lines(std::move(lines)), *style));
}

// Restyles just the children appended from index first on, leaving earlier output alone. The quote
// style replaces whatever style the inner writer set, such as a heading's or a list paragraph's;
// tables keep theirs.
void block_quote(const BlockQuote& quote, WriterContext& context, Children& out) {
    const std::size_t first = out.size();
    write_blocks(quote.content, context, out);
    for (std::size_t i = first; i < out.size(); ++i) {
        if (auto* p = std::get_if<Paragraph>(&out[i])) p->property.style = context.styles.quote;
    }
}

// The numbering of a new list whose items sit at `level`: its own abstract
// numbering and instance, so that lists never share counters or levels.
std::size_t add_list_numbering(ListKind kind, std::int64_t start, std::size_t level, WriterContext& context) {
    std::size_t id = kFirstListNumbering + context.numberings.numberings.size();
    // Ids are 100 plus the count so far, stepping over 1000, which belongs to continuation
    // paragraphs. With 899 numberings the id is 999, with 900 it is 1001 and with 901 it is 1002,
    // so none repeats.
    if (id >= kContinuationNumbering) ++id;
    docx::AbstractNumbering abstract = kind == ListKind::Ordered  ? docx::new_decimal_numbering(id)
                                       : kind == ListKind::Bullet ? docx::new_bullet_numbering(id)
                                                                  : docx::new_plain_list_numbering(id);
    docx::Numbering numbering{id, id, {}};
    if (kind == ListKind::Ordered && start != 1) {
        // A start is clamped to 0..INT32_MAX before the cast to an unsigned type, so -3 becomes 0
        // and does not wrap to a huge number.
        const std::size_t first = start < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(start, INT32_MAX));
        for (docx::Level& l : abstract.levels) l.start = first;
        // The override names the list's own level, held to 8 because Word numbering has nine
        // levels, 0 to 8.
        numbering.level_overrides.push_back(docx::LevelOverride{std::min<std::size_t>(level, 8), first});
    }
    context.numberings.abstract_numberings.push_back(std::move(abstract));
    context.numberings.numberings.push_back(std::move(numbering));
    return id;
}

void number_paragraph(Paragraph& p, std::size_t id, std::size_t level) {
    // The property and the flag are set together because table_cell looks at the flag alone to
    // tell whether a cell holds numbered text.
    p.property.numbering_property = docx::NumberingProperty{id, level};
    p.has_numbering = true;
}

// Writes the item's blocks, then numbers the new paragraphs in place. The first paragraph carries
// the item's number, later ones take the continuation numbering, and those of nested lists move
// one level deeper.
void list_item(const Blocks& item, std::size_t numbering_id, WriterContext& context, Children& out) {
    const TaskState state = task_item_state(item);
    Blocks stripped;
    // Points at the caller's item unless a check box was stripped; stripped is declared out here
    // so that it outlives the pointer's use.
    const Blocks* blocks = &item;
    if (state != TaskState::None) {
        stripped = strip_task_checkbox(item, false);
        blocks = &stripped;
    }
    const std::size_t begin = out.size();
    if (blocks->empty()) {
        // An empty item still needs a paragraph to hold its number.
        write_block_into(Para{}, context, out);
    } else {
        write_blocks(*blocks, context, out);
    }
    for (std::size_t i = begin; i < out.size(); ++i) {
        auto* p = std::get_if<Paragraph>(&out[i]);
        if (p == nullptr) continue;
        // Paragraphs already numbered come from a list inside this item. Each enclosing item adds
        // one, so a paragraph of a list three deep starts at 0 and ends at 2, matching the
        // list_depth its numbering was made with.
        if (p->property.numbering_property) {
            auto& level = p->property.numbering_property->level;
            level = level.value_or(0) + 1;
        } else {
            number_paragraph(*p, kContinuationNumbering, 0);
        }
    }
    // An item can write nothing, for instance when it holds just a raw block of a dropped format,
    // and then out[begin] does not exist.
    if (out.size() == begin) return;
    auto* first = std::get_if<Paragraph>(&out[begin]);
    if (first == nullptr) return;
    // Has to follow the loop, since it replaces the continuation numbering the loop has just given
    // this paragraph. An item that opens with a table has returned above and gets no number.
    number_paragraph(*first, numbering_id, 0);
    first->property.style = context.styles.list_paragraph;
    if (state != TaskState::None) {
        // The counter stops at its maximum instead of wrapping to 0.
        if (context.checkbox_counter < UINT32_MAX) ++context.checkbox_counter;
        first->children.push_front(write_task_checkbox(state == TaskState::Checked, context.checkbox_counter));
    }
}

void list(const std::vector<ListItem>& items, bool ordered, std::int64_t start, WriterContext& context,
          Children& out) {
    bool task = false;
    // Task numbering needs an outermost bullet list in which each item has a check box. The empty
    // test matters because all_of is true for no items. In a mixed list the kind is Bullet, yet
    // list_item still writes the boxes of its task items.
    if (!ordered && context.list_depth == 0 && !items.empty()) {
        task = std::all_of(items.begin(), items.end(),
                           [](const ListItem& item) { return task_item_state(item) != TaskState::None; });
    }
    const ListKind kind = ordered ? ListKind::Ordered : task ? ListKind::Task : ListKind::Bullet;
    // Made before list_depth goes up, so the outermost list gets level 0 and the items' nested
    // lists see the higher depth.
    const std::size_t id = add_list_numbering(kind, start, context.list_depth, context);
    if (context.list_depth < UINT32_MAX) ++context.list_depth;
    for (const ListItem& item : items) list_item(item, id, context, out);
    --context.list_depth;
}

// Gives two body children: an empty paragraph whose bottom border is the rule, and a plain empty
// one after it.
void horizontal_rule(Children& out) {
    Paragraph rule;
    docx::Border border = docx::new_paragraph_border(docx::BorderPosition::Bottom);
    border.size = 6;
    rule.property.borders = docx::set_paragraph_border(docx::ParagraphBorders{}, border);
    out.push_back(std::move(rule));
    out.push_back(Paragraph{});
}

docx::TableCell table_cell(const Blocks& blocks, WriterContext& context) {
    docx::TableCell cell;
    write_blocks(blocks, context, cell.children);
    // Word wants every cell to end in a paragraph.
    if (cell.children.empty() || !std::holds_alternative<Paragraph>(cell.children.back())) {
        cell.children.push_back(Paragraph{});
    }
    // The writers here append just paragraphs and tables, so what is not a paragraph must be a
    // table; std::get would throw on another kind of child.
    cell.has_numbering = std::any_of(cell.children.begin(), cell.children.end(), [](const DocumentChild& c) {
        const auto* p = std::get_if<Paragraph>(&c);
        return p != nullptr ? p->has_numbering : std::get<docx::DocxTable>(c).has_numbering;
    });
    return cell;
}

// Text width of the default page (A4 less the default margins), in twips.
constexpr std::size_t kTextWidth = 11906 - 1701 - 1701;

// The column count is that of the longest row, header included. The caption goes out first, as a
// paragraph, even when there are no cells and no table follows.
void table(const Table& t, WriterContext& context, Children& out) {
    std::size_t columns = t.header.size();
    for (const TableRow& row : t.rows) columns = std::max(columns, row.size());
    if (!t.caption.empty()) out.push_back(paragraph_from(t.caption, context));
    // A table without cells would be a row without cells, which Word refuses.
    if (columns == 0) return;
    std::vector<docx::TableRow> rows;
    rows.reserve(t.rows.size() + 1);
    const auto row_of = [&](const std::vector<TableCell>& cells) {
        std::vector<docx::TableCell> out;
        out.reserve(columns);
        for (const TableCell& cell : cells) out.push_back(table_cell(cell, context));
        // Ragged rows are filled up so every row spans the grid.
        while (out.size() < columns) out.push_back(table_cell({}, context));
        return docx::new_table_row(std::move(out));
    };
    // The header row is written even when it is empty; row_of then fills it with blank cells.
    rows.push_back(row_of(t.header));
    for (const TableRow& row : t.rows) rows.push_back(row_of(row));
    docx::DocxTable table = docx::new_table(std::move(rows));
    // Readers that size cells from the grid (pandoc among them) need one
    // column per cell: relative widths when given, else equal parts.
    double total = 0;
    for (std::size_t i = 0; i < columns && i < t.widths.size(); ++i) {
        if (t.widths[i] > 0 && t.widths[i] <= 1) total += t.widths[i];
    }
    for (std::size_t i = 0; i < columns; ++i) {
        // Given widths count when their sum is at most 1, with a little slack for rounding;
        // otherwise all columns are equal. Of 8504 twips, widths 0.3 and 0.7 give 2551 and 5952,
        // and three equal columns give 2834 each. A column without a usable width takes an equal
        // share.
        const bool relative = total > 0 && total <= 1.0001 && i < t.widths.size() && t.widths[i] > 0 &&
                              t.widths[i] <= 1;
        const double share = relative ? t.widths[i] : 1.0 / static_cast<double>(columns);
        table.grid.push_back(std::max<std::size_t>(1, static_cast<std::size_t>(share * kTextWidth)));
    }
    out.push_back(std::move(table));
}

void definition_list(const DefinitionList& list, WriterContext& context, Children& out) {
    for (const DefinitionItem& item : list.items) {
        Paragraph term = paragraph_from(item.term, context);
        for (ParagraphChild& child : term.children) {
            // Bold reaches the term's direct runs; other children, such as hyperlinks, stay as
            // they were written.
            if (auto* run = std::get_if<Run>(&child)) run->property->bold = true;
        }
        out.push_back(std::move(term));
        for (const Blocks& definition : item.definitions) write_blocks(definition, context, out);
    }
}

// The lines share one paragraph and so one direction, taken from the first line that is not
// neutral. It is found before any line is written, because write_inlines works with the flag in
// the context.
void line_block(const LineBlock& block, WriterContext& context, Children& out) {
    std::vector<std::vector<ParagraphChild>> lines;
    TextDirection direction = TextDirection::Neutral;
    for (const Inlines& line : block.lines) {
        direction = inlines_direction(line);
        if (direction != TextDirection::Neutral) break;
    }
    const bool outer = context.rtl_paragraph;
    context.rtl_paragraph = direction == TextDirection::RightToLeft;
    for (const Inlines& line : block.lines) lines.push_back(write_inlines(line, context));
    Paragraph p = broken_lines(std::move(lines));
    if (context.rtl_paragraph) p.property.bidi = true;
    context.rtl_paragraph = outer;
    out.push_back(std::move(p));
}

}  // namespace

NestingGuard::NestingGuard(WriterContext& context) : context_(context) {
    // Throws before counting. The destructor does not run for a guard whose constructor threw, so
    // the counter stays balanced.
    if (context_.nesting >= kMaxWriteNesting) {
        throw Error("The document is nested too deeply to write (more than " + std::to_string(kMaxWriteNesting) +
                    " levels)");
    }
    ++context_.nesting;
}

// The guard stands here so that lists, quotes, divs and table cells all count towards the limit. A
// block type without a branch below writes nothing.
void write_block_into(const Block& block, WriterContext& context, std::vector<DocumentChild>& out) {
    const NestingGuard guard(context);
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para>) {
                out.push_back(paragraph_from(v.content, context));
            } else if constexpr (std::is_same_v<T, Header>) {
                header(v, context, out);
            } else if constexpr (std::is_same_v<T, CodeBlock>) {
                code_block(v, context, out);
            } else if constexpr (std::is_same_v<T, RawBlock>) {
                raw_block(v, context, out);
            } else if constexpr (std::is_same_v<T, BlockQuote>) {
                block_quote(v, context, out);
            } else if constexpr (std::is_same_v<T, OrderedList>) {
                list(v.items, true, v.numbering.start, context, out);
            } else if constexpr (std::is_same_v<T, BulletList>) {
                // The start value is a filler, as add_list_numbering reads it for ordered lists
                // alone.
                list(v.items, false, 1, context, out);
            } else if constexpr (std::is_same_v<T, HorizontalRule>) {
                horizontal_rule(out);
            } else if constexpr (std::is_same_v<T, Table>) {
                table(v, context, out);
            } else if constexpr (std::is_same_v<T, Div>) {
                // A div adds no wrapper: its blocks land directly in out and its attributes are
                // not written.
                write_blocks(v.content, context, out);
            } else if constexpr (std::is_same_v<T, LineBlock>) {
                line_block(v, context, out);
            } else if constexpr (std::is_same_v<T, DefinitionList>) {
                definition_list(v, context, out);
            }
        },
        block.variant());
}

std::vector<DocumentChild> write_block(const Block& block, WriterContext& context) {
    std::vector<DocumentChild> out;
    write_block_into(block, context, out);
    return out;
}

}  // namespace veltro::convert
