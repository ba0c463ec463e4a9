/*
 * Feeds Markdown to read_markdown and compares the resulting tree with an expected one written as
 * a single line of text. A table of cases goes through expect_reads and read to the dump
 * functions, which walk the tree by calling each other: blocks hold inlines, and a Note among the
 * inlines holds blocks again. The dump leaves some fields out, such as heading identifiers,
 * metadata and table widths, so tests about those look into the tree directly. Limits on nesting
 * are measured on the serialised JSON by json_depth.
 */
#include "markdown/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "model/json.h"

namespace veltro {
namespace {

// ---- A compact dump of a tree, so that expectations stay readable ------------

void dump(std::string& o, const Blocks& blocks);

// Escapes what would make a dump ambiguous, so the text a"b appears as "a\"b". A newline shows as
// a backslash and an n, which is why expected values can be raw strings on one line. Other bytes
// pass unchanged, and an expected value with U+FFFD or 0x7F must hold those very bytes.
void quote(std::string& o, const std::string& s) {
    o += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += c;
        } else if (c == '\n') {
            o += "\\n";
        } else if (c == '\t') {
            o += "\\t";
        } else {
            o += c;
        }
    }
    o += '"';
}

// The generic lambda is instantiated once for each alternative of the variant, with T naming it.
// The tests have to be "if constexpr": an ordinary if would compile v.text for a Space as well,
// which has no such field.
void dump(std::string& o, const Inlines& inlines) {
    o += '[';
    for (std::size_t i = 0; i < inlines.size(); ++i) {
        if (i > 0) o += ',';
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Str>) {
                    o += "Str";
                    quote(o, v.text);
                } else if constexpr (std::is_same_v<T, Space>) {
                    o += "Space";
                } else if constexpr (std::is_same_v<T, LineBreak>) {
                    o += "LineBreak";
                } else if constexpr (std::is_same_v<T, Code>) {
                    o += "Code";
                    quote(o, v.text);
                } else if constexpr (std::is_same_v<T, Math>) {
                    o += v.type == MathType::DisplayMath ? "DisplayMath" : "InlineMath";
                    quote(o, v.text);
                } else if constexpr (std::is_same_v<T, RawInline>) {
                    // The format is dereferenced here, as is the target of a link below, so both
                    // must be set; a RawBlock holds its format directly.
                    o += "RawInline(" + *v.format + ",";
                    quote(o, v.text);
                    o += ")";
                } else if constexpr (std::is_same_v<T, Emph>) {
                    o += "Emph";
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, Strong>) {
                    o += "Strong";
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, Strikeout>) {
                    o += "Strikeout";
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, Link> || std::is_same_v<T, Image>) {
                    o += std::is_same_v<T, Link> ? "Link(" : "Image(";
                    quote(o, v.target->url);
                    o += ',';
                    quote(o, v.target->title);
                    o += ')';
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, Note>) {
                    // The content is a list of blocks, so this call goes to the other overload,
                    // which is why that one is declared ahead of this function.
                    o += "Note";
                    dump(o, v.content);
                } else {
                    // Kinds without a branch appear by name alone. An element that a test did not
                    // expect still shows up in the dump and makes the comparison fail.
                    o += variant_name(Inline(v));
                }
            },
            inlines[i].variant());
    }
    o += ']';
}

// List items and table cells have the same shape, a list of blocks, so this serves lists, table
// headers and table rows alike. Two items "a" and "b" come out as [[Para[Str"a"]],[Para[Str"b"]]].
void dump_items(std::string& o, const std::vector<ListItem>& items) {
    o += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) o += ',';
        dump(o, items[i]);
    }
    o += ']';
}

