/*
 * Checks the Markdown text written for document trees built in memory. Builders turn short strings
 * into blocks and inlines, fmt wraps them into a document and calls format_markdown, and run_cases
 * compares each result with its expected text. Two tests call display_width and wrap_line
 * directly. Trees of 3000 levels are checked only for keeping their innermost text, and the last
 * test compares a MarkdownStream fed in slices with fmt's output for the whole paragraph. The
 * tests share no state, so they can run in any order.
 */
#include "markdown/formatter.h"

#include <gtest/gtest.h>

#include <string>

#include "markdown/formatter_width.h"

namespace veltro {
namespace {

// ---- tree builders ---------------------------------------------------------

Inlines words(const std::string& text) {
    // Splits at each single space and merges nothing: two spaces between a and b give a, Space, an
    // empty Str, Space, b. An empty text gives one empty Str, and a trailing space leaves an empty
    // Str at the end.
    Inlines out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t sp = text.find(' ', pos);
        out.push_back(Str{text.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos)});
        if (sp == std::string::npos) break;
        out.push_back(Space{});
        pos = sp + 1;
    }
    return out;
}
Block para(const std::string& text) { return Para{words(text)}; }
Block plain(const std::string& text) { return Plain{words(text)}; }
Inline note(Blocks blocks) { return Note{std::move(blocks)}; }
Block bullets(std::vector<ListItem> items) { return BulletList{std::move(items)}; }
Block ordered(std::int64_t start, std::vector<ListItem> items, ListNumberStyle style = ListNumberStyle::DefaultStyle,
              ListNumberDelim delim = ListNumberDelim::DefaultDelim) {
    return OrderedList{ListNumbering{start, style, delim}, std::move(items)};
}
Block code(std::vector<std::string> classes, std::string text) { return CodeBlock{Attributes{"", classes, {}}, text}; }
Block quote(Blocks blocks) { return BlockQuote{std::move(blocks)}; }
Block header(std::int64_t level, Inlines content) { return Header{level, {}, std::move(content)}; }

// Sets only the blocks; the rest of the document keeps its defaults. With the default options
// lines are not wrapped, lists are loose, markers take 4 columns and fences are tildes.
std::string fmt(Blocks blocks, FormatOptions options = {}) {
    Pandoc doc;
    doc.blocks = std::move(blocks);
    return format_markdown(doc, options);
}

// The four flags go into FormatOptions by position, so their order must match the order of its
// members: opts(false, true, true, false) asks for tight lists and narrow markers.
FormatOptions opts(bool wrap, bool tight, bool narrow, bool backticks) { return {wrap, tight, narrow, backticks}; }

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct Case {
    const char* name;
    Blocks blocks;
    FormatOptions options;
    std::string expected;
};

void run_cases(const std::vector<Case>& cases) {
    // EXPECT_EQ does not stop the test, so the cases after a failing one still run, and the name
    // tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(fmt(c.blocks, c.options), c.expected) << c.name;
}

// ---- driver and footnotes --------------------------------------------------

TEST(FormatMarkdown, DriverAndFootnotes) {
    // A note's definition follows the block that refers to it, so N1 is written before paragraph
    // b. Later blocks of a note are indented by 4, and the label goes to the first block that
    // writes something; a note without blocks gets a bare label. At width 76, 15 words take 74
    // columns and a sixteenth would make 79, so the other 5 go with "end" to the next line. Blocks
    // that write nothing leave neither a blank line nor a final line feed.
    run_cases({
        {"empty document", {}, {}, ""},
        {"blocks without output", {Null{}, Div{{}, {}}, para("   ")}, {}, ""},
        {"two paragraphs", {para("A"), para("B")}, {}, "A\n\nB\n"},
        {"note after its block", {Para{{Str{"See"}, note({para("Body")})}}}, {}, "See[^1]\n\n[^1]: Body\n"},
        {"note of two paragraphs",
         {Para{{Str{"x"}, note({para("One"), para("Two")})}}},
         {},
         "x[^1]\n\n[^1]: One\n\n    Two\n"},
        {"note starting with a list",
         {Para{{Str{"x"}, note({bullets({{plain("a")}, {plain("b")}})})}}},
         {},
         "x[^1]\n\n[^1]: -   a\n\n    -   b\n"},
        {"label on the first block that writes something",
         {Para{{Str{"x"}, note({Div{{}, {}}, para("Body")})}}},
         {},
         "x[^1]\n\n[^1]: Body\n"},
        {"empty note still defines its reference", {Para{{Str{"x"}, note({})}}}, {}, "x[^1]\n\n[^1]:\n"},
        {"notes in two blocks",
         {Para{{Str{"a"}, note({para("N1")})}}, Para{{Str{"b"}, note({para("N2")})}}},
         {},
         "a[^1]\n\n[^1]: N1\n\nb[^2]\n\n[^2]: N2\n"},
        {"two notes in one block keep their order",
         {Para{{Str{"a"}, note({para("N1")}), Str{"b"}, note({para("N2")})}}},
         {},
         "a[^1]b[^2]\n\n[^1]: N1\n\n[^2]: N2\n"},
        // A note inside a footnote of the last block is written too.
        {"nested note in the last block",
         {Para{{Str{"a"}, note({Para{{Str{"outer"}, note({para("inner")})}}})}}},
         {},
         "a[^1]\n\n[^1]: outer[^2]\n\n[^2]: inner\n"},
        {"footnote body at width 76",
         {Para{{Str{"a"}, note({para(repeat("word ", 20) + "end")})}}},
         opts(true, false, false, false),
         "a[^1]\n\n[^1]: word word word word word word word word word word word word word word word\n"
         "    word word word word word end\n"},
        {"tight list after a paragraph",
         {para("P"), bullets({{para("a")}, {para("b")}})},
         opts(false, true, false, false),
         "P\n\n-   a\n-   b\n"},
        {"loose list after a paragraph",
         {para("P"), bullets({{para("a")}, {para("b")}})},
         {},
         "P\n\n-   a\n\n-   b\n"},
    });
}

