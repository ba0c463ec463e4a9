/*
 * Prepares Markdown text for parsing and answers look-ahead questions about its inline syntax.
 * Normalizing turns CRLF into LF, finds the code that must stay verbatim, and rewrites the text
 * between: "\(x\)" becomes "$x$", and "\[" or "\]" alone on a line becomes "$$". Trigger searches
 * come first, so that text with nothing to rewrite skips the costly work. Front matter is split
 * off by a separate function that expects line feeds alone. The scanner half finds dollar math,
 * inline notes and labels that cross a line; it remembers failed searches and builds its bracket
 * index on first need, so repeated questions do not rescan the text.
 */
#include "markdown/md_scan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/replace_all.h"
#include "common/unicode_space.h"
#include "common/utf8.h"

namespace veltro::md {
namespace {

// Stands for "no such run" in the backtick links and "no matching bracket" in the bracket index;
// both store 32-bit values.
constexpr std::uint32_t kNone = UINT32_MAX;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ---- Backtick runs and code spans ------------------------------------------

// Code spans over [begin, end): an opening run of n backticks closes at the
// next maximal run of exactly n backticks. Runs are paired from the right in
// one pass, so finding every span costs linear time.
class CodeSpans {
public:
    // Collects the maximal runs from left to right, then links each to its possible closers. For
    // "`a``b`" the run lengths are 1, 2, 1: the first run gets the third as next_same, and the
    // second gets the third as next_shorter.
    CodeSpans(std::string_view text, std::size_t begin, std::size_t end) : text_(text) {
        for (std::size_t i = begin; i < end;) {
            if (text[i] != '`') {
                const void* next = std::memchr(text.data() + i, '`', end - i);
                if (next == nullptr) break;
                i = static_cast<const char*>(next) - text.data();
                continue;
            }
            std::size_t j = i;
            while (j < end && text[j] == '`') ++j;
            runs_.push_back(Run{i, j - i, kNone, kNone});
            i = j;
        }
        std::unordered_map<std::size_t, std::uint32_t> last_by_length;
        // Going from the right, the map holds the nearest later run of each length. A run enters
        // the map only after its own lookups, or it would find itself as its closer. Length 0 is
        // never a key, so a single backtick gets no next_shorter.
        for (std::size_t k = runs_.size(); k-- > 0;) {
            Run& run = runs_[k];
            if (auto it = last_by_length.find(run.length); it != last_by_length.end()) run.next_same = it->second;
            if (auto it = last_by_length.find(run.length - 1); it != last_by_length.end()) run.next_shorter = it->second;
            last_by_length[run.length] = static_cast<std::uint32_t>(k);
        }
    }

    // With span set, end is the offset after the closing run; otherwise it is where the caller
    // resumes with the backticks taken as plain text.
    struct Skip {
        std::size_t end;
        bool span;
    };

