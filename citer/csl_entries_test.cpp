/*
 * Checks the conversion from JSON text to finished entries. Most tests run a snippet through the
 * real parser and then the mapping, so a failure can come from either stage. Small helpers wrap a
 * single item or a single date in the JSON around it, and others build the expected persons and
 * dates. Results are mostly compared as whole values, so a field that a helper leaves at its
 * default is checked as well.
 */
#include "citer/csl_entries.h"

#include <gtest/gtest.h>

#include <string>

namespace veltro::citer {
namespace {

// A parse error is recorded as a failure with the parser's message and gives an empty result. The
// test goes on after that, so callers check the number of entries before they index.
CslJsonEntries entries_of(std::string_view json) {
    auto parsed = parse_csl_json(json);
    if (const auto* e = std::get_if<CslJsonError>(&parsed)) {
        ADD_FAILURE() << e->message;
        return {};
    }
    // The error case has returned above, so std::get can't throw here; moving parsed lets the
    // vector be moved out instead of copied.
    return map_csl_type(std::get<std::vector<CslJsonItem>>(std::move(parsed)));
}

// Takes the text of one JSON object and adds the array brackets that the parser expects. Any count
// other than one entry fails the test and prints the item.
Entry entry_of(std::string_view item) {
    auto result = entries_of("[" + std::string(item) + "]");
    if (result.entries.size() != 1) {
        ADD_FAILURE() << item;
        return {};
    }
    // An element of a local is not moved implicitly, so std::move is what avoids a copy of the
    // entry.
    return std::move(result.entries[0]);
}

TEST(CslEntries, KindTable) {
    struct Row {
        const char* type;
        EntryKind kind;
    };
    // The rows repeat the mapping by hand, so a changed kind in the table shows up here. "dataset"
    // has no row there, and "Book" shows that case matters.
    const Row rows[] = {
        {"article", EntryKind::Article},
        {"article-journal", EntryKind::Article},
        {"article-magazine", EntryKind::Article},
        {"review", EntryKind::Article},
        {"review-book", EntryKind::Article},
        {"article-newspaper", EntryKind::NewspaperIssue},
        {"book", EntryKind::Book},
        {"chapter", EntryKind::Chapter},
        {"entry", EntryKind::ReferenceEntry},
        {"entry-dictionary", EntryKind::ReferenceEntry},
        {"entry-encyclopedia", EntryKind::ReferenceEntry},
        {"paper-conference", EntryKind::Conference},
        {"report", EntryKind::Report},
        {"thesis", EntryKind::Thesis},
        {"bill", EntryKind::Legislation},
        {"legislation", EntryKind::Legislation},
        {"regulation", EntryKind::Legislation},
        {"treaty", EntryKind::Legislation},
        {"legal_case", EntryKind::LegalCase},
        {"manuscript", EntryKind::Manuscript},
        {"patent", EntryKind::Patent},
        {"post", EntryKind::Post},
        {"post-weblog", EntryKind::Blog},
        {"webpage", EntryKind::WebPage},
        {"figure", EntryKind::Artwork},
        {"graphic", EntryKind::Artwork},
        {"speech", EntryKind::Performance},
        {"performance", EntryKind::Performance},
        {"periodical", EntryKind::Periodical},
        {"standard", EntryKind::ReferenceWork},
        {"broadcast", EntryKind::Video},
        {"motion_picture", EntryKind::Video},
        {"musical_score", EntryKind::Audio},
        {"song", EntryKind::Audio},
        {"dataset", EntryKind::Miscellaneous},
        {"Book", EntryKind::Miscellaneous},
        {"", EntryKind::Miscellaneous},
    };
    // The type is streamed into the message because the loop would otherwise not tell which row
    // failed.
    for (const Row& r : rows) EXPECT_EQ(csl_entry_kind(std::string(r.type)), r.kind) << r.type;
    EXPECT_EQ(csl_entry_kind(std::nullopt), EntryKind::Article);
    // The direct calls above skip the parser; these two check that the type, absent or given, also
    // reaches the entry.
    EXPECT_EQ(entry_of(R"({"id": "a"})").kind, EntryKind::Article);
    EXPECT_EQ(entry_of(R"({"id": "a", "type": "motion_picture"})").kind, EntryKind::Video);
}

TEST(CslEntries, FieldsCarryOver) {
    // One item with nearly every field set, so a value stored under the wrong field shows up.
    // Several values are odd on purpose: markup in the title, a space in the URL, a language in
    // the wrong case and a month of 13.
    const Entry e = entry_of(R"({"id": "k", "title": "A <i>T</i>", "publisher": "P", "publisher-place": "L",
        "volume": 12, "issue": "3-5", "edition": "Spring issue", "page": "33-45, iv", "DOI": "10.1/x",
        "ISBN": "978", "ISSN": "1234", "PMID": "1", "PMCID": "PMC2", "number": "7", "URL": "https://e.org/a b",
        "abstract": "Ab", "note": "N", "language": "EN_us", "genre": "PhD thesis",
        "translator": [{"family": "T"}], "accessed": {"date-parts": [[2020, 13, 5]]}, "number-of-pages": "300",
        "title-short": "T", "event-title": "Conference", "event": "Older name"})");
    EXPECT_EQ(e.key, "k");
    EXPECT_EQ(e.title, "A <i>T</i>");
    EXPECT_EQ(e.publisher, (Publisher{"P", "L"}));
    // The volume is a JSON number and the issue a string, yet both are stored as text. The flag is
    // true for "12" and the range "3-5", and false for "Spring issue".
    EXPECT_EQ(e.volume, (NumberOrText{"12", true}));
    EXPECT_EQ(e.issue, (NumberOrText{"3-5", true}));
    EXPECT_EQ(e.edition, (NumberOrText{"Spring issue", false}));
    EXPECT_EQ(e.page_range, "33-45, iv");
    // The vector comparison also fixes the order, which follows the calls in entry().
    EXPECT_EQ(e.serials, (std::vector<Serial>{{SerialKind::Doi, "10.1/x"},
                                              {SerialKind::Isbn, "978"},
                                              {SerialKind::Issn, "1234"},
                                              {SerialKind::Pmid, "1"},
                                              {SerialKind::Pmcid, "PMC2"},
                                              {SerialKind::Number, "7"}}));
    EXPECT_EQ(e.url, "https://e.org/a b");
    EXPECT_EQ(e.abstract, "Ab");
    EXPECT_EQ(e.note, "N");
    // "EN_us" comes back with its case and separator normalised.
    EXPECT_EQ(e.language, "en-US");
    EXPECT_EQ(e.genre, "PhD thesis");
    // accessed by the rules of issued; event-title before event.
    Date accessed;
    // Month 13 is out of range, so it is dropped and takes the day 5 with it; the year remains.
    accessed.year = 2020;
    EXPECT_EQ(e.accessed, accessed);
    EXPECT_EQ(e.short_title, "T");
    EXPECT_EQ(e.event, "Conference");
    // With no event-title, the value of "event" is used.
    EXPECT_EQ(entry_of(R"({"id": "k", "event": "Older name"})").event, "Older name");
    // translator and number-of-pages are not used.
    EXPECT_TRUE(e.translators.empty());
    EXPECT_FALSE(e.page_total);