// ---- blocks ----------------------------------------------------------------

TEST(FormatMarkdown, Paragraphs) {
    const std::string hundred = repeat("ab ", 99) + "ab";
    std::string wrapped80;
    {
        // 27 words of "ab" fill exactly 80 columns.
        const std::string line = repeat("ab ", 26) + "ab";
        // Three lines take 3 * 27 = 81 of the 100 words; the other 19 make the last line.
        wrapped80 = line + "\n" + line + "\n" + line + "\n" + repeat("ab ", 18) + "ab\n";
    }
    const std::string long_word(90, 'x');
    // Escapes depend on where a line starts. Sixteen words of "abcd" take 79 columns, so "-5"
    // moves to a new line and gets its backslash there; "3.14" stays as it is because no space
    // follows its period. A run of several spaces, a code span and an angle destination are not
    // broken. A lone formula gets lines of its own, loses its edge spaces, and has "{}", an empty
    // TeX group, put before lines that would otherwise start a list.
    run_cases({
        {"wrap at 80", {para(hundred)}, opts(true, false, false, false), wrapped80},
        {"no wrap", {para(hundred)}, {}, hundred + "\n"},
        {"long word alone", {para("a " + long_word + " b")}, opts(true, false, false, false),
         "a\n" + long_word + "\nb\n"},
        {"line starts escaped", {para("-5 degrees")}, {}, "\\-5 degrees\n"},
        {"plus", {para("+ x")}, {}, "\\+ x\n"},
        {"ordered marker with period", {para("12. apples")}, {}, "12\\. apples\n"},
        {"ordered marker with parenthesis", {para("2) apples")}, {}, "2\\) apples\n"},
        {"lone marker", {para("7.")}, {}, "7\\.\n"},
        {"not a marker", {para("3.14 is pi")}, {}, "3.14 is pi\n"},
        {"wrapped line starting with a dash",
         {para(repeat("abcd ", 16) + "-5 degrees")},
         opts(true, false, false, false),
         repeat("abcd ", 15) + "abcd\n\\-5 degrees\n"},
        {"no break in a run of spaces", {para(repeat("abcd ", 15) + "abcd   x")}, opts(true, false, false, false),
         repeat("abcd ", 14) + "abcd\nabcd   x\n"},
        {"no break inside a code span", {Para{{Str{repeat("abcd ", 15) + "abcd"}, Space{}, Code{{}, "x   y"}}}},
         opts(true, false, false, false), repeat("abcd ", 15) + "abcd\n`x   y`\n"},
        {"no break inside an angle destination",
         {Para{{Str{repeat("abcd ", 15) + "ab"}, Space{}, Link{{}, {Str{"t"}}, {"a b", ""}}}}},
         opts(true, false, false, false), repeat("abcd ", 15) + "ab\n[t](<a b>)\n"},
        {"setext underline escaped", {Para{{Str{"a"}, LineBreak{}, Str{"=="}}}}, {}, "a  \n\\==\n"},
        {"first line of equals signs", {para("==")}, {}, "==\n"},
        {"hard break line escaped", {Para{{Str{"a"}, LineBreak{}, Str{"-b"}}}}, {}, "a  \n\\-b\n"},
        {"math paragraph", {Para{{Math{MathType::InlineMath, " a\n-b\n1. c "}}}}, opts(true, false, false, false),
         "$$\na\n{}-b\n{}1. c\n$$\n"},
        {"math beside an empty text", {Para{{Str{""}, Math{MathType::InlineMath, "-x"}}}}, opts(true, false, false, false),
         "$$\n{}-x\n$$\n"},
        {"inline math in text", {Para{{Str{"x"}, Space{}, Math{MathType::InlineMath, "y"}}}}, {}, "x $$y$$\n"},
    });
}

TEST(FormatMarkdown, WrapLimits) {
    const std::string text = repeat("abc ", 40) + "abc";
    // Inside a list item with a 4-column marker the limit is 76.
    const std::string item = fmt({bullets({{para(text)}})}, opts(true, false, false, false));
    // Each line ends with a line feed, the last one too, and the loop relies on that to find nl.
    // The 80 checked here is the item's 76 plus 4 columns of marker or indentation.
    std::size_t pos = 0;
    while (pos < item.size()) {
        const std::size_t nl = item.find('\n', pos);
        EXPECT_LE(nl - pos, 80u);
        pos = nl + 1;
    }
    // Nineteen words take 75 of the 76 columns, and a twentieth would need 79.
    EXPECT_EQ(item.substr(0, item.find('\n')), "-   " + repeat("abc ", 18) + "abc");
    // Nested so deep that the width is below 40: lines are still filled to 40.
    Block deep = para(text);
    // Each quote takes 4 columns for its marker, so 15 of them leave 80 - 60 = 20 for the text.
    for (int i = 0; i < 15; ++i) deep = quote({deep});
    const std::string out = fmt({deep}, opts(true, false, false, false));
    const std::string prefix = repeat(">   ", 15);
    // Ten words take 39 columns and an eleventh would need 43, so the floor of 40 decides, and the
    // whole line comes to 99.
    EXPECT_EQ(out.substr(0, out.find('\n')), prefix + repeat("abc ", 9) + "abc");
}

