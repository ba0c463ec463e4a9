/*
 * Pins down the exact TeX text that node trees turn into, mostly through tables of a name, a node
 * list and the expected string. Such a table goes through check, which hands the nodes to
 * write_tex and compares the whole result, so spaces and braces count as much as commands. Two
 * tests work differently: one calls wrap_group directly, and the other builds a tree deeper than
 * kMaxNestingDepth and looks at how the result begins and what is absent from it. The tests share
 * no mutable state, so they can run in any order.
 */
#include "mather/writers/tex/tex_writer.h"

#include <gtest/gtest.h>

namespace veltro::math {
namespace {

using L = Letter;
using N = Number;
using Op = Operator;

// One table row. It is an aggregate filled by position, so the field order here must match the
// braces in the tables.
struct Case {
    // Printed on a mismatch. The comparison sits in a shared loop, so the reported source line
    // alone would not tell which row failed.
    const char* name;
    MathNodes nodes;
    // Compared byte for byte; non-ASCII output is therefore spelled as UTF-8 escapes.
    std::string tex;
};

// Uses EXPECT_EQ rather than ASSERT_EQ, so one bad row does not hide the results of the rows after
// it.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(write_tex(c.nodes), c.tex) << c.name;
}

// Lets a table give alignments and rows as plain brace lists. Both arguments are taken by value,
// so the moves empty local copies and leave a shared constant such as kTwoByTwo intact.
Matrix matrix(std::vector<ColumnAlign> aligns, std::vector<MatrixRow> rows) {
    return Matrix{std::move(aligns), std::move(rows)};
}

// Joins the copies with nothing between them, as the bounded-space row expects: two rounds of
// \qquad give \qquad\qquad. A count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Nesting is rows, then cells, then the nodes of a cell. The tests combine it with no, one or two
// alignments, so changing its size or letters alters expected strings in both the fence and the
// matrix tests.
const std::vector<MatrixRow> kTwoByTwo = {{{L{"a"}}, {L{"b"}}}, {{L{"c"}}, {L{"d"}}}};

// A Space holds a fraction of an em: {1, 6} is \, and {1, 1} is \quad. One third lies nearer to \;
// (5/18) than to \quad, while minus one third becomes two \! of minus one sixth each.
TEST(TexWriter, ListsSpacesAndGroups) {
    // A node that writes nothing still gets its separators, hence two spaces between a and b for
    // the zero-width space. The row in a row yields {a} and not {{a}}, because text that is
    // already one group is not wrapped again.
    check({
        {"trailing spaces dropped", {L{"x"}, Space{1, 6}, Space{1, 1}}, "x"},
        {"only a space", {Space{1, 6}}, ""},
        {"empty middle keeps separators", {L{"a"}, Space{0, 1}, L{"b"}}, "a  b"},
        {"empty row", {Row{}}, "{}"},
        {"row", {Row{{L{"a"}, Op{"+"}, L{"b"}}}}, "{a + b}"},
        {"row in row", {Row{{Row{{L{"a"}}}}}}, "{a}"},
        {"thin", {Space{1, 6}, L{"x"}}, "\\, x"},
        // Widths without a command of their own take the nearest one.
        {"third", {Space{1, 3}, L{"x"}}, "\\; x"},
        {"half", {Space{1, 2}, L{"x"}}, "\\; x"},
        {"ninth", {Space{1, 9}, L{"x"}}, "\\, x"},
        {"three em", {Space{3, 1}, L{"x"}}, "\\qquad\\qquad x"},
        {"wide negative", {Space{-1, 3}, L{"x"}}, "\\!\\! x"},
        {"quad", {Space{1, 1}, L{"x"}}, "\\quad x"},
        {"qquad", {Space{2, 1}, L{"x"}}, "\\qquad x"},
        {"negative", {Space{-1, 6}, L{"x"}}, "\\! x"},
        {"two mu", {Space{1, 7}, L{"x"}}, "\\, x"},
        {"four and five", {Space{2, 9}, Space{5, 18}, L{"x"}}, "\\  \\; x"},
        {"huge space is bounded", {Space{2147483647, 1}, L{"x"}}, repeated("\\qquad", 16) + " x"},
    });
}

// Covers how a base and its arguments are delimited. An empty base becomes {}, which gives
// prescripts something to attach to before the X that follows as a separate node.
TEST(TexWriter, ScriptsFractionsRootsFunctions) {
    // The degree of a root sits in square brackets, where TeX would end the argument at the first
    // bare ]. Braces around a degree that contains brackets hide them. Names without a TeX command
    // of their own, such as sn, go through \operatorname.
    check({
        {"sub", {Sub{L{"x"}, N{"2"}}}, "x_{2}"},
        {"subsup", {SubSup{L{"x"}, N{"1"}, L{"n"}}}, "x_{1}^{n}"},
        // A base that has scripts of its own is braced: no double scripts.
        {"sup of sub", {Sup{Sub{L{"x"}, N{"1"}}, N{"2"}}}, "{x_{1}}^{2}"},
        {"sup of sup", {Sup{Sup{L{"x"}, N{"1"}}, N{"2"}}}, "{x^{1}}^{2}"},
        {"sub of limits", {Sub{UnderOver{Op{"\xE2\x88\x91"}, L{"a"}, L{"b"}, true}, N{"2"}}},
         "{\\sum_{a}^{b}}_{2}"},
        {"empty base", {Sup{Letter{""}, N{"2"}}}, "{}^{2}"},
        {"prescripts", {SubSup{Row{}, N{"1"}, N{"2"}}, L{"X"}}, "{}_{1}^{2} X"},
        {"frac", {Frac{N{"1"}, N{"2"}}}, "\\frac{1}{2}"},
        {"dfrac", {Frac{N{"1"}, N{"2"}, FracKind::Display}}, "\\dfrac{1}{2}"},
        {"tfrac", {Frac{N{"1"}, N{"2"}, FracKind::Inline}}, "\\tfrac{1}{2}"},
        {"binom", {Frac{N{"1"}, N{"2"}, FracKind::NoLine}}, "\\binom{1}{2}"},
        {"root", {Root{N{"3"}, L{"x"}}}, "\\sqrt[3]{x}"},
        {"bracket in the degree", {Root{Fenced{"[", "]", {MathNode(L{"n"})}}, L{"x"}}}, "\\sqrt[{[ n ]}]{x}"},
        {"sqrt", {Sqrt{Row{{L{"x"}, Op{"+"}, N{"1"}}}}}, "\\sqrt{x + 1}"},
        {"sin", {Function{"sin"}}, "\\sin"},
        {"sn", {Function{"sn"}}, "\\operatorname{sn}"},
        {"f", {Function{"f"}}, "\\operatorname{f}"},
        {"phantom boxed", {Phantom{L{"a"}}, Boxed{L{"b"}}}, "\\phantom{a} \\boxed{b}"},
        {"sized", {SizedDelimiter{Op{"("}}}, "\\scalebox{1}{(}"},
    });
}

// TeX requires a \left for each \right, so a missing side is written as the null delimiter, a dot.
// Parentheses around plain content stay bare, while a fraction inside makes them grow.
TEST(TexWriter, Fences) {
    const auto frac_ab = Frac{L{"a"}, L{"b"}};
    // Some fences merge with their single child: parentheses around a NoLine fraction become
    // \binom, which draws its own, and a matrix can become pmatrix, vmatrix or cases. The bar
    // character matters: U+2223 selects vmatrix, but an ASCII | keeps \left| around a plain
    // matrix.
    check({
        {"simple", {Fenced{"(", ")", {MathNode(L{"x"})}}}, "( x )"},
        {"not simple", {Fenced{"(", ")", {MathNode(frac_ab)}}}, "\\left( \\frac{a}{b} \\right)"},
        {"no delimiters", {Fenced{"", "", {MathNode(L{"x"})}}}, "\\left. x \\right."},
        {"empty fence", {Fenced{"", "", {}}}, "\\left.  \\right."},
        {"binom", {Fenced{"(", ")", {MathNode(Frac{L{"n"}, L{"k"}, FracKind::NoLine})}}}, "\\binom{n}{k}"},
        {"genfrac", {Fenced{"{", "}", {MathNode(Frac{L{"n"}, L{"k"}, FracKind::NoLine})}}},
         "\\genfrac{\\{}{\\}}{0pt}{}{n}{k}"},
        {"cases", {Fenced{"{", "", {MathNode(matrix({ColumnAlign::Left}, kTwoByTwo))}}},
         "\\begin{cases}a & b \\\\ c & d\\end{cases}"},
        {"pmatrix", {Fenced{"(", ")", {MathNode(matrix({}, kTwoByTwo))}}},
         "\\begin{pmatrix}a & b \\\\ c & d\\end{pmatrix}"},
        {"vmatrix", {Fenced{"\xE2\x88\xA3", "\xE2\x88\xA3", {MathNode(matrix({}, kTwoByTwo))}}},
         "\\begin{vmatrix}a & b \\\\ c & d\\end{vmatrix}"},
        {"bars around matrix", {Fenced{"|", "|", {MathNode(matrix({}, {{{L{"a"}}}}))}}},
         "\\left| \\begin{matrix}a\\end{matrix} \\right|"},
        // \middle needs \left and \right around it.
        {"middle", {Fenced{"(", ")", {MathNode(L{"a"}), Middle{"|"}, MathNode(L{"b"})}}},
         "\\left( a \\middle| b \\right)"},
        {"triple bar separator", {Fenced{"(", ")", {MathNode(L{"a"}), Middle{"\xE2\xA6\x80"}, MathNode(L{"b"})}}},
         "( a \xE2\xA6\x80 b )"},
        {"comma separator", {Fenced{"(", ")", {MathNode(L{"a"}), Middle{","}, MathNode(L{"b"})}}},
         "( a , b )"},
        {"angles", {Fenced{"\xE2\x9F\xA8", "\xE2\x9F\xA9", {MathNode(L{"a"})}}},
         "\\left\\langle a \\right\\rangle"},
        {"brackets", {Fenced{"[", "]", {MathNode(L{"a"}), MathNode(Sub{L{"b"}, N{"2"}})}}},
         "\\left\\lbrack a b_{2} \\right\\rbrack"},
        // One side that cannot be bare takes the other side with it.
        {"open only", {Fenced{"[", "", {MathNode(L{"x"})}}}, "\\left\\lbrack x \\right."},
        {"odd closing", {Fenced{"(", "a", {MathNode(L{"x"})}}}, "\\left( x \\right. a"},
        // A bracket \left cannot size is set beside an empty delimiter.
        {"unsizable", {Fenced{"\xE2\xA6\x85", "\xE2\xA6\x86", {MathNode(L{"x"})}}},
         "\\left. \xE2\xA6\x85 x \\right. \xE2\xA6\x86"},
        {"two characters", {Fenced{"((", ")", {MathNode(L{"x"})}}}, "\\left. {((} x \\right)"},
    });
}

TEST(TexWriter, MatricesAndLimits) {
    // One centred column, the shape that selects \substack. The second cell is wrapped in a Row on
    // purpose: its braces must not show up, so the line reads j > 0 and not {j > 0}.
    const MathNode substack = matrix({ColumnAlign::Center},
                                     {{{L{"i"}, Op{"<"}, L{"n"}}}, {{Row{{L{"j"}, Op{">"}, N{"0"}}}}}});
    // Alignments choose the environment: all centred gives matrix, right then left gives aligned,
    // and other mixes give array. Columns beyond the given alignments count as centred, so one
    // Left over two columns yields {lc}. The last UnderOver field decides on \limits: with false,
    // a sum gets it. Marks are told apart by code point: U+20D7 is \vec, but U+2192 falls back to
    // \overset.
    check({
        {"array", {matrix({ColumnAlign::Left, ColumnAlign::Right}, {{{L{"a"}}, {L{"b"}}}})},
         "\\begin{array}{lr}a & b\\end{array}"},
        {"aligned", {matrix({ColumnAlign::Right, ColumnAlign::Left}, {{{L{"a"}}, {Op{"="}, L{"b"}}}})},
         "\\begin{aligned}a & = b\\end{aligned}"},
        {"matrix", {matrix({ColumnAlign::Center, ColumnAlign::Center}, kTwoByTwo)},
         "\\begin{matrix}a & b \\\\ c & d\\end{matrix}"},
        {"array spec covers the widest row", {matrix({ColumnAlign::Left}, kTwoByTwo)},
         "\\begin{array}{lc}a & b \\\\ c & d\\end{array}"},
        {"substack", {Under{Op{"\xE2\x88\x91"}, substack}}, "\\sum_{\\substack{i < n \\\\ j > 0}}"},
        {"matrix under lim", {Under{Function{"lim"}, matrix({ColumnAlign::Center, ColumnAlign::Center}, {{{L{"a"}}, {L{"b"}}}})}},
         "\\lim_{\\begin{matrix}a & b\\end{matrix}}"},
        {"lim", {Under{Function{"lim"}, Row{{L{"x"}, Op{"\xE2\x86\x92"}, N{"0"}}}}}, "\\lim_{x \\rightarrow 0}"},
        {"sum implicit", {UnderOver{Op{"\xE2\x88\x91"}, L{"a"}, L{"b"}, true}}, "\\sum_{a}^{b}"},
        {"sum limits", {UnderOver{Op{"\xE2\x88\x91"}, L{"a"}, L{"b"}, false}}, "\\sum\\limits_{a}^{b}"},
        {"underset overset", {UnderOver{L{"x"}, L{"a"}, L{"b"}, true}}, "\\underset{a}{\\overset{b}{x}}"},
        // \limits only follows an operator: a relation takes the stacked form.
        {"relation with limits", {UnderOver{Op{"="}, L{"a"}, L{"b"}, false}}, "\\underset{a}{\\overset{b}{=}}"},
        {"xrightarrow under over", {UnderOver{Op{"\xE2\x86\x92"}, L{"a"}, L{"b"}, true}}, "\\xrightarrow[{a}]{b}"},
        {"xleftarrow over", {Over{Op{"\xE2\x86\x90"}, L{"f"}}}, "\\xleftarrow{f}"},
        {"hat", {Over{L{"x"}, AccentMark{"^"}}}, "\\hat{x}"},
        {"tilde", {Over{L{"x"}, AccentMark{"~"}}}, "\\tilde{x}"},
        {"vec", {Over{L{"x"}, AccentMark{"\xE2\x83\x97"}}}, "\\vec{x}"},
        {"ddot", {Over{L{"x"}, AccentMark{"\xC2\xA8"}}}, "\\ddot{x}"},
        {"underbar", {Under{L{"x"}, AccentMark{"\xCC\xB1"}}}, "\\underbar{x}"},
        {"arrow mark", {Over{L{"x"}, AccentMark{"\xE2\x86\x92"}}}, "\\overset{\\rightarrow}{x}"},
        {"over function", {Over{Function{"max"}, L{"a"}}}, "\\max^{a}"},
        {"overbrace", {Over{Row{{L{"a"}, L{"b"}}}, OverMark{"\xE2\x8F\x9E"}}}, "\\overbrace{a b}"},
        {"underline", {Under{L{"x"}, UnderMark{"\xCC\xB2"}}}, "\\underline{x}"},
        {"underbrace", {Under{L{"x"}, UnderMark{"\xE2\x8F\x9F"}}}, "\\underbrace{x}"},
        {"underset", {Under{L{"x"}, L{"a"}}}, "\\underset{a}{x}"},
        {"group char", {Over{L{"x"}, UnderMark{"\xEF\xB8\xB7"}}}, "\\overset{\xEF\xB8\xB7}{x}"},
    });
}

// Some literals are split, as in "\x7F" "b", because a C++ hex escape takes in all hex digits that
// follow. Joined up, the b would become part of the escape.
TEST(TexWriter, TextAndSymbols) {
    // Alpha followed by x needs a space, but alpha followed by beta does not, since the next
    // backslash already ends the command name. Primes add up over neighbouring nodes: two single
    // ones and a double one give four marks. Line ends in text turn into one space per character,
    // as a blank line would mean a paragraph break to TeX.
    check({
        {"text escapes", {Text{"a_b"}}, "\\text{a\\_b}"},
        {"textbf", {Text{"x", MathVariant::Bold}}, "\\textbf{x}"},
        {"text braces", {Text{"{a}"}}, "\\text{\\{a\\}}"},
        {"text spaces", {Text{"a\xE2\x80\x84" "b\xE2\x80\x8B" "c"}}, "\\text{a\\;b\\!c}"},
        {"text nbsp", {Text{"a\xC2\xA0" "b"}}, "\\text{a~b}"},
        // A command is never glued to a following letter.
        {"text quad", {Text{"a\xE2\x80\x83" "b"}}, "\\text{a\\quad b}"},
        {"text backslash", {Text{"\\x"}}, "\\text{\\textbackslash x}"},
        {"double struck text", {Text{"R", MathVariant::DoubleStruck}}, "\\text{R}"},
        {"bold A", {L{"\xF0\x9D\x90\x80"}}, "\\mathbf{A}"},
        {"double struck C", {L{"\xE2\x84\x82"}}, "\\mathbb{C}"},
        {"unknown command", {L{"\\foo"}, Op{"\\qux"}}, "\\foo \\qux"},
        {"radical", {Op{"\xE2\x88\x9A"}}, "\\sqrt{}"},
        {"diacritic", {Op{"\xCC\x82"}}, "\\hat{}"},
        {"variation selector", {L{"x\xEF\xB8\x80"}}, "x"},
        {"underscore", {L{"_"}}, "\\_"},
        {"space char", {Op{" "}}, "\\ "},
        {"multi-char letter", {L{"ab"}}, "{ab}"},
        {"glued command", {L{"\xCE\xB1x"}}, "{\\alpha x}"},
        {"glued commands", {L{"\xCE\xB1\xCE\xB2"}}, "{\\alpha\\beta}"},
        {"backslash alone", {L{"\\"}}, "\\backslash"},
        {"control symbol", {L{"\\%"}, L{"\\,"}}, "\\% \\,"},
        {"text accent spelled out", {L{"\\^"}}, "{\\backslash\\hat{}}"},
        // Only one control sequence is taken as TeX; other text is spelled out.
        {"not one command", {L{"\\a$b"}}, "{\\backslash a\\$b}"},
        // Commands that take arguments or shape the formula are spelled out.
        {"structural commands", {L{"\\left"}, L{"\\frac"}, Op{"\\\\"}}, "{\\backslash left} {\\backslash frac} {\\backslash\\backslash}"},
        {"symbol commands", {L{"\\alpha"}, Function{"sin"}, Op{"\\sum"}, Op{"\\{"}}, "\\alpha \\sin \\sum \\{"},
        {"styled", {Styled{MathVariant::Bold, {L{"x"}, N{"2"}}}}, "\\mathbf{x 2}"},
        {"styled one", {Styled{MathVariant::Fraktur, {L{"g"}}}}, "\\mathfrak{g}"},
        {"styled empty", {Styled{MathVariant::Script, {}}}, "\\mathcal{}"},
        {"bold italic", {Styled{MathVariant::BoldItalic, {L{"x"}}}}, "\\boldsymbol{x}"},
        {"limsup", {Function{"lim sup"}, Function{"lim inf"}}, "\\limsup \\liminf"},
        // Names KaTeX does not know give way to one it knows, or to the character.
        {"sim", {Op{"~"}}, "\\sim"},
        {"double prime", {L{"f"}, Op{"\xE2\x80\xB3"}}, "f ''"},
        // Primes are superscripts: no double superscripts from them.
        {"primes in a row", {L{"f"}, Op{"'"}, Op{"'"}, Op{"\xE2\x80\xB3"}}, "f ''''"},
        {"prime after a script", {Sup{L{"x"}, N{"2"}}, Op{"'"}}, "{x^{2}} '"},
        {"primes in a fence", {Fenced{"(", ")", {MathNode(L{"f"}), MathNode(Op{"'"}), MathNode(Op{"'"})}}}, "( f '' )"},
        {"diaeresis", {Op{"\xC2\xA8"}}, "\xC2\xA8"},
        {"number verbatim", {N{"3.14"}}, "3.14"},
        {"invisible times", {Op{"\xE2\x81\xA2"}}, ""},
        // Characters TeX cannot take as they are.
        {"delete", {L{"a\x7F" "b"}}, "{ab}"},
        {"line separator", {Text{"a\xE2\x80\xA8" "b"}}, "\\text{a b}"},
        {"line ends", {Text{"a\n\nb\r\tc"}}, "\\text{a  b  c}"},
        {"private use", {Op{"\xEE\x80\x80"}, L{"a"}}, "{\\char\"E000} a"},
        {"lone combining mark", {Op{"\xCD\x80"}}, "{\\char\"0340}"},
        {"symbol in text", {Text{"x\xE2\x89\xA0y"}}, "\\text{x}\\neq\\text{y}"},
        {"text of a symbol", {Text{"\xE2\x88\x91"}}, "\\sum"},
        {"empty text", {Text{""}}, "\\text{}"},
    });
}

// Starting with { and ending with } is not enough to count as one group: in {a}{b} the first brace
// closes before the end, so the whole gets an outer pair. Empty text becomes {}, which keeps an
// argument present.
TEST(TexWriter, WrapGroup) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "{}"}, {"{}", "{}"}, {"{a}", "{a}"}, {"{{a}", "{{a}"}, {"a", "{a}"},
        {"{a}{b}", "{{a}{b}}"}, {"{a\\}b}", "{{a\\}b}}"},
    };
    // Prints the input on a mismatch, as these pairs carry no name.
    for (const auto& [in, out] : cases) EXPECT_EQ(wrap_group(in), out) << in;
}

// Exceeding the cap must cut the output short, not fail: the outer roots are still written and the
// innermost content is left out.
TEST(TexWriter, DeepTreesStopAtTheCap) {
    MathNode deep = L{"x"};
    // Each round moves the tree so far into a new root, so the letter ends up 50 levels further
    // down than the cap.
    for (std::size_t i = 0; i < kMaxNestingDepth + 50; ++i) deep = Sqrt{std::move(deep)};
    const auto tex = write_tex({deep});
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(tex.rfind("\\sqrt{\\sqrt{", 0), 0u);
    // The letter x does not occur in \sqrt, so finding none proves that the leaf was not reached.
    EXPECT_EQ(tex.find('x'), std::string::npos);
}

}  // namespace
}  // namespace veltro::math