    // Number and string of the same digits are the same value; other JSON
    // values become their JSON text.
    EXPECT_EQ(entry_of(R"({"id": "k", "volume": "12"})").volume, e.volume);
    // A fraction is kept as text with the flag false, unlike the whole number 12.
    EXPECT_EQ(entry_of(R"({"id": "k", "volume": 2.5})").volume, (NumberOrText{"2.5", false}));
    // The compact form has no space after the comma, although the input has one.
    EXPECT_EQ(entry_of(R"({"id": "k", "volume": [1, "a"]})").volume, (NumberOrText{"[1,\"a\"]", false}));
    EXPECT_EQ(entry_of(R"({"id": "k", "volume": true})").volume, (NumberOrText{"true", false}));

    // A bad URL and a bad language each leave their own field empty, while the place beside them
    // is still stored.
    const Entry place_only = entry_of(R"({"id": "k", "publisher-place": "L", "URL": "not a url", "language": "x"})");
    EXPECT_EQ(place_only.publisher, (Publisher{std::nullopt, "L"}));
    EXPECT_FALSE(place_only.url);
    EXPECT_FALSE(place_only.language);
    // An id alone makes a valid entry; the optional fields stay unset and the lists empty.
    const Entry bare = entry_of(R"({"id": "k"})");
    EXPECT_FALSE(bare.publisher);
    EXPECT_FALSE(bare.title);
    EXPECT_TRUE(bare.serials.empty());
    EXPECT_TRUE(bare.parents.empty());
}

// Mind the argument order: prefix, then suffix, then dropping prefix, most of them of the same
// type, so a swap compiles. The literal flag is left at its default and must be set by the caller.
Person person(std::string name, std::optional<std::string> given = std::nullopt,
              std::optional<std::string> prefix = std::nullopt, std::optional<std::string> suffix = std::nullopt,
              std::optional<std::string> dropping_prefix = std::nullopt) {
    Person p;
    p.name = std::move(name);
    p.given_name = std::move(given);
    p.prefix = std::move(prefix);
    p.dropping_prefix = std::move(dropping_prefix);
    p.suffix = std::move(suffix);
    return p;
}

// Five authors go in and three come out: the one with just a given name and the empty object are
// dropped, and the others keep their order.
TEST(CslEntries, Persons) {
    const Entry e = entry_of(R"({"id": "k", "author": [
        {"literal": "World Health Organization", "family": "F", "given": "G"},
        {"given": "Only"},
        {"family": "Beethoven", "given": "Ludwig", "non-dropping-particle": "van", "dropping-particle": "de",
         "suffix": "Jr."},
        {"family": "Gaulle", "dropping-particle": "de"},
        {}],
      "editor": [{"given": "X"}, {"literal": "Y"}]})");
    // The family "F" and given "G" beside the literal must not appear in the result.
    Person who = person("World Health Organization");
    who.literal = true;
    Person y = person("Y");
    y.literal = true;
    // Each particle keeps its kind.
    EXPECT_EQ(e.authors, (std::vector<Person>{who, person("Beethoven", "Ludwig", "van", "Jr.", "de"),
                                              person("Gaulle", std::nullopt, std::nullopt, std::nullopt, "de")}));
    EXPECT_EQ(e.editors, std::vector<Person>{y});
    // A list whose names are all unusable gives an empty list, not an error.
    EXPECT_TRUE(entry_of(R"({"id": "k", "author": [{"given": "Only"}], "editor": []})").authors.empty());
}

