#include <algorithm>
#include <string>
#include <utility>

#include "convert/writer/blocks.h"
#include "markdown/task_items.h"

namespace veltro::convert {
namespace {

using docx::DocumentChild;
using docx::Paragraph;
using docx::ParagraphChild;
using docx::Run;
using Children = std::vector<DocumentChild>;

enum class ListKind { Ordered, Bullet, Task };

Paragraph paragraph_from(const Inlines& inlines, WriterContext& context) {
    Paragraph p;
    p.children = write_inlines(inlines, context);
    if (std::any_of(inlines.begin(), inlines.end(), [](const Inline& x) { return inline_has_rtl_text(x); })) {
        p.property.bidi = true;
    }
    return p;
}

Paragraph styled(Paragraph p, const std::string& style) {
    p.property.style = style;
    return p;
}

void append(Children& out, Children more) {
    for (DocumentChild& child : more) out.push_back(std::move(child));
}

Children write_blocks(const Blocks& blocks, WriterContext& context) {
    Children out;
    for (const Block& block : blocks) append(out, write_block(block, context));
    return out;
}

Children header(const Header& h, WriterContext& context) {
    const std::string& style = h.level >= 1 && h.level <= 6 ? context.styles.headings[h.level - 1] : std::string("Normal");
    Paragraph p = styled(paragraph_from(h.content, context), style);
    if (!h.attr.id.empty()) {
        const std::size_t id = context.bookmark_counter++;
        p.children.insert(p.children.begin(), {ParagraphChild(docx::BookmarkStart{id, h.attr.id}),
                                               ParagraphChild(docx::BookmarkEnd{id})});
    }
    return {std::move(p)};
}

Paragraph text_paragraph(const std::string& style, std::string text) {
    Paragraph p;
    p.property.style = style;
    p.children.push_back(append_run_text(Run{}, std::move(text)));
    return p;
}

Children code_block(const CodeBlock& code, WriterContext& context) {
    Children out;
    if (!code.attr.classes.empty() && !code.attr.classes.front().empty()) {
        out.push_back(text_paragraph(context.styles.source_code_language, code.attr.classes.front()));
    }
    std::string_view text = code.text;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text_paragraph(context.styles.source_code, std::string(text.substr(start, end - start))));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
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

Children raw_block(const RawBlock& raw, WriterContext& context) {
    const std::string* style = raw.format == "yaml"   ? &context.styles.metadata
                               : raw.format == "html" ? &context.styles.raw_html
                                                      : nullptr;
    if (style == nullptr) return {};
    std::vector<std::vector<ParagraphChild>> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = raw.text.find('\n', start);
        lines.push_back({append_run_text(Run{}, raw.text.substr(start, end - start))});
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {styled(broken_lines(std::move(lines)), *style)};
}

Children block_quote(const BlockQuote& quote, WriterContext& context) {
    Children out = write_blocks(quote.content, context);
    for (DocumentChild& child : out) {
        if (auto* p = std::get_if<Paragraph>(&child)) p->property.style = context.styles.quote;
    }
    return out;
}

// The numbering of a new list whose items sit at `level`: its own abstract
// numbering and instance, so that lists never share counters or levels.
std::size_t add_list_numbering(ListKind kind, std::int64_t start, std::size_t level, WriterContext& context) {
    std::size_t id = kFirstListNumbering + context.numberings.numberings.size();
    if (id >= kContinuationNumbering) ++id;
    docx::AbstractNumbering abstract = kind == ListKind::Ordered  ? docx::new_decimal_numbering(id)
                                       : kind == ListKind::Bullet ? docx::new_bullet_numbering(id)
                                                                  : docx::new_plain_list_numbering(id);
    docx::Numbering numbering{id, id, {}};
    if (kind == ListKind::Ordered && start != 1) {
        const std::size_t first = start < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(start, INT32_MAX));
        for (docx::Level& l : abstract.levels) l.start = first;
        numbering.level_overrides.push_back(docx::LevelOverride{std::min<std::size_t>(level, 8), first});
    }
    context.numberings.abstract_numberings.push_back(std::move(abstract));
    context.numberings.numberings.push_back(std::move(numbering));
    return id;
}

void number_paragraph(Paragraph& p, std::size_t id, std::size_t level) {
    p.property.numbering_property = docx::NumberingProperty{id, level};
    p.has_numbering = true;
}

Children list_item(const Blocks& item, std::size_t numbering_id, WriterContext& context) {
    const TaskState state = task_item_state(item);
    Blocks stripped;
    const Blocks* blocks = &item;
    if (state != TaskState::None) {
        stripped = strip_task_checkbox(item, false);
        blocks = &stripped;
    }
    Children out = blocks->empty() ? write_block(Para{}, context) : write_blocks(*blocks, context);
    for (DocumentChild& child : out) {
        auto* p = std::get_if<Paragraph>(&child);
        if (p == nullptr) continue;
        if (p->property.numbering_property) {
            auto& level = p->property.numbering_property->level;
            level = level.value_or(0) + 1;
        } else {
            number_paragraph(*p, kContinuationNumbering, 0);
        }
    }
    if (out.empty()) return out;
    auto* first = std::get_if<Paragraph>(&out.front());
    if (first == nullptr) return out;
    number_paragraph(*first, numbering_id, 0);
    first->property.style = context.styles.list_paragraph;
    if (state != TaskState::None) {
        if (context.checkbox_counter < UINT32_MAX) ++context.checkbox_counter;
        first->children.insert(first->children.begin(),
                                write_task_checkbox(state == TaskState::Checked, context.checkbox_counter));
    }
    return out;
}

Children list(const std::vector<ListItem>& items, bool ordered, std::int64_t start, WriterContext& context) {
    bool task = false;
    if (!ordered && context.list_depth == 0 && !items.empty()) {
        task = std::all_of(items.begin(), items.end(),
                           [](const ListItem& item) { return task_item_state(item) != TaskState::None; });
    }
    const ListKind kind = ordered ? ListKind::Ordered : task ? ListKind::Task : ListKind::Bullet;
    const std::size_t id = add_list_numbering(kind, start, context.list_depth, context);
    if (context.list_depth < UINT32_MAX) ++context.list_depth;
    Children out;
    for (const ListItem& item : items) append(out, list_item(item, id, context));
    --context.list_depth;
    return out;
}

Children horizontal_rule() {
    Paragraph rule;
    docx::Border border = docx::new_paragraph_border(docx::BorderPosition::Bottom);
    border.size = 6;
    rule.property.borders = docx::set_paragraph_border(docx::ParagraphBorders{}, border);
    return {std::move(rule), Paragraph{}};
}

docx::TableCell table_cell(const Blocks& blocks, WriterContext& context) {
    docx::TableCell cell;
    cell.children = write_blocks(blocks, context);
    // Word wants every cell to end in a paragraph.
    if (cell.children.empty() || !std::holds_alternative<Paragraph>(cell.children.back())) {
        cell.children.push_back(Paragraph{});
    }
    cell.has_numbering = std::any_of(cell.children.begin(), cell.children.end(), [](const DocumentChild& c) {
        const auto* p = std::get_if<Paragraph>(&c);
        return p != nullptr ? p->has_numbering : std::get<docx::DocxTable>(c).has_numbering;
    });
    return cell;
}

// Text width of the default page (A4 less the default margins), in twips.
constexpr std::size_t kTextWidth = 11906 - 1701 - 1701;

Children table(const Table& t, WriterContext& context) {
    std::size_t columns = t.header.size();
    for (const TableRow& row : t.rows) columns = std::max(columns, row.size());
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
        const bool relative = total > 0 && total <= 1.0001 && i < t.widths.size() && t.widths[i] > 0 &&
                              t.widths[i] <= 1;
        const double share = relative ? t.widths[i] : 1.0 / static_cast<double>(columns);
        table.grid.push_back(std::max<std::size_t>(1, static_cast<std::size_t>(share * kTextWidth)));
    }
    Children out;
    if (!t.caption.empty()) out.push_back(paragraph_from(t.caption, context));
    out.push_back(std::move(table));
    return out;
}

