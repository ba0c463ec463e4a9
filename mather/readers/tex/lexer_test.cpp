/*
 * Checks the TeX lexer from outside, through the token list and the cursor it returns. The first
 * test runs a table of formulas and compares each token list, printed as one line of text, with an
 * expected line, so spacing, order and the closing EOF are all checked together. The second test
 * looks at the cursor instead: where `current` and `next` start, how advance() moves them over
 * blanks, and what happens at the end of the list.
 */
#include "mather/readers/tex/lexer.h"

#include <gtest/gtest.h>

namespace veltro::math {
namespace {

// Reads with keep_unknown on and joins the displayed tokens with single blanks. Whitespace tokens
// are printed too, so blanks in the input stay visible in the result.
std::string tokens(std::string_view text) {
    const auto cursor = tokenize_tex(text, true);
    std::string out;
    for (const auto& t : cursor.tokens) {
        if (!out.empty()) out += ' ';
        out += token_display(t);
    }
    return out;
}

struct LexCase {
    // A std::string, so that an input can hold a NUL byte; that case passes its length explicitly.
    std::string input;
    std::string tokens;
};

TEST(TexLexer, Tokens) {
    const std::vector<LexCase> cases = {
        {"", "EOF"},
        {"x''", "Operator('x') Operator('\u2033') EOF"},
        {"x'''", "Operator('x') Operator('\u2033') Operator('\u2032') EOF"},
        {"a-b", "Operator('a') Operator('\u2212') Operator('b') EOF"},
        {":=", "Paren('\u225D') EOF"},
        {":", "Operator(':') EOF"},
        {"~", "Space(2, 9) EOF"},
        {"\\frac12", "Frac(Normal) Number(\"1\") Number(\"2\") EOF"},
        {"\\frac123", "Frac(Normal) Number(\"1\") Number(\"23\") EOF"},
        {"\\frac 12", "Frac(Normal) Whitespace Number(\"12\") EOF"},
        {"\\sqrt2", "Sqrt Number(\"2\") EOF"},
        {"\\mathbb1", "Style(DoubleStruck) Number(\"1\") EOF"},
        {"\\alpha2", "Operator('\u03B1') Number(\"2\") EOF"},
        {"\\sin2", "Function(\"sin\") Number(\"2\") EOF"},
        {"\\,\\;\\!", "Space(1, 6) Space(5, 18) Space(-1, 6) EOF"},
        {"x\\foo2", "Operator('x') Command(\"foo\") Number(\"2\") EOF"},
        {"3.14", "Number(\"3.14\") EOF"},
        {"1.2.3", "Number(\"1.2\") Number(\".3\") EOF"},
        {"5.", "Number(\"5\") Operator('.') EOF"},
        {".5", "Number(\".5\") EOF"},
        {"(|)[]", "Paren('(') Paren('|') Paren(')') Paren('[') Paren(']') EOF"},
        {"a&b\\\\c", "Operator('a') Ampersand Operator('b') NewLine Operator('c') EOF"},
        {"x^2_i", "Operator('x') Circumflex Number(\"2\") Underscore Operator('i') EOF"},
        {"{}", "LBrace RBrace EOF"},
        {"\\alpha\\beta", "Operator('\u03B1') Operator('\u03B2') EOF"},
        {"\\@", "Command(\"@\")"
                " EOF"},
        {"\\é", "Command(\"é\") EOF"},
        {"\\\t", "Command(\"\\t\") EOF"},
        {"\\ ", "Space(2, 9) EOF"},
        {"é+", "Operator('é') Operator('+') EOF"},
        // A trailing backslash is an ordinary character.
        {"x\\", "Operator('x') Operator('\\\\') EOF"},
        // A NUL byte is dropped; what follows it is kept.
        {std::string("a\0b", 3), "Operator('a') Operator('b') EOF"},
        // Invalid UTF-8 reads as replacement characters.
        {"a\xFF", "Operator('a') Operator('\uFFFD') EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tokens(c.input), c.tokens);
    }
}

TEST(TexLexer, CursorSkipsWhitespace) {
    auto empty = tokenize_tex("", false);
    EXPECT_EQ(empty.current, 0u);
    auto blanks = tokenize_tex("  \t\n", false);
    // Four blank characters give four Whitespace tokens, plus EOF.
    EXPECT_EQ(blanks.tokens.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<tok::EndOfInput>(token_at(blanks, blanks.current)));
    auto c = tokenize_tex(" a  b ", true);
    // Tokens are blank 0, a 1, blanks 2 and 3, b 4, blank 5, EOF 6.
    EXPECT_EQ(c.current, 1u);
    EXPECT_EQ(c.next, 4u);
    advance(c);
    EXPECT_EQ(c.current, 4u);
    EXPECT_TRUE(std::holds_alternative<tok::EndOfInput>(token_at(c, c.next)));
    // More steps than tokens are left: the cursor must keep yielding EOF.
    advance(c);
    advance(c);
    advance(c);
    EXPECT_TRUE(std::holds_alternative<tok::EndOfInput>(token_at(c, c.current)));
}

}  // namespace
}  // namespace veltro::math