TEST(FormatMarkdown, HardBreakAtTheLimit) {
    // The two spaces of a hard break stay on their line even when the words
    // before them fill the limit exactly (an empty line would split the
    // paragraph in two).
    const std::string full = repeat("abcd ", 15) + "abcd";  // 79 columns
    // The words take all 80 columns, so the two spaces of the break end at column 82 and still do
    // not wrap.
    EXPECT_EQ(fmt({Para{{Str{full + "x"}, LineBreak{}, Str{"b"}}}}, opts(true, false, false, false)),
              full + "x  \nb\n");
    // A space and "yy" would bring the 79 columns to 82, so "yy" wraps and takes its hard break
    // along.
    EXPECT_EQ(fmt({Para{{Str{full}, Space{}, Str{"yy"}, LineBreak{}, Str{"b"}}}}, opts(true, false, false, false)),
              full + "\nyy  \nb\n");
}

TEST(FormatMarkdown, HeadingsRulesRawBlocks) {
    // Levels are held between 1 and 32, so 0 gives one "#". A heading is a single line, which is
    // why its hard break becomes a space. Raw yaml gets its "---" lines only as the first block of
    // the document, where it is front matter; after a paragraph its text is written as it stands,
    // as raw html is.
    run_cases({
        {"level 0", {header(0, {Str{"x"}})}, {}, "# x\n"},
        {"level 7", {header(7, {Str{"x"}})}, {}, "####### x\n"},
        {"huge level is capped", {header(1'000'000'000'000, {Str{"x"}})}, {}, std::string(32, '#') + " x\n"},
        {"line break in heading", {header(2, {Str{"a"}, LineBreak{}, Str{"b"}})}, {}, "## a b\n"},
        {"empty heading", {header(3, {})}, {}, "### \n"},
        {"rule", {HorizontalRule{}}, {}, "***\n"},
        {"front matter", {RawBlock{"yaml", "a: 1"}, para("x")}, {}, "---\na: 1\n---\n\nx\n"},
        {"yaml later is plain", {para("x"), RawBlock{"yaml", "a: 1"}}, {}, "x\n\na: 1\n"},
        {"raw html", {RawBlock{"html", "<div>\n</div>"}}, {}, "<div>\n</div>\n"},
    });
}

TEST(FormatMarkdown, CodeBlocks) {
    const std::string t80(80, '~');
    // The opening tilde fence fills the 80 columns together with its info: " python numbers" takes
    // 15 and leaves 65 tildes. An info of 85 characters leaves no room, so a fence of 3 is used. A
    // long run of fence characters in the code makes the fence one longer: 4 backticks inside need
    // 5 outside, 90 tildes need 91. Info with a backtick cannot follow a backtick fence in
    // Markdown, hence the tildes there. Inside the list item the width is 76.
    run_cases({
        {"tilde fence with info", {code({"python", "numbers"}, "x = 1\n")}, {},
         std::string(65, '~') + " python numbers\nx = 1\n" + t80 + "\n"},
        {"no classes", {CodeBlock{{}, "a"}}, {}, t80 + "\na\n" + t80 + "\n"},
        {"one empty class", {code({""}, "a")}, {}, std::string(79, '~') + " \na\n" + t80 + "\n"},
        {"trailing line feeds dropped", {code({"c"}, "a\n\n\n")}, {}, std::string(78, '~') + " c\na\n" + t80 + "\n"},
        {"empty code gets no extra line", {code({"c"}, "")}, {}, std::string(78, '~') + " c\n" + t80 + "\n"},
        {"backticks", {code({"js"}, "x\n")}, opts(false, false, false, true), "```js\nx\n```\n"},
        {"backticks without info", {CodeBlock{{}, "x"}}, opts(false, false, false, true), "```\nx\n```\n"},
        {"backtick fence longer than the code's run", {code({}, "````\n```")}, opts(false, false, false, true),
         "`````\n````\n```\n`````\n"},
        {"tilde fence longer than the code's run", {code({}, std::string(90, '~'))}, {},
         std::string(91, '~') + "\n" + std::string(90, '~') + "\n" + std::string(91, '~') + "\n"},
        {"info too long for the width", {code({std::string(85, 'i')}, "x")}, {},
         "~~~ " + std::string(85, 'i') + "\nx\n" + t80 + "\n"},
        {"backtick in info falls back to tildes", {code({"a`b"}, "x")}, opts(false, false, false, true),
         std::string(76, '~') + " a`b\nx\n" + t80 + "\n"},
        {"inside a list item", {bullets({{code({}, "x")}})}, {},
         "-   " + std::string(76, '~') + "\n    x\n    " + std::string(76, '~') + "\n"},
    });
}

TEST(FormatMarkdown, BlockQuotes) {
    // The usual marker is ">" and three spaces, on blank lines too, so those lines end in spaces.
    // A raw block gets one space instead, and its own indentation follows. The tight option does
    // not reach the list inside the quote, which stays loose. Inner blocks that write nothing
    // leave no blank line, and a quote without content writes nothing at all, not even a line
    // feed.
    run_cases({
        {"one paragraph", {quote({para("a")})}, {}, ">   a\n"},
        // The blank line between quoted blocks carries the marker, so the
        // quote reads back as one quote.
        {"two paragraphs stay one quote", {quote({para("a"), para("b")})}, {}, ">   a\n>   \n>   b\n"},
        {"nested", {quote({quote({para("a")})})}, {}, ">   >   a\n"},
        {"list inside is loose", {quote({bullets({{plain("a")}, {plain("b")}})})}, opts(false, true, false, false),
         ">   -   a\n>   \n>   -   b\n"},
        {"blank inner blocks dropped", {quote({para(" "), para("a")})}, {}, ">   a\n"},
        {"raw block keeps its indentation", {quote({RawBlock{"html", "<div>\n  x\n</div>"}, para("p")})}, {},
         "> <div>\n>   x\n> </div>\n>   \n>   p\n"},
        {"empty quote", {quote({})}, {}, ""},
    });
}

