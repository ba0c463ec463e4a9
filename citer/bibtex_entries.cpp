// BibTeX and BibLaTeX entries to entries (entry.h).
//
//   entry type                                  kind            parent (title from)
//   article                                     Article         Periodical (journal, journaltitle
//                                                                 [+ journalsubtitle])
//   book, mvbook, booklet, manual, collection,  Book            an untitled Book, its parent
//                                                                 Anthology (series)
//     mvcollection, proceedings, mvproceedings,
//     reference, mvreference
//   inbook, bookinbook, suppbook, incollection, Chapter         Book (booktitle [+ booksubtitle],
//     suppcollection                                              else maintitle), its parent
//                                                                 Anthology (series)
//   inproceedings, conference                   Conference      Proceedings (booktitle ...), its
//                                                                 parent Anthology (series)
//   inreference                                 ReferenceEntry  Book (booktitle ...)
//   phdthesis, mastersthesis, thesis            Thesis          -
//   techreport, report                          Report          -
//   unpublished, letter                         Manuscript      -
//   online, electronic, www, webpage            WebPage         -
//   periodical                                  Periodical      -
//   suppperiodical                              Article         Periodical (journal ...)
//   patent                                      Patent          -
//   dataset                                     Dataset         -
//   software                                    Software        -
//   artwork, image                              Artwork         -
//   audio, music                                Audio           -
//   video, movie                                Video           -
//   performance                                 Performance     -
//   legislation, legal                          Legislation     -
//   jurisdiction                                LegalCase       -
//   standard                                    ReferenceWork   -
//   misc and any other type                     Miscellaneous   -
//
//   field                         entry property
//   title [+ subtitle]            title (rich; "Title: Subtitle")
//   shorttitle                    short_title (rich)
//   author, editor, translator    authors, editors, translators (bibtex_names.h); "and
//                                 others" at the end: more_authors, ...
//   journal, journaltitle,        the parent's title (see above)
//     booktitle, maintitle
//   series                        the title of the Anthology grandparent (the processor's
//                                 collection title; periodicals have none)
//   number                        issue for articles and periodicals; the series' volume
//                                 for books, chapters and conference papers in a series;
//                                 else a serial number of kind "number"
//   issue                         issue (when number did not set it)
//   volume, edition               volume, edition (numeric when they read as numbers)
//   pages                         page_range ("--" becomes an en dash)
//   pagetotal                     page_total
//   publisher                     publisher name (howpublished when there is none)
//   address, location             publisher location
//   institution, school,          organization
//     organization
//   date (BibLaTeX)               date: "2020", "2020-05", "2020-05-17"; of a range
//                                 "a/b" the start; "~" or "%" at the end: approximate
//   year, month, day              date when there is no date field; month as 1-12 or
//                                 an English month name; a day only with a month
//   urldate                       accessed
//   url                           url (when it parses; else from \url{} in howpublished)
//   doi, isbn, issn, pmid, pmcid  serials ("https://doi.org/" and "doi:" dropped)
//   eprint                        an arXiv serial when eprinttype or archiveprefix is arXiv
//   abstract                      abstract (rich)
//   note [+ addendum]             note (rich)
//   language, langid              language: a babel name ("ngerman") or a tag ("de-AT")
//   type                          genre (BibLaTeX keys such as "phdthesis" spelled out);
//                                 theses get "PhD thesis" or "Master's thesis" by default
//   eventtitle                    event
//   options                       "useprefix" (or "useprefix=true"): the "von" parts of the
//                                 names stay with the family names (they drop by default)
//   any other field               not used
#include "citer/bibtex_entries.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "citer/bibtex_names.h"
#include "citer/latex.h"
#include "citer/values.h"
#include "common/ascii.h"

