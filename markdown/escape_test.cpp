/*
 * Pins down the exact text that the plain-text helpers give for literal text, citations and
 * trimming. Escaping and citation groups are checked as tables of input and expected output,
 * walked by one loop each, so a new rule needs just a new row. Citations are built through a small
 * helper that the citation tests share. The checks are non-fatal, so a failing row does not hide
 * the ones after it.
 */
#include "markdown/escape.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

struct EscapeCase {
    const char* in;
    const char* out;
};

TEST(EscapeMarkdown, Rules) {
    // In "&#35;" the ampersand stays bare because no letter follows it; the backslash before "#"
    // is what breaks up the character reference.
    const EscapeCase cases[] = {
        {"", ""},
        {"plain words, [x] (y) !+-.\"'", "plain words, [x] (y) !+-.\"'"},
        {"\\", "\\\\"},
        {"a*b`c$d~e#f^g<h>i|j", "a\\*b\\`c\\$d\\~e\\#f\\^g\\<h\\>i\\|j"},
        {"$ and |", "\\$ and \\|"},
        // underscores: escaped at the text edges and next to white space
        {"_", "\\_"},
        {"_a", "\\_a"},
        {"a_", "a\\_"},
        {"snake_case_name", "snake_case_name"},
        {"a _b", "a \\_b"},
        {"a_ b", "a\\_ b"},
        {"a\u00A0_b", "a\u00A0\\_b"},
        // ampersands: escaped only when opening a word before an ASCII letter
        {"&amp", "\\&amp"},
        {"x &copy;", "x \\&copy;"},
        {"&1", "&1"},
        {"&#35;", "&\\#35;"},
        {"& x", "& x"},
        {"AT&T", "AT&T"},
        {"&", "&"},
        {"\u00E9t\u00E9 \u65E5\u672C", "\u00E9t\u00E9 \u65E5\u672C"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_markdown(c.in), c.out) << c.in;
}

// Prefix and suffix carry their own Space elements, since no spacing is added here.
Citation cite(std::string id, CitationMode mode, Inlines prefix = {}, Inlines suffix = {}) {
    Citation c;
    c.id = std::move(id);
    c.mode = mode;
    c.prefix = std::move(prefix);
    c.suffix = std::move(suffix);
    return c;
}

TEST(FormatCitations, Forms) {
    using M = CitationMode;
    struct Case {
        std::vector<Citation> in;
        const char* out;
    };
    // A lone AuthorInText citation drops its prefix, and its suffix is trimmed: two Spaces still
    // give "[]". In a group of two the mode leaves no trace, hence "[@a; @b]".
    const Case cases[] = {
        {{}, "[]"},
        {{cite("doe", M::AuthorInText)}, "@doe"},
        {{cite("doe", M::AuthorInText, {Str{"see"}}, {Space{}, Space{}})}, "@doe []"},
        {{cite("doe", M::AuthorInText, {}, {Str{","}, Space{}, Str{"p. 3"}, Space{}})}, "@doe [, p. 3]"},
        {{cite("doe", M::NormalCitation)}, "[@doe]"},
        {{cite("doe", M::SuppressAuthor)}, "[-@doe]"},
        {{cite("a", M::NormalCitation, {Str{"see"}, Space{}}, {Str{","}, Space{}, Str{"p. 1"}}),
          cite("b", M::SuppressAuthor)},
         "[see @a, p. 1; -@b]"},
        {{cite("a", M::AuthorInText), cite("b", M::AuthorInText)}, "[@a; @b]"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_citations(c.in), c.out);
}

TEST(FormatCitation, PrefixModeIdSuffix) {
    // The blank after "cf." comes from the prefix's Space; "!" follows the id directly.
    EXPECT_EQ(format_citation(cite("k", CitationMode::SuppressAuthor, {Str{"cf."}, Space{}}, {Str{"!"}})), "cf. -@k!");
}

TEST(TrimUnicodeSpace, BothEnds) {
    EXPECT_EQ(trim_unicode_space("\u3000 a b\u00A0\n"), "a b");
    EXPECT_EQ(trim_unicode_space(" \t "), "");
}

}  // namespace
}  // namespace veltro