// Containers the writer has no syntax for keep their content.
TEST(FormatMarkdown, UnsupportedBlocksKeepContent) {
    DefinitionItem item{{Str{"Term"}}, {{para("Def one")}, {para("Def two")}}};
    // The content is written as if its container were not there: the id and class of the Div are
    // dropped, the lines of a line block are joined by hard breaks, and a term and its definitions
    // become paragraphs of their own.
    run_cases({
        {"div", {Div{{"id", {"c"}, {}}, {para("a"), para("b")}}}, {}, "a\n\nb\n"},
        {"line block", {LineBlock{{{Str{"one"}}, {Str{"two"}}}}}, {}, "one  \ntwo\n"},
        {"definition list", {DefinitionList{{item}}}, {}, "Term\n\nDef one\n\nDef two\n"},
        {"null", {Null{}, para("a")}, {}, "a\n"},
    });
}

// ---- lists -----------------------------------------------------------------

TEST(FormatMarkdown, Lists) {
    const Inlines checked_milk{Str{"\u2612"}, Space{}, Str{"Buy"}, Space{}, Str{"milk"}};
    // Markers are padded to at least 4 columns, or get one space when narrow, so 9 and 10 line up
    // only in the wide form. Numbers stay within 0 and 999999999: a start of -5 counts 0, 1, and
    // INT64_MAX gives the upper limit for both items. An item without text keeps its marker. A
    // second paragraph in an item makes the list loose, a nested list does not. Adjacent lists
    // switch between "-" and "*" or between "." and ")", and a paragraph in between starts again
    // with "-".
    run_cases({
        {"bullets loose", {bullets({{plain("a")}, {plain("b")}})}, {}, "-   a\n\n-   b\n"},
        {"bullets tight narrow", {bullets({{plain("a")}, {plain("b")}})}, opts(false, true, true, false),
         "- a\n- b\n"},
        {"ordered from 9", {ordered(9, {{plain("a")}, {plain("b")}})}, opts(false, true, false, false),
         "9.  a\n10. b\n"},
        {"ordered from 9 narrow", {ordered(9, {{plain("a")}, {plain("b")}})}, opts(false, true, true, false),
         "9. a\n10. b\n"},
        {"style and delimiter not used",
         {ordered(1, {{plain("a")}}, ListNumberStyle::LowerRoman, ListNumberDelim::TwoParens)},
         {},
         "1.  a\n"},
        {"negative start", {ordered(-5, {{plain("a")}, {plain("b")}})}, opts(false, true, false, false),
         "0.  a\n1.  b\n"},
        {"huge start saturates", {ordered(INT64_MAX, {{plain("a")}, {plain("b")}})}, opts(false, true, false, false),
         "999999999. a\n999999999. b\n"},
        {"checked task", {bullets({{Plain{checked_milk}}})}, {}, "-   [x] Buy milk\n"},
        {"unchecked task narrow", {bullets({{Plain{{Str{"\u2610"}, Space{}, Str{"x"}}}}})},
         opts(false, false, true, false), "- [ ] x\n"},
        {"task item without text keeps its box", {bullets({{Plain{{Str{"\u2610"}}}}})}, {}, "-   [ ] \n"},
        {"task continuation indented by the marker only",
         {bullets({{Plain{{Str{"\u2612"}, Space{}, Str{repeat("abcd ", 16) + "end"}}}}})},
         opts(true, false, false, false),
         "-   [x] " + repeat("abcd ", 14) + "abcd\n    abcd end\n"},
        {"empty item", {bullets({{}, {plain("b")}})}, opts(false, true, false, false), "-   \n\n-   b\n"},
        {"item of blocks without output keeps its marker", {ordered(1, {{Null{}}, {plain("b")}})},
         opts(false, true, false, false), "1.  \n\n2.  b\n"},
        {"first block without output", {bullets({{Div{{}, {}}, plain("b")}})}, {}, "-   b\n"},
        {"nested list as first block",
         {bullets({{bullets({{plain("a")}, {plain("b")}})}})},
         opts(false, true, false, false),
         "-   -   a\n    -   b\n"},
        {"second paragraph loose", {bullets({{para("a"), para("b")}, {para("c")}})}, opts(false, true, false, false),
         "-   a\n\n    b\n\n-   c\n"},
        {"nested tight list in a later block",
         {bullets({{para("a"), bullets({{plain("x")}, {plain("y")}})}, {para("c")}})},
         opts(false, true, false, false),
         "-   a\n    -   x\n    -   y\n-   c\n"},
        // Adjacent lists of one kind would read back as one list.
        {"adjacent bullet lists", {bullets({{plain("a")}}), bullets({{plain("b")}}), bullets({{plain("c")}})},
         opts(false, true, false, false), "-   a\n*   b\n-   c\n"},
        {"adjacent ordered lists", {ordered(1, {{plain("a")}}), ordered(1, {{plain("b")}})}, {},
         "1.  a\n\n1)  b\n"},
        {"lists apart", {bullets({{plain("a")}}), para("p"), bullets({{plain("b")}})}, {}, "-   a\n\np\n\n-   b\n"},
        {"quote inside item", {bullets({{quote({para("q")})}})}, {}, "-   >   q\n"},
    });
}

// ---- inlines ---------------------------------------------------------------

