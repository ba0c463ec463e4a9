// The Markdown formatter: driver, footnotes, blocks and lists.
#include "markdown/formatter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/replace_all.h"
#include "common/utf8.h"
#include "markdown/escape.h"
#include "markdown/formatter_state.h"
#include "markdown/formatter_width.h"
#include "markdown/task_items.h"

namespace veltro {
namespace {

constexpr std::size_t kMinWrap = 40;
constexpr std::size_t kMaxHeadingLevel = 32;
constexpr std::int64_t kMaxListNumber = 999'999'999;  // longest marker number Markdown reads

std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = utf8::decode_at(text, i);
        if (!is_unicode_space(d.cp)) return false;
        i += d.len;
    }
    return true;
}

// Calls f on every line of text (split at line feeds).
template <class F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            f(text.substr(pos));
            return;
        }
        f(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

std::size_t longest_run(std::string_view text, char c) {
    std::size_t best = 0;
    std::size_t run = 0;
    for (const char x : text) {
        run = x == c ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Offset of the "." or ")" of a line that starts like an ordered list marker
// (digits, the delimiter, then a space, a tab or the line end), or npos.
std::size_t ordered_marker_delim(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == 0 || i >= line.size() || (line[i] != '.' && line[i] != ')')) return std::string_view::npos;
    if (i + 1 < line.size() && line[i + 1] != ' ' && line[i + 1] != '\t') return std::string_view::npos;
    return i;
}

// A line of "=" under another paragraph line would make a heading of it.
bool is_setext_underline(std::string_view line) {
    const std::size_t end = line.find_first_not_of('=');
    return end != 0 && (end == std::string_view::npos || line.find_first_not_of(" \t", end) == std::string_view::npos);
}

// A line of only "\[" or "\]" would be read as a TeX display delimiter.
bool is_tex_display_delimiter(std::string_view line) {
    const std::string_view t = trim_unicode_space(line);
    return t == "\\[" || t == "\\]";
}

// A change to one line of paragraph text: `remove` bytes at `at` give way
// to `insert`.
struct LineEdit {
    std::size_t at = 0;
    std::size_t remove = 0;
    std::string_view insert;
};

// What keeps a paragraph line from reading as other markup, if anything.
std::optional<LineEdit> paragraph_line_edit(std::string_view line, bool first_line) {
    if (is_tex_display_delimiter(line)) {
        const std::size_t pos = line.find('\\');
        return LineEdit{pos, 2, line[pos + 1] == '[' ? "&#91;" : "&#93;"};
    }
    if (!line.empty() && (line[0] == '+' || line[0] == '-' || (!first_line && is_setext_underline(line))))
        return LineEdit{0, 0, "\\"};
    const std::size_t delim = ordered_marker_delim(line);
    if (delim == std::string_view::npos) return std::nullopt;
    return LineEdit{delim, 0, "\\"};
}

// What keeps a line of a lone formula from reading as a list marker.
std::optional<LineEdit> math_line_edit(std::string_view line) {
    if ((!line.empty() && (line[0] == '*' || line[0] == '+' || line[0] == '-')) ||
        ordered_marker_delim(line) != std::string_view::npos)
        return LineEdit{0, 0, "{}"};
    return std::nullopt;
}

// Stretches of written Markdown that a line break would change: code spans
// (their spaces are content), link destinations in angle brackets, and runs
// of several spaces (a line end keeps only one). Backticks of text are always
// escaped, so an unescaped run opens a span.
std::vector<ByteRange> unbreakable_ranges(std::string_view text) {
    std::vector<ByteRange> ranges;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '`') {
            std::size_t run = 0;
            while (i + run < text.size() && text[i + run] == '`') ++run;
            std::size_t j = i + run;
            std::size_t close = std::string_view::npos;
            while ((j = text.find('`', j)) != std::string_view::npos) {
                std::size_t r = 0;
                while (j + r < text.size() && text[j + r] == '`') ++r;
                if (r == run) {
                    close = j + r;
                    break;
                }
                j += r;
            }
            if (close == std::string_view::npos) {
                i += run;
                continue;
            }
            ranges.push_back({i, close});
            i = close;
            continue;
        }
        if (c == ' ' && i + 1 < text.size() && text[i + 1] == ' ') {
            std::size_t j = i;
            while (j < text.size() && text[j] == ' ') ++j;
            ranges.push_back({i, j});
            i = j;
            continue;
        }
        if (c == ']' && text.substr(i, 3) == "](<") {
            std::size_t j = i + 3;
            while (j < text.size() && text[j] != '>') j += text[j] == '\\' ? 2 : 1;
            const std::size_t end = std::min(j + 1, text.size());
            ranges.push_back({i, end});
            i = end;
            continue;
        }
        ++i;
    }
    return ranges;
}

