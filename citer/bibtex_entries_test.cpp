/*
 * Feeds short BibTeX snippets through parse_bibtex and bibtex_entries and compares the resulting
 * Entry values field by field. Snippets go through the read helper, so a syntax error in a snippet
 * shows up as a failure of its own beside the mapping checks. The tests move from whole entries,
 * where fields turn into parents, serials and publishers, to single topics such as dates,
 * crossrefs, languages and name particles. They share no state, and those that try many spellings
 * of one field loop over a table of cases.
 */
#include "citer/bibtex_entries.h"

#include <gtest/gtest.h>

namespace veltro::citer {
namespace {

// A parse error is recorded with its first message, but the entries are still returned, so the
// caller's checks run too. EXPECT is needed here because a fatal ASSERT cannot be used in a
// function that returns a value.
std::vector<Entry> read(const char* text) {
    const BibtexFile file = parse_bibtex(text);
    EXPECT_TRUE(file.errors.empty()) << (file.errors.empty() ? "" : file.errors.front());
    return bibtex_entries(file.entries);
}

// Parts not passed stay unset, so comparing with date(2020) also demands that no month or day was
// read.
Date date(std::int32_t year, std::optional<std::uint8_t> month = {}, std::optional<std::uint8_t> day = {}) {
    Date d;
    d.year = year;
    d.month = month;
    d.day = day;
    return d;
}

TEST(BibtexEntries, ArticleWithJournalAsParent) {
    const auto entries = read(R"(
@article{smith20,
  author = {Smith, John and {Acme Corp.}},
  title = {On {DNA} Repair},
  subtitle = {A Review},
  journal = {Journal of \emph{Things}},
  volume = 12, number = {3--4}, pages = {33--45},
  year = 2020, month = {Sep.},
  doi = {https://doi.org/10.1000/xyz}, url = {https://example.org/a\_b},
  language = {english},
})");
    ASSERT_EQ(entries.size(), 1u);
    const Entry& e = entries[0];
    EXPECT_EQ(e.key, "smith20");
    EXPECT_EQ(e.kind, EntryKind::Article);
    // Braces inside a title protect its case, so {DNA} becomes a nocase span, while the braces
    // around the whole field leave no trace. The subtitle is joined on with a colon.
    EXPECT_EQ(e.title, "On <span class=\"nocase\">DNA</span> Repair: A Review");
    ASSERT_EQ(e.authors.size(), 2u);
    EXPECT_EQ(e.authors[0].name, "Smith");
    EXPECT_TRUE(e.authors[1].literal);
    EXPECT_EQ(e.volume, (NumberOrText{"12", true}));
    // The double hyphen of LaTeX becomes an en dash, here and in the page range below.
    EXPECT_EQ(e.issue, (NumberOrText{"3–4", true}));
    EXPECT_EQ(e.page_range, "33–45");
    EXPECT_EQ(e.date, date(2020, 9));
    // Only the bare DOI is kept: the resolver address in front of 10.1000/xyz is cut off.
    EXPECT_EQ(e.serials, (std::vector<Serial>{{SerialKind::Doi, "10.1000/xyz"}}));
    EXPECT_EQ(e.url, "https://example.org/a_b");
    EXPECT_EQ(e.language, "en");
    // The journal is a parent entry, not a field of the article. The fatal check on the count
    // guards the indexing that follows.
    ASSERT_EQ(e.parents.size(), 1u);
    EXPECT_EQ(e.parents[0].kind, EntryKind::Periodical);
    EXPECT_EQ(e.parents[0].title, "Journal of <i>Things</i>");
}

TEST(BibtexEntries, ChapterInBookInSeries) {
    const auto entries = read(R"(
@incollection{ch,
  author = {Doe, Jane}, editor = {Roe, Richard},
  title = {A Chapter}, booktitle = {The Book}, series = {Lecture Notes}, number = 42,
  publisher = {Springer}, address = {Berlin}, edition = {2nd}, year = {1999},
})");
    const Entry& e = entries.at(0);
    EXPECT_EQ(e.kind, EntryKind::Chapter);
    EXPECT_EQ(e.editors.at(0).name, "Roe");
    EXPECT_EQ(e.publisher, (Publisher{"Springer", "Berlin"}));
    EXPECT_EQ(e.edition, (NumberOrText{"2nd", true}));
    // The number 42 belongs to the series and turns up as its volume further down. It must not
    // also appear as a serial of the chapter, as the number of a report does.
    EXPECT_TRUE(e.serials.empty());
    ASSERT_EQ(e.parents.size(), 1u);
    EXPECT_EQ(e.parents[0].kind, EntryKind::Book);
    EXPECT_EQ(e.parents[0].title, "The Book");
    // The containers nest: the chapter sits in the book, and the book in the series.
    ASSERT_EQ(e.parents[0].parents.size(), 1u);
    EXPECT_EQ(e.parents[0].parents[0].kind, EntryKind::Anthology);
    EXPECT_EQ(e.parents[0].parents[0].title, "Lecture Notes");
    EXPECT_EQ(e.parents[0].parents[0].volume, (NumberOrText{"42", true}));

    // A book's series stays a series: below an untitled parent, not in the
    // place of a container.
    const Entry book = read("@book{b, title = {B}, series = {Wiley Series}, number = 7}").at(0);
    ASSERT_EQ(book.parents.size(), 1u);
    EXPECT_FALSE(book.parents[0].title.has_value());
    EXPECT_EQ(book.parents[0].parents.at(0).title, "Wiley Series");
    EXPECT_EQ(book.parents[0].parents.at(0).volume, (NumberOrText{"7", true}));
}

TEST(BibtexEntries, TypesGenresNumbersAndOrganizations) {
    const auto entries = read(R"(
@phdthesis{t1, author = {A, B}, title = {T}, school = {MIT}, year = 2001}
@thesis{t2, title = {T}, type = {mathesis}, institution = {ETH}, year = 2002}
@techreport{r, title = {R}, institution = {NASA}, number = {TR-7}, type = {Memo}, year = 2003}
@inproceedings{p, title = {P}, booktitle = {Proc. of X}, eventtitle = {X 2004}, year = 2004}
@online{o, title = {O}, url = {https://o.org}, urldate = {2021-03-04}}
@misc{m, title = {M}, howpublished = {\url{https://m.org}}}
@booklet{b, title = {B}, howpublished = {Handed out}}
@Unpublished{u, title = {U}}
@whatever{w, title = {W}}
@article{x, title = {X}, eprint = {2101.00001}, archiveprefix = {arXiv}}
)");
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0].kind, EntryKind::Thesis);
    // Without a type field the genre follows from the entry type. The next thesis has the BibLaTeX
    // key mathesis, which is spelled out, while the report's free text "Memo" stays as written.
    EXPECT_EQ(entries[0].genre, "PhD thesis");
    EXPECT_EQ(entries[0].organization, "MIT");
    EXPECT_EQ(entries[1].genre, "Master's thesis");
    EXPECT_EQ(entries[1].organization, "ETH");
    EXPECT_EQ(entries[2].kind, EntryKind::Report);
    EXPECT_EQ(entries[2].genre, "Memo");
    EXPECT_EQ(entries[2].serials, (std::vector<Serial>{{SerialKind::Number, "TR-7"}}));
    EXPECT_EQ(entries[3].kind, EntryKind::Conference);
    EXPECT_EQ(entries[3].parents.at(0).kind, EntryKind::Proceedings);
    EXPECT_EQ(entries[3].event, "X 2004");
    EXPECT_EQ(entries[4].kind, EntryKind::WebPage);
    EXPECT_EQ(entries[4].accessed, date(2021, 3, 4));
    EXPECT_EQ(entries[5].url, "https://m.org");
    EXPECT_FALSE(entries[5].publisher.has_value());
    EXPECT_EQ(entries[6].publisher, (Publisher{"Handed out", std::nullopt}));
    // The type is written @Unpublished in the snippet, so this also checks that case does not
    // matter. The unknown type after it falls back to Miscellaneous.
    EXPECT_EQ(entries[7].kind, EntryKind::Manuscript);
    EXPECT_EQ(entries[8].kind, EntryKind::Miscellaneous);
    EXPECT_EQ(entries[9].serials, (std::vector<Serial>{{SerialKind::Arxiv, "2101.00001"}}));
    // An article without a journal gets no parent, not an empty periodical.
    EXPECT_TRUE(entries[9].parents.empty());
}

TEST(BibtexEntries, ShortTitlesAndNameListsThatGoOn) {
    const auto entries = read(R"(
@book{a, author = {Welch, Greg and Bishop, Gary and others}, editor = {Roe, R. and others},
  translator = {Poe, E.}, title = {An Introduction to the {Kalman} Filter}, shorttitle = {The {Kalman} Filter}}
@book{b, author = {others}, title = {B}}
)");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].short_title, "The <span class=\"nocase\">Kalman</span> Filter");
    EXPECT_EQ(entries[0].authors.size(), 2u);
    // The closing "others" sets a flag and is not counted among the two authors. Each role has its
    // own flag, so the translator list stays unmarked.
    EXPECT_TRUE(entries[0].more_authors);
    EXPECT_TRUE(entries[0].more_editors);
    EXPECT_FALSE(entries[0].more_translators);
    EXPECT_FALSE(entries[1].short_title);
    EXPECT_TRUE(entries[1].authors.empty());
    // A list of nothing but "others" has no person to go on from, so the flag stays off.
    EXPECT_FALSE(entries[1].more_authors);
}

TEST(BibtexEntries, Dates) {
    struct Case {
        const char* fields;
        std::optional<Date> date;
    };
    Date approximate = date(1850);
    approximate.approximate = true;
    // A range gives its start, so 2020-05/2021-01 reads as May 2020. A month out of range is
    // dropped and the year kept, as with month 13 or the 21 in 2020-21. An unreadable date field
    // falls back to the year field, so garbage with year 1999 gives 1999.
    const Case cases[] = {
        {"year = 2020", date(2020)},
        {"year = {1999--2000}", date(1999)},
        {"year = {in press}", std::nullopt},
        {"year = 2020, month = 13", date(2020)},
        {"year = 2020, month = {February}, day = 29", date(2020, 2, 29)},
        {"year = 2020, month = feb", date(2020, 2)},
        {"year = 2020, day = 5", date(2020)},  // a day without a month is dropped
        {"date = {2020-05-17}", date(2020, 5, 17)},
        {"date = {2020-05/2021-01}", date(2020, 5)},
        {"date = {1850~}", approximate},
        {"date = {2020-21}", date(2020)},
        {"date = {-0044-03-15}", date(-44, 3, 15)},
        {"date = {garbage}, year = 1999", date(1999)},
        {"date = {2001-02-03T10:00:00}", date(2001, 2, 3)},
    };
    for (const Case& c : cases) {
        // Each case is only the field list; the entry around it is the same, and the fields label
        // a failure.
        const std::string text = std::string("@misc{k, ") + c.fields + "}";
        EXPECT_EQ(read(text.c_str()).at(0).date, c.date) << c.fields;
    }
}

TEST(BibtexEntries, CrossrefFillsMissingFields) {
    const auto entries = read(R"(
@inproceedings{paper, author = {Doe, J.}, title = {Paper}, crossref = {proc}, pages = {1--10}}
@proceedings{proc, title = {Proceedings of Things}, publisher = {ACM}, year = 2010, editor = {Ed, E.}}
)");
    const Entry& e = entries.at(0);
    EXPECT_EQ(e.title, "Paper");
    // The paper has its own title, so the title of the proceedings serves as its booktitle and
    // names the parent. The crossref points forward to an entry that comes later in the list.
    EXPECT_EQ(e.parents.at(0).title, "Proceedings of Things");
    EXPECT_EQ(e.publisher, (Publisher{"ACM", std::nullopt}));
    EXPECT_EQ(e.date, date(2010));
    EXPECT_EQ(e.editors.at(0).name, "Ed");
    // Being referred to does not remove the proceedings from the result or change it.
    EXPECT_EQ(entries.at(1).title, "Proceedings of Things");
}

TEST(BibtexEntries, LanguagesByNameOrTag) {
    EXPECT_EQ(read("@misc{a, langid = {ngerman}}").at(0).language, "de");
    // A tag is normalised as well: pt_br gets a hyphen and an upper-case region. A name that is
    // not known leaves the language unset.
    EXPECT_EQ(read("@misc{a, language = {pt_br}}").at(0).language, "pt-BR");
    EXPECT_EQ(read("@misc{a, language = {Klingon}}").at(0).language, std::nullopt);
}

TEST(BibtexEntries, VonPartsDropUnlessTheOptionsKeepThem) {
    struct Case {
        const char* options;
        bool kept;
    };
    // The option is found among others, whatever its case and with spaces around the equals sign.
    // A longer name that merely begins with useprefix must not switch it on.
    const Case cases[] = {{"", false},
                          {"options = {useprefix},", true},
                          {"options = {skipbib=false, UsePrefix = true},", true},
                          {"options = {useprefix=false},", false},
                          {"options = {useprefixes=true},", false}};
    for (const Case& c : cases) {
        const Entry e = read((std::string("@book{a, ") + c.options +
                              " author = {van Gogh, Vincent and Knuth, Donald}, editor = {Ludwig van Beethoven}}")
                                 .c_str())
                            .at(0);
        const std::optional<std::string> van("van");
        // The particle is in exactly one of the two fields: prefix when the option keeps it,
        // dropping_prefix otherwise. Both are checked, so a copy left in the wrong one fails.
        EXPECT_EQ(e.authors.at(0).prefix, c.kept ? van : std::nullopt) << c.options;
        EXPECT_EQ(e.authors.at(0).dropping_prefix, c.kept ? std::nullopt : van) << c.options;
        EXPECT_EQ(e.editors.at(0).prefix, c.kept ? van : std::nullopt) << c.options;
        // Knuth has no particle, so the option must not give him one.
        EXPECT_FALSE(e.authors.at(1).prefix || e.authors.at(1).dropping_prefix);
    }
}

}  // namespace
}  // namespace veltro::citer
