// Tables as pipe tables: one line per row, columns padded to a common
// display width.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/replace_all.h"
#include "markdown/escape.h"
#include "markdown/formatter_state.h"
#include "markdown/formatter_width.h"

namespace veltro {
namespace {

// Unsigned subtraction would wrap around below zero; 3 - 5 gives 0 here.
std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

std::string cell_block_text(const Block& block, FormatContext& ctx);

// An empty text still gets its separator: blocks giving "a", "" and "b" are joined with two spaces
// between a and b.
std::string join_cell_texts(const Blocks& blocks, FormatContext& ctx) {
    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += ' ';
        out += cell_block_text(blocks[i], ctx);
    }
    return out;
}

// Each call counts as one nesting level, which bounds the recursion through quotes, divs, lists
// and inner tables. A block kind without a branch gives an empty text, which table_cell_text
// leaves out.
std::string cell_block_text(const Block& block, FormatContext& ctx) {
    DepthGuard guard(ctx);
    // The guard has already counted this block, so level 200 is still formatted and 201 is not.
    // The plain text holds unescaped characters, so it is escaped here.
    if (ctx.depth > kMaxFormatDepth) return escape_markdown(deep_plain_text(block));
    if (const auto* p = std::get_if<Plain>(&block)) return format_inlines(p->content, ctx);
    if (const auto* p = std::get_if<Para>(&block)) return format_inlines(p->content, ctx);
    if (const auto* h = std::get_if<Header>(&block)) return format_inlines(h->content, ctx);
    if (const auto* c = std::get_if<CodeBlock>(&block)) return c->text;
    if (const auto* q = std::get_if<BlockQuote>(&block)) return join_cell_texts(q->content, ctx);
    if (const auto* d = std::get_if<Div>(&block)) return join_cell_texts(d->content, ctx);
    auto join_items = [&](const std::vector<ListItem>& items) {
        std::string out;
        bool first = true;
        for (const ListItem& item : items)
            for (const Block& b : item) {
                if (!first) out += ' ';
                first = false;
                out += cell_block_text(b, ctx);
            }
        return out;
    };
    if (const auto* l = std::get_if<BulletList>(&block)) return join_items(l->items);
    if (const auto* l = std::get_if<OrderedList>(&block)) return join_items(l->items);
    if (const auto* lb = std::get_if<LineBlock>(&block)) {
        std::string out;
        for (std::size_t i = 0; i < lb->lines.size(); ++i) {
            // Two spaces and a line feed are a hard break, which table_cell_text later turns into
            // a br tag.
            if (i > 0) out += "  \n";
            out += format_inlines(lb->lines[i], ctx);
        }
        return out;
    }
    if (const auto* t = std::get_if<Table>(&block)) {
        // A table in a cell: a line per row, the row's cells side by side.
        std::string out;
        // Empty cells and empty rows leave no separator behind: a row of "a" and an empty cell
        // gives just "a", and a row of empty cells gives no line.
        const auto add_row = [&](const TableRow& row) {
            std::string line;
            for (const TableCell& cell : row) {
                std::string text = join_cell_texts(cell, ctx);
                if (text.empty()) continue;
                if (!line.empty()) line += ' ';
                line += text;
            }
            if (line.empty()) return;
            if (!out.empty()) out += "<br>";
            out += line;
        };
        add_row(t->header);
        for (const TableRow& row : t->rows) add_row(row);
        return out;
    }
    if (const auto* dl = std::get_if<DefinitionList>(&block)) {
        std::string out;
        for (const DefinitionItem& item : dl->items) {
            if (!out.empty()) out += ' ';
            out += format_inlines(item.term, ctx);
            for (const Blocks& def : item.definitions) {
                out += ' ';
                out += join_cell_texts(def, ctx);
            }
        }
        return out;
    }
    return {};
}

// Escapes each "|" that is not escaped already, code spans included: the
// table reader removes these backslashes before it reads the inlines.
std::string escape_cell_pipes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Length of the run of backslashes just before the current character. An even run consists of
    // escaped pairs, so a pipe after it is still bare: after two backslashes it gets a third,
    // after one it stays as it is.
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '|' && backslashes % 2 == 0) out += '\\';
        out += c;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return out;
}

std::string table_cell_text(const TableCell& cell, FormatContext& ctx) {
    std::string out;
    for (const Block& b : cell) {
        const std::string text = cell_block_text(b, ctx);
        if (text.empty()) continue;
        if (!out.empty()) out += "<br>";
        out += text;
    }
    // Hard breaks must go first, because the loop below would turn their line feeds into spaces
    // and lose them. Pipes are escaped last, on the final text, so those from code and raw inlines
    // are covered too.
    out = replace_all(out, "  \n", "<br>");
    for (char& c : out)
        if (c == '\n') c = ' ';
    return escape_cell_pipes(out);
}

}  // namespace

MarkdownChunk format_table(const Table& table, FormatContext& ctx) {
    std::vector<std::vector<std::string>> body;
    body.reserve(table.rows.size());
    for (const TableRow& row : table.rows) {
        std::vector<std::string> cells;
        cells.reserve(row.size());
        for (const TableCell& cell : row) cells.push_back(table_cell_text(cell, ctx));
        body.push_back(std::move(cells));
    }
    // Header cells are formatted after the body cells, and notes are numbered as they are met, so
    // swapping the two steps would renumber the footnotes.
    std::vector<std::string> header;
    header.reserve(table.header.size());
    for (const TableCell& cell : table.header) header.push_back(table_cell_text(cell, ctx));

    // Points into header and body, so neither may change from here on. The header is in the list
    // even when it has no cells.
    std::vector<const std::vector<std::string>*> rows;
    rows.push_back(&header);
    for (const auto& r : body) rows.push_back(&r);
    std::size_t columns = 0;
    for (const auto* r : rows) columns = std::max(columns, r->size());
    // Starting at 1 keeps a column of empty cells visible, with three dashes below it.
    std::vector<std::size_t> widths(columns, 1);
    for (const auto* r : rows)
        for (std::size_t c = 0; c < r->size(); ++c) widths[c] = std::max(widths[c], display_width((*r)[c]));

    auto row_line = [&](const std::vector<std::string>& cells) {
        std::string line = "| ";
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) line += " | ";
            std::size_t w = 0;
            if (c < cells.size()) {
                line += cells[c];
                w = display_width(cells[c]);
            }
            // Padding goes by display columns, not bytes: in a column 4 wide, "é" takes two bytes
            // but gets 3 spaces. A cell the row lacks is padded to the full width.
            line.append(saturating_sub(widths[c], w), ' ');
        }
        line += " |";
        return line;
    };
    std::string text = row_line(header);
    text += "\n|";
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) text += '|';
        // The 2 covers the space on either side of a cell, so a column of width 3 gets 5 dashes.
        text.append(widths[c] + 2, '-');
    }
    text += '|';
    for (const auto& r : body) {
        text += '\n';
        text += row_line(r);
    }
    return {std::move(text), true};
}

}  // namespace veltro
