#include "citer/csl_json.h"

#include <iterator>

#include "common/json_stream.h"

namespace veltro::citer {
namespace {

using json::Field;
using json::RecordShape;
using json::StreamReader;

constexpr Field kNameFields[] = {
    {"family", false},
    {"given", false},
    {"literal", false},
    {"non-dropping-particle", false},
    {"dropping-particle", false},
    {"suffix", false},
};
constexpr RecordShape kName{"struct CslName", kNameFields, "struct CslName with 6 elements"};

constexpr Field kDateFields[] = {{"date-parts", false}, {"raw", false}};
constexpr RecordShape kDate{"struct CslDate", kDateFields, "struct CslDate with 2 elements"};

constexpr Field kItemFields[] = {
    {"id", true},
    {"type", false},
    {"title", false},
    {"author", false},
    {"editor", false},
    {"translator", false},
    {"issued", false},
    {"accessed", false},
    {"container-title", false},
    {"collection-title", false},
    {"publisher", false},
    {"publisher-place", false},
    {"volume", false},
    {"issue", false},
    {"page", false},
    {"number-of-pages", false},
    {"edition", false},
    {"DOI", false},
    {"URL", false},
    {"ISBN", false},
    {"ISSN", false},
    {"PMID", false},
    {"PMCID", false},
    {"abstract", false},
    {"note", false},
    {"language", false},
    {"genre", false},
    {"number", false},
    {"citation-key", false},
    {"title-short", false},
    {"event-title", false},
    {"event", false},
};
constexpr RecordShape kItem{"struct CslJsonItem", kItemFields, "struct CslJsonItem with 29 elements", 29};

using Text = std::optional<std::string>;

// The text fields of a name, in kNameFields order.
constexpr Text CslName::* kNameTexts[] = {
    &CslName::family,  &CslName::given, &CslName::literal, &CslName::non_dropping_particle, &CslName::dropping_particle,
    &CslName::suffix,
};

// The plain text fields of an item, by their index in kItemFields (null for
// the others).
constexpr Text CslJsonItem::* kItemTexts[] = {
    nullptr,                        // id
    &CslJsonItem::type,             &CslJsonItem::title,
    nullptr,                        nullptr, nullptr,  // author, editor, translator
    nullptr,                        nullptr,           // issued, accessed
    &CslJsonItem::container_title,  &CslJsonItem::collection_title, &CslJsonItem::publisher,
    &CslJsonItem::publisher_place,  nullptr, nullptr,  // volume, issue
    &CslJsonItem::page,             &CslJsonItem::number_of_pages,
    nullptr,                        // edition
    &CslJsonItem::doi,              &CslJsonItem::url, &CslJsonItem::isbn, &CslJsonItem::issn, &CslJsonItem::pmid,
    &CslJsonItem::pmcid,            &CslJsonItem::abstract, &CslJsonItem::note, &CslJsonItem::language,
    &CslJsonItem::genre,            &CslJsonItem::number,
    nullptr,                        // citation-key
    nullptr,                        nullptr, nullptr,  // title-short, event-title, event
};
static_assert(std::size(kNameTexts) == std::size(kNameFields) && std::size(kItemTexts) == std::size(kItemFields));

class ItemReader {
public:
    explicit ItemReader(std::string_view text) : r_(text) {}

    // Each item goes to `take` as soon as it is read. With `wanted`, an item
    // whose id and citation-key it turns down is checked in full but only
    // those two fields are built; one that an id or key read later turns out
    // to be wanted after all is read again from its start.
    void items(const std::function<void(CslJsonItem&)>& take, const std::function<bool(const std::string&)>& wanted) {
        wanted_ = &wanted;
        r_.sequence("a sequence", [&] {
            const json::Scanner start = r_.scanner();
            CslJsonItem x;
            item(x);
            if (dropped_ && keep_) {
                r_.scanner() = start;
                x = CslJsonItem{};
                item(x, true);
            }
            take(x);
        });
        r_.finish();
    }

private:
    [[gnu::always_inline]] void text(std::optional<std::string>& out) {
        if (!r_.string_or_null()) return;
        if (!keep_) return r_.skip_string_here();
        r_.string_here(out.emplace());
    }

