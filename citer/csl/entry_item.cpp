// Entry to CSL item.
//
//   entry kind        parent kind              CSL type
//   Article           any parent               article-journal
//   Article           none                     article
//   NewspaperIssue    -                        article-newspaper
//   Book              -                        book
//   Chapter           -                        chapter
//   ReferenceEntry    any parent / none        entry-encyclopedia / entry
//   Conference        -                        paper-conference
//   Report            -                        report
//   Thesis            -                        thesis
//   Legislation       -                        legislation
//   LegalCase         -                        legal_case
//   Manuscript        -                        manuscript
//   Patent            -                        patent
//   Post / Blog       -                        post / post-weblog
//   WebPage           -                        webpage
//   Artwork           -                        graphic
//   Performance       -                        performance
//   Periodical        -                        periodical
//   ReferenceWork     -                        standard
//   Video             Periodical or Anthology  broadcast
//   Video             other / none             motion_picture
//   Audio             -                        song
//   Proceedings, Anthology (cited themselves)  book
//   Dataset / Software                         dataset / software
//   Miscellaneous                              document
//
//   entry field                  CSL variable
//   key                          id
//   title, short_title           title, title-short
//   authors / editors / translators   author / editor / translator
//     (more_authors ...: the list ends with the et-al term)
//   publisher name / location    publisher / publisher-place
//   organization                 publisher when the entry names none
//   volume, issue, edition       volume, issue, edition
//   page_range / page_total      page / number-of-pages
//   serials DOI ISBN ISSN PMID PMCID   DOI ISBN ISSN PMID PMCID
//   serials arXiv, number        number (the first of them)
//   url / accessed               URL / accessed
//   abstract, note, language, genre    abstract, note, language, genre
//   event                        event-title (and event)
//   date                         issued (approximate: circa)
//   parent title                 container-title
//   parent authors / editors     container-author / editor (when the entry has none)
//   parent publisher, volume, issue, date, serials   the same, when the entry lacks them
//   grandparent title / volume   collection-title / collection-number
#include "citer/csl/entry_item.h"