namespace veltro::citer {
namespace {

using ascii::is_digit;

struct TypeRow {
    std::string_view type;
    EntryKind kind;
};

constexpr TypeRow kTypes[] = {
    {"article", EntryKind::Article},
    {"book", EntryKind::Book},
    {"mvbook", EntryKind::Book},
    {"booklet", EntryKind::Book},
    {"manual", EntryKind::Book},
    {"collection", EntryKind::Book},
    {"mvcollection", EntryKind::Book},
    {"proceedings", EntryKind::Book},
    {"mvproceedings", EntryKind::Book},
    {"reference", EntryKind::Book},
    {"mvreference", EntryKind::Book},
    {"inbook", EntryKind::Chapter},
    {"bookinbook", EntryKind::Chapter},
    {"suppbook", EntryKind::Chapter},
    {"incollection", EntryKind::Chapter},
    {"suppcollection", EntryKind::Chapter},
    {"inproceedings", EntryKind::Conference},
    {"conference", EntryKind::Conference},
    {"inreference", EntryKind::ReferenceEntry},
    {"phdthesis", EntryKind::Thesis},
    {"mastersthesis", EntryKind::Thesis},
    {"thesis", EntryKind::Thesis},
    {"techreport", EntryKind::Report},
    {"report", EntryKind::Report},
    {"unpublished", EntryKind::Manuscript},
    {"letter", EntryKind::Manuscript},
    {"online", EntryKind::WebPage},
    {"electronic", EntryKind::WebPage},
    {"www", EntryKind::WebPage},
    {"webpage", EntryKind::WebPage},
    {"periodical", EntryKind::Periodical},
    {"suppperiodical", EntryKind::Article},
    {"patent", EntryKind::Patent},
    {"dataset", EntryKind::Dataset},
    {"software", EntryKind::Software},
    {"artwork", EntryKind::Artwork},
    {"image", EntryKind::Artwork},
    {"audio", EntryKind::Audio},
    {"music", EntryKind::Audio},
    {"video", EntryKind::Video},
    {"movie", EntryKind::Video},
    {"performance", EntryKind::Performance},
    {"legislation", EntryKind::Legislation},
    {"legal", EntryKind::Legislation},
    {"jurisdiction", EntryKind::LegalCase},
    {"standard", EntryKind::ReferenceWork},
};

// Babel and polyglossia language names.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"english", "en"},     {"american", "en-US"},  {"usenglish", "en-US"}, {"british", "en-GB"},
    {"ukenglish", "en-GB"}, {"australian", "en-AU"}, {"canadian", "en-CA"}, {"newzealand", "en-NZ"},
    {"german", "de"},      {"ngerman", "de"},      {"austrian", "de-AT"},  {"naustrian", "de-AT"},
    {"swissgerman", "de-CH"}, {"nswissgerman", "de-CH"}, {"french", "fr"}, {"francais", "fr"},
    {"spanish", "es"},     {"italian", "it"},      {"dutch", "nl"},        {"portuguese", "pt"},
    {"portuges", "pt"},    {"brazil", "pt-BR"},    {"brazilian", "pt-BR"}, {"russian", "ru"},
    {"polish", "pl"},      {"czech", "cs"},        {"slovak", "sk"},       {"slovene", "sl"},
    {"slovenian", "sl"},   {"croatian", "hr"},     {"serbian", "sr"},      {"bulgarian", "bg"},
    {"ukrainian", "uk"},   {"swedish", "sv"},      {"norsk", "nb"},        {"norwegian", "nb"},
    {"nynorsk", "nn"},     {"danish", "da"},       {"finnish", "fi"},      {"icelandic", "is"},
    {"estonian", "et"},    {"latvian", "lv"},      {"lithuanian", "lt"},   {"hungarian", "hu"},
    {"magyar", "hu"},      {"romanian", "ro"},     {"greek", "el"},        {"latin", "la"},
    {"turkish", "tr"},     {"hebrew", "he"},       {"arabic", "ar"},       {"catalan", "ca"},
    {"basque", "eu"},      {"galician", "gl"},     {"irish", "ga"},        {"welsh", "cy"},
    {"japanese", "ja"},    {"chinese", "zh"},      {"korean", "ko"},       {"vietnamese", "vi"},
};

// BibLaTeX's localisation keys of the type field.
constexpr std::pair<std::string_view, std::string_view> kTypeKeys[] = {
    {"phdthesis", "PhD thesis"},     {"mathesis", "Master's thesis"},  {"mastersthesis", "Master's thesis"},
    {"candthesis", "Candidate thesis"}, {"techreport", "Technical report"}, {"resreport", "Research report"},
    {"software", "Software"},       {"datacd", "CD-ROM"},             {"audiocd", "Audio CD"},
    {"patent", "Patent"},           {"patentus", "U.S. patent"},       {"patenteu", "European patent"},
};

constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};