// Trims, wraps (unless math) and escapes the line starts of formatted
// paragraph text. Text that needs none of it is given back without a copy.
std::string paragraph_text(std::string formatted, bool math, std::size_t width, const FormatContext& ctx) {
    const std::string_view text = trim_unicode_space(formatted);
    std::string wrapped;
    std::string_view body = text;
    if (!math && ctx.options.wrap) {
        const std::size_t limit = std::max(width, kMinWrap);
        bool first = true;
        for_each_line(text, [&](std::string_view line) {
            // The two spaces of a hard break stay at the end of their line.
            std::string_view hard_break;
            if (line.size() >= 2 && line.data() + line.size() < text.data() + text.size() &&
                line.substr(line.size() - 2) == "  ") {
                hard_break = "  ";
                while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
            }
            if (!first) wrapped += '\n';
            first = false;
            // Spaces left at a break would read as a hard break (two or more)
            // or vanish (one): they are dropped.
            append_wrapped(wrapped, line, limit, unbreakable_ranges(line), true);
            wrapped += hard_break;
        });
        body = wrapped;
    }
    const auto edit_of = [math](std::string_view line, bool first_line) {
        return math ? math_line_edit(line) : paragraph_line_edit(line, first_line);
    };
    bool edited = false;
    bool first = true;
    for_each_line(body, [&](std::string_view line) {
        edited = edited || edit_of(line, first).has_value();
        first = false;
    });
    if (!edited) {
        if (body.empty()) return {};
        if (body.data() == wrapped.data()) return wrapped;
        const auto start = static_cast<std::size_t>(text.data() - formatted.data());
        formatted.resize(start + text.size());
        formatted.erase(0, start);
        return formatted;
    }
    std::string out;
    out.reserve(body.size() + 8);
    first = true;
    for_each_line(body, [&](std::string_view line) {
        if (!first) out += '\n';
        if (const std::optional<LineEdit> edit = edit_of(line, first)) {
            out.append(line.substr(0, edit->at));
            out.append(edit->insert);
            out.append(line.substr(edit->at + edit->remove));
        } else {
            out.append(line);
        }
        first = false;
    });
    return out;
}

// A paragraph of a single formula (empty texts aside, which write nothing).
bool is_math_paragraph(const Inlines& inlines) {
    const Inline* only = nullptr;
    for (const Inline& x : inlines) {
        if (const auto* s = std::get_if<Str>(&x); s != nullptr && s->text.empty()) continue;
        if (only != nullptr) return false;
        only = &x;
    }
    return only != nullptr && std::holds_alternative<Math>(*only);
}

std::string code_block_text(const CodeBlock& block, std::size_t width, const FormatContext& ctx) {
    std::string info;
    for (std::size_t i = 0; i < block.attr.classes.size(); ++i) {
        if (i > 0) info += ' ';
        info += block.attr.classes[i];
    }
    for (char& c : info)
        if (c == '\n' || c == '\r') c = ' ';
    std::string_view code = block.text;
    while (!code.empty() && code.back() == '\n') code.remove_suffix(1);

    std::string open;
    std::string close;
    if (ctx.options.code_backticks && info.find('`') == std::string::npos) {
        close.assign(std::max<std::size_t>(3, longest_run(code, '`') + 1), '`');
        open = close + info;
    } else {
        const std::size_t run = std::max<std::size_t>(3, longest_run(code, '~') + 1);
        close.assign(std::max(width, run), '~');
        if (block.attr.classes.empty()) {
            open = close;
        } else {
            open.assign(std::max(run, saturating_sub(width, info.size() + 1)), '~');
            open += ' ';
            open += info;
        }
    }
    std::string out = open;
    out += '\n';
    if (!code.empty()) {
        out.append(code);
        out += '\n';
    }
    out += close;
    return out;
}