Children definition_list(const DefinitionList& list, WriterContext& context) {
    Children out;
    for (const DefinitionItem& item : list.items) {
        Paragraph term = paragraph_from(item.term, context);
        for (ParagraphChild& child : term.children) {
            if (auto* run = std::get_if<Run>(&child)) run->property.bold = true;
        }
        out.push_back(std::move(term));
        for (const Blocks& definition : item.definitions) append(out, write_blocks(definition, context));
    }
    return out;
}

Children line_block(const LineBlock& block, WriterContext& context) {
    std::vector<std::vector<ParagraphChild>> lines;
    bool rtl = false;
    for (const Inlines& line : block.lines) {
        lines.push_back(write_inlines(line, context));
        rtl = rtl || std::any_of(line.begin(), line.end(), [](const Inline& x) { return inline_has_rtl_text(x); });
    }
    Paragraph p = broken_lines(std::move(lines));
    if (rtl) p.property.bidi = true;
    return {std::move(p)};
}

}  // namespace

std::vector<DocumentChild> write_block(const Block& block, WriterContext& context) {
    return std::visit(
        [&](const auto& v) -> Children {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para>) {
                return {paragraph_from(v.content, context)};
            } else if constexpr (std::is_same_v<T, Header>) {
                return header(v, context);
            } else if constexpr (std::is_same_v<T, CodeBlock>) {
                return code_block(v, context);
            } else if constexpr (std::is_same_v<T, RawBlock>) {
                return raw_block(v, context);
            } else if constexpr (std::is_same_v<T, BlockQuote>) {
                return block_quote(v, context);
            } else if constexpr (std::is_same_v<T, OrderedList>) {
                return list(v.items, true, v.numbering.start, context);
            } else if constexpr (std::is_same_v<T, BulletList>) {
                return list(v.items, false, 1, context);
            } else if constexpr (std::is_same_v<T, HorizontalRule>) {
                return horizontal_rule();
            } else if constexpr (std::is_same_v<T, Table>) {
                return table(v, context);
            } else if constexpr (std::is_same_v<T, Div>) {
                return write_blocks(v.content, context);
            } else if constexpr (std::is_same_v<T, LineBlock>) {
                return line_block(v, context);
            } else if constexpr (std::is_same_v<T, DefinitionList>) {
                return definition_list(v, context);
            } else {
                return {};
            }
        },
        block.variant());
}

}  // namespace veltro::convert