    // At a backtick at pos, the start of a run or one past its first
    // (escaped) backtick: the end of the code span that opens there, or the
    // end of the run when it opens none. Calls must come with rising pos.
    Skip skip(std::size_t pos) {
        while (cursor_ < runs_.size() && runs_[cursor_].begin + runs_[cursor_].length <= pos) ++cursor_;
        // No indexed run covers pos, so the caller advances by a single byte.
        if (cursor_ >= runs_.size() || runs_[cursor_].begin > pos) return {pos + 1, false};
        const Run& run = runs_[cursor_];
        // Backticks of the run already used up before pos. After a backslash the caller steps over
        // the first one, so "\```" arrives with offset 1 and opens a span of length 2.
        const std::size_t offset = pos - run.begin;
        const std::size_t length = run.length - offset;
        std::uint32_t closer = kNone;
        if (offset == 0) {
            closer = run.next_same;
        } else if (offset == 1) {
            closer = run.next_shorter;
        } else {
            // Only offsets 0 and 1 have a prepared link; a deeper start has to search the later
            // runs one by one.
            for (std::size_t k = cursor_ + 1; k < runs_.size(); ++k) {
                if (runs_[k].length == length) {
                    closer = static_cast<std::uint32_t>(k);
                    break;
                }
            }
        }
        // The whole rest of the run is passed over, so a shorter tail of it is not tried as an
        // opener.
        if (closer == kNone) return {run.begin + run.length, false};
        // Runs inside the span are content; moving the cursor beyond the closer keeps them from
        // opening spans of their own.
        cursor_ = closer + 1;
        return {runs_[closer].begin + runs_[closer].length, true};
    }

private:
    struct Run {
        std::size_t begin;
        std::size_t length;
        // Index in runs_ of the nearest later run with equal length, or kNone.
        std::uint32_t next_same;
        // The same for a run one backtick shorter, needed when the first backtick is escaped.
        std::uint32_t next_shorter;
    };
    std::string_view text_;
    std::vector<Run> runs_;
    // First run that does not end at or before the last position asked for. It only moves forward,
    // which is why positions must rise.
    std::size_t cursor_ = 0;
};

// ---- Rewrite triggers and fenced code ---------------------------------------

constexpr std::size_t npos = std::string_view::npos;

// Tests for a candidate only: "--- title" passes here, yet is_dash_line later leaves it alone.
// Offset 0 counts as a line start even when the view begins in the middle of a line;
// rewrite_segment makes up for that with its whole-line flags.
bool is_trigger_at(std::string_view text, std::size_t p) {
    const char c = text[p];
    if (c == '\\') {
        if (p + 1 >= text.size()) return false;
        const char d = text[p + 1];
        return d == '(' || d == ')' || d == '[' || d == ']';
    }
    // A bare "---" is no trigger, since rewriting it would change nothing.
    return c == '-' && (p == 0 || text[p - 1] == '\n') && text.compare(p, 3, "---") == 0 && p + 3 < text.size() &&
           (text[p + 3] == ' ' || text[p + 3] == '\t');
}

// First and last offset of a rewrite trigger: "\(", "\)", "\[", "\]", or a
// line starting with "---" and a blank.
std::size_t first_trigger(std::string_view text) {
    std::size_t found = npos;
    for (std::size_t p = text.find('\\'); p != npos; p = text.find('\\', p + 1)) {
        if (is_trigger_at(text, p)) {
            found = p;
            break;
        }
    }
    // Only a dash line before the backslash trigger can still come first, so the line walk stops
    // there.
    for (std::size_t line = 0; line < text.size() && line < found;) {
        if (text[line] == '-' && is_trigger_at(text, line)) return line;
        const void* lf = std::memchr(text.data() + line, '\n', text.size() - line);
        if (lf == nullptr) break;
        line = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
    }
    return found;
}

std::size_t last_trigger(std::string_view text) {
    std::size_t found = npos;
    // At offset 0 the search must end by hand: p - 1 would wrap around and start again from the
    // end of the text.
    for (std::size_t p = text.rfind('\\'); p != npos; p = p == 0 ? npos : text.rfind('\\', p - 1)) {
        if (is_trigger_at(text, p)) {
            found = p;
            break;
        }
    }
    // Dash lines after the last backslash trigger.
    for (std::size_t lf = text.rfind('\n'); lf != npos; lf = lf == 0 ? npos : text.rfind('\n', lf - 1)) {
        // The remaining line starts lie at or before the backslash trigger, so no dash line can
        // come after it.
        if (found != npos && lf + 1 <= found) return found;
        if (lf + 1 < text.size() && text[lf + 1] == '-' && is_trigger_at(text, lf + 1)) return lf + 1;
    }
    // The first line follows no line feed, so the loop above cannot reach it.
    if (found == npos && !text.empty() && text[0] == '-' && is_trigger_at(text, 0)) return 0;
    return found;
}

bool has_trigger(std::string_view text) { return first_trigger(text) != npos; }

// The opener's character and run length; a closer needs the same character at least as many times.
struct Fence {
    char ch = 0;
    std::size_t length = 0;
};

// Skips blanks, block-quote markers and list markers at the start of a line.
std::size_t skip_container_prefix(std::string_view line) {
    // Markers may nest in any order, and each round moves i forward, so the loop ends. For "> 1. -
    // ```" i goes from 0 past the quote, the number and the dash to 7, the first backtick.
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == '>') {
            ++i;
            continue;
        }
        // List markers need a blank after them, so "---" or "*text*" is not eaten as a prefix; ">"
        // needs none.
        if (i + 1 < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+') &&
            (line[i + 1] == ' ' || line[i + 1] == '\t')) {
            i += 2;
            continue;
        }
        // At most nine digits are read. With a tenth, the character after them is no "." or ")",
        // and the text is not a list marker.
        std::size_t d = i;
        while (d < line.size() && d - i < 9 && is_ascii_digit(line[d])) ++d;
        if (d > i && d + 1 < line.size() && (line[d] == '.' || line[d] == ')') &&
            (line[d + 1] == ' ' || line[d + 1] == '\t')) {
            i = d + 2;
            continue;
        }
        return i;
    }
}

