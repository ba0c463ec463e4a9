/*
 * Checks the path from a command name to its token and from a token to the text shown in error
 * messages. The first test sends names through the matcher and compares display strings, so one
 * failure may come from either function. The second builds tokens by hand and thus tests the
 * display form alone.
 */
#include "mather/readers/tex/token.h"

#include <gtest/gtest.h>

namespace veltro::math {
namespace {

// `name` comes without its backslash, so the C++ literal "\\" is the command of one backslash.
struct CommandCase {
    std::string name;
    std::string display;
};

// The rows cover fixed keywords, symbol names and the Command fallback, which also takes the empty
// name. `langle` shows the order of the lookups: the symbol map holds U+2329 for it, yet the token
// carries U+27E8 because keywords come first.
TEST(MatchTexCommand, Table) {
    const std::vector<CommandCase> cases = {
        {"frac", "Frac(Normal)"},
        {"dfrac", "Frac(Display)"},
        {"tfrac", "Frac(Inline)"},
        {"Frac", "Command(\"Frac\")"},
        {",", "Space(1, 6)"},
        {":", "Space(2, 9)"},
        {";", "Space(5, 18)"},
        {"!", "Space(-1, 6)"},
        {" ", "Space(2, 9)"},
        {"quad", "Space(1, 1)"},
        {"qquad", "Space(2, 1)"},
        {"\\", "NewLine"},
        {"{", "Paren('{')"},
        {"}", "Paren('}')"},
        {"langle", "Paren('\u27E8')"},
        {"lfloor", "Paren('\u230A')"},
        {"liminf", "Lim(\"lim inf\")"},
        {"limsup", "Lim(\"lim sup\")"},
        {"bigotimes", "BigOp('\u2A02')"},
        {"bigoplus", "BigOp('\u2A01')"},
        {"bigodot", "BigOp('\u2A00')"},
        {"sum", "BigOp('\u2211')"},
        {"oint", "Integral('\u222E')"},
        {"alpha", "Operator('\u03B1')"},
        {"infty", "Operator('\u221E')"},
        {"foo", "Command(\"foo\")"},
        {"", "Command(\"\")"},
        {"big", "Big(6, 5)"},
        {"Bigr", "Big(9, 5)"},
        {"biggl", "Big(12, 5)"},
        {"Bigg", "Big(3, 1)"},
        {"tag", "Ignored(true)"},
        {"displaystyle", "Ignored(false)"},
        {"limits", "Limits(true)"},
        {"nolimits", "Limits(false)"},
        {"bm", "Style(BoldItalic)"},
        {"mathbb", "Style(DoubleStruck)"},
        {"mathsfit", "Style(SansSerifItalic)"},
        {"textbf", "Text(Bold)"},
        {"mbox", "Text(Normal)"},
        {"hat", "Over('^')"},
        {"vec", "Over('\\u{20d7}')"},
        {"dot", "Over('\\u{307}')"},
        {"underline", "Under('_')"},
        {"overline", "Overbrace('\u00AF')"},
        {"underbrace", "Underbrace('\u23DF')"},
        {"xrightarrow", "Arrow('\u2192')"},
        {"wp", "Function(\"\u2118\")"},
        {"sin", "Function(\"sin\")"},
        {"operatorname", "OperatorName"},
        {"begin", "Begin"},
        {"end", "End"},
        {"middle", "Middle"},
        {"emptyset", "Operator('\u2205')"},
        {"scriptscriptstyle", "Ignored(false)"},   // 17 bytes: still matched
        {"scriptscriptstylex", "Command(\"scriptscriptstylex\")"},
        {"|", "Operator('\u2016')"},
    };
    for (const auto& c : cases) {
        // Adds the command name to a failure's message; EXPECT_EQ then lets the remaining rows
        // run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(token_display(match_tex_command(c.name)), c.display);
    }
}

TEST(TokenDisplay, Forms) {
    EXPECT_EQ(token_display(tok::EndOfInput{}), "EOF");
    EXPECT_EQ(token_display(tok::RBrace{}), "RBrace");
    EXPECT_EQ(token_display(tok::Paren{U'('}), "Paren('(')");
    EXPECT_EQ(token_display(tok::Number{"12"}), "Number(\"12\")");
    EXPECT_EQ(token_display(tok::Command{"foo"}), "Command(\"foo\")");
    // Only the quote that delimits the form is escaped: ' inside Operator('...') and " inside
    // Command("..."). A backslash is doubled.
    EXPECT_EQ(token_display(tok::Operator{U'\''}), "Operator('\\'')");
    EXPECT_EQ(token_display(tok::Operator{U'\\'}), "Operator('\\\\')");
    EXPECT_EQ(token_display(tok::Operator{U'"'}), "Operator('\"')");
    EXPECT_EQ(token_display(tok::Command{"\""}), "Command(\"\\\"\")");
    EXPECT_EQ(token_display(tok::Command{"\n"}), "Command(\"\\n\")");
    EXPECT_EQ(token_display(tok::Command{"\x01"}), "Command(\"\\u{1}\")");
    EXPECT_EQ(token_display(tok::Space{2, 9}), "Space(2, 9)");
    EXPECT_EQ(token_display(tok::Lim{"lim inf"}), "Lim(\"lim inf\")");
    EXPECT_EQ(token_display(tok::Ignored{true}), "Ignored(true)");
    EXPECT_EQ(token_display(tok::Whitespace{}), "Whitespace");
    // A zero-width space would be invisible in a message, hence the escape.
    EXPECT_EQ(token_display(tok::Operator{U'\u200B'}), "Operator('\\u{200b}')");
}

}  // namespace
}  // namespace veltro::math
