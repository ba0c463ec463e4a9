/*
 * Checks the scanners that run ahead of and inside the Markdown parse, one at a time and without
 * building a tree. Where a slow but obvious reference exists (a regular expression, a byte count),
 * random texts are put through both and the results must be equal. The other scanners are held to
 * tables of short texts with the expected byte offsets, counted from the start of the text, with
 * the end one past the last byte. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/regex.h"
#include "markdown/md_scan.h"

namespace veltro::md {
namespace {

// The rewrites are hand-written scanners; they must mean exactly what the
// regular expressions say. Random texts over the characters that matter
// compare the two.
TEST(SourceRewrites, AgreeWithTheRegularExpressions) {
    // The blanks next to the delimiters are matched outside the group and so are lost: "\(  x \)"
    // becomes "$x$".
    const Regex inline_math(R"(\\\(\s*(.*?)\s*\\\))");
    const Regex dashes(R"(^---[ \t]*$)", RegexOptions{.multi_line = true});
    // Both runs of white space are captured and put back, so "  \[" becomes "  $$" with its
    // indentation kept, while the dashes pattern above drops what follows the dashes.
    const Regex open_display(R"(^(\s*)\\\[(\s*)$)", RegexOptions{.multi_line = true});
    const Regex close_display(R"(^(\s*)\\\](\s*)$)", RegexOptions{.multi_line = true});
    // An entry listed twice is drawn twice as often, and the whole delimiters at the end make
    // matches common in texts of at most 23 entries. U+00A0 and U+2028 are there because a scanner
    // and a regular expression may easily disagree on what counts as white space or a line end.
    const std::vector<std::string> alphabet = {"\\", "\\", "(", ")", "[", "]", " ", "\t", "\n", "\n", "a",
                                               "-",  "-",  "$", "\xC2\xA0", "\xE2\x80\xA8", "\r", "\\(", "\\)"};
    // The fixed seed together with plain "%" gives the same texts on every platform, so a failure
    // can be repeated; the standard distributions do not promise that.
    std::mt19937 rng(20240611);
    for (int iteration = 0; iteration < 30000; ++iteration) {
        std::string text;
        const int length = static_cast<int>(rng() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];

        std::string expected_inline = text;
        inline_math.replace_all(expected_inline, "$\\1$");
        ASSERT_EQ(rewrite_inline_math_delimiters(text), expected_inline) << "text: [" << text << "]";

        std::string expected_lines = text;
        // The three replacements run one after another on the same string, and rewrite_lines has
        // to equal their combined result.
        dashes.replace_all(expected_lines, "---");
        open_display.replace_all(expected_lines, "\\1$$\\2");
        close_display.replace_all(expected_lines, "\\1$$\\2");
        ASSERT_EQ(rewrite_lines(text), expected_lines) << "text: [" << text << "]";
    }
}

TEST(SourceRewrites, LongLinesStayLinear) {
    // Many openers without a closer, on one line and spread over lines.
    std::string one_line;
    // Searching for a closer anew from each opener would take about 200,000 times half of 600,000
    // bytes. No time is asserted, so such a scan would show as a test that hardly ends.
    for (int i = 0; i < 200'000; ++i) one_line += "\\( ";
    EXPECT_EQ(rewrite_inline_math_delimiters(one_line), one_line);
    std::string lines;
    for (int i = 0; i < 50'000; ++i) lines += "\\( a\n";
    EXPECT_EQ(rewrite_inline_math_delimiters(lines), lines);
    // The first opener pairs with the single closer. Two delimiters of two bytes and one blank at
    // either end go, two dollars come: -6 + 2 = -4. The other 199,999 openers stay inside the math
    // as text.
    std::string closed = one_line + "\\)";
    // Opener, closer and the blanks inside them go; two dollars come.
    EXPECT_EQ(rewrite_inline_math_delimiters(closed).size(), closed.size() - 4);
}

// The run is found eight bytes at a time; random texts over the bytes at the
// edges of the printable range check it against a byte-by-byte count.
TEST(PrintableAsciiPrefix, AgreesWithAByteCount) {
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once.
    const std::string alphabet("\x00\x1f\x20\x41\x7e\x7f\x80\xff", 8);
    std::mt19937 rng(20240612);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::string text(rng() % 25, 'a');
        // Mostly printable, so that runs reach past whole words.
        for (char& c : text)
            if (rng() % 6 == 0) c = alphabet[rng() % alphabet.size()];
        // Bytes from 0x80 on stop the count whether char is signed or not: as negative values they
        // fail the first comparison, as large ones the second.
        std::size_t expected = 0;
        while (expected < text.size() && text[expected] >= 0x20 && text[expected] <= 0x7E) ++expected;
        ASSERT_EQ(printable_ascii_prefix(text), expected) << "text of " << text.size() << " bytes";
    }
}

TEST(NormalizeSource, LeavesUnchangedTextAlone) {
    // nullopt means that nothing had to change, so the caller can go on with its own text. In the
    // next line CR LF shrinks to LF, but a lone CR stays.
    EXPECT_EQ(normalized_markdown_source("plain *text*\n"), std::nullopt);
    EXPECT_EQ(normalized_markdown_source("a\r\nb\rc"), std::optional<std::string>("a\nb\rc"));
    EXPECT_EQ(normalize_markdown_source("---  \nx\n"), "---\nx\n");
}

TEST(ProtectedCodeRanges, FindsCodeThatHoldsATrigger) {
    struct Case {
        const char* text;
        std::vector<ByteRange> expected;
    };
    // A range begins at the start of the line for a fence, container markers included, and ends
    // before the newline of the closing fence. In the quoted list item that is 8 + 7 + 7 = 22
    // bytes. Code without a trigger is not listed, as nothing in it could be rewritten.
    const std::vector<Case> cases = {
        {"no code \\(x\\)", {}},
        {"`\\(x\\)` and `plain`", {{0, 7}}},
        {"``a ` \\( b`` c", {{0, 12}}},
        {"\\`\\(`", {}},                       // escaped backtick: no code span
        {"`a\n\nb \\(`", {}},                   // a blank line ends the paragraph
        {"`a\nb \\(` c", {{0, 8}}},             // a code span may cross lines
        {"```\n\\[\n```\nafter", {{0, 10}}},
        {"```\nplain\n```\n", {}},
        {"~~~~\n---  \n~~~\n~~~~~\n", {{0, 20}}},
        {"> - ```\n>   \\(\n>   ```\n", {{0, 22}}},
        {"``` a \\(x\\) ``` b", {{0, 15}}},  // backticks in the info string: a code span
        {"```\n\\(", {{0, 6}}},                       // unclosed fence runs to the end
    };
    for (const Case& c : cases) EXPECT_EQ(protected_code_ranges(c.text), c.expected) << c.text;
}

TEST(SplitFrontMatter, NeedsDelimiterLinesAtTheVeryStart) {
    const auto split = split_front_matter("---\ntitle: x\n---\nbody\n");
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->raw, "---\ntitle: x\n---");
    EXPECT_EQ(split->body, "body\n");

    const auto bom = split_front_matter("\xEF\xBB\xBF---\n---");
    ASSERT_TRUE(bom.has_value());
    EXPECT_EQ(bom->raw, "---\n---");
    EXPECT_EQ(bom->body, "");

    for (const char* text : {"", "---", "---\n", "---\nx\n", " ---\nx\n---\n", "----\nx\n----\n", "x\n---\ny\n---\n",
                             "---x\ny\n---\n"}) {
        EXPECT_FALSE(split_front_matter(text).has_value()) << text;
    }
}

TEST(InlineScanner, Dollars) {
    struct Case {
        const char* text;
        DollarKind kind;
        const char* content;
        std::size_t end;
    };
    // In "$x$1 y$" the dollar at byte 2 is followed by a digit and is passed over; the one at byte
    // 6 closes, so the end is 7. For Literal, the end lies behind the whole run of opening
    // dollars.
    const std::vector<Case> cases = {
        {"$x$", DollarKind::Inline, "x", 3},
        {"$a b$ c", DollarKind::Inline, "a b", 5},
        {"$ x$", DollarKind::NotMath, "", 0},
        {"$\xC2\xA0x$", DollarKind::NotMath, "", 0},   // NBSP is white space too
        {"$x $", DollarKind::NotMath, "", 0},
        {"$x$1", DollarKind::NotMath, "", 0},
        {"$x$1 y$", DollarKind::Inline, "x$1 y", 7},
        {"$a\\$b$", DollarKind::Inline, "a\\$b", 6},
        {"$", DollarKind::NotMath, "", 0},
        {"$$a$$", DollarKind::Display, "a", 5},
        {"$$\na\nb\n$$", DollarKind::Display, "\na\nb\n", 9},
        {"$$ a \\$$ b$$", DollarKind::Display, " a \\$$ b", 12},
        {"$$a", DollarKind::Literal, "", 2},
        {"$$$a$$$", DollarKind::Literal, "", 3},
        {"$$$$", DollarKind::Literal, "", 4},
    };
    for (const Case& c : cases) {
        InlineScanner scanner(c.text);
        const DollarScan scan = scanner.scan_dollar(0);
        EXPECT_EQ(scan.kind, c.kind) << c.text;
        if (scan.kind == DollarKind::Inline || scan.kind == DollarKind::Display) {
            EXPECT_EQ(std::string_view(c.text).substr(scan.content_begin, scan.content_end - scan.content_begin),
                      c.content)
                << c.text;
        }
        // The 0 in the NotMath rows is a filler and is not compared.
        if (scan.kind != DollarKind::NotMath) {
            EXPECT_EQ(scan.end, c.end) << c.text;
        }
    }
}

TEST(InlineScanner, NotesMatchTheirBracket) {
    struct Case {
        const char* text;
        const char* content;  // nullptr: no note
    };
    const std::vector<Case> cases = {
        {"^[a]", "a"},
        {"^[a [b] c] d]", "a [b] c"},
        {"^[a \\] b]", "a \\] b"},
        {"^[a `]` b]", "a `]` b"},
        {"^[a $]$ b]", "a $]$ b"},
        {"^[a $$]$$ b]", "a $$]$$ b"},
        {"^[a ``]` b", "a ``"},  // unmatched backtick runs are text
        {"^[]", nullptr},
        {"^[a [b]", nullptr},
        {"^a]", nullptr},
    };
    for (const Case& c : cases) {
        InlineScanner scanner(c.text);
        const auto note = scanner.scan_inline_note(0);
        if (c.content == nullptr) {
            EXPECT_FALSE(note.has_value()) << c.text;
        } else {
            ASSERT_TRUE(note.has_value()) << c.text;
            EXPECT_EQ(std::string_view(c.text).substr(note->content_begin, note->content_end - note->content_begin),
                      c.content);
        }
    }
}

}  // namespace
}  // namespace veltro::md