// Numbers are joined to the kind: a level 2 heading starts with Header2, and a list written "3) a"
// with OrderedList3. The delimiter style of a list and the attributes of a heading are not shown,
// so a difference there passes unnoticed by the string comparisons.
void dump(std::string& o, const Blocks& blocks) {
    o += '[';
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) o += ',';
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Para>) {
                    o += "Para";
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, Plain>) {
                    o += "Plain";
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, Header>) {
                    o += "Header" + std::to_string(v.level);
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, CodeBlock>) {
                    o += "CodeBlock(";
                    // Each class is followed by a comma, which keeps "no class" apart from "one
                    // empty class". The expected CodeBlock("","code\n") therefore says that a
                    // fence without an info string still gives one class, the empty string.
                    for (const auto& c : v.attr.classes) {
                        quote(o, c);
                        o += ',';
                    }
                    quote(o, v.text);
                    o += ')';
                } else if constexpr (std::is_same_v<T, RawBlock>) {
                    o += "RawBlock(" + v.format + ",";
                    quote(o, v.text);
                    o += ")";
                } else if constexpr (std::is_same_v<T, BlockQuote>) {
                    o += "BlockQuote";
                    dump(o, v.content);
                } else if constexpr (std::is_same_v<T, BulletList>) {
                    o += "BulletList";
                    dump_items(o, v.items);
                } else if constexpr (std::is_same_v<T, OrderedList>) {
                    o += "OrderedList" + std::to_string(v.numbering.start);
                    dump_items(o, v.items);
                } else if constexpr (std::is_same_v<T, HorizontalRule>) {
                    o += "HorizontalRule";
                } else if constexpr (std::is_same_v<T, Table>) {
                    o += "Table(";
                    for (const Alignment a : v.aligns) {
                        // Any alignment other than the three named ones prints as D, so the
                        // delimiter row |:--|:-:|--:|---| gives LCRD.
                        o += a == Alignment::AlignLeft     ? 'L'
                             : a == Alignment::AlignRight  ? 'R'
                             : a == Alignment::AlignCenter ? 'C'
                                                           : 'D';
                    }
                    o += ")";
                    dump_items(o, v.header);
                    // Rows follow the header without a separator. A table that has a header and no
                    // rows ends after the first bracketed group.
                    for (const auto& row : v.rows) dump_items(o, row);
                } else {
                    o += variant_name(Block(v));
                }
            },
            blocks[i].variant());
    }
    o += ']';
}

std::string read(std::string_view text, bool preserve_html = false) {
    std::string o;
    dump(o, read_markdown(text, preserve_html).blocks);
    return o;
}

// Both members are C strings, so a NUL would cut the input short. Text containing one has to be
// passed as a std::string with an explicit length, as the last test does.
struct Case {
    const char* markdown;
    const char* expected;
};

void expect_reads(const std::vector<Case>& cases, bool preserve_html = false) {
    for (const Case& c : cases) EXPECT_EQ(read(c.markdown, preserve_html), c.expected) << "input: " << c.markdown;
}