TEST(FormatMarkdown, Inlines) {
    // The id and this mode give "@doe"; the content of the Cite is not written.
    Citation c;
    c.id = "doe";
    c.mode = CitationMode::AuthorInText;
    // Spaces at the edges of emphasis move outside, since stars beside inner spaces do not make
    // emphasis in Markdown. Where punctuation inside meets a letter outside, a space is added, or
    // the stars could not open or close. Emphasis around emphasis takes underscores outside and
    // stars inside, and gets spaces within a word, where underscores do not work. The fence of a
    // code span is one backtick longer than the longest run inside, so a run of two takes three.
    // Adjacent texts are merged before escaping, so "a_" and "_b" are judged as "a__b".
    run_cases({
        {"merged texts escaped as one", {Para{{Str{"a_"}, Str{"_b"}}}}, {}, "a__b\n"},
        {"emphasis", {Para{{Str{"a"}, Space{}, Emph{{Str{"b"}}}, Space{}, Strong{{Str{"c"}}}}}}, {}, "a *b* **c**\n"},
        {"spaces move out of emphasis", {Para{{Str{"a"}, Emph{{Space{}, Str{"x"}, Space{}}}, Str{"b"}}}}, {},
         "a *x* b\n"},
        {"spaces of texts move out of emphasis", {Para{{Str{"a"}, Strong{{Str{" x "}}}, Str{"b"}}}}, {},
         "a **x** b\n"},
        {"emphasis of spaces only", {Para{{Str{"a"}, Emph{{Space{}}}, Str{"b"}}}}, {}, "a b\n"},
        {"empty emphasis", {Para{{Str{"a"}, Emph{}, Strong{}, Strikeout{}, Str{"b"}}}}, {}, "ab\n"},
        {"opening space before punctuation", {Para{{Str{"a"}, Emph{{Str{"(b)"}}}}}}, {}, "a *(b)*\n"},
        {"closing space after punctuation", {Para{{Strong{{Str{"b."}}}, Str{"c"}}}}, {}, "**b.** c\n"},
        {"adjacent emphasis merged", {Para{{Emph{{Str{"a"}}}, Emph{{Str{"b"}}}}}}, {}, "*ab*\n"},
        {"strikeout", {Para{{Strikeout{{Str{"x"}}}}}}, {}, "~~x~~\n"},
        {"trailing line breaks dropped", {Para{{Str{"a"}, LineBreak{}}}}, {}, "a\n"},
        {"repeated line breaks", {Para{{Str{"a"}, LineBreak{}, LineBreak{}, LineBreak{}, Str{"b"}}}}, {},
         "a  \nb\n"},
        {"soft break", {Para{{Str{"a"}, SoftBreak{}, Str{"b"}}}}, {}, "a b\n"},
        {"code", {Para{{Code{{}, "x*y"}}}}, {}, "`x*y`\n"},
        {"code with backtick", {Para{{Code{{}, "a`b"}}}}, {}, "`` a`b ``\n"},
        {"code with double backticks", {Para{{Code{{}, "a``b"}}}}, {}, "``` a``b ```\n"},
        {"code with edge spaces", {Para{{Code{{}, " a "}}}}, {}, "`  a  `\n"},
        {"empty code", {Para{{Str{"a"}, Code{{}, ""}}}}, {}, "a\n"},
        {"merged code", {Para{{Code{{}, "a"}, Code{{}, "b"}}}}, {}, "`ab`\n"},
        {"merged formulas", {Para{{Str{"a"}, Math{MathType::InlineMath, "x"}, Math{MathType::InlineMath, "y"}}}}, {},
         "a$$xy$$\n"},
        // "\\alphax" would be a command of its own.
        {"merged formulas keep a command apart",
         {Para{{Str{"a"}, Math{MathType::InlineMath, "\\alpha"}, Math{MathType::InlineMath, "x"},
                Math{MathType::InlineMath, "\\\\"}, Math{MathType::InlineMath, "y"}}}},
         {},
         "a$$\\alpha x\\\\y$$\n"},
        {"link", {Para{{Link{{}, {Str{"text"}}, {"http://x.org/a", "title"}}}}}, {}, "[text](http://x.org/a)\n"},
        {"autolink when text is the url", {Para{{Link{{}, {Str{"http://x.org"}}, {"http://x.org", ""}}}}}, {},
         "<http://x.org>\n"},
        {"autolink when text is empty", {Para{{Link{{}, {}, {"http://x.org", ""}}}}}, {}, "<http://x.org>\n"},
        {"empty relative link", {Para{{Link{{}, {}, {"a.md", ""}}}}}, {}, "[](a.md)\n"},
        {"destination with space", {Para{{Link{{}, {Str{"t"}}, {"a b.md", ""}}}}}, {}, "[t](<a b.md>)\n"},
        {"destination with unbalanced parenthesis", {Para{{Link{{}, {Str{"t"}}, {"a)b", ""}}}}}, {},
         "[t](<a)b>)\n"},
        {"destination with balanced parentheses", {Para{{Link{{}, {Str{"t"}}, {"a(b)", ""}}}}}, {}, "[t](a(b))\n"},
        {"destination with backslash and entity", {Para{{Link{{}, {Str{"t"}}, {"a\\b&amp;", ""}}}}}, {},
         "[t](a\\\\b\\&amp;)\n"},
        {"image", {Para{{Image{{}, {Emph{{Str{"d"}}}}, {"m/i.png", "t"}}}}}, {}, "![*d*](m/i.png)\n"},
        {"image with space", {Para{{Image{{}, {Str{"d"}}, {"my pic.png", ""}}}}}, {}, "![d](<my pic.png>)\n"},
        {"cite", {Para{{Cite{{c}, {Str{"ignored"}}}}}}, {}, "@doe\n"},
        {"raw inline", {Para{{Str{"a"}, RawInline{"html", "<b>"}, Str{"b"}}}}, {}, "a<b>b\n"},
        // Markup the writer has no syntax for keeps its text.
        {"spans and friends",
         {Para{{Span{{}, {Str{"a"}}}, SmallCaps{{Str{"b"}}}, Superscript{{Str{"c"}}}, Subscript{{Str{"d"}}}}}},
         {},
         "abcd\n"},
        {"quoted", {Para{{Quoted{QuoteType::DoubleQuote, {Str{"hi"}}}, Space{},
                          Quoted{QuoteType::SingleQuote, {Str{"x"}}}}}},
         {},
         "\u201Chi\u201D \u2018x\u2019\n"},
        // Guards that keep the written text from reading back as markup.
        {"brackets escaped", {Para{{Str{"[a](b) [^1]"}}}}, {}, "\\[a\\](b) \\[\\^1\\]\n"},
        // The reader takes these for TeX math delimiters.
        {"backslash before a parenthesis", {Para{{Str{"a\\(b\\)"}}}}, {}, "a\\\\&#40;b\\\\)\n"},
        {"character reference inside a word", {Para{{Str{"-&copy; a&amp;b &#35;"}}}}, {}, "\\-\\&copy; a\\&amp;b &\\#35;\n"},
        {"lone bracket line", {Para{{Str{"a"}, LineBreak{}, Str{"]"}}}}, {}, "a  \n&#93;\n"},
        {"bang before a link", {Para{{Str{"wow!"}, Link{{}, {Str{"t"}}, {"u", ""}}}}}, {}, "wow\\![t](u)\n"},
        {"parenthesis after a note", {Para{{Str{"a"}, note({para("n")}), Str{"(b)"}}}}, {}, "a[^1]&#40;b)\n\n[^1]: n\n"},
        {"bang before an image stays", {Para{{Str{"!"}, Image{{}, {Str{"t"}}, {"u", ""}}}}}, {}, "!![t](u)\n"},
        {"emphasis in emphasis", {Para{{Emph{{Emph{{Str{"x"}}}}}}}}, {}, "_*x*_\n"},
        {"strong around emphasis", {Para{{Strong{{Emph{{Str{"x"}}}}}}}}, {}, "__*x*__\n"},
        {"emphasis around strong", {Para{{Emph{{Strong{{Str{"x"}}}}}}}}, {}, "_**x**_\n"},
        {"nested emphasis inside a word", {Para{{Str{"a"}, Emph{{Strong{{Str{"x"}}}}}, Str{"b"}}}}, {},
         "a _**x**_ b\n"},
        // Next to a symbol an underscore could not close, so stars stay.
        {"nested emphasis before a symbol", {Para{{Emph{{Strong{{Str{"x"}}}}}, Str{"\u00A9"}}}}, {},
         "***x***\u00A9\n"},
        {"span text merges with its neighbours", {Para{{Str{"a"}, Span{{}, {Str{"_"}}}, Str{"b"}}}}, {}, "a_b\n"},
    });
}