    // A text of the fields read from objects only: a value of another kind
    // is skipped, as under a key the item does not list.
    void lenient_text(std::optional<std::string>& out) {
        if (r_.peek_value() != '"') return r_.skip();
        text(out);
    }

    void value(std::optional<json::Value>& out) {
        if (r_.null()) return;
        if (!keep_) return r_.drop_value();
        out = r_.value();
    }

    void names(std::optional<std::vector<CslName>>& out) {
        if (r_.null()) return;
        if (!keep_) return r_.sequence("a sequence", [&] { name(unkept_name_); });
        auto& list = out.emplace();
        list.reserve(4);  // most lists name a few
        r_.sequence("a sequence", [&] { name(list.emplace_back()); });
    }

    // Whether the rest of the item is built: as `wanted` says of its id
    // and citation-key.
    void decide(const CslJsonItem& x) {
        keep_ = !*wanted_ || (*wanted_)(x.id) || (x.citation_key && (*wanted_)(*x.citation_key));
    }

    void name(CslName& n) {
        r_.record(kName, [&](std::size_t i) { text(n.*kNameTexts[i]); });
    }

    void date(std::optional<CslDate>& out) {
        if (r_.null()) return;
        // Not kept: checked alike, nothing built.
        CslDate* d = keep_ ? &out.emplace() : nullptr;
        r_.record(kDate, [&](std::size_t i) {
            if (i == 1) {
                std::optional<std::string> unused;
                text(d ? d->raw : unused);
                return;
            }
            if (r_.null()) return;
            auto* dates = d ? &d->date_parts.emplace() : nullptr;
            r_.sequence("a sequence", [&] {
                auto* parts = dates ? &dates->emplace_back() : nullptr;
                r_.sequence("a sequence", [&] {
                    if (parts) parts->push_back(r_.value());
                    else r_.drop_value();
                });
            });
        });
    }

    // Reads an item into x (filled in place: an item is large to move);
    // with `whole`, every field is built.
    void item(CslJsonItem& x, bool whole = false) {
        keep_ = true;
        dropped_ = false;
        bool id_read = false;
        r_.record(kItem, [&](std::size_t i) {
            if (i == 0 || i == 28) {
                keep_ = true;  // both are always built
                if (i == 0) r_.string_into(x.id);
                else text(x.citation_key);
                id_read = id_read || i == 0;
                if (id_read && !whole) decide(x);
                return;
            }
            dropped_ = dropped_ || !keep_;
            if (const auto field = kItemTexts[i]) return text(x.*field);
            switch (i) {
            case 3: names(x.author); break;
            case 4: names(x.editor); break;
            case 5: names(x.translator); break;
            case 6: date(x.issued); break;
            case 7: date(x.accessed); break;
            case 12: value(x.volume); break;
            case 13: value(x.issue); break;
            case 16: value(x.edition); break;
            case 29: lenient_text(x.title_short); break;
            case 30: lenient_text(x.event_title); break;
            case 31: lenient_text(x.event); break;
            default: break;
            }
        });
    }

    StreamReader r_;
    const std::function<bool(const std::string&)>* wanted_ = nullptr;
    bool keep_ = true;      // the fields are built
    bool dropped_ = false;  // a field of this item was checked and not built
    CslName unkept_name_;   // stays empty: the texts of names not kept are skipped
};

}  // namespace

std::optional<CslJsonError> read_csl_json(std::string_view text, const std::function<void(CslJsonItem&)>& take,
                                          const std::function<bool(const std::string&)>& wanted) {
    try {
        ItemReader(text).items(take, wanted);
        return std::nullopt;
    } catch (const json::Error& e) {
        const json::Position at = json::point_position(text, e.offset());
        return CslJsonError{"Failed to parse CSL JSON: " + e.reason() + " at line " + std::to_string(at.line) +
                            " column " + std::to_string(at.column)};
    }
}

std::variant<std::vector<CslJsonItem>, CslJsonError> parse_csl_json(std::string_view text) {
    std::vector<CslJsonItem> items;
    if (auto failure = read_csl_json(text, [&](CslJsonItem& item) { items.push_back(std::move(item)); }))
        return std::move(*failure);
    return items;
}

}  // namespace veltro::citer