// Prefixes every line of a chunk: `first` on the very first line when
// `use_first` is set, `rest` on all others.
std::string prefix_lines(std::string_view text, std::string_view first, bool use_first, std::string_view rest) {
    std::string out;
    out.reserve(text.size() + rest.size() * 4 + first.size());
    bool is_first = true;
    for_each_line(text, [&](std::string_view line) {
        if (!is_first) out += '\n';
        out.append(is_first && use_first ? first : rest);
        out.append(line);
        is_first = false;
    });
    return out;
}

// Adjacent lists of one kind would read back as one list: the second gets
// the other bullet or delimiter.
struct Siblings {
    int last_list = 0;  // 0 none, 1 bullet, 2 ordered
    bool alternate = false;
};

void format_one(const Block& block, std::size_t width, FormatContext& ctx, Siblings& sib,
                std::vector<MarkdownChunk>& out);

void format_sequence(const Blocks& blocks, std::size_t width, FormatContext& ctx, Siblings& sib,
                     std::vector<MarkdownChunk>& out) {
    for (const Block& b : blocks) format_one(b, width, ctx, sib, out);
}

std::string list_marker(bool ordered, std::int64_t number, bool alternate, bool narrow) {
    if (!ordered) return std::string(alternate ? "*" : "-") + (narrow ? " " : "   ");
    std::string marker = std::to_string(number);
    marker += alternate ? ')' : '.';
    marker += (number >= 10 || narrow) ? " " : "  ";
    return marker;
}

std::int64_t item_number(std::int64_t start, std::size_t position) {
    const std::int64_t base = std::clamp<std::int64_t>(start, 0, kMaxListNumber);
    const auto pos = static_cast<std::int64_t>(std::min<std::size_t>(position, static_cast<std::size_t>(kMaxListNumber)));
    return std::min(base + pos, kMaxListNumber);
}

void format_list(const std::vector<ListItem>& items, bool ordered, std::int64_t start, std::size_t width,
                 bool alternate, FormatContext& ctx, std::vector<MarkdownChunk>& out) {
    for (std::size_t p = 0; p < items.size(); ++p) {
        const ListItem* blocks = &items[p];
        const TaskState state = task_item_state(items[p]);
        const std::string marker = list_marker(ordered, item_number(start, p), alternate, ctx.options.narrow_indents);
        std::string shown = marker;
        if (state != TaskState::None) {
            shown += state == TaskState::Checked ? "[x] " : "[ ] ";
            ctx.keep_alive.push_back(std::make_unique<Blocks>(strip_task_checkbox(items[p], true)));
            blocks = ctx.keep_alive.back().get();
        }
        const std::string indent(marker.size(), ' ');
        const std::size_t item_width = saturating_sub(width, marker.size());

        bool marker_written = false;
        Siblings sib;
        for (std::size_t b = 0; b < blocks->size(); ++b) {
            std::vector<MarkdownChunk> chunks;
            format_one((*blocks)[b], item_width, ctx, sib, chunks);
            for (MarkdownChunk& chunk : chunks) {
                if (is_blank(chunk.text)) continue;  // would leave the marker on an empty line
                chunk.text = prefix_lines(chunk.text, shown, !marker_written, indent);
                marker_written = true;
                if (b == 0) chunk.separate = false;
                out.push_back(std::move(chunk));
            }
        }
        // An item without content keeps its marker (and checkbox), so that
        // items and their numbers are not lost.
        if (!marker_written) out.push_back({shown, true});
    }
}