std::optional<Fence> fence_opener(std::string_view line) {
    const std::size_t i = skip_container_prefix(line);
    if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return std::nullopt;
    const char ch = line[i];
    std::size_t j = i;
    while (j < line.size() && line[j] == ch) ++j;
    if (j - i < 3) return std::nullopt;
    // A later backtick on the line means inline code such as "```x```", not a fence. Tilde fences
    // have no such limit.
    if (ch == '`' && line.find('`', j) != std::string_view::npos) return std::nullopt;
    return Fence{ch, j - i};
}

bool is_fence_closer(std::string_view line, const Fence& fence) {
    // The prefix is skipped here too, so a fence opened inside a quote closes at "> ```".
    const std::size_t i = skip_container_prefix(line);
    std::size_t j = i;
    while (j < line.size() && line[j] == fence.ch) ++j;
    if (j - i < fence.length) return false;
    for (; j < line.size(); ++j) {
        if (line[j] != ' ' && line[j] != '\t') return false;
    }
    return true;
}

bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Code spans of one paragraph-like stretch [begin, end) that hold a trigger.
void add_code_spans(std::string_view text, std::size_t begin, std::size_t end, std::vector<ByteRange>& out) {
    // Cheap tests come before the run index is built. They also catch an empty stretch, as between
    // two blank lines.
    if (begin >= end || std::memchr(text.data() + begin, '`', end - begin) == nullptr) return;
    if (!has_trigger(text.substr(begin, end - begin))) return;
    CodeSpans spans(text, begin, end);
    for (std::size_t i = begin; i < end;) {
        const char c = text[i];
        if (c == '\\') {
            // An escaped backtick opens nothing. If more backticks follow, skip() is then asked
            // one past the start of the run.
            i += 2;
        } else if (c == '`') {
            const auto skip = spans.skip(i);
            // A span without a trigger has nothing a rewrite could change, so it needs no
            // protection.
            if (skip.span && has_trigger(text.substr(i, skip.end - i))) out.push_back({i, skip.end});
            i = skip.end;
        } else {
            ++i;
        }
    }
}

void append_inline_math_rewritten(std::string_view text, std::string& out);
void append_lines_rewritten(std::string_view text, bool whole_first, bool whole_last, std::string& out);

