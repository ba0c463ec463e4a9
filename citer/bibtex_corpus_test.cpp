// BibTeX files in the shapes that tools and people write them (DBLP,
// JabRef, Zotero, hand-kept 1990s databases, odd corners) read whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "citer/bibtex.h"
#include "citer/bibtex_entries.h"
#include "common/file_reader.h"

namespace veltro::citer {
namespace {

namespace fs = std::filesystem;

// Returns the entries of all files by key, while total counts them before keys are merged. The two
// numbers differ when a key occurs twice.
std::map<std::string, Entry> read_corpus(std::size_t& total) {
    const fs::path dir = fs::path(VELTRO_SOURCE_DIR) / "citer" / "testdata" / "bibtex";
    const std::map<std::string, std::size_t> expected = {
        {"classic.bib", 9}, {"dblp.bib", 7}, {"jabref.bib", 4}, {"tricky.bib", 10}, {"zotero.bib", 6}};
    std::map<std::string, Entry> by_key;
    total = 0;
    for (const auto& [name, count] : expected) {
        // Each file gets a parser of its own, so @string macros do not carry over from one file to
        // the next.
        const BibtexFile file = parse_bibtex(read_whole_file(dir / name));
        EXPECT_TRUE(file.errors.empty()) << name << ": " << (file.errors.empty() ? "" : file.errors.front());
        EXPECT_EQ(file.entries.size(), count) << name;
        // Called once per file, so a crossref finds its target only within the same file.
        for (Entry& e : bibtex_entries(file.entries)) by_key.insert_or_assign(e.key, std::move(e));
        total += file.entries.size();
    }
    return by_key;
}

TEST(BibtexCorpus, EveryEntryReads) {
    std::size_t total = 0;
    const std::map<std::string, Entry> e = read_corpus(total);
    EXPECT_EQ(total, 36u);
    // As many keys as entries (9 + 7 + 4 + 10 + 6 = 36): no key is repeated, so the lookups below
    // cannot meet an entry that replaced another.
    EXPECT_EQ(e.size(), 36u);

    // Accents become precomposed Unicode, in names and titles.
    const Entry& accents = e.at("accents");
    // Stops the test here on a wrong count, as the loop below indexes all ten.
    ASSERT_EQ(accents.authors.size(), 10u);
    const char* families[] = {"Erdős", "Jaón", "Škoda", "Müller", "Ångström", "Králík", "Łukasiewicz", "Schønberg",
                              "François", "Nuñez"};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(accents.authors[i].name, families[i]);
    EXPECT_EQ(accents.authors[3].given_name, "Jürgen");
    EXPECT_EQ(accents.authors[9].given_name, "José");
    EXPECT_EQ(accents.title,
              "Accents Of All Kinds: Étude, naïveté, ß, ø, æ, ç, ž, ą, ő, ů, ā, ż, ṣ, ğ, o\u0361o");
    // Corporate authors in braces, "and others" dropped, nested braces kept.
    EXPECT_EQ(e.at("corporate").authors.size(), 3u);
    EXPECT_TRUE(e.at("corporate").authors[0].literal);
    EXPECT_EQ(e.at("corporate").authors[1].name, "Massachusetts Institute of Technology");
    EXPECT_EQ(e.at("nested").authors.size(), 1u);
    EXPECT_EQ(e.at("nested").authors[0].name, "The LaTeX3 Project");
    // Text in inner braces comes out in a "nocase" span, which marks it as exempt from changes of
    // case by the style.
    EXPECT_EQ(e.at("nested").title, "<span class=\"nocase\">Nested Braces Deep Inside Stay Whole</span>");
    EXPECT_EQ(e.at("Curie1911").authors.size(), 2u);
    // Particles and suffixes.
    const auto& p = e.at("particles").authors;
    ASSERT_EQ(p.size(), 5u);
    // keep_prefixes would have moved this to prefix if the entry had the useprefix option.
    EXPECT_EQ(p[0].dropping_prefix, "de la");
    EXPECT_EQ(p[0].name, "Vallée Poussin");
    EXPECT_EQ(p[1].dropping_prefix, "van der");
    EXPECT_EQ(p[2].dropping_prefix, "van");
    EXPECT_EQ(p[3].suffix, "Jr.");
    EXPECT_EQ(p[4].name, "von Neumann");
    // Macros, concatenation and month macros.
    EXPECT_EQ(e.at("Viterbi67").parents.at(0).title, "<span class=\"nocase\">IEEE</span> Transactions on Information Theory");
    // A macro such as sep expands to "September", which month_of lowers and finds as the ninth of
    // its names.
    EXPECT_EQ(e.at("Huffman52").date->month, 9);
    EXPECT_EQ(e.at("Berrou93").parents.at(0).title, "Proc. of ICC'93");
    // Crossref, eprint, BibLaTeX dates and types.
    EXPECT_EQ(e.at("DBLP:conf/nips/VaswaniSPUJGKP17").parents.at(0).title->substr(0, 40),
              "Advances in Neural Information Processin");
    // Serials are added in a fixed order with DOI, ISBN, ISSN and the PubMed numbers before
    // eprint, so the first place also shows that the entry has none of those.
    EXPECT_EQ(e.at("DBLP:journals/corr/abs-1810-04805").serials.at(0).kind, SerialKind::Arxiv);
    // genre_of gives this text for the type key "phdthesis" and, without a type field, for the
    // entry type of that name.
    EXPECT_EQ(e.at("nash_non-cooperative_1950").genre, "PhD thesis");
    EXPECT_EQ(e.at("nash_non-cooperative_1950").date->month, 5);
    EXPECT_EQ(e.at("rossum_pep8_2001").language, "en");
    EXPECT_EQ(e.at("dashes-and-quotes").title, "En–dash, em—dash and \u201Cquoted\u201D \u2018words'");
    // Links are read with latex_verbatim rather than as LaTeX text, so that "_", "%" and "&" come
    // through as parts of the address.
    EXPECT_EQ(e.at("dashes-and-quotes").url, "http://example.org/path_with%20escapes?x=1&y=2");
    EXPECT_EQ(e.at("math").title,
              "On the <span class=\"nocase\">Einstein</span> <span class=\"nocase\">Podolsky</span> "
              "<span class=\"nocase\">Rosen</span> Paradox: α, β-decay and H<sub>2</sub>O with E=mc<sup>2</sup>");
    EXPECT_EQ(e.at("spaces").title, "lots of space");
    // A field that decodes to an empty string counts as absent, so the title has no value rather
    // than an empty one.
    EXPECT_FALSE(e.at("empty-fields").title.has_value());
}

}  // namespace
}  // namespace veltro::citer