namespace veltro::citer::csl {

namespace {

// A person's prefix is the non-dropping particle, the dropping prefix the
// dropping one.
Name to_name(Person&& p) {
    Name n;
    if (p.literal) {
        n.literal = std::move(p.name);
        return n;
    }
    n.family = std::move(p.name);
    n.given = std::move(p.given_name).value_or("");
    n.non_dropping_particle = std::move(p.prefix).value_or("");
    n.dropping_particle = std::move(p.dropping_prefix).value_or("");
    n.suffix = std::move(p.suffix).value_or("");
    return n;
}

std::vector<Name> to_names(std::vector<Person>&& people) {
    std::vector<Name> out;
    out.reserve(people.size());
    for (auto& p : people) out.push_back(to_name(std::move(p)));
    return out;
}

DateValue to_date(const Date& d) {
    DateValue v;
    v.start.year = d.year;
    v.start.has_year = true;
    v.start.month = d.month.value_or(0);
    v.start.day = d.month ? d.day.value_or(0) : 0;
    v.circa = d.approximate;
    return v;
}

// A variable that is not set yet takes the value (moved in).
void set_text(Item& item, const char* variable, std::optional<std::string>&& value) {
    if (value && !value->empty()) item.text.try_emplace(variable, std::move(*value));
}

void set_number(Item& item, const char* variable, std::optional<NumberOrText>&& value) {
    if (value && !value->text.empty()) item.text.try_emplace(variable, std::move(value->text));
}

void set_serials(Item& item, std::vector<Serial>&& serials) {
    for (auto& s : serials) {
        const char* variable = "number";
        switch (s.kind) {
            case SerialKind::Doi: variable = "DOI"; break;
            case SerialKind::Isbn: variable = "ISBN"; break;
            case SerialKind::Issn: variable = "ISSN"; break;
            case SerialKind::Pmid: variable = "PMID"; break;
            case SerialKind::Pmcid: variable = "PMCID"; break;
            case SerialKind::Arxiv:
            case SerialKind::Number: variable = "number"; break;
        }
        set_text(item, variable, std::move(s.value));
    }
}

// A name list that goes on: only one that has names.
void set_et_al(Item& item, const char* variable, bool more) {
    if (more && item.find_names(variable) && !item.has_names_et_al(variable)) item.names_et_al.emplace_back(variable);
}

void set_publisher(Item& item, std::optional<Publisher>&& publisher) {
    if (!publisher) return;
    set_text(item, "publisher", std::move(publisher->name));
    set_text(item, "publisher-place", std::move(publisher->location));
}

}  // namespace

std::string csl_type(const Entry& entry) {
    const bool has_parent = !entry.parents.empty();
    const EntryKind parent = has_parent ? entry.parents.front().kind : EntryKind::Miscellaneous;
    switch (entry.kind) {
        case EntryKind::Article: return has_parent ? "article-journal" : "article";
        case EntryKind::NewspaperIssue: return "article-newspaper";
        case EntryKind::Book: return "book";
        case EntryKind::Chapter: return "chapter";
        case EntryKind::ReferenceEntry: return has_parent ? "entry-encyclopedia" : "entry";
        case EntryKind::Conference: return "paper-conference";
        case EntryKind::Report: return "report";
        case EntryKind::Thesis: return "thesis";
        case EntryKind::Legislation: return "legislation";
        case EntryKind::LegalCase: return "legal_case";
        case EntryKind::Manuscript: return "manuscript";
        case EntryKind::Patent: return "patent";
        case EntryKind::Post: return "post";
        case EntryKind::Blog: return "post-weblog";
        case EntryKind::WebPage: return "webpage";
        case EntryKind::Artwork: return "graphic";
        case EntryKind::Performance: return "performance";
        case EntryKind::Periodical: return "periodical";
        case EntryKind::ReferenceWork: return "standard";
        case EntryKind::Video:
            return has_parent && (parent == EntryKind::Periodical || parent == EntryKind::Anthology) ? "broadcast"
                                                                                                    : "motion_picture";
        case EntryKind::Audio: return "song";
        case EntryKind::Proceedings:
        case EntryKind::Anthology: return "book";
        case EntryKind::Dataset: return "dataset";
        case EntryKind::Software: return "software";
        case EntryKind::Miscellaneous: return "document";
    }
    return "document";
}

Item item_from_entry(const Entry& entry) { return item_from_entry(Entry(entry)); }

Item item_from_entry(Entry&& e) {
    Item item;
    item.type = csl_type(e);
    item.id = std::move(e.key);
    set_text(item, "title", std::move(e.title));
    set_text(item, "title-short", std::move(e.short_title));
    if (!e.authors.empty()) item.names["author"] = to_names(std::move(e.authors));
    if (!e.editors.empty()) item.names["editor"] = to_names(std::move(e.editors));
    if (!e.translators.empty()) item.names["translator"] = to_names(std::move(e.translators));
    set_et_al(item, "author", e.more_authors);
    set_et_al(item, "editor", e.more_editors);
    set_et_al(item, "translator", e.more_translators);
    set_publisher(item, std::move(e.publisher));
    set_text(item, "publisher", std::move(e.organization));
    set_number(item, "volume", std::move(e.volume));
    set_number(item, "issue", std::move(e.issue));
    set_number(item, "edition", std::move(e.edition));
    set_text(item, "page", std::move(e.page_range));
    set_number(item, "number-of-pages", std::move(e.page_total));
    set_serials(item, std::move(e.serials));
    set_text(item, "URL", std::move(e.url));
    if (e.accessed) item.dates["accessed"] = to_date(*e.accessed);
    set_text(item, "abstract", std::move(e.abstract));
    set_text(item, "note", std::move(e.note));
    set_text(item, "language", std::move(e.language));
    set_text(item, "genre", std::move(e.genre));
    set_text(item, "event-title", std::optional<std::string>(e.event));
    set_text(item, "event", std::move(e.event));
    if (e.date) item.dates["issued"] = to_date(*e.date);

    if (!e.parents.empty()) {
        Entry& p = e.parents.front();
        set_text(item, "container-title", std::move(p.title));
        if (!p.authors.empty()) item.names["container-author"] = to_names(std::move(p.authors));
        set_et_al(item, "container-author", p.more_authors);
        if (!p.editors.empty() && !item.names.count("editor")) {
            item.names["editor"] = to_names(std::move(p.editors));
            set_et_al(item, "editor", p.more_editors);
        }
        if (!p.translators.empty() && !item.names.count("translator")) {
            item.names["translator"] = to_names(std::move(p.translators));
            set_et_al(item, "translator", p.more_translators);
        }
        set_publisher(item, std::move(p.publisher));
        set_text(item, "publisher", std::move(p.organization));
        set_number(item, "volume", std::move(p.volume));
        set_number(item, "issue", std::move(p.issue));
        set_number(item, "edition", std::move(p.edition));
        set_serials(item, std::move(p.serials));
        set_text(item, "URL", std::move(p.url));
        set_text(item, "event-title", std::optional<std::string>(p.event));
        set_text(item, "event", std::move(p.event));
        if (p.date && !item.dates.count("issued")) item.dates["issued"] = to_date(*p.date);
        if (!p.parents.empty()) {
            Entry& g = p.parents.front();
            set_text(item, "collection-title", std::move(g.title));
            set_number(item, "collection-number", std::move(g.volume));
        }
    }
    return item;
}

}  // namespace veltro::citer::csl