// Rewrites text[begin, end), which holds no protected code, onto out. Only
// the lines from the first to the last trigger can change.
void rewrite_segment(std::string_view text, std::size_t begin, std::size_t end, std::string& out) {
    const std::string_view segment = text.substr(begin, end - begin);
    const std::size_t first = first_trigger(segment);
    if (first == npos) {
        out += segment;
        return;
    }
    // A first trigger was found, so there is a last one too and npos cannot come back.
    const std::size_t last = last_trigger(segment);
    const std::size_t line_start = segment.rfind('\n', first);
    const std::size_t from = begin + (line_start == npos ? 0 : line_start + 1);
    const std::size_t line_end = segment.find('\n', last);
    // Points at the line feed ending the last affected line, not past it; the final append copies
    // it with the rest.
    const std::size_t to = line_end == npos ? end : begin + line_end;
    out.append(text, begin, from - begin);
    // A neighbour on the same line (protected code) makes the first or last
    // line partial: line rewrites leave it alone.
    const bool whole_first = from == 0 || text[from - 1] == '\n';
    const bool whole_last = to == text.size() || text[to] == '\n';
    const std::string_view span = text.substr(from, to - from);
    // The dash and display rewrites are line-local and commute with the
    // inline one, which leaves no line of theirs intact; one pass does them.
    if (span.find("\\(") == npos) {
        append_lines_rewritten(span, whole_first, whole_last, out);
    } else {
        // The inline pass can join lines when blanks before "\)" hold line feeds, so the line pass
        // has to work on its finished result.
        std::string inline_done;
        inline_done.reserve(span.size());
        append_inline_math_rewritten(span, inline_done);
        append_lines_rewritten(inline_done, whole_first, whole_last, out);
    }
    out.append(text, to, end - to);
}

}  // namespace

bool is_space_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[pos]);
    // ASCII is decided here: the space and the range from tab to carriage return. Only other bytes
    // are decoded.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return is_unicode_space(utf8::decode_at(text, pos).cp);
}

bool is_space_before(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos > text.size()) return false;
    // Steps back over UTF-8 continuation bytes to the lead byte, at most four bytes before pos.
    // For a three-byte character ending at pos, start goes from pos - 1 to pos - 3.
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return is_space_at(text, start);
}