void format_one(const Block& block, std::size_t width, FormatContext& ctx, Siblings& sib,
                std::vector<MarkdownChunk>& out) {
    DepthGuard guard(ctx);
    const std::size_t before = out.size();
    int list_kind = 0;
    if (ctx.depth > kMaxFormatDepth) {
        out.push_back({paragraph_text(escape_markdown(deep_plain_text(block)), false, width, ctx), true});
    } else if (const auto* p = std::get_if<Plain>(&block)) {
        out.push_back({paragraph_text(format_inlines(p->content, ctx), is_math_paragraph(p->content), width, ctx), true});
    } else if (const auto* p = std::get_if<Para>(&block)) {
        out.push_back({paragraph_text(format_inlines(p->content, ctx), is_math_paragraph(p->content), width, ctx), true});
    } else if (const auto* c = std::get_if<CodeBlock>(&block)) {
        out.push_back({code_block_text(*c, width, ctx), true});
    } else if (const auto* r = std::get_if<RawBlock>(&block)) {
        if (r->format == "yaml" && ctx.first_block) out.push_back({"---\n" + r->text + "\n---", true});
        else out.push_back({r->text, true});
    } else if (const auto* q = std::get_if<BlockQuote>(&block)) {
        // One chunk, so that the blank lines between the quoted blocks carry
        // the quote marker and the quote stays one quote. Raw blocks take
        // "> ": the marker eats one space, and further spaces would become
        // part of the raw text.
        std::string text;
        Siblings inner_sib;
        for (const Block& b : q->content) {
            std::vector<MarkdownChunk> inner;
            format_one(b, saturating_sub(width, 4), ctx, inner_sib, inner);
            const std::string_view prefix = std::holds_alternative<RawBlock>(b) ? "> " : ">   ";
            for (const MarkdownChunk& c : inner) {
                if (is_blank(c.text)) continue;
                if (!text.empty()) text += "\n>   \n";
                text += prefix_lines(c.text, "", false, prefix);
            }
        }
        if (!text.empty()) out.push_back({std::move(text), true});
    } else if (const auto* l = std::get_if<BulletList>(&block)) {
        list_kind = 1;
        const bool alternate = sib.last_list == 1 && !sib.alternate;
        format_list(l->items, false, 0, width, alternate, ctx, out);
        if (out.size() > before) sib.alternate = alternate;
    } else if (const auto* l = std::get_if<OrderedList>(&block)) {
        list_kind = 2;
        const bool alternate = sib.last_list == 2 && !sib.alternate;
        format_list(l->items, true, l->numbering.start, width, alternate, ctx, out);
        if (out.size() > before) sib.alternate = alternate;
    } else if (const auto* h = std::get_if<Header>(&block)) {
        const auto level = static_cast<std::size_t>(std::clamp<std::int64_t>(h->level, 1, kMaxHeadingLevel));
        std::string text = format_inlines(h->content, ctx);
        text = replace_all(text, "  \n", " ");
        for (char& c : text)
            if (c == '\n') c = ' ';  // a heading is one line
        out.push_back({std::string(level, '#') + " " + std::string(trim_unicode_space(text)), true});
    } else if (std::holds_alternative<HorizontalRule>(block)) {
        out.push_back({"***", true});
    } else if (const auto* t = std::get_if<Table>(&block)) {
        out.push_back(format_table(*t, ctx));
        if (!t->caption.empty()) {
            const std::string caption = paragraph_text(format_inlines(t->caption, ctx), false, width, ctx);
            if (!caption.empty()) out.push_back({caption, true});
        }
    } else if (const auto* d = std::get_if<Div>(&block)) {
        format_sequence(d->content, width, ctx, sib, out);
        return;  // its blocks set the sibling state
    } else if (const auto* lb = std::get_if<LineBlock>(&block)) {
        std::string text;
        for (std::size_t i = 0; i < lb->lines.size(); ++i) {
            if (i > 0) text += "  \n";
            text += format_inlines(lb->lines[i], ctx);
        }
        out.push_back({paragraph_text(std::move(text), false, width, ctx), true});
    } else if (const auto* dl = std::get_if<DefinitionList>(&block)) {
        for (const DefinitionItem& item : dl->items) {
            out.push_back({paragraph_text(format_inlines(item.term, ctx), false, width, ctx), true});
            Siblings def_sib;
            for (const Blocks& def : item.definitions) format_sequence(def, width, ctx, def_sib, out);
        }
    }
    const bool produced = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                                      [](const MarkdownChunk& c) { return !is_blank(c.text); });
    if (produced) sib.last_list = list_kind;
    if (list_kind == 0 && produced) sib.alternate = false;
}

