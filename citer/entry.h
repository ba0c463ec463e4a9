// Bibliography entries: what a bibliography file says about one work, in the
// form the citation processor is fed (through its CSL item mapping).
//
// Filled from CSL-JSON items and from BibTeX/BibLaTeX entries. Texts marked
// "rich" may hold the inline markup the processor understands in field
// values: <i>, <b>, <sup>, <sub>, <sc> and <span class="nocase"> (text kept
// as written under text-case changes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltro::citer {

// The kind of work an entry describes.
enum class EntryKind : std::uint8_t {
    Article,            // journal, magazine article, review
    NewspaperIssue,     // newspaper article
    Book,
    Chapter,            // part of a book
    ReferenceEntry,     // dictionary or encyclopedia entry
    Conference,         // conference paper
    Report,
    Thesis,
    Legislation,        // bill, statute, regulation, treaty
    LegalCase,
    Manuscript,
    Patent,
    Post,               // forum or social media post
    Blog,               // blog post
    WebPage,
    Artwork,            // figure, graphic
    Performance,        // speech, performance
    Periodical,         // a journal as a whole
    ReferenceWork,      // standard, reference book
    Video,              // broadcast, motion picture
    Audio,              // song, musical score
    Proceedings,        // only as a parent: the proceedings of a conference paper
    Anthology,          // only as a parent: a series or collection
    Dataset,
    Software,
    Miscellaneous,
};

// One person (or organisation) named by an entry.
struct Person {
    // Family name; for a literal name the whole name as written.
    std::string name;
    std::optional<std::string> given_name;
    // Name particle that stays with the family name ("van Gogh, Vincent").
    std::optional<std::string> prefix;
    // "Jr.", "III".
    std::optional<std::string> suffix;
    // The name is a literal (an institution, a single name): nothing else is set.
    bool literal = false;
    // Name particle that shows only beside the given name ("Beethoven,
    // Ludwig van"; "Beethoven" alone, sorted under B).
    std::optional<std::string> dropping_prefix;

    friend bool operator==(const Person&, const Person&) = default;
};

// A calendar date; month 1-12 and day 1-31 when present. A day is only set
// together with a month.
struct Date {
    std::int32_t year = 0;
    std::optional<std::uint8_t> month;
    std::optional<std::uint8_t> day;
    bool approximate = false;

    friend bool operator==(const Date&, const Date&) = default;
};

// A value that is a number for the processor when its text reads as one
// ("12", "3-5", "2nd"), and plain text otherwise ("Spring issue").
struct NumberOrText {
    std::string text;
    bool numeric = false;

    friend bool operator==(const NumberOrText&, const NumberOrText&) = default;
};

// Publisher name and place; at least one is set.
struct Publisher {
    std::optional<std::string> name;      // rich
    std::optional<std::string> location;  // rich

    friend bool operator==(const Publisher&, const Publisher&) = default;
};

enum class SerialKind : std::uint8_t { Doi, Isbn, Issn, Pmid, Pmcid, Arxiv, Number };

struct Serial {
    SerialKind kind = SerialKind::Number;
    std::string value;

    friend bool operator==(const Serial&, const Serial&) = default;
};

// One bibliography entry. Unset fields are absent from the source.
struct Entry {
    std::string key;
    EntryKind kind = EntryKind::Miscellaneous;
    std::optional<std::string> title;  // rich
    std::optional<std::string> short_title;  // rich
    std::vector<Person> authors;
    std::vector<Person> editors;
    std::vector<Person> translators;
    // The lists go on beyond the persons given (BibTeX "and others").
    bool more_authors = false;
    bool more_editors = false;
    bool more_translators = false;
    std::optional<Publisher> publisher;
    // Issuing institution, school or organiser where it is not the publisher.
    std::optional<std::string> organization;  // rich
    std::optional<NumberOrText> volume;
    std::optional<NumberOrText> issue;
    std::optional<NumberOrText> edition;
    // Page range as written ("33-45", "iv, 12").
    std::optional<std::string> page_range;
    // Total number of pages.
    std::optional<NumberOrText> page_total;
    std::vector<Serial> serials;
    std::optional<std::string> url;  // a URL that parsed
    std::optional<Date> accessed;    // when the URL was visited
    std::optional<std::string> abstract;  // rich
    std::optional<std::string> note;      // rich
    std::optional<std::string> language;  // a language tag that parsed ("en-US")
    std::optional<std::string> genre;     // rich ("PhD thesis")
    std::optional<std::string> event;     // rich; conference or event name
    std::optional<Date> date;
    // The work this one is part of (journal, book, proceedings), whose own
    // parent may be a series. Parents are not citable on their own.
    std::vector<Entry> parents;

    friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace veltro::citer
