/*
 * Checks how parse_bibtex turns BibTeX text into entries and error messages. Each test parses a
 * literal and looks at the returned BibtexFile, which holds entries and errors side by side, so
 * malformed input shows up as text in errors. The first test runs most of the syntax through one
 * input, and the table test fixes the exact wording and line of the messages.
 */
#include "citer/bibtex.h"

#include <gtest/gtest.h>

namespace veltro::citer {
namespace {

TEST(ParseBibtex, EntriesFieldsMacrosAndConcatenation) {
    const BibtexFile file = parse_bibtex(R"(Text before entries is a comment.
@String{ieee = "IEEE"}
@STRING(trans = {Trans. on } # "Software")
@preamble{ "\newcommand{\noopsort}[1]{}" }
@comment{ @article{hidden, title = {not read}} }
@Article{knuth84,
  Author = "Donald E. Knuth",
  journal = ieee # { } # trans,
  title = {Literate {Programming}},
  year = 1984, month = jun,
  note = "a {"}quoted{"} word",
  title = {second title ignored},
}
@misc(paren, title = {In (parentheses)})
@book{nofields}
)");
    // errors.front() is evaluated only when the assertion fails, that is, when there is a first
    // error to print.
    ASSERT_TRUE(file.errors.empty()) << file.errors.front();
    // Only @Article, @misc and @book count: the string, preamble and comment blocks add no entry,
    // nor does the @article inside @comment.
    ASSERT_EQ(file.entries.size(), 3u);
    const BibtexEntry& a = file.entries[0];
    EXPECT_EQ(a.type, "article");
    EXPECT_EQ(a.key, "knuth84");
    // Lines count from 1 at the start of the text, and the entry has the line of its "@".
    EXPECT_EQ(a.line, 6u);
    // Seven fields are written, but the repeated title is dropped and the first one kept.
    ASSERT_EQ(a.fields.size(), 6u);
    EXPECT_EQ(a.fields[0].name, "author");
    EXPECT_EQ(*a.field("author"), "Donald E. Knuth");
    // The pieces join without added space: "IEEE", then " " from the braces, then "Trans. on "
    // with its own trailing space and "Software".
    EXPECT_EQ(*a.field("journal"), "IEEE Trans. on Software");
    EXPECT_EQ(*a.field("title"), "Literate {Programming}");
    EXPECT_EQ(*a.field("year"), "1984");
    // The input never defines jun, so the month macros must come predefined.
    EXPECT_EQ(*a.field("month"), "June");
    // A quote inside braces does not end a quoted value, and the inner braces stay in the text.
    EXPECT_EQ(*a.field("note"), "a {\"}quoted{\"} word");
    EXPECT_EQ(file.entries[1].key, "paren");
    EXPECT_EQ(*file.entries[1].field("title"), "In (parentheses)");
    EXPECT_EQ(file.entries[2].key, "nofields");
    EXPECT_TRUE(file.entries[2].fields.empty());
}

TEST(ParseBibtex, UndefinedMacroStandsForItself) {
    const BibtexFile file = parse_bibtex("@article{a, journal = IEEE_J_PAMI}");
    ASSERT_TRUE(file.errors.empty());
    EXPECT_EQ(*file.entries[0].field("journal"), "IEEE_J_PAMI");
}

TEST(ParseBibtex, ErrorsCarryLineNumbersAndReadingGoesOn) {
    struct Case {
        const char* text;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"@article{a,\n  title = {open\n}\n@book{b, title = \"x}\"}\n",
         {"line 4: expected \",\" or \"}\" after field \"title\" in entry \"a\"",
          "line 4: unbalanced \"}\" in a quoted value"}},
        {"\n\n@article{a, title = {never closed}\n", {"line 3: entry \"a\" is not closed"}},
        {"@article{a, title {x}}\n@book{b, year = 2000 title = {y}}\n@misc{, title = {z}}\n",
         {"line 1: expected \"=\" after field \"title\" in entry \"a\"",
          "line 2: expected \",\" or \"}\" after field \"year\" in entry \"b\"", "line 3: @misc entry without a key"}},
        {"@article{a, title = {x}{y}}", {"line 1: expected \",\" or \"}\" after field \"title\" in entry \"a\""}},
        {"@article{a, title = \"x", {"line 1: quoted value is not closed"}},
        {"@article{a, title = {x\n\ny\n", {"line 1: \"{\" is never closed"}},
        {"@ {x}", {"line 1: expected an entry type after \"@\""}},
        {"@article key", {"line 1: expected \"{\" or \"(\" after @article"}},
        {"@article{a, = {x}}", {"line 1: expected a field name in entry \"a\""}},
        {"@string{x {y}}", {"line 1: expected \"=\" after @string name \"x\""}},
    };
    for (const Case& c : cases) {
        // Comparing whole vectors also fixes the number and order of the errors.
        EXPECT_EQ(parse_bibtex(c.text).errors, c.errors) << c.text;
    }
}

TEST(ParseBibtex, CommentWithoutBodyIsText) {
    // With no brace after it, @comment swallows nothing: the @misc on the next line is still read.
    const BibtexFile file = parse_bibtex("@comment this is a remark\n@misc{m, title = {t}}");
    ASSERT_TRUE(file.errors.empty());
    ASSERT_EQ(file.entries.size(), 1u);
    EXPECT_EQ(file.entries[0].key, "m");
}

}  // namespace
}  // namespace veltro::citer
