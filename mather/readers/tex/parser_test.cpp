/*
 * Checks the TeX parser from source text to finished node tree, and from faulty text to its error
 * message. Trees are compared as debug_string text, so an expected result is one readable line and
 * a mismatch prints both trees. The table-driven tests run many formulas through one loop, while
 * the stress tests build very long inputs in code to exercise the depth cap and bracket matching.
 * The last test covers the two column-alignment helpers directly, without parsing. No state is
 * shared between tests, so they can run in any order.
 */
#include "mather/readers/tex/parser.h"

#include <gtest/gtest.h>

#include "mather/node_debug.h"

namespace veltro::math {
namespace {

// Folds both outcomes of parse_tex into one string, so a table row can compare it directly. A
// failure gets the prefix "error: ", which no printed node list starts with because those open
// with "[", so an unexpected failure shows its message in the mismatch. Unknown commands are kept
// unless the caller passes false.
std::string parsed(std::string_view tex, bool keep_unknown = true) {
    auto result = parse_tex(tex, keep_unknown);
    if (auto* nodes = std::get_if<MathNodes>(&result)) return debug_string(*nodes);
    return "error: " + std::get<std::string>(result);
}

// One row: the TeX source and the exact debug_string text of the whole node list, including the
// outer brackets. An empty formula is therefore "[]", not an empty string.
struct ParseCase {
    std::string tex;
    std::string tree;
};

// Runs rows with unknown commands kept, since it relies on the default of parsed. A row whose
// command is missing from the tables would show up here as a Letter "\name" rather than as an
// error.
void check(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        // Names the failing formula in the output, since every row fails at the same source line.
        // EXPECT rather than ASSERT below lets the remaining rows still run.
        SCOPED_TRACE(c.tex);
        EXPECT_EQ(parsed(c.tex), c.tree);
    }
}

// Fixes how scripts attach and how groups collapse. Either order of _ and ^ gives the same SubSup
// with the subscript first, but a repeated script nests to the right: x_a_b is x with the
// subscript a_b. A group with one child becomes that child and a longer one becomes a Row. An
// empty group stays as Row[] at top level, yet inside another group it vanishes, so {{}x} is just
// x.
TEST(TexParser, ScriptsAndGroups) {
    check({
        {"", "[]"},
        {"   ", "[]"},
        {"x", "[Letter(\"x\")]"},
        {"x_a^b", "[SubSup(Letter(\"x\"), Letter(\"a\"), Letter(\"b\"))]"},
        {"x^b_a", "[SubSup(Letter(\"x\"), Letter(\"a\"), Letter(\"b\"))]"},
        {"x_{a}^{b}", "[SubSup(Letter(\"x\"), Letter(\"a\"), Letter(\"b\"))]"},
        {"x_{a^b}", "[Sub(Letter(\"x\"), Sup(Letter(\"a\"), Letter(\"b\")))]"},
        {"x^{a_b}", "[Sup(Letter(\"x\"), Sub(Letter(\"a\"), Letter(\"b\")))]"},
        {"x ^ 2", "[Sup(Letter(\"x\"), Number(\"2\"))]"},
        {"x_a_b", "[Sub(Letter(\"x\"), Sub(Letter(\"a\"), Letter(\"b\")))]"},
        {"x^a^b", "[Sup(Letter(\"x\"), Sup(Letter(\"a\"), Letter(\"b\")))]"},
        {"{}x", "[Row[], Letter(\"x\")]"},
        {"{{}x}", "[Letter(\"x\")]"},
        {"{ab}", "[Row[Letter(\"a\"), Letter(\"b\")]]"},
        {"\\alpha+1", "[Letter(\"\u03B1\"), Operator(\"+\"), Number(\"1\")]"},
    });
}

TEST(TexParser, OperandKinds) {
    // The trailing flag of Under, Over and UnderOver is part of the expected tree. It is true for
    // \sum_i, false once \limits is given with both scripts, and still true for \lim\limits_{n}.
    // With \nolimits the sum becomes an ordinary SubSup, the form \int has by default.
    check({
        {"(a+b)", "[Fenced(\"(\", \")\", [Letter(\"a\"), Operator(\"+\"), Letter(\"b\")])]"},
        {"(a", "[Operator(\"(\"), Letter(\"a\")]"},
        {"a)", "[Letter(\"a\"), Operator(\")\")]"},
        {"|x|", "[Fenced(\"|\", \"|\", [Letter(\"x\")])]"},
        {"[0,1)", "[Operator(\"[\"), Number(\"0\"), Operator(\",\"), Number(\"1\"), Operator(\")\")]"},
        {"\\left. x \\right|", "[Fenced(\"\", \"|\", [Letter(\"x\")])]"},
        {"\\left< x \\right>", "[Fenced(\"\u27E8\", \"\u27E9\", [Letter(\"x\")])]"},
        {"\\left( a \\middle| b \\right)",
         "[Fenced(\"(\", \")\", [Letter(\"a\"), Operator(\"|\"), Letter(\"b\")])]"},
        {"\\left\\{ a \\middle\\vert b \\right\\}",
         "[Fenced(\"{\", \"}\", [Letter(\"a\"), Operator(\"|\"), Letter(\"b\")])]"},
        {"\\left\\| v \\right\\|", "[Fenced(\"\u2016\", \"\u2016\", [Letter(\"v\")])]"},
        {"\\frac{a}{b}", "[Frac(Letter(\"a\"), Letter(\"b\"), Normal)]"},
        {"\\frac12", "[Frac(Number(\"1\"), Number(\"2\"), Normal)]"},
        {"\\binom nk", "[Fenced(\"(\", \")\", [Frac(Letter(\"n\"), Letter(\"k\"), NoLine)])]"},
        {"\\sqrt[3]{x}", "[Root(Number(\"3\"), Letter(\"x\"))]"},
        {"\\sqrt x^2", "[Sqrt(Sup(Letter(\"x\"), Number(\"2\")))]"},
        {"\\hat x^2", "[Sup(Over(Letter(\"x\"), AccentMark(\"^\"), false), Number(\"2\"))]"},
        {"\\underline x^2", "[Under(Sup(Letter(\"x\"), Number(\"2\")), UnderMark(\"_\"), false)]"},
        {"\\sum_{i=1}^{n} i",
         "[UnderOver(Operator(\"\u2211\"), Row[Letter(\"i\"), Operator(\"=\"), Number(\"1\")], Letter(\"n\"), true), "
         "Letter(\"i\")]"},
        {"\\sum^{n}", "[Over(Operator(\"\u2211\"), Letter(\"n\"), false)]"},
        {"\\sum_i", "[Under(Operator(\"\u2211\"), Letter(\"i\"), true)]"},
        {"\\sum\\limits_i^n", "[UnderOver(Operator(\"\u2211\"), Letter(\"i\"), Letter(\"n\"), false)]"},
        {"\\sum\\nolimits_i^n", "[SubSup(Operator(\"\u2211\"), Letter(\"i\"), Letter(\"n\"))]"},
        {"\\int_0^1", "[SubSup(Operator(\"\u222B\"), Number(\"0\"), Number(\"1\"))]"},
        {"\\int^1_0", "[SubSup(Operator(\"\u222B\"), Number(\"0\"), Number(\"1\"))]"},
        {"\\int\\limits_0^1", "[UnderOver(Operator(\"\u222B\"), Number(\"0\"), Number(\"1\"), false)]"},
        {"\\int\\limits_0", "[Sub(Operator(\"\u222B\"), Number(\"0\"))]"},
        {"\\lim_{x\\to 0} f",
         "[Under(Function(\"lim\"), Row[Letter(\"x\"), Operator(\"\u2192\"), Number(\"0\")], true), Letter(\"f\")]"},
        {"\\lim\\limits_{n} a", "[Under(Function(\"lim\"), Letter(\"n\"), true), Letter(\"a\")]"},
        {"\\overbrace{a+b}^{n}",
         "[Over(Row[Letter(\"a\"), Operator(\"+\"), Letter(\"b\")], Over(Operator(\"\u23DE\"), Letter(\"n\"), false), "
         "false)]"},
        {"\\underbrace{a}_{n}", "[Under(Letter(\"a\"), Under(Operator(\"\u23DF\"), Letter(\"n\"), false), false)]"},
        {"\\overline{x}", "[Over(Letter(\"x\"), OverMark(\"\u00AF\"), false)]"},
        {"\\xrightarrow[f]{g}", "[UnderOver(Operator(\"\u2192\"), Letter(\"f\"), Letter(\"g\"), false)]"},
        {"\\xrightarrow{g}", "[Over(Operator(\"\u2192\"), Letter(\"g\"), false)]"},
        {"\\text{a  b}", "[Text(\"a  b\", Normal)]"},
        {"\\text{f(x)}", "[Text(\"fx\", Normal)]"},
        {"\\text{a}^2", "[Sup(Text(\"a\", Normal), Number(\"2\"))]"},
        {"\\text{a} ^2", "[Sup(Text(\"a\", Normal), Number(\"2\"))]"},
        {"\\textbf{x1}", "[Text(\"x1\", Bold)]"},
        {"\\operatorname{sgn} x", "[Function(\"sgn\"), Letter(\"x\")]"},
        {"\\mathbf{ab}", "[Styled(Bold, [Letter(\"a\"), Letter(\"b\")])]"},
        {"\\mathbb R", "[Styled(DoubleStruck, [Letter(\"R\")])]"},
        {"\\big(", "[SizedDelimiter(Operator(\"(\"), 6, 5)]"},
        {"\\Bigg\\|", "[SizedDelimiter(Operator(\"\u2016\"), 3, 1)]"},
        {"\\foo", "[Letter(\"\\foo\")]"},
        {"\\tag{1} x", "[Row[], Letter(\"x\")]"},
        {"\\displaystyle x", "[Row[], Letter(\"x\")]"},
        {"a & b", "[Letter(\"a\"), Function(\"&\"), Letter(\"b\")]"},
        {"a \\\\ b", "[Letter(\"a\"), Function(\"\n\"), Letter(\"b\")]"},
        {"a \\\\[2pt] b", "[Letter(\"a\"), Function(\"\n\"), Letter(\"b\")]"},
        {"a \\bmod b", "[Letter(\"a\"), Row[Space(2, 9), Function(\"mod\"), Space(2, 9), Letter(\"b\")]]"},
        {"\\pmod{n}",
         "[Row[Space(2, 9), Operator(\"(\"), Function(\"mod\"), Space(2, 9), Letter(\"n\"), Operator(\")\")]]"},
        {"\\pod{n}", "[Row[Space(2, 9), Operator(\"(\"), Letter(\"n\"), Operator(\")\")]]"},
        {"x\\mod 3", "[Letter(\"x\"), Row[Space(4, 9), Function(\"mod\"), Space(2, 9), Number(\"3\")]]"},
        {"\\boxed{x}\\phantom{y}", "[Boxed(Letter(\"x\")), Phantom(Letter(\"y\"))]"},
        {"\\overset{!}{=}", "[Over(Operator(\"=\"), Operator(\"!\"), false)]"},
        {"\\underset{x}{\\max}", "[Under(Function(\"max\"), Letter(\"x\"), false)]"},
        {"\\sin x", "[Function(\"sin\"), Letter(\"x\")]"},
        {"x\\,y", "[Letter(\"x\"), Space(1, 6), Letter(\"y\")]"},
        {"x\\", "[Letter(\"x\"), Operator(\"\\\")]"},
    });
}

// Covers how rows, cells, fences and alignments come out of each environment. The alignment list
// can be longer than the rows: {l c} gives three entries because the blank counts as a centre
// column, though the row holds one cell.
TEST(TexParser, Environments) {
    check({
        {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
         "[Fenced(\"(\", \")\", [Matrix([Center, Center], [[[Letter(\"a\")], [Letter(\"b\")]], "
         "[[Letter(\"c\")], [Letter(\"d\")]]])])]"},
        {"\\begin{cases} x & y \\\\ z \\end{cases}",
         "[Fenced(\"{\", \"\", [Matrix([Left, Left], [[[Letter(\"x\")], [Letter(\"y\")]], "
         "[[Letter(\"z\")], [Space(2, 9)]]])])]"},
        {"\\begin{aligned} a &= b \\\\ &= c \\\\ \\end{aligned}",
         "[Matrix([Right, Left], [[[Letter(\"a\")], [Operator(\"=\"), Letter(\"b\")]], "
         "[[], [Operator(\"=\"), Letter(\"c\")]]])]"},
        {"\\begin{array}{c|c} 1 & 2 \\end{array}", "[Matrix([Center, Center], [[[Number(\"1\")], [Number(\"2\")]]])]"},
        {"\\begin{array}{l c} 1 \\end{array}", "[Matrix([Left, Center, Center], [[[Number(\"1\")]]])]"},
        {"\\begin{align*} a \\end{align*}", "[Matrix([Right], [[[Letter(\"a\")]]])]"},
        {"\\begin{matrix}\\end{matrix}", "[Matrix([Center], [[[]]])]"},
        {"\\begin{matrix} a & {} & b \\end{matrix}",
         "[Matrix([Center, Center, Center], [[[Letter(\"a\")], [], [Letter(\"b\")]]])]"},
        {"\\begin{matrix} {a b} \\end{matrix}", "[Matrix([Center], [[[Letter(\"a\"), Letter(\"b\")]]])]"},
        {"\\begin{bmatrix} 1 \\end{bmatrix}", "[Fenced(\"[\", \"]\", [Matrix([Center], [[[Number(\"1\")]]])])]"},
        {"\\begin{Bmatrix} 1 \\end{Bmatrix}", "[Fenced(\"{\", \"}\", [Matrix([Center], [[[Number(\"1\")]]])])]"},
        {"\\begin{vmatrix} a \\end{vmatrix}",
         "[Fenced(\"\u2223\", \"\u2223\", [Matrix([Center], [[[Letter(\"a\")]]])])]"},
        {"\\begin{Vmatrix} a \\end{Vmatrix}",
         "[Fenced(\"\u2225\", \"\u2225\", [Matrix([Center], [[[Letter(\"a\")]]])])]"},
        {"\\begin{pmatrix} a \\end{bmatrix}", "[Fenced(\"(\", \")\", [Matrix([Center], [[[Letter(\"a\")]]])])]"},
        {"\\substack{i<n \\\\ j}",
         "[Matrix([Center], [[[Row[Letter(\"i\"), Operator(\"<\"), Letter(\"n\")]]], [[Row[Letter(\"j\")]]]])]"},
        {"\\substack{i \\\\}", "[Matrix([Center], [[[Row[Letter(\"i\")]]], [[Row[]]]])]"},
    });
}

// Unlike ParseCase, each row chooses keep_unknown itself, because an unknown command is an error
// only when that is false, as the \foo row shows.
struct ErrorCase {
    std::string tex;
    bool keep_unknown;
    std::string message;
};

// Commands of KaTeX beyond the symbol table, each to its character or to
// the structure Office Math has for it; none is left to the unknown-command
// fallback.
TEST(TexParser, MoreKatexCommands) {
    // Short names for the printed leaves that recur below. They are spliced into the expected
    // strings, so they must match the debug_string form exactly.
    const std::string x = "Letter(\"x\")";
    const std::string a = "Letter(\"a\")";
    const std::string b = "Letter(\"b\")";
    // Several rows show a command taking in its surroundings. An infix such as \over takes all
    // that precedes it in its group as numerator, so a+1 \over b has a Row on top, and \bf styles
    // the rest of its group but not the x after the brace. Lengths become eighteenths of an em:
    // 1em is Space(18, 18) and -0.5em is Space(-9, 18). \char reads hex after a double quote, a
    // literal character after a backquote, and otherwise decimal, so \char65 is A.
    const std::vector<ParseCase> cases = {
        {"\\lvert x \\rvert", "[Fenced(\"|\", \"|\", [" + x + "])]"},
        {"\\lVert x \\rVert", "[Operator(\"\u2016\"), " + x + ", Operator(\"\u2016\")]"},
        {"\\left\\lVert x \\right\\rVert", "[Fenced(\"\u2016\", \"\u2016\", [" + x + "])]"},
        {"\\lparen x \\rparen", "[Fenced(\"(\", \")\", [" + x + "])]"},
        {"a \\implies b", "[" + a + ", Operator(\"\u27F9\"), " + b + "]"},
        {"f \\colon a", "[Letter(\"f\"), Operator(\":\"), " + a + "]"},
        {"\\triangle \\S \\P", "[Operator(\"\u25B3\"), Operator(\"\u00A7\"), Operator(\"\u00B6\")]"},
        {"\\Alpha", "[Letter(\"\u0391\")]"},
        {"\\cfrac{a}{b}", "[Frac(" + a + ", " + b + ", Display)]"},
        {"\\stackrel{a}{=}", "[Over(Operator(\"=\"), " + a + ", false)]"},
        {"{a \\atop b}", "[Frac(" + a + ", " + b + ", NoLine)]"},
        {"{n \\choose k}", "[Fenced(\"(\", \")\", [Frac(Letter(\"n\"), Letter(\"k\"), NoLine)])]"},
        {"a+1 \\over b", "[Frac(Row[" + a + ", Operator(\"+\"), Number(\"1\")], " + b + ", Normal)]"},
        {"{a \\above 2pt b}", "[Frac(" + a + ", " + b + ", Normal)]"},
        {"{a \\brack b}", "[Fenced(\"[\", \"]\", [Frac(" + a + ", " + b + ", NoLine)])]"},
        {"a\\hspace{1em}b", "[" + a + ", Space(18, 18), " + b + "]"},
        {"a\\hspace*{2mu}b\\kern-0.5em x\\mkern3mu", "[" + a + ", Space(2, 18), " + b + ", Space(-9, 18), " + x + ", Space(3, 18)]"},
        {"a\\hskip 1pt b", "[" + a + ", Space(2, 18), " + b + "]"},
        {"\\thinspace\\medspace\\thickspace\\enspace", "[Space(1, 6), Space(2, 9), Space(5, 18), Space(1, 2)]"},
        {"{\\bf ab} x", "[Styled(Bold, [" + a + ", " + b + "]), " + x + "]"},
        {"\\left( \\rm x \\right)", "[Fenced(\"(\", \")\", [Styled(Normal, [" + x + "])])]"},
        {"\\ket{x} \\bra{x}", "[Fenced(\"|\", \"\u27E9\", [" + x + "]), Fenced(\"\u27E8\", \"|\", [" + x + "])]"},
        {"\\textcolor{red}{x} \\color{blue} a", "[" + x + ", Row[], " + a + "]"},
        {"\\mathbin{+}\\smash[t]{x}", "[Operator(\"+\"), " + x + "]"},
        {"\\xRightarrow{a}", "[Over(Operator(\"\u21D2\"), " + a + ", false)]"},
        {"\\argmax_x", "[Under(Function(\"arg max\"), " + x + ", true)]"},
        {"\\char\"263A \\char`x \\char65", "[Operator(\"\u263A\"), " + x + ", Letter(\"A\")]"},
        {"\\begin{gathered}a\\\\b\\end{gathered}",
         "[Matrix([Center], [[[" + a + "]], [[" + b + "]]])]"},
    };
    // The loop is written out instead of calling check because it must pass keep_unknown as false.
    // A command that lost its table entry then yields an error string, not a Letter that could
    // pass for a deliberate result.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.tex);
        EXPECT_EQ(parsed(c.tex, false), c.tree);
    }
}