// Plain words between spaces are written as a stretch; what stands at its
// edges must still see the same neighbours.
TEST(FormatMarkdown, WordsBesideOtherItems) {
    // The tail follows the last Str directly. A text ending in a space leaves an empty Str after
    // that Space, so "a b " puts the tail after the space and not against b.
    const auto with = [](std::string text, std::vector<Inline> tail) {
        Inlines out = words(text);
        for (Inline& x : tail) out.push_back(std::move(x));
        return Blocks{Para{std::move(out)}};
    };
    // Words of every length up to 40 bytes, each cut from a text whose
    // bytes all differ, one with letters beyond ASCII.
    std::string lengths;
    // 46 characters are enough: the furthest reach is the word of 40 bytes, which starts at 40 % 6
    // = 4 and ends at 44, so substr never cuts a word short.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    for (std::size_t n = 1; n <= 40; ++n) lengths += " " + letters.substr(n % 6, n);
    lengths += " \u00E9t\u00E9 x";
    // lengths begins with a space, which the paragraph drops, hence substr(1) in the expected
    // text. Neighbours decide the escapes: "_d" after a space gets a backslash, but merged with
    // "c" it is written "c_d", and "(b)" stays plain because a space parts it from the note. The
    // space moved out of the emphasis stands beside the one from the words, which gives two before
    // the star.
    run_cases({
        {"words of every length", with(lengths, {}), {}, lengths.substr(1) + "\n"},
        {"escapes among plain words", {para("a b* c _d e f_ g & h")}, {}, "a b\\* c \\_d e f\\_ g & h\n"},
        {"last word merges with a text", with("a b c", {Str{"_d"}, Space{}, Str{"e"}}), {}, "a b c_d e\n"},
        {"nested emphasis between stretches", with("a b ", {Emph{{Strong{{Str{"x"}}}}}, Space{}, Str{"c"}, Space{},
                                                            Str{"d"}}),
         {}, "a b _**x**_ c d\n"},
        {"emphasis with an edge space after words", with("a b ", {Emph{{Space{}, Str{"x"}}}, Space{}, Str{"c"}}), {},
         "a b  *x* c\n"},
        {"bang before a link after words", with("a b wow!", {Link{{}, {Str{"t"}}, {"u", ""}}}), {},
         "a b wow\\![t](u)\n"},
        {"words in a span", {Para{{Str{"a"}, Space{}, Span{{}, words("b c d ")}, Str{"e"}, Space{}, Str{"f"}}}}, {},
         "a b c d e f\n"},
        {"words after a note", with("a", {note({para("n")}), Space{}, Str{"(b)"}, Space{}, Str{"c"}, Space{}}), {},
         "a[^1] (b) c\n\n[^1]: n\n"},
    });
}

TEST(FormatMarkdown, NoteNumbersFollowFormattingOrder) {
    // Notes of body cells come before notes of header cells.
    Table t;
    t.header = {{Plain{{Str{"h"}, note({para("H")})}}}};
    t.rows = {{{Plain{{Str{"b"}, note({para("B")})}}}}};
    // "h[^2]" is 5 columns wide, which gives 7 dashes. The header line is written first though its
    // note was numbered second, and the definitions follow in the order of their numbers.
    EXPECT_EQ(fmt({t}), "| h[^2] |\n|-------|\n| b[^1] |\n\n[^1]: B\n\n[^2]: H\n");
}

