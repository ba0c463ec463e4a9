/*
 * Turns parsed CSL-JSON items into bibliography entries, moving most values out, so an item is
 * used up once converted. Both public conversions go through entry(), which looks up the kind in a
 * table and then fills in names, numbers, dates and serials. A container title becomes a nested
 * parent entry, and the collection title beside it is nested one level deeper. The helpers return
 * an empty optional for a value they can't use, so a bad value costs its own field and not the
 * whole entry. The id and type stay in the item, because later steps read them again.
 */
#include "citer/csl_entries.h"

#include <utility>

#include "citer/values.h"

namespace veltro::citer {
namespace {

struct KindRow {
    std::string_view type;
    EntryKind kind;
};

// A type needs a row here to become anything but Miscellaneous. The type names are unique, so the
// order of the rows has no effect on the result.
constexpr KindRow kKinds[] = {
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
};

// A literal name wins and the other parts are ignored. Without one the family name is required, so
// {"given": "Only"} gives no person.
std::optional<Person> person(CslName& name) {
    Person p;
    if (name.literal) {
        p.name = std::move(*name.literal);
        p.literal = true;
        return p;
    }
    if (!name.family) return std::nullopt;
    p.name = std::move(*name.family);
    p.given_name = std::move(name.given);
    p.suffix = std::move(name.suffix);
    p.prefix = std::move(name.non_dropping_particle);
    p.dropping_prefix = std::move(name.dropping_particle);
    return p;
}

// Names that give no person are dropped without a gap and the rest keep their order, so the result
// can be shorter than the input. An absent list and an empty one both give an empty vector.
std::vector<Person> persons(std::optional<std::vector<CslName>>& names) {
    std::vector<Person> out;
    if (!names) return out;
    out.reserve(names->size());
    for (CslName& n : *names)
        if (auto p = person(n)) out.push_back(std::move(*p));
    return out;
}

// A JSON value as text: a string unchanged, anything else (numbers
// included) in its compact JSON form.
std::optional<NumberOrText> number_or_text(std::optional<json::Value>& v) {
    if (!v) return std::nullopt;
    // A string is passed on as it is, since its JSON form would carry quotes; "12" and 12
    // therefore give the same value. The citer:: prefix is needed because this function hides the
    // outer one of the same name.
    if (std::string* s = v->if_string()) return citer::number_or_text(std::move(*s));
    return citer::number_or_text(json::to_compact(*v));
}

// An integer part within [lo, hi].
std::optional<std::uint8_t> date_part(const std::vector<json::Value>& parts, std::size_t i, std::uint64_t lo,
                                      std::uint64_t hi) {
    if (i >= parts.size()) return std::nullopt;
    const std::uint64_t* n = parts[i].if_unsigned();
    if (!n || *n < lo || *n > hi) return std::nullopt;
    // The cast loses nothing while hi is at most 255; the callers pass 12 and 31.
    return static_cast<std::uint8_t>(*n);
}

std::optional<std::int32_t> year_part(const json::Value& v) {
    if (const std::uint64_t* u = v.if_unsigned()) {
        // Checked before narrowing: 3000000000 is above INT32_MAX (2147483647), so it gives no
        // year instead of a wrapped one.
        if (*u > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
        return static_cast<std::int32_t>(*u);
    }
    if (const std::int64_t* n = v.if_negative()) {
        if (*n < INT32_MIN) return std::nullopt;
        return static_cast<std::int32_t>(*n);
    }
    if (const std::string* s = v.if_string()) return parse_year(*s);
    // Floating-point numbers end here too: 2020.0 and 1e3 are not taken as years.
    return std::nullopt;
}

// The first date of `date-parts` when there is one (its year must read;
// month and day only when in range, and a day only with a month), else the
// raw text.
std::optional<Date> csl_date(const CslDate& d) {
    // A non-empty list settles the result: if its first date can't be used, raw is not tried. [[]]
    // beside raw "2021" gives no date, while [] beside it gives 2021.
    if (d.date_parts && !d.date_parts->empty()) {
        const std::vector<json::Value>& parts = d.date_parts->front();
        if (parts.empty()) return std::nullopt;
        const auto year = year_part(parts[0]);
        if (!year) return std::nullopt;
        Date date;
        date.year = *year;
        date.month = date_part(parts, 1, 1, 12);
        if (date.month) date.day = date_part(parts, 2, 1, 31);
        return date;
    }
    if (d.raw) return parse_date(*d.raw);
    return std::nullopt;
}

Entry titled(std::string key, EntryKind kind, std::string title) {
    Entry e;
    e.key = std::move(key);
    e.kind = kind;
    e.title = std::move(title);
    return e;
}

// Appends in call order, so the order of the calls in entry() is the order of the serials. An
// absent value adds nothing.
void add_serial(std::vector<Serial>& serials, SerialKind kind, std::optional<std::string>& value) {
    if (value) serials.push_back(Serial{kind, std::move(*value)});
}

Entry entry(CslJsonItem& item) {
    Entry e;
    // Copied, not moved, because the parent keys below are built from item.id.
    e.key = item.id;
    e.kind = csl_entry_kind(item.type);
    e.title = std::move(item.title);
    e.short_title = std::move(item.title_short);
    e.authors = persons(item.author);
    e.editors = persons(item.editor);
    // Either half is enough; a place alone gives a publisher without a name.
    if (item.publisher || item.publisher_place)
        e.publisher = Publisher{std::move(item.publisher), std::move(item.publisher_place)};
    e.volume = number_or_text(item.volume);
    e.issue = number_or_text(item.issue);
    e.edition = number_or_text(item.edition);
    e.page_range = std::move(item.page);
    add_serial(e.serials, SerialKind::Doi, item.doi);
    add_serial(e.serials, SerialKind::Isbn, item.isbn);
    add_serial(e.serials, SerialKind::Issn, item.issn);
    add_serial(e.serials, SerialKind::Pmid, item.pmid);
    add_serial(e.serials, SerialKind::Pmcid, item.pmcid);
    add_serial(e.serials, SerialKind::Number, item.number);
    if (item.url) e.url = parse_url(*item.url);
    if (item.accessed) e.accessed = csl_date(*item.accessed);
    e.abstract = std::move(item.abstract);
    e.note = std::move(item.note);
    if (item.language) e.language = parse_language(*item.language);
    e.genre = std::move(item.genre);
    // The event's name: "event-title", or "event" as older files have it.
    e.event = item.event_title ? std::move(item.event_title) : std::move(item.event);
    if (item.issued) e.date = csl_date(*item.issued);
    // A collection title is used just inside this block, so without a container title it is
    // ignored.
    if (item.container_title) {
        // An absent type compares unequal to both names and gives Periodical, which fits its
        // default kind of article.
        const EntryKind kind = item.type == "chapter"            ? EntryKind::Book
                               : item.type == "paper-conference" ? EntryKind::Proceedings
                                                                 : EntryKind::Periodical;
        Entry parent = titled("_parent_" + item.id, kind, std::move(*item.container_title));
        // The grandparent must be attached before parent is moved into the entry below.
        if (item.collection_title)
            parent.parents.push_back(
                titled("_grandparent_" + item.id, EntryKind::Anthology, std::move(*item.collection_title)));
        e.parents.push_back(std::move(parent));
    }
    return e;
}

}  // namespace

EntryKind csl_entry_kind(const std::optional<std::string>& type) {
    // The view points into the caller's string, so the lookup copies nothing.
    const std::string_view name = type ? std::string_view(*type) : std::string_view("article");
    for (const KindRow& row : kKinds)
        if (row.type == name) return row.kind;
    return EntryKind::Miscellaneous;
}

Entry csl_json_entry(CslJsonItem& item) { return entry(item); }

// Takes the vector by value because the conversion empties the items; a caller that is done with
// them can move them in.
CslJsonEntries map_csl_type(std::vector<CslJsonItem> items) {
    CslJsonEntries out;
    out.entries.reserve(items.size());
    for (CslJsonItem& item : items) {
        // entry() leaves the citation-key alone, so moving it out here takes nothing from the
        // entry. The id is copied, as entry() still needs it.
        if (item.citation_key && *item.citation_key != item.id)
            out.citation_key_aliases.insert_or_assign(std::move(*item.citation_key), item.id);
        out.entries.push_back(entry(item));
    }
    return out;
}

}  // namespace veltro::citer