std::optional<std::string> nonempty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// A field by name, read by the given decoder; nothing when absent or empty.
class Fields {
public:
    explicit Fields(const BibtexEntry& entry) : entry_(entry) {}
    const std::string* raw(std::string_view name) const { return entry_.field(name); }
    std::optional<std::string> text(std::string_view name) const {
        const std::string* v = raw(name);
        return v ? nonempty(latex_to_text(*v)) : std::nullopt;
    }
    std::optional<std::string> rich(std::string_view name) const {
        const std::string* v = raw(name);
        return v ? nonempty(latex_to_rich(*v)) : std::nullopt;
    }
    std::optional<std::string> verbatim(std::string_view name) const {
        const std::string* v = raw(name);
        return v ? nonempty(latex_verbatim(*v)) : std::nullopt;
    }
    // A title with its subtitle: "Title: Subtitle" (no colon after "?", "!"
    // or ":").
    std::optional<std::string> title(std::string_view name, std::string_view subtitle_name) const {
        std::optional<std::string> title = rich(name);
        const std::optional<std::string> subtitle = rich(subtitle_name);
        if (!title) return subtitle;
        if (subtitle) {
            const char last = title->back();
            *title += last == '?' || last == '!' || last == ':' || last == '.' ? " " : ": ";
            *title += *subtitle;
        }
        return title;
    }

private:
    const BibtexEntry& entry_;
};

EntryKind kind_of(std::string_view type) {
    for (const TypeRow& row : kTypes)
        if (row.type == type) return row.kind;
    return EntryKind::Miscellaneous;
}

// A year: digits with an optional "-" before them, alone or before a range
// ("1999--2000", "1999/2000").
std::optional<std::int32_t> year_of(std::string_view text) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    const std::size_t digits = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == digits) return std::nullopt;
    if (i < text.size() && text[i] != '-' && text[i] != '/' && text.substr(i, 3) != "\u2013") return std::nullopt;
    return parse_year(text.substr(0, i));
}

std::optional<std::uint8_t> month_of(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (is_digit(text[0])) {
        if (text.size() > 2 || (text.size() == 2 && !is_digit(text[1]))) return std::nullopt;
        const int n = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
        if (n < 1 || n > 12) return std::nullopt;
        return static_cast<std::uint8_t>(n);
    }
    std::string name = ascii::to_lower(text);
    if (name.back() == '.') name.pop_back();
    if (name.size() < 3) return std::nullopt;
    for (std::size_t m = 0; m < 12; ++m)
        if (kMonths[m].starts_with(name)) return static_cast<std::uint8_t>(m + 1);
    return std::nullopt;
}

std::optional<std::uint8_t> day_of(std::string_view text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 31) return std::nullopt;
    return static_cast<std::uint8_t>(n);
}

// A BibLaTeX (ISO 8601 / EDTF level 1) date: the start of a range, a time
// dropped, "~" and "%" marking it approximate; a month that does not read
// (a season) leaves the year.
std::optional<Date> biblatex_date(std::string text) {
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        std::string start = text.substr(0, slash);
        text = start.empty() || start == ".." ? text.substr(slash + 1) : start;
    }
    if (const std::size_t t = text.find('T'); t != std::string::npos) text.resize(t);
    bool approximate = false;
    while (!text.empty() && (text.back() == '~' || text.back() == '%' || text.back() == '?')) {
        approximate = approximate || text.back() != '?';
        text.pop_back();
    }
    std::optional<Date> date = parse_date(text);
    if (!date) {
        const std::optional<std::int32_t> year = year_of(text);
        if (!year) return std::nullopt;
        date = Date{};
        date->year = *year;
    }
    date->approximate = approximate;
    return date;
}

std::optional<Date> date_of(const Fields& f) {
    if (const auto date = f.verbatim("date")) {
        if (auto d = biblatex_date(*date)) return d;
    }
    const auto year_text = f.verbatim("year");
    if (!year_text) return std::nullopt;
    const std::optional<std::int32_t> year = year_of(*year_text);
    if (!year) return std::nullopt;
    Date date;
    date.year = *year;
    if (const auto month = f.text("month")) date.month = month_of(*month);
    if (date.month) {
        if (const auto day = f.verbatim("day")) date.day = day_of(*day);
    }
    return date;
}

std::optional<std::string> language_of(const Fields& f) {
    std::optional<std::string> name = f.text("langid");
    if (!name) name = f.text("language");
    if (!name) return std::nullopt;
    const std::string lower = ascii::to_lower(*name);
    for (const auto& [babel, tag] : kLanguages)
        if (babel == lower) return std::string(tag);
    // A tag whose language is two or three letters; longer words are names
    // this table does not know.
    const std::size_t primary = name->find_first_of("-_");
    const std::size_t length = primary == std::string::npos ? name->size() : primary;
    if (length < 2 || length > 3) return std::nullopt;
    return parse_language(*name);
}

