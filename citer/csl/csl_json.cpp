/*
 * Reads CSL-JSON into the processor's items, names, dates and cites. read_items hands each element
 * to read_item, which sorts members mostly by JSON kind: arrays of objects become names, objects
 * that look like dates become dates, and scalars become text or, for known date variables, parsed
 * dates. The helpers drop values they cannot use; CslJsonError is thrown only when an item, a cite
 * or the list itself has the wrong kind.
 */
#include "citer/csl/csl_json.h"

#include <charconv>
#include <cmath>

namespace veltro::citer::csl {

namespace {

// Booleans, null, arrays and objects have no text form here and give nothing.
std::optional<std::string> scalar_text(const json::Value& v) {
    if (const auto* s = v.if_string()) return *s;
    if (const auto* u = v.if_unsigned()) return std::to_string(*u);
    if (const auto* n = v.if_negative()) return std::to_string(*n);
    if (const auto* f = v.if_float()) {
        // Whole floats print as integers, so 12.0 becomes "12" and not an exponent form; the bound
        // keeps the cast within long long. Other floats get the six significant digits of %g.
        if (std::isfinite(*f) && std::floor(*f) == *f && std::fabs(*f) < 1e15)
            return std::to_string(static_cast<long long>(*f));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", *f);
        return std::string(buf);
    }
    return std::nullopt;
}

// Numbers beyond a billion in size give nothing, and floats are cut towards zero: 2004.9 gives
// 2004.
std::optional<long> int_of(const json::Value& v) {
    if (const auto* u = v.if_unsigned()) return *u > 1000000000ULL ? std::nullopt : std::optional<long>(static_cast<long>(*u));
    if (const auto* n = v.if_negative()) return *n < -1000000000LL ? std::nullopt : std::optional<long>(static_cast<long>(*n));
    if (const auto* f = v.if_float()) {
        if (std::isfinite(*f) && std::fabs(*f) < 1e9) return static_cast<long>(*f);
        return std::nullopt;
    }
    if (const auto* s = v.if_string()) {
        std::string_view t = *s;
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        // from_chars takes a minus sign but not a plus, so the plus is removed first.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        long n = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        // The whole text must be a number: "2004" passes, while "2004a" stops at the "a" and gives
        // nothing.
        if (r.ec == std::errc() && r.ptr == t.data() + t.size() && t.size() <= 10) return n;
    }
    return std::nullopt;
}

// Anything unrecognised counts as false, including the string "yes", negative numbers and floats.
bool truthy(const json::Value& v) {
    if (const auto* b = v.if_bool()) return *b;
    if (const auto* s = v.if_string()) return *s == "true" || *s == "1";
    if (const auto* u = v.if_unsigned()) return *u != 0;
    return false;
}

// Months 1-12; 13-24 are seasons (spring to winter, three times over).
std::uint8_t month_of(long m) {
    if (m >= 1 && m <= 12) return static_cast<std::uint8_t>(m);
    // Folds the range onto 13-16: 18 gives 13 + 5 % 4 = 14. Numbers outside 1-24 give 0, meaning
    // no month.
    if (m >= 13 && m <= 24) return static_cast<std::uint8_t>(13 + (m - 13) % 4);
    return 0;
}

// Without a readable year there is no date at all, while a bad month or day is merely left out.
std::optional<DateParts> parts_of(const json::Value& v) {
    const json::Array* a = v.if_array();
    if (!a || a->empty()) return std::nullopt;
    DateParts d;
    const auto y = int_of((*a)[0]);
    if (!y) return std::nullopt;
    d.year = static_cast<std::int32_t>(*y);
    d.has_year = true;
    if (a->size() > 1)
        if (const auto m = int_of((*a)[1])) d.month = month_of(*m);
    // A day needs a real month: [2004, 13, 5] keeps the season and drops the 5.
    if (a->size() > 2 && d.month >= 1 && d.month <= 12)
        if (const auto day = int_of((*a)[2]); day && *day >= 1 && *day <= 31) d.day = static_cast<std::uint8_t>(*day);
    return d;
}

// "2004", "2004-03", "2004-03-21"; returns false when the text is not one.
bool parse_iso(std::string_view t, DateParts& d) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    bool negative = false;
    // A leading minus belongs to the year and is taken off before "-" is read as a separator, so
    // "-50" is the year -50.
    if (!t.empty() && t.front() == '-') {
        negative = true;
        t.remove_prefix(1);
    }
    long parts[3] = {0, 0, 0};
    int n = 0;
    while (!t.empty() && n < 3) {
        std::size_t len = 0;
        while (len < t.size() && t[len] >= '0' && t[len] <= '9') ++len;
        // At most nine digits keeps each part within 32 bits, so the conversion below cannot
        // overflow.
        if (len == 0 || len > 9) return false;
        std::from_chars(t.data(), t.data() + len, parts[n++]);
        t.remove_prefix(len);
        if (t.empty()) break;
        if (t.front() != '-') return false;
        t.remove_prefix(1);
    }
    // Text left after three parts rejects the whole: "2004-03-21-01" is not a date.
    if (!t.empty() || n == 0) return false;
    // d is written only once the text is accepted, so a false return leaves the caller's value as
    // it was.
    d = DateParts{};
    d.year = static_cast<std::int32_t>(negative ? -parts[0] : parts[0]);
    d.has_year = true;
    if (n > 1) d.month = month_of(parts[1]);
    if (n > 2 && d.month >= 1 && d.month <= 12 && parts[2] >= 1 && parts[2] <= 31)
        d.day = static_cast<std::uint8_t>(parts[2]);
    return true;
}

// The sources are tried in order: "date-parts", then "raw" if that gave no year, then "literal" if
// there is still none. Season and circa come last because they add to the date already found.
DateValue read_date(const json::Value& v) {
    if (const auto* s = v.if_string()) return parse_date_text(*s);
    DateValue d;
    const json::Object* o = v.if_object();
    if (!o) return d;
    if (const auto* dp = o->find("date-parts"); dp && dp->is_array()) {
        const json::Array& a = *dp->if_array();
        if (!a.empty())
            if (auto p = parts_of(a[0])) d.start = *p;
        if (a.size() > 1 && d.start.has_year) {
            auto p = parts_of(a[1]);
            if (!p || p->year == 0) d.end = DateParts{};  // an open range: "1987–"
            else if (!(*p == d.start)) d.end = *p;
        }
    }
    if (!d.start.has_year)
        if (const auto* raw = o->find("raw"); raw && raw->is_string()) {
            DateValue parsed = parse_date_text(*raw->if_string());
            d.start = parsed.start;
            d.end = parsed.end;
            // Raw text that is no date is kept as the literal, though a "literal" member read
            // below replaces it.
            if (!d.start.has_year) d.literal = *raw->if_string();
        }
    if (const auto* lit = o->find("literal"); lit && lit->is_string() && !d.start.has_year) d.literal = *lit->if_string();
    if (const auto* season = o->find("season"); season && d.start.has_year && d.start.month == 0) {
        // Seasons 1-4 are stored as months 13-16, so season 3 becomes 15. A month already given
        // wins.
        if (const auto n = int_of(*season); n && *n >= 1 && *n <= 4) d.start.month = static_cast<std::uint8_t>(12 + *n);
    }
    if (const auto* c = o->find("circa")) d.circa = truthy(*c);
    return d;
}

// A string or number member as text; "" when absent or of another kind.
std::string text_member(const json::Object& o, const char* key) {
    if (const auto* v = o.find(key))
        if (auto s = scalar_text(*v)) return *s;
    return {};
}

Name read_name(const json::Object& o) {
    Name n;
    const auto text = [&](const char* key) { return text_member(o, key); };
    n.family = text("family");
    n.given = text("given");
    n.dropping_particle = text("dropping-particle");
    n.non_dropping_particle = text("non-dropping-particle");
    n.suffix = text("suffix");
    n.literal = text("literal");
    if (const auto* v = o.find("comma-suffix")) n.comma_suffix = truthy(*v);
    if (const auto* v = o.find("static-ordering")) n.static_ordering = truthy(*v);
    bool parse = true;
    if (const auto* v = o.find("parse-names")) parse = truthy(*v);
    // Runs last because it works on the name parts filled in above. "parse-names" set to false
    // keeps a family name such as "de la Fontaine" whole.
    if (parse) parse_name_particles(n);
    return n;
}

// One of these members is enough. An object with only "circa" is not taken for a date, and
// read_item leaves it out.
bool looks_like_date(const json::Object& o) {
    return o.contains("date-parts") || o.contains("raw") || o.contains("literal") || o.contains("season");
}

}  // namespace