// Nesting of the tree's JSON form (arrays and objects).
int json_depth(const Pandoc& doc) {
    const std::string json = pandoc_to_json(doc);
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the character behind the backslash, so that an escaped quote does not end
                // the string and let the text after it count as structure.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// ---- Assembly and source normalisation ---------------------------------------

TEST(ReadMarkdown, EmptyTextGivesEmptyDocument) {
    const Pandoc doc = read_markdown("", false);
    EXPECT_TRUE(doc.blocks.empty());
    EXPECT_TRUE(doc.meta.empty());
    EXPECT_EQ(doc.api_version, (std::vector<std::uint32_t>{1, 20}));
}

TEST(ReadMarkdown, CrLfReadsLikeLf) {
    EXPECT_EQ(read_markdown("one two\r\nthree\r\n", false), read_markdown("one two\nthree\n", false));
    // A line break inside a paragraph becomes a Str of one blank, not a Space element, and it
    // stays separate from the texts around it.
    EXPECT_EQ(read("one two\r\nthree\r\n"), R"([Para[Str"one two",Str" ",Str"three"]])");
}

TEST(ReadMarkdown, FrontMatter) {
    // The RawBlock holds the lines between the delimiters without the delimiters themselves, and
    // empty front matter leaves no block at all. Once "---" is not front matter, the usual
    // Markdown meaning returns: alone it is a thematic break, under a line of text it makes that
    // line a level 2 heading.
    expect_reads({
        {"---  \ntitle: x\n---\t\npara\n", R"([RawBlock(yaml,"title: x"),Para[Str"para"]])"},
        {"---\n---\npara\n", R"([Para[Str"para"]])"},
        {"\xEF\xBB\xBF---\na: 1\nb: 2\n---\n", R"([RawBlock(yaml,"a: 1\nb: 2")])"},
        // Not at the very start, or never closed: thematic breaks and text.
        {"x\n\n---\na\n---\n", R"([Para[Str"x"],HorizontalRule,Header2[Str"a"]])"},
        {"---\na\n", R"([HorizontalRule,Para[Str"a"]])"},
        {" ---\na\n---\n", R"([HorizontalRule,Header2[Str"a"]])"},
    });
}

TEST(ReadMarkdown, LatexDelimitersBecomeDollarMath) {
    // The blanks inside "\(  x^2 \)" must go during the rewrite, because a dollar followed by a
    // blank opens no math and "$  x^2 $" would stay text. Delimiters that are not rewritten are
    // ordinary backslash escapes, so "\[" reads as "[". The last case needs the R"~( form since
    // its expected text contains )" itself.
    expect_reads({
        {"a \\(  x^2 \\) b", R"([Para[Str"a ",InlineMath"x^2",Str" b"]])"},
        {"\\[\nx = 1\n\\]\n", R"([Para[DisplayMath"\nx = 1\n"]])"},
        {"  \\[\nx\n  \\]  \n", R"([Para[DisplayMath"\nx\n"]])"},
        // "\[ .. \]" on one line and a "\(" closed on no later line stay as written.
        {"\\[ x \\]", R"([Para[Str"[ x ]"]])"},
        {"a \\( b\n\nc \\)", R"~([Para[Str"a ( b"],Para[Str"c )"]])~"},
    });
}

TEST(ReadMarkdown, LatexDelimitersInCodeStayAsWritten) {
    // Delimiters are rewritten in the source text before it is parsed, so code has to be left out
    // of that step or its content would change. The "---  " inside the fenced block of the list
    // item shows the same for the trimming of dashes: its two trailing blanks must survive.
    expect_reads({
        {"`\\(a\\)` and \\(b\\)", R"~([Para[Code"\\(a\\)",Str" and ",InlineMath"b"]])~"},
        {"``x \\(a\\) ` y`` \\(b\\)", R"([Para[Code"x \\(a\\) ` y",Str" ",InlineMath"b"]])"},
        {"```\n\\(a\\)\n\\[\n```\n\\(b\\)", R"([CodeBlock("","\\(a\\)\n\\[\n"),Para[InlineMath"b"]])"},
        {"~~~~ tex\n\\(a\\)\n~~~\n~~~~\n", R"([CodeBlock("tex","\\(a\\)\n~~~\n")])"},
        {"> ```\n> \\(a\\)\n> ```\n", R"([BlockQuote[CodeBlock("","\\(a\\)\n")]])"},
        {"- ```\n  ---  \n  ```\n", R"([BulletList[[CodeBlock("","---  \n")]]])"},
        // An escaped backtick opens no code span.
        {"\\`\\(a\\)`", R"([Para[Str"`",InlineMath"a",Str"`"]])"},
    });
}

// ---- Node conversion -----------------------------------------------------------

TEST(ReadMarkdown, BlockKinds) {
    // Tight and loose lists give the same tree, with a Para in each item in both cases. The whole
    // info string becomes a single class, braces and blanks included, and the text of a code block
    // keeps its last newline.
    expect_reads({
        {"# One\n\n###### Six", R"([Header1[Str"One"],Header6[Str"Six"]])"},
        {"Two\n===", R"([Header1[Str"Two"]])"},
        {"> quoted\n\n***", R"([BlockQuote[Para[Str"quoted"]],HorizontalRule])"},
        {"```\ncode\n```", R"([CodeBlock("","code\n")])"},
        {"``` python {.numberLines}\nx\n```", R"([CodeBlock("python {.numberLines}","x\n")])"},
        {"    indented\n", R"([CodeBlock("","indented\n")])"},
        {"- a\n- b", R"([BulletList[[Para[Str"a"]],[Para[Str"b"]]]])"},
        {"- a\n\n- b", R"([BulletList[[Para[Str"a"]],[Para[Str"b"]]]])"},
        {"3) a\n4) b", R"([OrderedList3[[Para[Str"a"]],[Para[Str"b"]]]])"},
        {"~~gone~~ [l](u \"t\") ![*alt*](i.png)",
         R"([Para[Strikeout[Str"gone"],Str" ",Link("u","t")[Str"l"],Str" ",Image("i.png","")[Emph[Str"alt"]]]])"},
        // The blanks before a hard break leave an empty text behind.
        {"*e* **s** `c`  \nnext", R"([Para[Emph[Str"e"],Str" ",Strong[Str"s"],Str" ",Code"c",Str"",LineBreak,Str"next"]])"},
    });
}

TEST(ReadMarkdown, TextCharacters) {
    // Some literals are split, as in "\x01" "b", because a hex escape takes in all hex digits that
    // follow and "\x01b" would be one character. A text left empty by the filter still gives a
    // Str, so the paragraph around it does not vanish.
    expect_reads({
        // A tab becomes a space instead of vanishing.
        {"a\tb", R"([Para[Str"a b"]])"},
        {"a\x01" "b\x1f" "c", R"([Para[Str"abc"]])"},
        {"\x01", R"([Para[Str""]])"},
        {"x\xEF\xBF\xBEy", R"([Para[Str"xy"]])"},
        // Long texts are checked eight bytes at a time: a character to drop
        // or keep in the first word, at a word's edge and in the tail.
        {"\x01" "bcdefghijklmnop", R"([Para[Str"bcdefghijklmnop"]])"},
        {"abcdefg\x1f" "ijklmnop", R"([Para[Str"abcdefgijklmnop"]])"},
        {"abcdefgh\tjklmnopq~\x7f", "[Para[Str\"abcdefgh jklmnopq~\x7f\"]]"},
        {"abcdefghijklmnopq\x02r", R"([Para[Str"abcdefghijklmnopqr"]])"},
        {"abcdefgh\xC3\xA9jklmnop", "[Para[Str\"abcdefgh\xC3\xA9jklmnop\"]]"},
    });
    // The tab turns into a blank, while 0x02 and U+FFFF go. U+FFFD, which stands for undecodable
    // input, and 0x7F, which is not below U+0020, both stay.
    EXPECT_EQ(filter_text_chars("a\tb\x02\xEF\xBF\xBF\xEF\xBF\xBD\x7F"), "a b\xEF\xBF\xBD\x7F");
    EXPECT_EQ(filter_text_chars("plain text \xE2\x98\x90"), "plain text \xE2\x98\x90");
}

TEST(ReadMarkdown, TaskItems) {
    // The marker and the blank after it are replaced by a glyph and a Space element. A marker at
    // the end of the item, or one directly followed by a letter, is text. "\[x\] escaped" decodes
    // to the same characters as a real marker, so the choice cannot be made from the decoded text
    // alone.
    expect_reads({
        {"- [ ] todo\n- [x] done\n- [X] also", R"([BulletList[[Para[Str"☐",Space,Str"todo"]],)"
                                                R"([Para[Str"☒",Space,Str"done"]],[Para[Str"☒",Space,Str"also"]]]])"},
        {"1. [x] first\n\n   more", R"([OrderedList1[[Para[Str"☒",Space,Str"first"],Para[Str"more"]]]])"},
        {"- [ ] \n  ```\n  code\n  ```", R"([BulletList[[Plain[Str"☐",Space],CodeBlock("","code\n")]]])"},
        {"- [y] no\n- [ ]", R"([BulletList[[Para[Str"[y] no"]],[Para[Str"[ ]"]]]])"},
        // Inside a block quote, nested on one line, and with "[x]" later in the text.
        {"> - [x] done\n> - [ ] todo", R"([BlockQuote[BulletList[[Para[Str"☒",Space,Str"done"]],)"
                                       R"([Para[Str"☐",Space,Str"todo"]]]]])"},
        {">> 1. [X] deep", R"([BlockQuote[BlockQuote[OrderedList1[[Para[Str"☒",Space,Str"deep"]]]]]])"},
        {"1. - [x] inner", R"([OrderedList1[[BulletList[[Para[Str"☒",Space,Str"inner"]]]]]])"},
        {"- [ ] see [x]\n- [x] b", R"([BulletList[[Para[Str"☐",Space,Str"see [x]"]],[Para[Str"☒",Space,Str"b"]]]])"},
        {"> - \\[x\\] escaped\n> - [x]no", R"([BlockQuote[BulletList[[Para[Str"[x] escaped"]],[Para[Str"[x]no"]]]]])"},
    });
}

// Headings that internal links name get identifiers; duplicates are
// counted over all headings, and earlier ones of the same name are named too.
TEST(ReadMarkdown, LinkedHeadingsGetIdentifiers) {
    // "Intro" occurs three times, the second time inside the quote, and the link to #intro-1 means
    // that one. The first gets "intro" although no link names it, because the number 1 makes sense
    // only with an unnumbered heading before it. The third and "Other" are not linked and stay
    // without an identifier, and #nothing matches no heading and has no effect.
    const Pandoc doc = read_markdown(
        "# Intro\n\n## Usage `notes`\n\n> # Intro\n\n# Other\n\n# Intro\n\n"
        "[a](#usage-notes) [b](#intro-1) [c][ref]\n\n[ref]: #nothing\n",
        false);
    std::vector<std::string> ids;
    // Looks at top-level headings and at the first block of a quote, which must be a heading here:
    // std::get throws otherwise.
    for (const Block& b : doc.blocks) {
        if (const auto* h = std::get_if<Header>(&b)) ids.push_back(h->attr.id);
        if (const auto* q = std::get_if<BlockQuote>(&b)) ids.push_back(std::get<Header>(q->content.at(0)).attr.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"intro", "usage-notes", "intro-1", "", ""}));
    // Without internal links no heading has one.
    EXPECT_EQ(std::get<Header>(read_markdown("# Intro\n\n[x](http://a/#intro)", false).blocks.at(0)).attr.id, "");
}

TEST(ReadMarkdown, Tables) {
    // A row shorter than the header is filled up, so "| 1 | *2* |" under four columns ends with
    // two cells that hold an empty Plain.
    expect_reads({
        {"| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | *2* |", R"([Table(LCRD)[[Plain[Str"a"]],[Plain[Str"b"]],)"
                                                              R"([Plain[Str"c"]],[Plain[Str"d"]]][[Plain[Str"1"]],)"
                                                              R"([Plain[Emph[Str"2"]]],[Plain[]],[Plain[]]]])"},
        {"| h |\n|---|", R"([Table(D)[[Plain[Str"h"]]]])"},
        // A pipe inside math is written escaped in a cell.
        {"| m |\n|---|\n| $a\\|b$ |", R"([Table(D)[[Plain[Str"m"]]][[Plain[InlineMath"a|b"]]]])"},
    });
    const Pandoc doc = read_markdown("| a |\n|---|\n| 1 |", false);
    const auto& table = std::get<Table>(doc.blocks.at(0));
    EXPECT_TRUE(table.widths.empty());
    EXPECT_TRUE(table.caption.empty());
}

TEST(ReadMarkdown, RawHtml) {
    // Line breaks do not depend on preserve_html, whatever the case of the tag or the white space
    // before its slash or bracket. A <br> within a comment counts as well, and the rest of that
    // comment is absent from both trees.
    const std::vector<Case> both = {
        {"a<br>b<BR/>c<br  />d<bR\t>e", R"([Para[Str"a",LineBreak,Str"b",LineBreak,Str"c",LineBreak,Str"d",LineBreak,Str"e"]])"},
        {"a<!-- x <br> y -->b", R"([Para[Str"a",LineBreak,Str"b"]])"},
    };
    expect_reads(both, false);
    expect_reads(both, true);
    // Inline tags are dropped one by one, so the text between them remains. An HTML block is a
    // single piece, and "hi" goes with it.
    expect_reads({
        {"a <span>x</span>", R"([Para[Str"a ",Str"x"]])"},
        {"<div>\n  hi\n</div>\n\nafter", R"([Para[Str"after"]])"},
    });
    expect_reads(
        {
            {"a <span>x</span>", R"([Para[Str"a ",RawInline(html,"<span>"),Str"x",RawInline(html,"</span>")]])"},
            {"<div>\n  hi\n</div>\n\nafter", R"([RawBlock(html,"<div>\n  hi\n</div>"),Para[Str"after"]])"},
        },
        true);
}

// ---- Footnotes -------------------------------------------------------------------

TEST(ReadMarkdown, Footnotes) {
    // A definition leaves no block where it stands; its content moves to the place of the
    // reference. Two references to the same label therefore give two full copies, and a definition
    // without a reference disappears. A reference without a definition keeps its source
    // characters.
    expect_reads({
        {"Text[^1].\n\n[^1]: Note *one*.", R"([Para[Str"Text",Note[Para[Str"Note ",Emph[Str"one"],Str"."]],Str"."]])"},
        {"[^n] and [^n]\n\n[^n]: x", R"([Para[Note[Para[Str"x"]],Str" and ",Note[Para[Str"x"]]]])"},
        {"unused\n\n[^u]: never referenced", R"([Para[Str"unused"]])"},
        {"x[^missing]", R"([Para[Str"x[^missing]"]])"},
        // A label that spans lines never names a definition; its text stays.
        {"x[^ab\nc *d*] e", R"([Para[Str"x[^ab",Str" ",Str"c ",Emph[Str"d"],Str"] e"]])"},
        {"x[^a\\]\nb] [^n]\n\n[^n]: y", R"([Para[Str"x[^a]",Str" ",Str"b] ",Note[Para[Str"y"]]]])"},
        {"x[^a\xb8\nb]", "[Para[Str\"x[^a\xEF\xBF\xBD\",Str\" \",Str\"b]\"]]"},
        {"[^Big]\n\n[^big]: case folded", R"([Para[Note[Para[Str"case folded"]]]])"},
        {"[^q]\n\n[^q]: > quoted\n    >\n    > more", R"([Para[Note[BlockQuote[Para[Str"quoted"],Para[Str"more"]]]]])"},
    });
}

TEST(ReadMarkdown, InlineNotes) {
    // The closing bracket is found by counting, with brackets in code spans and math left out.
    // Without that, the "[" in $[a,b)$ would demand one more "]" and the note would not close. The
    // content is then read as Markdown of its own, so it can hold further notes and references. An
    // empty note is text.
    expect_reads({
        {"x^[a *b*] y", R"([Para[Str"x",Note[Para[Str"a ",Emph[Str"b"]]],Str" y"]])"},
        {"^[a [b] `]` c]", R"([Para[Note[Para[Str"a [b] ",Code"]",Str" c"]]]])"},
        {"^[outer $[a,b)$ ^[inner] [^r]]\n\n[^r]: ref",
         R"~([Para[Note[Para[Str"outer ",InlineMath"[a,b)",Str" ",Note[Para[Str"inner"]],Str" ",Note[Para[Str"ref"]]]]]])~"},
        {"^[ spaced]", R"([Para[Note[Para[Str"spaced"]]]])"},
        {"^[] and ^[ and ^x", R"([Para[Str"^[] and ^[ and ^x"]])"},
        {"[^[y]]", R"([Para[Str"[",Note[Para[Str"y"]],Str"]"]])"},
    });
}

TEST(ReadMarkdown, FootnoteCyclesGiveEmptyNotes) {
    // A reference to a note that is still being expanded gives a Note without content, which ends
    // the recursion. In the second case a opens b, and b names a again while a is open, so the
    // third Note is the empty one.
    expect_reads({
        {"a[^a]\n\n[^a]: self [^a]", R"([Para[Str"a",Note[Para[Str"self ",Note[]]]]])"},
        {"a[^a]\n\n[^a]: see [^b]\n\n[^b]: back [^a]", R"([Para[Str"a",Note[Para[Str"see ",Note[Para[Str"back ",Note[]]]]]]])"},
    });
}

TEST(ReadMarkdown, FootnoteExpansionIsBounded) {
    // Each note refers to the next one twice: 2^40 copies if expanded naively.
    std::string text = "start[^n0]\n\n";
    // Depth matters here besides the number of copies. In Pandoc's JSON a note with one paragraph
    // adds four levels, an object and an array for each of the two, so 40 notes inside one another
    // would need 160 where 127 are allowed.
    for (int i = 0; i < 40; ++i) {
        text += "[^n" + std::to_string(i) + "]: x [^n" + std::to_string(i + 1) + "] y [^n" + std::to_string(i + 1) +
                "]\n\n";
    }
    text += "[^n40]: end\n";
    const Pandoc doc = read_markdown(text, false);
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_NE(read(text).find("end"), std::string::npos);
    EXPECT_LE(json_depth(doc), 127);
}

// ---- Dollar math ------------------------------------------------------------------

TEST(ReadMarkdown, DollarMathRules) {
    // An unclosed "$$" is passed over as a pair. Were its second dollar tried again as an opener,
    // "$$x$" would give a dollar and the math x. In "$$x$ C and $$ y $$" the first two pairs
    // enclose the display math, the single dollar between them does not close it, and the last
    // pair finds no partner and stays text.
    expect_reads({
        {"a $x$ b", R"([Para[Str"a ",InlineMath"x",Str" b"]])"},
        // The opener must be followed by a non-space.
        {"$ x$", R"([Para[Str"$ x$"]])"},
        // The closer must follow a non-space ...
        {"$x $", R"([Para[Str"$x $"]])"},
        // ... and must not be followed by a digit.
        {"$x$5", R"([Para[Str"$x$5"]])"},
        {"$5 and $6", R"([Para[Str"$5 and $6"]])"},
        // A closer candidate that fails is skipped, the next one closes.
        {"$a $b$", R"([Para[InlineMath"a $b"]])"},
        // Escaped dollars are literal, an escaped backslash is not an escape.
        {"\\$x\\$", R"([Para[Str"$x$"]])"},
        {"\\\\$x$", R"([Para[Str"\\",InlineMath"x"]])"},
        {"$a\\$b$", R"([Para[InlineMath"a\\$b"]])"},
        // Code spans are code.
        {"`$x$`", R"([Para[Code"$x$"]])"},
        // Display math may span lines of one paragraph and needs no blank rule.
        {"$$\nx = y\n\\cdot z\n$$", R"([Para[DisplayMath"\nx = y\n\\cdot z\n"]])"},
        {"Then $$a$$ inline", R"([Para[Str"Then ",DisplayMath"a",Str" inline"]])"},
        {"$$ x $$", R"([Para[DisplayMath" x "]])"},
        {"$$x$ C and $$ y $$", R"([Para[DisplayMath"x$ C and ",Str" y $$"]])"},
        // Runs of three or more dollars, and unclosed pairs, are text.
        {"$$$$", R"([Para[Str"$$$$"]])"},
        {"$$$x$$$", R"([Para[Str"$$$x$$$"]])"},
        {"$$x", R"([Para[Str"$$x"]])"},
        {"$$x$", R"([Para[Str"$$x$"]])"},
        // Math is never split by emphasis or links, and autolinks leave it alone.
        {"*a $b*c$ d*", R"([Para[Emph[Str"a ",InlineMath"b*c",Str" d"]]])"},
        {"[see $x$](http://e.com/$y$)", R"([Para[Link("http://e.com/$y$","")[Str"see ",InlineMath"x"]]])"},
        {"# $x$\n\n> $y$", R"([Header1[InlineMath"x"],BlockQuote[Para[InlineMath"y"]]])"},
    });
}

// ---- Robustness ----------------------------------------------------------------------

TEST(ReadMarkdown, DeepNestingIsCappedAndKeepsContent) {
    // Each input nests another kind of container far beyond the limit: quotes, lists, emphasis,
    // links, inline notes, and footnotes that hold a quote with the next reference. Code that
    // recursed once per level without a cap would be likely to run out of stack on these. The
    // lambdas are called on the spot to build strings that need a loop.
    const std::vector<std::string> inputs = {
        std::string(100'000, '>') + " deep",
        [] {
            std::string s;
            for (int i = 0; i < 100'000; ++i) s += "- ";
            return s + "deep";
        }(),
        std::string(50'000, '*') + "deep" + std::string(50'000, '*'),
        [] {
            std::string s;
            for (int i = 0; i < 20'000; ++i) s += "[";
            s += "deep";
            for (int i = 0; i < 20'000; ++i) s += "](u)";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 20'000; ++i) s += "^[";
            s += "deep";
            return s + std::string(20'000, ']');
        }(),
        [] {
            std::string s = "x[^f0]\n\n";
            for (int i = 0; i < 5'000; ++i) {
                s += "[^f" + std::to_string(i) + "]: > [^f" + std::to_string(i + 1) + "]\n\n";
            }
            return s + "[^f5000]: deep\n";
        }(),
        // A chain of notes named again from the top, deepest first: each
        // note is kept and copied, and a copy nests as deep as its original.
        [] {
            // c40 is expanded first and is shallow; c0 comes last and reaches through 40 notes
            // with a quote in each. One such step adds six JSON levels (note, quote, paragraph,
            // two each), about 240 in all, so the limit has to hold for reused notes as well as
            // for freshly converted ones.
            std::string s;
            for (int i = 40; i >= 0; --i) s += "[^c" + std::to_string(i) + "] ";
            s += "\n\n";
            for (int i = 0; i < 40; ++i) {
                s += "[^c" + std::to_string(i) + "]: > [^c" + std::to_string(i + 1) + "]\n\n";
            }
            return s + "[^c40]: deep\n";
        }(),
    };
    for (const std::string& text : inputs) {
        const Pandoc doc = read_markdown(text, false);
        ASSERT_FALSE(doc.blocks.empty()) << text.substr(0, 40);
        // Every tree fits the JSON reader's nesting limit.
        EXPECT_LE(json_depth(doc), 127) << text.substr(0, 40);
        // The innermost word must still be there: content beyond the limit moves up into an
        // allowed container and is not cut off.
        EXPECT_NE(read(text).find("deep"), std::string::npos) << text.substr(0, 40);
    }
}

TEST(ReadMarkdown, DeepTaskListsKeepTheirGlyphs) {
    std::string text;
    // Item i is indented by 2 * i blanks, which makes it a child of the item before it; the leaf
    // at 120 blanks is the 61st level. A bullet list adds three JSON levels, so 60 of them come to
    // 180. The leaf thus lies beyond the nesting limit, and its marker must turn into a glyph even
    // though its own list is merged into an outer one.
    for (int i = 0; i < 60; ++i) text += std::string(2 * i, ' ') + "- item\n";
    text += std::string(120, ' ') + "- [x] leaf\n";
    const std::string dumped = read(text);
    EXPECT_NE(dumped.find(R"(Para[Str"☒",Space,Str"leaf"])"), std::string::npos);
}

TEST(ReadMarkdown, PathologicalInlineInputStaysText) {
    // Every dollar looks like an opener, and every later one fails as a closer because a blank
    // stands before it and a digit after it. A search to the end of the text from each opener
    // would make the work quadratic. The inputs below do the same with brackets that are not
    // closed, with backticks, and with "\(" that has no closer.
    std::string dollars;
    for (int i = 0; i < 40'000; ++i) dollars += "$5 and ";
    std::string notes;
    for (int i = 0; i < 40'000; ++i) notes += "^[a ";
    std::string ticks;
    for (int i = 0; i < 40'000; ++i) ticks += "^[`";
    std::string parens;
    for (int i = 0; i < 100'000; ++i) parens += "\\(";
    for (const std::string* text : {&dollars, &notes, &ticks, &parens}) {
        const Pandoc doc = read_markdown(*text, false);
        ASSERT_EQ(doc.blocks.size(), 1u);
        const auto& para = std::get<Para>(doc.blocks[0]);
        // In the backtick input the first backtick pairs with the second, and the "^[" between
        // them becomes the text of a code span. The other three inputs should give plain text.
        for (const Inline& x : para.content) {
            // Backticks pair into code spans; nothing else is made.
            EXPECT_TRUE(std::holds_alternative<Str>(x) || std::holds_alternative<Code>(x));
        }
    }
}

TEST(ReadMarkdown, ConcurrentReadsAgree) {
    const std::string text =
        "# T $x$\n\nA ~~b~~ $y$ and^[note $z$] [^f]\n\n[^f]: foot\n\n| a |\n|---|\n| $w$ |\n\n- [x] t\n";
    const Pandoc expected = read_markdown(text, true);
    std::vector<std::thread> threads;
    // One counter for each thread, so that no lock is needed: different elements of a vector<int>
    // may be written at the same time. The values are read after join, when the writes are
    // complete. A mismatch would point to mutable state shared between calls of the reader.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (read_markdown(text, true) != expected) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

TEST(ReadMarkdown, ArbitraryBytesGiveValidText) {
    // The length of 7 keeps the NUL and the "c" behind it in the text. The two invalid bytes and
    // the NUL each become one U+FFFD. The NUL is replaced and not removed like other control
    // characters, so it has to be dealt with before the text filter sees it.
    const Pandoc doc = read_markdown(std::string("a\xFF\xFE b\0c", 7), false);
    EXPECT_EQ(read(std::string("a\xFF\xFE b\0c", 7)), "[Para[Str\"a\xEF\xBF\xBD\xEF\xBF\xBD b\xEF\xBF\xBD" "c\"]]");
}

}  // namespace
}  // namespace veltro