// Makes the "von" parts of names stay with the family names ("van Gogh,
// Vincent").
void keep_prefixes(std::vector<Person>& persons) {
    for (Person& p : persons)
        if (p.dropping_prefix && !p.prefix) {
            p.prefix = std::move(p.dropping_prefix);
            p.dropping_prefix.reset();
        }
}

// Whether the entry's BibLaTeX options ("useprefix", "useprefix=true")
// keep the "von" parts of its names with the family names.
bool uses_prefix(const Fields& f) {
    const std::optional<std::string> options = f.verbatim("options");
    if (!options) return false;
    const auto trim = [](std::string_view s) {
        while (!s.empty() && ascii::is_space(s.front())) s.remove_prefix(1);
        while (!s.empty() && ascii::is_space(s.back())) s.remove_suffix(1);
        return s;
    };
    bool use = false;
    std::string_view rest = *options;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view option = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t equals = option.find('=');
        if (!ascii::equals_ignoring_case(trim(option.substr(0, equals)), "useprefix")) continue;
        use = equals == std::string_view::npos || ascii::equals_ignoring_case(trim(option.substr(equals + 1)), "true");
    }
    return use;
}

std::string without_doi_prefix(std::string doi) {
    const std::string lower = ascii::to_lower(doi);
    for (const std::string_view prefix : {"https://doi.org/", "http://doi.org/", "https://dx.doi.org/",
                                          "http://dx.doi.org/", "doi:"}) {
        if (lower.starts_with(prefix)) return doi.substr(prefix.size());
    }
    return doi;
}

Entry titled(std::string key, EntryKind kind, std::optional<std::string> title) {
    Entry e;
    e.key = std::move(key);
    e.kind = kind;
    e.title = std::move(title);
    return e;
}

// The genre of a thesis or report: the type field, spelled out when it is
// a BibLaTeX key; theses have a default by entry type.
std::optional<std::string> genre_of(const Fields& f, std::string_view type) {
    if (auto genre = f.rich("type")) {
        for (const auto& [key, text] : kTypeKeys)
            if (key == *genre) return std::string(text);
        return genre;
    }
    if (type == "phdthesis") return std::string("PhD thesis");
    if (type == "mastersthesis") return std::string("Master's thesis");
    return std::nullopt;
}

}  // namespace