DateValue parse_date_text(std::string_view text) {
    DateValue d;
    // Only the first slash splits. In "2004/2005/2006" the second half still holds a slash and
    // fails to parse, so the whole text becomes the literal.
    const auto slash = text.find('/');
    DateParts a;
    if (slash == std::string_view::npos) {
        if (parse_iso(text, a)) d.start = a;
        else d.literal = std::string(text);
        return d;
    }
    DateParts b;
    if (parse_iso(text.substr(0, slash), a) && parse_iso(text.substr(slash + 1), b)) {
        d.start = a;
        if (!(a == b)) d.end = b;
    } else {
        d.literal = std::string(text);
    }
    return d;
}

Item read_item(const json::Value& value) {
    const json::Object* o = value.if_object();
    if (!o) throw CslJsonError("an item is not a JSON object");
    Item item;
    for (const auto& [key, v] : *o) {
        if (key == "id") {
            if (auto s = scalar_text(v)) item.id = *s;
        } else if (key == "type") {
            if (const auto* s = v.if_string()) item.type = *s;
        } else if (const auto* a = v.if_array()) {
            std::vector<Name> names;
            // False from the start for an empty array, so "author": [] makes no names entry. One
            // element that is not an object discards the list, as with keywords given as strings.
            bool all_objects = !a->empty();
            for (const auto& e : *a) {
                if (const auto* no = e.if_object()) names.push_back(read_name(*no));
                else all_objects = false;
            }
            if (all_objects) item.names[key] = std::move(names);
        } else if (const auto* obj = v.if_object()) {
            if (looks_like_date(*obj)) item.dates[key] = read_date(v);
        } else if (auto s = scalar_text(v)) {
            static constexpr std::string_view date_vars[] = {"accessed", "available-date", "event-date",
                                                              "issued", "original-date", "submitted"};
            bool is_date = false;
            for (const auto dv : date_vars) is_date = is_date || key == dv;
            // Only strings are parsed as dates here: "issued": 2004 as a bare number is stored as
            // the text "2004".
            if (is_date && v.is_string()) item.dates[key] = parse_date_text(*s);
            else item.text[key] = *s;
        }
    }
    return item;
}

std::vector<Item> read_items(const json::Value& value) {
    const json::Array* a = value.if_array();
    if (!a) throw CslJsonError("the items are not a JSON array");
    std::vector<Item> items;
    items.reserve(a->size());
    // An element that is not an object throws from read_item, so no partial list is returned.
    for (const auto& v : *a) items.push_back(read_item(v));
    return items;
}

CiteItem read_cite(const json::Value& value) {
    const json::Object* o = value.if_object();
    if (!o) throw CslJsonError("a cite is not a JSON object");
    CiteItem c;
    // Goes through scalar_text, so a numeric locator 12 is read as "12" and a missing member as
    // empty text.
    const auto text = [&](const char* key) { return text_member(*o, key); };
    c.id = text("id");
    c.locator = text("locator");
    c.label = text("label");
    c.prefix = text("prefix");
    c.suffix = text("suffix");
    if (const auto* v = o->find("suppress-author")) c.suppress_author = truthy(*v);
    if (const auto* v = o->find("author-only")) c.author_only = truthy(*v);
    return c;
}

}  // namespace veltro::citer::csl