void flush_footnotes(FormatContext& ctx, std::vector<MarkdownChunk>& out) {
    // Notes inside footnote bodies queue more footnotes; write until none is left.
    while (!ctx.footnotes.empty()) {
        std::vector<PendingFootnote> taken;
        taken.swap(ctx.footnotes);
        for (const PendingFootnote& note : taken) {
            const std::string label = "[^" + std::to_string(note.number) + "]: ";
            bool label_written = false;
            Siblings sib;
            for (const Block& b : *note.blocks) {
                std::vector<MarkdownChunk> chunks;
                format_one(b, kFootnoteWidth, ctx, sib, chunks);
                for (MarkdownChunk& chunk : chunks) {
                    chunk.text = prefix_lines(chunk.text, label, !label_written, "    ");
                    chunk.separate = true;
                    label_written = true;
                    out.push_back(std::move(chunk));
                }
            }
            // An empty definition still defines the reference.
            if (!label_written) out.push_back({"[^" + std::to_string(note.number) + "]:", true});
        }
    }
}

}  // namespace

struct MarkdownStream::State {
    FormatContext ctx;
    Siblings sib;
    // The chunks so far, one empty line before each except between two
    // non-separate chunks of a tight document.
    std::string out;
    bool previous_separate = true;
};

MarkdownStream::MarkdownStream(const FormatOptions& options) : state_(std::make_unique<State>()) {
    state_->ctx.options = options;
}

MarkdownStream::~MarkdownStream() = default;

void MarkdownStream::add(const Block& block) {
    std::vector<MarkdownChunk> produced;
    format_one(block, kTopWidth, state_->ctx, state_->sib, produced);
    commit(produced);
}

void MarkdownStream::add_paragraph(const InlineSource& source, std::size_t text_size) {
    State& s = *state_;
    std::vector<MarkdownChunk> produced;
    std::vector<Inlines> kept;  // slices that queued notes point into
    {
        // As format_one does for a Para.
        DepthGuard guard(s.ctx);
        bool math = false;
        // Room for the text, a few escapes and the line ends added later.
        const std::size_t room = text_size == 0 ? 0 : text_size + text_size / 16 + 16;
        std::string text = format_inline_stream(source, s.ctx, math, kept, room);
        produced.push_back({paragraph_text(std::move(text), math, kTopWidth, s.ctx), true});
        if (!is_blank(produced.back().text)) {
            s.sib.last_list = 0;
            s.sib.alternate = false;
        }
    }
    commit(produced);
}

void MarkdownStream::commit(std::vector<MarkdownChunk>& produced) {
    State& s = *state_;
    s.ctx.first_block = false;
    flush_footnotes(s.ctx, produced);
    const bool tight = s.ctx.options.tight_lists;
    for (MarkdownChunk& c : produced) {
        if (is_blank(c.text)) continue;
        if (s.out.empty()) {
            s.out = std::move(c.text);  // a long first paragraph is not copied
        } else {
            s.out += (tight && !c.separate && !s.previous_separate) ? "\n" : "\n\n";
            s.out += c.text;
        }
        s.previous_separate = c.separate;
    }
}

std::string MarkdownStream::finish() {
    std::string out = std::move(state_->out);
    const std::size_t start = out.find_first_not_of('\n');
    if (start == std::string::npos) return {};
    if (start > 0) out.erase(0, start);
    out += '\n';
    return out;
}

std::string format_markdown(const Pandoc& doc, const FormatOptions& options) {
    MarkdownStream stream(options);
    for (const Block& block : doc.blocks) stream.add(block);
    return stream.finish();
}

}  // namespace veltro