namespace {

bool is_dash_line(std::string_view line) {
    return line.starts_with("---") && line.find_first_not_of(" \t", 3) == npos;
}

// Offset of the "\[" or "\]" (per bracket) that a line holds with nothing but
// white space around it.
std::size_t display_delimiter(std::string_view line, char bracket) {
    // White space may take several bytes, so both loops advance by the decoded length.
    std::size_t i = 0;
    while (i < line.size() && is_space_at(line, i)) i += utf8::decode_at(line, i).len;
    if (i + 1 >= line.size() || line[i] != '\\' || line[i + 1] != bracket) return npos;
    for (std::size_t j = i + 2; j < line.size(); j += utf8::decode_at(line, j).len) {
        if (!is_space_at(line, j)) return npos;
    }
    return i;
}

void append_line_rewritten(std::string_view line, std::string& out) {
    if (is_dash_line(line)) {
        // Drops the blanks after the dashes: "---  " becomes "---".
        out += "---";
        return;
    }
    if (line.find('\\') != npos) {
        for (const char bracket : {'[', ']'}) {
            const std::size_t at = display_delimiter(line, bracket);
            if (at != npos) {
                // Only the two delimiter bytes are replaced; white space around them stays, so "
                // \[" becomes "  $$".
                out.append(line, 0, at);
                out += "$$";
                out.append(line, at + 2);
                return;
            }
        }
    }
    out += line;
}

void append_lines_rewritten(std::string_view text, bool whole_first, bool whole_last, std::string& out) {
    std::size_t begin = 0;
    while (true) {
        std::size_t end = text.find('\n', begin);
        const bool last = end == npos;
        if (last) end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        // A single line is both first and last, so either flag being false leaves it as it is.
        if ((begin == 0 && !whole_first) || (last && !whole_last)) {
            out += line;
        } else {
            append_line_rewritten(line, out);
        }
        // Returning before the line feed is added keeps the number of line feeds the same as in
        // the input.
        if (last) return;
        out += '\n';
        begin = end + 1;
    }
}

// "\(" blanks formula blanks "\)" -> "$formula$": the formula lies on one
// line and ends before the first blank run that leads to "\)"; the blanks
// may include line feeds.
void append_inline_math_rewritten(std::string_view text, std::string& out) {
    // Input before this offset is already in out. A failed opener does not move it, so its text
    // goes out unchanged with the next append.
    std::size_t copied = 0;
    // A formula that would start on this line before this offset cannot
    // close: that was found out before.
    std::size_t fail_until = 0;
    for (std::size_t p = text.find("\\("); p != npos; p = text.find("\\(", p + 1)) {
        // This "\(" lies inside a formula that was already written.
        if (p < copied) continue;
        std::size_t start = p + 2;
        while (start < text.size() && is_space_at(text, start)) start += utf8::decode_at(text, start).len;
        if (start < fail_until) continue;
        // The formula ends at formula_end and "\)" starts at close; the blanks between are
        // dropped. In "\( x \)" the start is 3, formula_end 4 and close 5, which gives "$x$" and
        // sets copied to 7.
        std::size_t formula_end = npos;
        std::size_t close = npos;
        for (std::size_t g = start; g < text.size();) {
            if (text.compare(g, 2, "\\)") == 0) {
                formula_end = close = g;
                break;
            }
            if (!is_space_at(text, g)) {
                g += utf8::decode_at(text, g).len;
                continue;
            }
            // Measures the whole blank run before deciding: leading to "\)" it ends the formula,
            // holding a line feed it ends the search, and otherwise it belongs to the formula.
            std::size_t w = g;
            bool crossed_line = false;
            while (w < text.size() && is_space_at(text, w)) {
                crossed_line = crossed_line || text[w] == '\n';
                w += utf8::decode_at(text, w).len;
            }
            if (text.compare(w, 2, "\\)") == 0) {
                formula_end = g;
                close = w;
                break;
            }
            if (crossed_line) break;
            g = w;
        }
        if (close == npos) {
            // Every later formula start before the end of this search fails too.
            const std::size_t line_end = text.find('\n', start);
            fail_until = line_end == npos ? text.size() : line_end;
            continue;
        }
        out.append(text, copied, p - copied);
        out += '$';
        out.append(text, start, formula_end - start);
        out += '$';
        copied = close + 2;
    }
    out.append(text, copied);
}

}  // namespace

std::string rewrite_inline_math_delimiters(std::string_view text) {
    std::string out;
    append_inline_math_rewritten(text, out);
    return out;
}

// Treats both ends as whole lines and does not exempt code; normalized_markdown_source does that.
std::string rewrite_lines(std::string_view text) {
    std::string out;
    append_lines_rewritten(text, true, true, out);
    return out;
}

// The ranges come out sorted and disjoint, as normalized_markdown_source needs. Code without a
// trigger is left out.
std::vector<ByteRange> protected_code_ranges(std::string_view text) {
    std::vector<ByteRange> out;
    std::size_t stretch = 0;  // start of the current run of non-blank lines
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t line_end = text.find('\n', i);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string_view line = text.substr(i, line_end - i);
        if (const auto fence = fence_opener(line)) {
            // A fence ends the paragraph before it. Adding that paragraph's spans first keeps the
            // order, and no span can pair across the fence.
            add_code_spans(text, stretch, i, out);
            // A fence that is never closed runs to the end of the text.
            std::size_t block_end = text.size();
            std::size_t j = line_end + 1;
            while (j < text.size()) {
                std::size_t e = text.find('\n', j);
                if (e == std::string_view::npos) e = text.size();
                if (is_fence_closer(text.substr(j, e - j), *fence)) {
                    block_end = e;
                    break;
                }
                j = e + 1;
            }
            if (block_end > text.size()) block_end = text.size();
            if (has_trigger(text.substr(i, block_end - i))) out.push_back({i, block_end});
            i = block_end + 1;
            stretch = i;
            continue;
        }
        if (is_blank(line)) {
            // Backticks do not pair across a blank line, so a stray one cannot hide triggers in
            // the next paragraph.
            add_code_spans(text, stretch, i, out);
            stretch = line_end + 1;
        }
        i = line_end + 1;
    }
    // After a last line without a line feed, stretch can be one past the end of the text.
    add_code_spans(text, std::min(stretch, text.size()), text.size(), out);
    return out;
}