Entry bibtex_entry(const BibtexEntry& source) {
    const Fields f(source);
    Entry e;
    e.key = source.key;
    e.kind = kind_of(source.type);
    e.title = f.title("title", "subtitle");
    e.short_title = f.rich("shorttitle");
    const auto persons = [&](const char* field, std::vector<Person>& list, bool& more) {
        if (const std::string* v = f.raw(field)) {
            BibtexPersons read = bibtex_persons(*v);
            list = std::move(read.persons);
            more = read.others;
        }
    };
    persons("author", e.authors, e.more_authors);
    persons("editor", e.editors, e.more_editors);
    persons("translator", e.translators, e.more_translators);

    std::optional<std::string> publisher = f.rich("publisher");
    std::optional<std::string> howpublished = f.raw("howpublished") ? f.rich("howpublished") : std::nullopt;
    std::optional<std::string> url = f.verbatim("url");
    if (const std::string* how = f.raw("howpublished")) {
        // "\url{...}" there is a link, not a publisher.
        const std::size_t at = how->find("\\url{");
        if (at != std::string::npos) {
            const std::size_t end = how->find('}', at);
            if (!url && end != std::string::npos) url = nonempty(latex_verbatim(how->substr(at + 5, end - at - 5)));
            howpublished.reset();
        }
    }
    if (!publisher) publisher = std::move(howpublished);
    std::optional<std::string> location = f.rich("address");
    if (!location) location = f.rich("location");
    if (publisher || location) e.publisher = Publisher{std::move(publisher), std::move(location)};
    e.organization = f.rich("institution");
    if (!e.organization) e.organization = f.rich("school");
    if (!e.organization) e.organization = f.rich("organization");

    if (uses_prefix(f))
        for (std::vector<Person>* names : {&e.authors, &e.editors, &e.translators}) keep_prefixes(*names);

    if (const auto v = f.text("volume")) e.volume = number_or_text(*v);
    if (const auto v = f.text("edition")) e.edition = number_or_text(*v);
    e.page_range = f.text("pages");
    if (const auto v = f.text("pagetotal")) e.page_total = number_or_text(*v);

    const std::optional<std::string> series = f.rich("series");
    const std::optional<std::string> number = f.text("number");
    const bool periodical = e.kind == EntryKind::Article || e.kind == EntryKind::Periodical;
    const bool in_series = series && (e.kind == EntryKind::Book || e.kind == EntryKind::Chapter ||
                                      e.kind == EntryKind::Conference);
    if (number && periodical) e.issue = number_or_text(*number);
    if (!e.issue) {
        if (const auto v = f.text("issue")) e.issue = number_or_text(*v);
    }
    if (const auto v = f.verbatim("doi")) e.serials.push_back(Serial{SerialKind::Doi, without_doi_prefix(*v)});
    if (const auto v = f.text("isbn")) e.serials.push_back(Serial{SerialKind::Isbn, *v});
    if (const auto v = f.text("issn")) e.serials.push_back(Serial{SerialKind::Issn, *v});
    if (const auto v = f.text("pmid")) e.serials.push_back(Serial{SerialKind::Pmid, *v});
    if (const auto v = f.text("pmcid")) e.serials.push_back(Serial{SerialKind::Pmcid, *v});
    if (const auto v = f.verbatim("eprint")) {
        std::optional<std::string> archive = f.text("eprinttype");
        if (!archive) archive = f.text("archiveprefix");
        if (archive && ascii::to_lower(*archive) == "arxiv") e.serials.push_back(Serial{SerialKind::Arxiv, *v});
    }
    if (number && !periodical && !in_series) e.serials.push_back(Serial{SerialKind::Number, *number});

    if (url) e.url = parse_url(*url);
    if (const auto v = f.verbatim("urldate")) e.accessed = biblatex_date(*v);
    e.abstract = f.rich("abstract");
    e.note = f.rich("note");
    if (const auto addendum = f.rich("addendum")) e.note = e.note ? *e.note + ". " + *addendum : *addendum;
    e.language = language_of(f);
    if (e.kind == EntryKind::Thesis || e.kind == EntryKind::Report || f.raw("type")) e.genre = genre_of(f, source.type);
    e.event = f.rich("eventtitle");
    e.date = date_of(f);

    // Parents: the journal or book the entry is part of, and the series as
    // that one's parent. Without a book the series hangs below an untitled
    // parent, so that it stays a series (the collection title) and is not
    // taken for the container.
    if (e.kind == EntryKind::Article) {
        std::optional<std::string> journal = f.title("journaltitle", "journalsubtitle");
        if (!journal) journal = f.title("journal", "journalsubtitle");
        if (journal) e.parents.push_back(titled("_parent_" + source.key, EntryKind::Periodical, std::move(journal)));
        return e;
    }
    if (e.kind == EntryKind::Periodical) return e;
    std::optional<std::string> book;
    if (e.kind == EntryKind::Chapter || e.kind == EntryKind::Conference || e.kind == EntryKind::ReferenceEntry) {
        book = f.title("booktitle", "booksubtitle");
        if (!book) book = f.title("maintitle", "mainsubtitle");
    }
    if (!book && !series) return e;
    Entry parent = titled("_parent_" + source.key,
                          e.kind == EntryKind::Conference ? EntryKind::Proceedings : EntryKind::Book, std::move(book));
    if (series) {
        Entry collection = titled("_series_" + source.key, EntryKind::Anthology, series);
        if (number && in_series) collection.volume = number_or_text(*number);
        parent.parents.push_back(std::move(collection));
    }
    e.parents.push_back(std::move(parent));
    return e;
}

std::vector<Entry> bibtex_entries(const std::vector<BibtexEntry>& entries) {
    std::unordered_map<std::string_view, const BibtexEntry*> by_key;
    for (const BibtexEntry& e : entries) by_key.insert_or_assign(e.key, &e);
    std::vector<Entry> out;
    out.reserve(entries.size());
    for (const BibtexEntry& source : entries) {
        const std::string* crossref = source.field("crossref");
        const auto target = crossref ? by_key.find(latex_verbatim(*crossref)) : by_key.end();
        if (target == by_key.end() || target->second == &source) {
            out.push_back(bibtex_entry(source));
            continue;
        }
        // The fields of the entry, then those of the cross-referenced one it
        // lacks; that one's title and subtitle serve as booktitle.
        BibtexEntry merged = source;
        const auto add = [&](std::string name, const std::string& value) {
            if (!merged.field(name)) merged.fields.push_back(BibtexField{std::move(name), value});
        };
        for (const BibtexField& field : target->second->fields) {
            if (field.name == "title") add("booktitle", field.value);
            else if (field.name == "subtitle") add("booksubtitle", field.value);
            else if (field.name != "crossref") add(field.name, field.value);
        }
        out.push_back(bibtex_entry(merged));
    }
    return out;
}

}  // namespace veltro::citer