// ---- tables ----------------------------------------------------------------

Table table(std::vector<TableCell> header, std::vector<TableRow> rows) {
    Table t;
    t.header = std::move(header);
    t.rows = std::move(rows);
    return t;
}
TableCell cell(const std::string& text) { return {plain(text)}; }

TEST(FormatMarkdown, Tables) {
    Table captioned = table({cell("a")}, {});
    captioned.caption = {Str{"Cap"}};
    // The dashes of a column are its widest cell plus 2: 30 words take 149 columns and give 151,
    // as tables ignore wrapping. A short row is filled up with empty cells, so the header over b
    // and c gets a blank second column. The two wide characters count 4 columns, so "abc" below
    // them gets one space of padding. The blocks of a cell and hard breaks are parted by a br tag,
    // while line feeds of code become spaces. With no columns only the outer pipes remain.
    run_cases({
        {"column widths", {table({cell("A"), cell("Bee")}, {{cell("x"), cell("y")}})}, {},
         "| A | Bee |\n|---|-----|\n| x | y   |\n"},
        {"empty column keeps width 1", {table({cell("a"), {}}, {{cell("b"), {Plain{}}}})}, {},
         "| a |   |\n|---|---|\n| b |   |\n"},
        {"wider body row", {table({cell("a")}, {{cell("b"), cell("c")}})}, {}, "| a |   |\n|---|---|\n| b | c |\n"},
        {"empty table", {table({}, {})}, {}, "|  |\n||\n"},
        {"two paragraphs and a hard break",
         {table({TableCell{para("p1"), Para{{Str{"x"}, LineBreak{}, Str{"y"}}}}}, {})},
         {},
         "| p1<br>x<br>y |\n|--------------|\n"},
        {"code block lines joined", {table({TableCell{code({}, "a\nb")}}, {})}, {}, "| a b |\n|-----|\n"},
        {"list items joined", {table({TableCell{bullets({{plain("one")}, {plain("two")}})}}, {})}, {},
         "| one two |\n|---------|\n"},
        // A table in a cell keeps its text: a line per row.
        {"nested table",
         {table({cell("outer")}, {{TableCell{table({cell("k"), cell("v")}, {{cell("a"), {}}, {cell("b"), cell("c|d")}})}}})},
         {},
         "| outer              |\n|--------------------|\n| k v<br>a<br>b c\\|d |\n"},
        {"wide characters", {table({cell("\u65E5\u672C"), cell("x")}, {{cell("abc"), cell("\u00E9")}})}, {},
         "| \u65E5\u672C | x |\n|------|---|\n| abc  | \u00E9 |\n"},
        {"pipes escaped in text and code",
         {table({TableCell{Plain{{Str{"a|b"}, Space{}, Code{{}, "c|d"}, Space{}, RawInline{"html", "|"}}}}}, {})},
         {},
         "| a\\|b `c\\|d` \\| |\n|----------------|\n"},
        {"never wrapped", {table({cell(repeat("word ", 29) + "word")}, {})}, opts(true, false, false, false),
         "| " + repeat("word ", 29) + "word |\n|" + std::string(151, '-') + "|\n"},
        {"caption kept below", {captioned}, {}, "| a |\n|---|\n\nCap\n"},
        {"inside a list item", {bullets({{table({cell("a")}, {})}})}, {}, "-   | a |\n    |---|\n"},
    });
}

TEST(DisplayWidth, Characters) {
    EXPECT_EQ(display_width(""), 0u);
    EXPECT_EQ(display_width("abc"), 3u);
    EXPECT_EQ(display_width("\u65E5\u672C"), 4u);       // wide
    EXPECT_EQ(display_width("\uFF21"), 2u);             // fullwidth A
    EXPECT_EQ(display_width("e\u0301"), 1u);            // combining acute
    EXPECT_EQ(display_width("a\u200Bb"), 2u);           // zero-width space
    EXPECT_EQ(display_width("\t\x01"), 0u);             // controls
    EXPECT_EQ(display_width("\u00E9\u00DF"), 2u);
    // Printable ASCII goes eight bytes at a time: DEL, controls and wide
    // characters past the first eight bytes.
    EXPECT_EQ(display_width("abcdefghijklmnopq"), 17u);
    // DEL is the ninth byte, the first of the second group, and adds nothing: 8 + 8 = 16. The
    // letter after a \x escape must not be a hex digit, or the escape would take it in.
    EXPECT_EQ(display_width("abcdefgh\x7fjklmnop~"), 16u);
    // Here the control is the eighth byte, the last of its group: 7 + 8 = 15.
    EXPECT_EQ(display_width("abcdefg\x1fijklmnop"), 15u);
    // 15 letters and a character of 2 columns, whose 3 bytes start at the end of the second group
    // and run into the next.
    EXPECT_EQ(display_width("abcdefghijklmno\u65E5"), 17u);
}

TEST(WrapLine, GreedyFill) {
    using V = std::vector<std::string>;
    // An empty text still gives one line, an empty one, rather than none.
    EXPECT_EQ(wrap_line("", 10), V{""});
    // "aaa bbb" takes exactly 7 columns, so the limit itself is still allowed.
    EXPECT_EQ(wrap_line("aaa bbb ccc", 7), (V{"aaa bbb", "ccc"}));
    EXPECT_EQ(wrap_line("aaaaaaaaaaaa b", 5), (V{"aaaaaaaaaaaa", "b"}));
    EXPECT_EQ(wrap_line("a  b", 10), V{"a  b"});
    EXPECT_EQ(wrap_line(" a", 10), V{"a"});
    // Counted in columns: the first two characters take 4 and fit, while the third would bring the
    // line to 4 + 1 + 2 = 7.
    EXPECT_EQ(wrap_line("\u65E5\u65E5 \u65E5", 5), (V{"\u65E5\u65E5", "\u65E5"}));
}