// The argument is spliced in as raw JSON, so it must be a complete value such as {"raw": "1999"}.
std::optional<Date> date_of(std::string_view issued) {
    return entry_of(R"({"id": "k", "issued": )" + std::string(issued) + "}").date;
}

// Takes int so that the cases can use plain literals, and narrows to the stored type here. It
// checks no ranges, so the caller passes valid values.
Date ymd(std::int32_t y, std::optional<int> m = std::nullopt, std::optional<int> d = std::nullopt) {
    Date date;
    date.year = y;
    if (m) date.month = static_cast<std::uint8_t>(*m);
    if (d) date.day = static_cast<std::uint8_t>(*d);
    return date;
}

TEST(CslEntries, IssuedDates) {
    struct Case {
        const char* issued;
        std::optional<Date> date;
    };
    // The first group reads date-parts, where a bad month or day costs just that part but a bad
    // year costs the whole date. "2020a" beside raw "2021" gives nothing, because raw is read when
    // date-parts is absent or empty. In raw text, spaces around the year are accepted, while "May
    // 2020" and month 13 are refused.
    const Case cases[] = {
        {R"({"date-parts": [[2020]]})", ymd(2020)},
        {R"({"date-parts": [[2020, 5, 17]]})", ymd(2020, 5, 17)},
        {R"({"date-parts": [[2019, 3], [2021, 4]]})", ymd(2019, 3)},
        // A day without a month is dropped.
        {R"({"date-parts": [[2020, 13, 5]]})", ymd(2020)},
        {R"({"date-parts": [[2020, "5", 5]]})", ymd(2020)},
        {R"({"date-parts": [[2020, 5, 32]]})", ymd(2020, 5)},
        {R"({"date-parts": [[2020, 0]]})", ymd(2020)},
        {R"({"date-parts": [["2020", 5]]})", ymd(2020, 5)},
        {R"({"date-parts": [["-44"]]})", ymd(-44)},
        {R"({"date-parts": [["+7"]]})", ymd(7)},
        {R"({"date-parts": [[-500]]})", ymd(-500)},
        {R"({"date-parts": [["2020a"]], "raw": "2021"})", std::nullopt},
        {R"({"date-parts": [[2020.0]]})", std::nullopt},
        {R"({"date-parts": [[1e3]]})", std::nullopt},
        {R"({"date-parts": [[null]]})", std::nullopt},
        {R"({"date-parts": [[3000000000]]})", std::nullopt},
        {R"({"date-parts": [[]], "raw": "2021"})", std::nullopt},
        {R"({"date-parts": [], "raw": "2021-02"})", ymd(2021, 2)},
        {R"({"raw": "2021-02-03"})", ymd(2021, 2, 3)},
        {R"({"raw": " 1999 "})", ymd(1999)},
        {R"({"raw": "May 2020"})", std::nullopt},
        {R"({"raw": "2020-13"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(date_of(c.issued), c.date) << c.issued;
    // A full date from date-parts is not marked approximate.
    EXPECT_FALSE(entry_of(R"({"id": "k", "issued": {"date-parts": [[2020, 1, 2]]}})").date->approximate);
}

TEST(CslEntries, ParentsAndAliases) {
    // Each item has its own role: c has both titles, p and j give the other two parent kinds, s
    // has a collection title alone and reuses the citation-key of c, and x has just an alias.
    const auto result = entries_of(R"([
        {"id": "c", "type": "chapter", "container-title": "Book", "collection-title": "Series", "citation-key": "ck"},
        {"id": "p", "type": "paper-conference", "container-title": "Proc."},
        {"id": "j", "container-title": "Journal", "citation-key": "j"},
        {"id": "s", "collection-title": "Series only", "citation-key": "ck"},
        {"id": "x", "citation-key": "other"}
    ])");
    // ASSERT stops the test here, because the lines below index the entries.
    ASSERT_EQ(result.entries.size(), 5u);
    const Entry& chapter = result.entries[0];
    ASSERT_EQ(chapter.parents.size(), 1u);
    EXPECT_EQ(chapter.parents[0].key, "_parent_c");
    EXPECT_EQ(chapter.parents[0].kind, EntryKind::Book);
    EXPECT_EQ(chapter.parents[0].title, "Book");
    // The series hangs below the book, not beside it, so the chapter itself has a single parent.
    ASSERT_EQ(chapter.parents[0].parents.size(), 1u);
    EXPECT_EQ(chapter.parents[0].parents[0].key, "_grandparent_c");
    EXPECT_EQ(chapter.parents[0].parents[0].kind, EntryKind::Anthology);
    EXPECT_EQ(chapter.parents[0].parents[0].title, "Series");
    EXPECT_EQ(result.entries[1].parents[0].kind, EntryKind::Proceedings);
    // Item j has no type, so its container falls to the default kind of parent.
    EXPECT_EQ(result.entries[2].parents[0].kind, EntryKind::Periodical);
    EXPECT_TRUE(result.entries[2].parents[0].parents.empty());
    // A collection title without a container title makes no parent at all.
    EXPECT_TRUE(result.entries[3].parents.empty());
    // The later "ck" wins; a citation-key equal to its id adds nothing.
    EXPECT_EQ(result.citation_key_aliases,
              (std::map<std::string, std::string>{{"ck", "s"}, {"other", "x"}}));
}

}  // namespace
}  // namespace veltro::citer