// Messages are compared character for character, so any change of wording in parse_error_message
// or of a token's display form has to be made here too.
TEST(TexParser, ErrorMessagesVerbatim) {
    // Some rows fix which of several failures is reported. For \begin{foo}} the stray brace wins
    // over the unknown environment name, so a failure in the body comes first. The star of foo*
    // does not appear in the message, and \sqrt[3 reports the absent bracket rather than the
    // absent radicand.
    const std::vector<ErrorCase> cases = {
        {"\\frac{a", true, "The token \"RBrace\" is expected, but the token \"EOF\" is found.\""},
        {"{a", true, "The token \"RBrace\" is expected, but the token \"EOF\" is found.\""},
        {"\\left x", true, "There must be a parenthesis after \"Left\", but not found. Insted, \"Operator('x')\" is found."},
        {"\\left(x\\right", true, "There must be a parenthesis after \"Right\", but not found. Insted, \"EOF\" is found."},
        {"\\begin{foo}x\\end{foo}", true, "An unknown environment \"foo\" is found"},
        {"\\begin{foo*}x\\end{foo*}", true, "An unknown environment \"foo\" is found"},
        {"\\begin{foo}}\\end{foo}", true, "The token \"RBrace\" is not supported"},
        {"\\begin{matrix} a", true, "The token \"End\" is expected, but the token \"EOF\" is found.\""},
        {"a^", true, "The token \"EOF\" is not supported"},
        {"\\end", true, "The token \"End\" is not supported"},
        {"}", true, "The token \"RBrace\" is not supported"},
        {"a}b", true, "The token \"RBrace\" is not supported"},
        {"\\foo", false, "The token \"Command(\"foo\")\" is not supported"},
        {"\\middle/", true, "The token \"Paren('|')\" is expected, but the token \"Operator('/')\" is found.\""},
        {"\\big.", true, "The token \"Paren('?')\" is expected, but the token \"Operator('.')\" is found.\""},
        {"\\limits", true, "The token \"Limits(true)\" is not supported"},
        {"\\sqrt[3", true, "The token \"Paren(']')\" is expected, but the token \"EOF\" is found.\""},
        {"x\\right)", true, "The token \"Right\" is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tex);
        auto result = parse_tex(c.tex, c.keep_unknown);
        // This has to be an ASSERT: the std::get below throws if the parse succeeded. The streamed
        // tree is evaluated only when the assertion fails, and by then the variant does hold
        // MathNodes. A failure ends the whole test, so later rows do not run.
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << debug_string(std::get<MathNodes>(result));
        EXPECT_EQ(std::get<std::string>(result), c.message);
    }
}

// Nesting must end in an error at a fixed depth instead of exhausting the call stack, since a
// recursive-descent parser uses stack for each level.
TEST(TexParser, DeepNestingFailsCleanly) {
    // Balanced braces, so depth is the sole reason for this input to fail.
    const std::string deep = std::string(100000, '{') + "x" + std::string(100000, '}');
    auto result = parse_tex(deep, true);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "The formula is nested more than 256 levels deep");

    // Scripts nest without any braces: in x^x^x each ^ takes the rest as its operand, so 100000
    // repeats are 100000 levels deep. The depth count must therefore cover scripts as well as
    // groups.
    const std::string scripts = "x" + [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "^x";
        return s;
    }();
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_tex(scripts, true)));

    // The counterpart below the cap: 100 levels parse, and since a group with one child becomes
    // that child, all of them collapse to the bare letter.
    std::string shallow = std::string(100, '{') + "x" + std::string(100, '}');
    EXPECT_EQ(parsed(shallow), "[Letter(\"x\")]");
}