// ---- depth ------------------------------------------------------------------

TEST(FormatMarkdown, DeepTreesGiveOutput) {
    // Built by moving (initializer lists would copy the whole subtree).
    Pandoc doc;
    Block deep = para("core");
    // The loop starts with a list and alternates, so the outermost block is a quote. 3000 levels
    // are far beyond the 200 of kMaxFormatDepth, so the inner part is written as plain text, and
    // "core" at the bottom must still come through.
    for (int i = 0; i < 3000; ++i) {
        Blocks inner;
        inner.push_back(std::move(deep));
        if (i % 2) {
            deep = BlockQuote{std::move(inner)};
        } else {
            BulletList list;
            list.items.push_back(std::move(inner));
            deep = std::move(list);
        }
    }
    doc.blocks.push_back(std::move(deep));
    const std::string out = format_markdown(doc, {});
    EXPECT_NE(out.find("core"), std::string::npos);

    Inline in = Str{"x"};
    // The same depth with inlines in place of blocks; each step moves the tree so far into a new
    // Emph.
    for (int i = 0; i < 3000; ++i) {
        Emph e;
        e.content.push_back(std::move(in));
        in = std::move(e);
    }
    Pandoc doc2;
    Para p;
    p.content.push_back(std::move(in));
    doc2.blocks.push_back(std::move(p));
    const std::string emph = format_markdown(doc2, {});
    EXPECT_NE(emph.find('x'), std::string::npos);
}

// ---- paragraphs given in slices ---------------------------------------------

// A paragraph given a few inlines at a time writes what it writes whole,
// wherever the cuts fall: between emphasis, code or formulas that merge,
// among spaces at its ends, before line-start characters and breaks, around
// notes (whose text comes after the paragraph, the slices holding them let
// go by then) and in a long text that wraps. The lists around it show that
// it ends a run of lists as a whole paragraph does.
TEST(MarkdownStream, ParagraphInSlicesAsWhole) {
    const auto emph = [](Inlines content) -> Inline { return Emph{std::move(content)}; };
    // 31 texts without a space between them form one word, more than a slice of 4 items holds.
    // When "@doe" arrives, the first letters have long left the slice, yet the result must be as
    // if they were still in view.
    Inlines letters(30, Str{"a"});
    letters.push_back(Str{"@doe"});
    // The first note is followed by a parenthesis without a space, the second by a space. The 36
    // words after them make the paragraph wrap and let further slices pass before the notes are
    // written.
    Inlines noted = {Str{"a"}, note({para("first note")}), Str{"(b)"}, Space{}, note({para("second")}), Space{}};
    for (const Inline& x : words(repeat("after the notes ", 12))) noted.push_back(x);
    // Items that act on each other stand side by side, so a cut between them would show if the
    // stream forgot what came before: the formulas \alpha and x need a space, "wow!" before a link
    // needs a backslash, and empty texts around a formula must not keep it from being a lone one.
    // The last paragraph is empty, so its very first slice is empty as well.
    const std::vector<Inlines> paragraphs = {
        {emph({Str{"a"}}), emph({Space{}, Str{"b"}}), emph({Str{"c"}, Space{}}), Str{"d"}, Strong{{Str{"*"}}}, Str{"e"}},
        {Space{}, Space{}, Str{"a"}, Space{}, Space{}},
        {Str{"x"}, LineBreak{}, Str{"-"}, Space{}, Str{"y"}, SoftBreak{}, Str{"1."}, Space{}, Str{"z"}, LineBreak{},
         LineBreak{}, Str{"+"}, LineBreak{}, LineBreak{}},
        noted,
        letters,
        {Str{""}, Math{MathType::DisplayMath, "-x^2"}, Str{""}},
        {Code{{}, "a"}, Code{{}, "`b"}, Math{MathType::InlineMath, "\\alpha"}, Math{MathType::InlineMath, "x"}},
        {Quoted{QuoteType::DoubleQuote, {Str{"q"}, Space{}}}, Span{{}, {Str{"s"}}}, Str{"t"}},
        {Str{"wow!"}, Link{{}, {Str{"l"}}, {"https://x.org/", ""}}, Str{"&amp;"}},
        words(repeat("lorem ipsum dolor ", 20)),
        {},
    };
    const Block list = bullets({{plain("i")}});
    // Two wrap settings, 11 paragraphs and 4 slice sizes make 88 comparisons. Size 1 puts a cut
    // between every two top-level inlines.
    for (const bool wrap : {false, true}) {
        const FormatOptions options = opts(wrap, false, false, false);
        for (const Inlines& inlines : paragraphs) {
            const std::string whole = fmt({list, Para{inlines}, list}, options);
            for (std::size_t size = 1; size <= 4; ++size) {
                // Position in the paragraph, held outside the callback and captured by reference
                // so that it lasts from one slice to the next; it starts again at 0 for each size.
                std::size_t at = 0;
                MarkdownStream stream(options);
                stream.add(list);
                stream.add_paragraph([&](Inlines& slice) {
                    // Five inlines in slices of 2 come as 2, 2 and 1; the call after that leaves
                    // the slice empty and returns false, which ends the paragraph.
                    const std::size_t end = std::min(at + size, inlines.size());
                    slice.assign(inlines.begin() + static_cast<std::ptrdiff_t>(at),
                                 inlines.begin() + static_cast<std::ptrdiff_t>(end));
                    at = end;
                    return !slice.empty();
                });
                stream.add(list);
                EXPECT_EQ(stream.finish(), whole) << "slices of " << size << (wrap ? ", wrapped" : "");
            }
        }
    }
}

}  // namespace
}  // namespace veltro
