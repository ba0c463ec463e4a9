// Text scanners of the Markdown reader: the source rewrites done before
// parsing, the front-matter split, and the per-paragraph scanners behind the
// dollar-math and inline-note syntax. All of them run in linear time. The
// printable-ASCII run serves the formatter's width count too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::md {

// CR LF to LF; "---" lines lose trailing blanks; "\(..\)" becomes "$..$";
// lines holding only "\[" or "\]" become "$$". Fenced code blocks and code
// spans that hold a rewrite trigger are left exactly as written. nullopt when
// nothing changes.
std::optional<std::string> normalized_markdown_source(std::string_view text);
std::string normalize_markdown_source(std::string_view text);

// Byte ranges [begin, end) of fenced code blocks and code spans that contain
// a rewrite trigger ("\(", "\)", "\[", "\]" or "---" before a blank), in order.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
std::vector<ByteRange> protected_code_ranges(std::string_view text);

// The rewrites over a whole text, in linear time. The inline one:
// "\\\(\s*(.*?)\s*\\\)" -> "$$$1$$". The line ones, in this order:
// "(?m)^---[ \t]*$" -> "---", "(?m)^(\s*)\\\[(\s*)$" -> "$1$$$$$2" and the
// same for "\\]". \s is Unicode white space, '.' any character but LF.
std::string rewrite_inline_math_delimiters(std::string_view text);
std::string rewrite_lines(std::string_view text);

// Front matter at the very start: an optional byte-order mark, a line "---",
// and everything up to the next line "---" (delimiter lines included in
// `raw`). `body` is the rest of the text, after the closing line.
struct FrontMatterSplit {
    std::string_view raw;
    std::string_view body;
};
std::optional<FrontMatterSplit> split_front_matter(std::string_view text);

// What a '$' opens, for the scanner of one paragraph's inline text.
enum class DollarKind {
    NotMath,  // a single '$' that opens nothing: the core emits it as text
    Literal,  // a run of dollars to emit as text in one piece
    Inline,
    Display,
};

struct DollarScan {
    DollarKind kind = DollarKind::NotMath;
    std::size_t content_begin = 0;
    std::size_t content_end = 0;
    std::size_t end = 0;  // offset just past what is consumed
};

struct NoteScan {
    std::size_t content_begin = 0;
    std::size_t content_end = 0;
    std::size_t end = 0;  // just past the closing ']'
};

// Scanner over the inline text of one paragraph (or heading or table cell).
// Failed searches are remembered, so that any sequence of calls over one
// text costs time linear in its length.
class InlineScanner {
public:
    explicit InlineScanner(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }

    // At a '$' that the core did not escape.
    //  - a run of three or more dollars is literal;
    //  - "$$" opens display math up to the next "$$" (lines may be crossed);
    //    without a closer the pair is literal;
    //  - a single '$' must be followed by a non-space; it closes at the first
    //    later '$' that follows a non-space and is not followed by a digit.
    // Inside math a backslash and the character after it are skipped.
    DollarScan scan_dollar(std::size_t pos);

    // At "^[": the inline note up to the matching ']' (nesting counts;
    // backslash escapes, code spans and math are skipped). No note when there
    // is no matching bracket or the note would be empty.
    std::optional<NoteScan> scan_inline_note(std::size_t pos);

    // At a '^' after '[': whether a line feed comes before the next ']'
    // that is not escaped, or no such ']' follows. (A footnote label never
    // spans lines; the parser garbles the text of such a reference.)
    bool bracket_label_crosses_line(std::size_t pos);

private:
    void build_bracket_index();

    std::string_view text_;
    std::size_t single_fail_from_ = SIZE_MAX;
    std::size_t display_fail_from_ = SIZE_MAX;
    bool brackets_built_ = false;
    std::vector<std::uint32_t> closing_bracket_;  // by '[' offset; UINT32_MAX when unmatched
    // Next line feed and next unescaped ']' at or after the *_from_ offsets
    // (npos when none); queries come in increasing order.
    std::size_t lf_from_ = SIZE_MAX, lf_at_ = 0;
    std::size_t close_from_ = SIZE_MAX, close_at_ = 0;
};

// Unicode white space as the dollar rules see it (ASCII blanks, NEL, NBSP
// and the space separators).
bool is_space_before(std::string_view text, std::size_t pos);  // the character ending at pos
bool is_space_at(std::string_view text, std::size_t pos);      // the character starting at pos

// Length of the leading run of printable ASCII (0x20 to 0x7E): bytes that are
// each a character of one column, kept as they are. Eight bytes at a time.
inline std::size_t printable_ascii_prefix(std::string_view text) {
    // The lowest byte out of range takes no carry or borrow from below:
    // adding 1 sets its high bit from 0x7F to 0xFE, subtracting 0x20 below
    // 0x20 and at 0xFF. Printable bytes set none and pass none on.
    const auto printable_word = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        return (((word + 0x0101010101010101ULL) | (word - 0x2020202020202020ULL)) & 0x8080808080808080ULL) == 0;
    };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i + 8 <= n && printable_word(i)) i += 8;
    // All whole words passed: the last eight bytes settle the rest at once.
    if (i + 8 > n && n >= 8 && printable_word(n - 8)) return n;
    while (i < n && static_cast<unsigned char>(text[i]) - 0x20u < 0x5Fu) ++i;
    return i;
}

}  // namespace veltro::md