// Runs each recursive construct at 100000 repeats. What counts is that parse_tex returns at all;
// which alternative it returns is left open, because a run of unmatched "(" may validly parse as
// ordinary operators while others hit the depth cap.
TEST(TexParser, DeepConstructsReturnAResultOrAnError) {
    auto repeat = [](std::string_view piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    // Each entry goes down through a different construct: command arguments, fences, plain
    // brackets, environments and scripts. A new construct that parses its operand recursively
    // deserves an entry here, since one path that skips the depth check is enough to overflow the
    // stack.
    const std::vector<std::string> inputs = {
        repeat("\\sqrt{", 100000) + "x",
        repeat("\\hat ", 100000) + "x",
        repeat("\\frac{", 100000),
        repeat("\\left(", 100000),
        repeat("(", 100000) + "x",
        repeat("(x", 100000),
        repeat("\\mathbf ", 100000) + "x",
        repeat("\\begin{matrix}", 100000),
        repeat("x_", 100000) + "x",
        repeat("\\sum_", 100000) + "x",
        repeat("\\overbrace{x}^", 100000) + "x",
    };
    for (const auto& tex : inputs) {
        // Only the first 20 characters go into the trace, since these inputs run to hundreds of
        // thousands of characters or more.
        SCOPED_TRACE(tex.substr(0, 20));
        auto result = parse_tex(tex, true);
        EXPECT_TRUE(std::holds_alternative<std::string>(result) || std::holds_alternative<MathNodes>(result));
    }
}

// An opener without a closer must read as a plain operator, and finding that out must stay cheap
// even when there are many of them.
TEST(TexParser, UnmatchedBracketsStayOrdinary) {
    std::string tex;
    std::string expected = "[";
    // Builds "(a(a(a..." with 40 openers and the flat list expected for it, with a comma before
    // each pair but the first. If every failed opener caused its tail to be read twice, the work
    // would double per bracket, to about 2^40 steps, and the test would not finish.
    for (int i = 0; i < 40; ++i) {
        tex += "(a";
        expected += std::string(i ? ", " : "") + "Operator(\"(\"), Letter(\"a\")";
    }
    expected += "]";
    EXPECT_EQ(parsed(tex), expected);
    // Nested unmatched brackets with matched pairs inside.
    EXPECT_EQ(parsed("([(x)"), "[Operator(\"(\"), Operator(\"[\"), Fenced(\"(\", \")\", [Letter(\"x\")])]");
    // The closer pairs with the [ although an unmatched ( stands between them. That ( becomes an
    // operator inside the fence, and the outermost ( stays an operator outside it.
    EXPECT_EQ(parsed("([(a]b"),
              "[Operator(\"(\"), Fenced(\"[\", \"]\", [Operator(\"(\"), Letter(\"a\")]), Letter(\"b\")]");
    // A bar has the same form as opener and closer. The bar inside the matched (a|b) must not
    // close the one before it, so both remain operators.
    EXPECT_EQ(parsed("(|(a|b)c"),
              "[Operator(\"(\"), Operator(\"|\"), Fenced(\"(\", \")\", [Letter(\"a\"), Operator(\"|\"), Letter(\"b\")]), "
              "Letter(\"c\")]");
    // Runs of brackets longer than the depth cap read as well: past it the
    // brackets stay ordinary.
    for (const std::string& run : {std::string(1000, '['), std::string(600, '(') + "x" + std::string(600, ')')}) {
        auto long_run = parse_tex(run, true);
        // The failure text is read only if the assertion fails, when the variant holds the string.
        // Unlike braces, brackets past the depth cap must not turn the parse into an error.
        ASSERT_TRUE(std::holds_alternative<MathNodes>(long_run)) << std::get<std::string>(long_run);
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It looks at the first two brackets alone and leaves the other 298 open.
    EXPECT_EQ(parsed(std::string(300, '[')).rfind("[Operator(\"[\"), Operator(\"[\"), ", 0), 0u);
    // Many unmatched brackets before a long tail: every bracket stays ordinary.
    const std::string tail(5000, 'a');
    // Here the cost to watch is 200 openers each scanning a tail of 5000 letters in search of a
    // closer.
    auto result = parse_tex(std::string(200, '(') + tail, true);
    ASSERT_TRUE(std::holds_alternative<MathNodes>(result));
    const auto& nodes = std::get<MathNodes>(result);
    // One node per character: 200 brackets plus 5000 letters. ASSERT guards the indexing below
    // against a shorter list.
    ASSERT_EQ(nodes.size(), 5200u);
    // Index 199 is the last bracket and 200 the first letter, so the two checks sit on the
    // boundary between the runs.
    EXPECT_EQ(nodes[199], MathNode(Operator{"("}));
    EXPECT_EQ(nodes[200], MathNode(Letter{"a"}));
}

// Tests the alignment helpers apart from any environment.
TEST(ColumnAligns, FromSpecAndAlternating) {
    using A = ColumnAlign;
    // Every character gives one entry, so the bar counts as a centre column and "l|cr" has four
    // alignments, not three.
    EXPECT_EQ(column_aligns_from_spec("l|cr"), (std::vector<A>{A::Left, A::Center, A::Center, A::Right}));
    EXPECT_TRUE(column_aligns_from_spec("").empty());
    EXPECT_EQ(alternating_column_aligns(0, 4), (std::vector<A>{A::Right, A::Left, A::Right, A::Left}));
    EXPECT_TRUE(alternating_column_aligns(3, 3).empty());
    // A reversed range must give an empty list. With unsigned indices, end - first would wrap to a
    // huge count for 4 and 2, so a size computed that way without a check would break here.
    EXPECT_TRUE(alternating_column_aligns(4, 2).empty());
}

}  // namespace
}  // namespace veltro::math