// No value means the text can be used as it stands, without a copy. Empty input gives an empty
// string instead.
std::optional<std::string> normalized_markdown_source(std::string_view text) {
    std::string lf;
    if (text.find('\r') != npos) {
        lf = replace_all(text, "\r\n", "\n");
        // From here text views lf, so lf has to stay unchanged until the function returns.
        text = lf;
    }
    if (!has_trigger(text)) {
        if (lf.empty() && !text.empty()) return std::nullopt;
        return lf;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Alternates between rewriting the gap before a range and copying the range verbatim; the tail
    // after the last range follows the loop.
    for (const ByteRange& range : protected_code_ranges(text)) {
        rewrite_segment(text, pos, range.begin, out);
        out.append(text, range.begin, range.end - range.begin);
        pos = range.end;
    }
    rewrite_segment(text, pos, text.size(), out);
    return out;
}

std::string normalize_markdown_source(std::string_view text) {
    auto normalized = normalized_markdown_source(text);
    return normalized ? std::move(*normalized) : std::string(text);
}

std::optional<FrontMatterSplit> split_front_matter(std::string_view text) {
    // A UTF-8 byte order mark is stepped over and is not part of the front matter.
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // Gives the offset of the line feed after "---" and optional blanks, or the text size on the
    // last line. A carriage return there rejects the line.
    auto delimiter_line_end = [&](std::size_t p) -> std::optional<std::size_t> {
        if (text.compare(p, 3, "---") != 0) return std::nullopt;
        std::size_t e = p + 3;
        while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
        if (e < text.size() && text[e] != '\n') return std::nullopt;
        return e;
    };
    const auto first = delimiter_line_end(start);
    // When the opening line is also the last, no closing line can follow.
    if (!first || *first >= text.size()) return std::nullopt;
    std::size_t p = *first + 1;
    while (p < text.size()) {
        if (const auto close = delimiter_line_end(p)) {
            // A closing line without a line feed gives an empty body. For "---\na: 1\n---\nbody",
            // close is 12: the front matter is the first 12 bytes, both delimiter lines included,
            // and the body starts at 13.
            const std::size_t body = std::min(*close + 1, text.size());
            return FrontMatterSplit{text.substr(start, *close - start), text.substr(body)};
        }
        const std::size_t e = text.find('\n', p);
        if (e == std::string_view::npos) break;
        p = e + 1;
    }
    return std::nullopt;
}

// ---- InlineScanner ------------------------------------------------------------

DollarScan InlineScanner::scan_dollar(std::size_t pos) {
    const std::size_t n = text_.size();
    std::size_t run = 0;
    while (pos + run < n && text_[pos + run] == '$') ++run;
    if (run == 0) return {};
    // Three or more dollars are plain text, taken as one run.
    if (run >= 3) return {DollarKind::Literal, 0, 0, pos + run};
    if (run == 2) {
        const std::size_t start = pos + 2;
        // If an earlier search found no closing "$$", one starting at or after the same place is
        // taken to fail as well and is not repeated.
        if (start < display_fail_from_) {
            for (std::size_t j = start; j + 1 < n;) {
                const char c = text_[j];
                if (c == '\\') {
                    j += 2;
                } else if (c == '$' && text_[j + 1] == '$') {
                    // For "$$x$$" at 0 the content is [2, 3) and scanning resumes at 5.
                    return {DollarKind::Display, start, j, j + 2};
                } else {
                    ++j;
                }
            }
            display_fail_from_ = start;
        }
        return {DollarKind::Literal, 0, 0, start};
    }
    const std::size_t start = pos + 1;
    // An inline formula cannot start with white space, nor after a start from which no closer was
    // found.
    if (start >= n || is_space_at(text_, start) || start >= single_fail_from_) return {};
    for (std::size_t j = start; j < n;) {
        const char c = text_[j];
        if (c == '\\') {
            // A closer must not follow white space or precede a digit, which keeps prices as text:
            // in "$5-$10" the second dollar stands before "1" and closes nothing.
            j += 2;
        } else if (c == '$' && j > start && !is_space_before(text_, j) && !(j + 1 < n && is_ascii_digit(text_[j + 1]))) {
            return {DollarKind::Inline, start, j, j + 1};
        } else {
            ++j;
        }
    }
    single_fail_from_ = start;
    return {};
}

std::optional<NoteScan> InlineScanner::scan_inline_note(std::size_t pos) {
    if (pos + 1 >= text_.size() || text_[pos] != '^' || text_[pos + 1] != '[') return std::nullopt;
    if (!brackets_built_) build_bracket_index();
    const std::uint32_t close = closing_bracket_[pos + 1];
    // Rejects an unclosed bracket and the empty note "^[]". For "^[a]" at 0 the result is content
    // [2, 3) and end 4.
    if (close == kNone || close == pos + 2) return std::nullopt;
    return NoteScan{pos + 2, close, static_cast<std::size_t>(close) + 1};
}

bool InlineScanner::bracket_label_crosses_line(std::size_t pos) {
    // The cached line feed holds as long as pos lies between the place the search began and the
    // hit; outside that range it is looked up again. The bracket cache below follows the same
    // rule.
    if (lf_from_ > pos || (lf_at_ != npos && lf_at_ < pos)) {
        lf_from_ = pos;
        lf_at_ = text_.find('\n', pos);
    }
    if (lf_at_ == npos) return false;
    if (close_from_ > pos || (close_at_ != npos && close_at_ < pos)) {
        close_from_ = pos;
        close_at_ = text_.find(']', pos);
        while (close_at_ != npos) {
            // An odd number of backslashes escapes the bracket: "\]" is passed over, while "\\]"
            // counts because the backslashes pair up.
            std::size_t backslashes = 0;
            while (backslashes < close_at_ && text_[close_at_ - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
            close_at_ = text_.find(']', close_at_ + 1);
        }
    }
    // With a line feed ahead, a label that has no closing bracket counts as crossing too.
    return close_at_ == npos || lf_at_ < close_at_;
}

// Matches brackets with a stack in one pass, stepping over escapes, code and math so that brackets
// inside them do not count. In "[a `]` b]" the bracket at 0 is matched with the one at 8, not the
// one in the code.
void InlineScanner::build_bracket_index() {
    brackets_built_ = true;
    const std::size_t n = text_.size();
    closing_bracket_.assign(n, kNone);
    CodeSpans spans(text_, 0, n);
    std::vector<std::uint32_t> open;
    for (std::size_t i = 0; i < n;) {
        switch (text_[i]) {
            case '\\':
                i += 2;
                break;
            case '`':
                i = spans.skip(i).end;
                break;
            case '$': {
                const DollarScan d = scan_dollar(i);
                // Formulas and literal dollar runs are passed over whole; a dollar that is no math
                // moves on by one byte.
                i = d.kind == DollarKind::NotMath ? i + 1 : d.end;
                break;
            }
            case '[':
                open.push_back(static_cast<std::uint32_t>(i));
                ++i;
                break;
            case ']':
                // A closing bracket with nothing open is ignored; an opening one left on the stack
                // keeps kNone.
                if (!open.empty()) {
                    closing_bracket_[open.back()] = static_cast<std::uint32_t>(i);
                    open.pop_back();
                }
                ++i;
                break;
            default:
                ++i;
        }
    }
}

}  // namespace veltro::md
