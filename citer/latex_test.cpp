/*
 * Checks the three LaTeX decoders against literal inputs: plain text, text with inline markup, and
 * verbatim fields. The first two run through tables of input and expected output, so a new case is
 * one more row. The last test feeds input nested 100000 deep, where the main point is that the
 * calls return at all.
 */
#include "citer/latex.h"

#include <gtest/gtest.h>

#include <string>

namespace veltro::citer {
namespace {

struct Case {
    const char* latex;
    const char* text;
};

// Rows also pin the edges: spaces after a command name are swallowed ("\S 3" gives "§3"), a lone
// closing quote stays ASCII, an unmatched brace vanishes, and an accent over an empty group gives
// the bare accent.
TEST(LatexToText, AccentsLettersSymbolsAndDashes) {
    const Case cases[] = {
        {"G{\\\"o}del", "Gödel"},
        {"G\\\"odel", "Gödel"},
        {"Schr\\\"{o}dinger", "Schrödinger"},
        {"Andr\\'e and Fran\\c{c}ois and Fran\\c cois", "André and François and François"},
        {"{\\'E}cole na\\\"{\\i}ve \\'{\\i}", "École naïve í"},
        {"\\v{S}koda \\v Cech \\H{o} \\k{a} \\r{A} \\u{g} \\={a} \\.{z} \\d{s} \\~n \\^o \\`a", "Škoda Čech ő ą Å ğ ā ż ṣ ñ ô à"},
        {"{\\ss} {\\o}re {\\O} {\\aa}s {\\AA} {\\ae} {\\AE} {\\oe} \\l{}\\L{} \\i", "ß øre Ø ås Å æ Æ œ łŁ ı"},
        {"Pages 33--45, 1990---2000, a-b", "Pages 33–45, 1990—2000, a-b"},
        {"``quoted'' and `single'", "\u201Cquoted\u201D and \u2018single'"},
        {"R\\&D 50\\% \\$5 \\#1 a\\_b \\{x\\}", "R&D 50% $5 #1 a_b {x}"},
        {"D.~E. Knuth", "D.\u00A0E. Knuth"},
        {"  many\n\t spaces  \n", "many spaces"},
        {"\\emph{Drosophila} {\\em in vivo} \\textbf{bold} \\textsc{Caps}", "Drosophila in vivo bold Caps"},
        {"The {\\LaTeX} Companion, \\TeX{}book", "The LaTeX Companion, TeXbook"},
        {"$\\alpha$-helix and $\\beta$ and $x^2$", "α-helix and β and x2"},
        {"\\unknown{kept} \\weird word", "kept word"},
        {"\\href{https://x.org}{the site} \\url{https://y.org}", "the site https://y.org"},
        {"\\noopsort{1973a}Title", "Title"},
        {"\\enquote{quoted}", "\u201Cquoted\u201D"},
        {"\\S 3 \\copyright{} \\textregistered", "§3 © ®"},
        {"unbalanced } brace", "unbalanced brace"},
        {"trailing \\", "trailing"},
        {"\\'{}", "\u00B4"},
    };
    // The streamed input names the failing row, and EXPECT lets the remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(latex_to_text(c.latex), c.text) << c.latex;
}

// Nested plain braces yield a single nocase span, while a group that holds a command or nothing
// yields none.
TEST(LatexToRich, ProtectedTextAndFormatting) {
    const Case cases[] = {
        {"The {NASA} Mission", "The <span class=\"nocase\">NASA</span> Mission"},
        {"{{Nested} Braces}", "<span class=\"nocase\">Nested Braces</span>"},
        {"Kurt G{\\\"o}del", "Kurt Gödel"},
        {"\\emph{Drosophila} and {\\em in vivo}", "<i>Drosophila</i> and <i>in vivo</i>"},
        {"\\textit{a \\textbf{b}}", "<i>a <b>b</b></i>"},
        {"{\\bf Bold} rest", "<b>Bold</b> rest"},
        {"\\emph{{DNA} repair}", "<i><span class=\"nocase\">DNA</span> repair</i>"},
        {"H$_2$O and $x^{10}$", "H<sub>2</sub>O and x<sup>10</sup>"},
        {"\\textsuperscript{th} \\textsc{Sc}", "<sup>th</sup> <sc>Sc</sc>"},
        {"\\NoCaseChange{iPhone}", "<span class=\"nocase\">iPhone</span>"},
        {"{}empty group", "empty group"},
    };
    for (const Case& c : cases) EXPECT_EQ(latex_to_rich(c.latex), c.text) << c.latex;
}

// "--" must stay two hyphens here, where the text decoder would make a dash of it.
TEST(LatexVerbatim, UrlsKeepTheirCharacters) {
    EXPECT_EQ(latex_verbatim(" {https://example.org/a--b\\_c\\%20~d} "), "https://example.org/a--b_c%20~d");
}

// A decoder that recursed once per level without a limit could exhaust the stack on these inputs.
TEST(LatexToText, DeepNestingIsBounded) {
    const std::string braces = std::string(100000, '{') + "x" + std::string(100000, '}');
    EXPECT_EQ(latex_to_text(braces), "x");
    EXPECT_EQ(latex_to_rich(braces), "<span class=\"nocase\">x</span>");
    std::string accents;
    // Each accent takes the next one as its argument, so this nests without any brace.
    for (int i = 0; i < 100000; ++i) accents += "\\'";
    accents += "e";
    EXPECT_NO_FATAL_FAILURE(latex_to_text(accents));
    std::string args;
    // The arguments are never closed, so the input ends with all 100000 still open.
    for (int i = 0; i < 100000; ++i) args += "\\emph{";
    EXPECT_NO_FATAL_FAILURE(latex_to_rich(args));
}

}  // namespace
}  // namespace veltro::citer
