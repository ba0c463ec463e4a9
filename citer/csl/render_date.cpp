// cs:date: localized and non-localized formats, date parts, ranges, and the
// year-suffix placed after the first year rendered.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory_resource>

#include "citer/csl/numbers.h"
#include "citer/csl/render_impl.h"
#include "citer/csl/rich_text.h"
#include "common/unicode_space.h"
#include "common/utf8.h"

namespace veltro::citer::csl {
namespace detail {

namespace {

// The numbers only rank the parts: the larger the unit, the higher the rank. date_parts takes the
// highest rank that differs between the two ends of a range and then treats every part ranked at
// or below it as varying.
int significance(DatePartName n) {
    switch (n) {
        case DatePartName::Year: return 3;
        case DatePartName::Month: return 2;
        case DatePartName::Day: return 1;
    }
    return 0;
}

// Filters the parts of a locale's format by what the element asks to show. The year passes in each
// case, the month unless only years are wanted, and the day only when all three are.
bool shown(DatePartsShown s, DatePartName n) {
    if (n == DatePartName::Year) return true;
    if (n == DatePartName::Month) return s != DatePartsShown::Year;
    return s == DatePartsShown::YearMonthDay;
}

// A day counts only beside a calendar month. Month values above 12 stand for seasons, so a day
// given with one is left out, and so is a day without a month.
bool present(const DateParts& d, DatePartName n) {
    switch (n) {
        case DatePartName::Year: return d.has_year;
        case DatePartName::Month: return d.month != 0;
        case DatePartName::Day: return d.day != 0 && d.month != 0 && d.month <= 12;
    }
    return false;
}

std::string pad2(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Builds a fixed-width key, so that comparing strings puts dates in order of time: 5 March 2004
// gives "1020040305" and the year -44 starts with "099956". A part that is missing or not asked
// for becomes zeros and sorts before any real value. Seasons also count as month "00".
std::string sort_date(const DateParts& d, bool year, bool month, bool day) {
    char buf[32];
    // Years offset so that BC dates sort first.
    std::snprintf(buf, sizeof buf, "%06d", year && d.has_year ? d.year + 100000 : 0);
    std::string s = buf;
    s += month && d.month && d.month <= 12 ? pad2(d.month) : "00";
    s += day && d.day ? pad2(d.day) : "00";
    return s;
}

}  // namespace

// Makes the text of one part first, then puts layers around it from the inside out: text-case,
// decorations, year-suffix letters, affixes. That order leaves the letters outside the year's
// decorations but inside its affixes, so a suffix of ")" gives "2004a)".
Node Renderer::date_part(const DatePartElement& p, const DateParts& d, bool with_suffix_letters) {
    std::string text;
    const DatePartForm form = p.form.value_or(p.name == DatePartName::Year    ? DatePartForm::Long
                                              : p.name == DatePartName::Month ? DatePartForm::Long
                                                                              : DatePartForm::Numeric);
    switch (p.name) {
        case DatePartName::Year: {
            const int y = d.year;
            if (form == DatePartForm::Short) {
                // The last two digits, padded: 2004 gives 4, shown as "04".
                text = pad2(std::abs(y) % 100);
            } else {
                text = std::to_string(std::abs(y));
            }
            // The digits are printed without a sign, so the era term is what marks a negative
            // year. Years 1 to 999 get the "ad" term; year 0 and years from 1000 on get none.
            const std::string era = y < 0 ? term("bc", TermForm::Long, false)
                                    : y > 0 && y < 1000 ? term("ad", TermForm::Long, false)
                                                        : std::string();
            // A space before the era unless the term brings its own (apa's
            // " B.C.E.").
            if (!era.empty())
                text += (is_unicode_space(utf8::decode_at(era, 0).cp) ? "" : " ") + era;
            break;
        }
        case DatePartName::Month: {
            const int m = d.month;
            // Months 13 to 16 are seasons and map to the terms season-01 to season-04 (14 gives
            // "season-02"). They are tested before the form, because a season has no numeric form
            // to show.
            if (m >= 13 && m <= 16) {
                char name[16];
                std::snprintf(name, sizeof name, "season-%02d", m - 12);
                text = term(name, TermForm::Long, false);
            } else if (form == DatePartForm::Numeric) {
                text = std::to_string(m);
            } else if (form == DatePartForm::NumericLeadingZeros) {
                text = pad2(m);
            } else {
                char name[16];
                std::snprintf(name, sizeof name, "month-%02d", m);
                text = term(name, form == DatePartForm::Short ? TermForm::Short : TermForm::Long, false);
            }
            break;
        }
        case DatePartName::Day: {
            const int day = d.day;
            if (form == DatePartForm::NumericLeadingZeros) {
                text = pad2(day);
            } else if (form == DatePartForm::Ordinal && (!terms.limit_day_ordinals_to_day_1() || day == 1)) {
                // The ordinal has to agree in gender with the month, so the gender is looked up
                // under the month's term name, such as "month-05". Where the locale limits
                // ordinals to day 1, other days fall through to the plain number.
                char name[16];
                std::snprintf(name, sizeof name, "month-%02d", d.month);
                text = terms.ordinal(day, terms.gender_of(name));
            } else {
                text = std::to_string(day);
            }
            break;
        }
    }
    const Common& c = p.common;
    Node n = Node::text_leaf(std::move(text));
    // Periods are stripped from month names only.
    if (p.name == DatePartName::Month && c.strip_periods) strip_periods(n);
    if (c.text_case != TextCase::None) apply_text_case(n, c.text_case, english());
    if (!c.decorations.empty()) {
        n = Node::wrap(std::move(n));
        n.decorations = c.decorations;
    }
    // The caller must pass true only when the request has a disambiguation with a year suffix
    // above 0, since the pointer is read here without a test. date_parts makes sure of that
    // through want_suffix.
    if (with_suffix_letters && p.name == DatePartName::Year) {
        Node suffix = Node::text_leaf(year_suffix_letters(req.disambiguation->year_suffix));
        suffix.role = Role::YearSuffix;
        n = Node::wrap(std::move(n), std::move(suffix));
    }
    if (n.leaf && (!c.prefix.empty() || !c.suffix.empty())) n = Node::wrap(std::move(n));  // a leaf takes no affixes
    n.set_prefix(c.prefix);
    n.set_suffix(c.suffix);
    return n;
}

// Renders a date in one of three shapes: an open range (the end has no year), a single date (no
// end, or no shown part differs), or a range in which the parts common to both ends are printed
// once.
Node Renderer::date_parts(const DateElement& e, const std::vector<DatePartElement>& parts, const std::string& delimiter,
                          const DateValue& value) {
    // The letters are wanted only while no earlier date of this rendering has taken them. The
    // member flag is set just before each return, and suffix_used covers the time in between, so a
    // range with two years puts the letters on the first one rendered.
    const bool want_suffix = implicit_year_suffix && !year_suffix_placed && req.disambiguation &&
                             req.disambiguation->year_suffix > 0;
    bool suffix_used = false;
    // The two drop flags remove the affixes that face the range delimiter. The last part before it
    // loses its suffix and the first part after it loses its prefix, so neither stands between the
    // dates and the dash.
    const auto part_node = [&](const DatePartElement& p, const DateParts& d, bool drop_prefix, bool drop_suffix) {
        const bool letters = want_suffix && !suffix_used && p.name == DatePartName::Year;
        if (letters) suffix_used = true;
        Node n = date_part(p, d, letters);
        if (drop_prefix) n.set_prefix({});
        if (drop_suffix) n.set_suffix({});
        return n;
    };
    Node out = Node::group();
    out.set_delimiter(delimiter);
    const DateParts& start = value.start;
    // The parts the date has (a few: room for them on the stack).
    std::array<std::byte, 8 * sizeof(const DatePartElement*)> room;
    // The single reserve below fits in the stack buffer for up to eight parts; for more, the
    // resource turns to the heap by itself. The pointers refer into `parts`, which has to outlive
    // them.
    std::pmr::monotonic_buffer_resource arena(room.data(), room.size());
    std::pmr::vector<const DatePartElement*> used(&arena);
    used.reserve(parts.size());
    // Only the start decides which parts are used. A range from 2004 to May 2005 therefore shows
    // no month at either end.
    for (const auto& p : parts)
        if (present(start, p.name)) used.push_back(&p);

    std::optional<DateParts> end = value.end;
    if (end && !end->has_year) {
        // An open range ("1987–").
        for (const auto* p : used) out.children.push_back(part_node(*p, start, false, false));
        const DatePartElement* year = nullptr;
        for (const auto& p : parts)
            if (p.name == DatePartName::Year) year = &p;
        out.children.push_back(
            Node::text_leaf(year && year->range_delimiter ? *year->range_delimiter : std::string("\u2013")));
        Node joined = Node::wrap(std::move(out));
        if (suffix_used) year_suffix_placed = true;
        return joined;
    }
    // Only parts that will be shown are compared. With a format of just the year, May 2004 to June
    // 2004 leaves diff at 0 and prints as the single date "2004".
    int diff = 0;  // significance of the largest differing part
    if (end) {
        for (const auto* p : used) {
            const DatePartName n = p->name;
            const bool differs = (n == DatePartName::Year && end->year != start.year) ||
                                 (n == DatePartName::Month && end->month != start.month) ||
                                 (n == DatePartName::Day && end->day != start.day);
            if (differs) diff = std::max(diff, significance(n));
        }
    }
    if (!end || diff == 0) {
        // Year suffix goes after the last date of a range; a single date here.
        for (const auto* p : used) out.children.push_back(part_node(*p, start, false, false));
        if (suffix_used) year_suffix_placed = true;
        return out;
    }
    // Parts up to the differing one vary; the others are shared.
    std::size_t first_var = used.size(), last_var = 0;
    // Finds the smallest unbroken run that holds all the varying parts. With month, day, year and
    // a range from May 3 to June 7, 2004, diff is 2, the run is 0 to 1, and the year is printed
    // once after it. A shared part that lies inside the run is printed on both sides. As diff is
    // above 0 here, at least one part is in the run.
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (significance(used[i]->name) <= diff) {
            first_var = std::min(first_var, i);
            last_var = i;
        }
    }
    // The delimiter belongs to the largest unit that differs, so a range over years can use
    // another one than a range over days.
    const DatePartElement* widest = nullptr;
    for (const auto* p : used)
        if (significance(p->name) == diff) widest = p;
    const std::string range_delim = widest && widest->range_delimiter ? *widest->range_delimiter : "\u2013";
    for (std::size_t i = 0; i < first_var; ++i) out.children.push_back(part_node(*used[i], start, false, false));
    Node range = Node::group();
    {
        Node a = Node::group();
        a.set_delimiter(delimiter);
        // The start side is built before the end side. part_node gives the year-suffix letters to
        // the first year it meets, so this order decides which year carries them.
        for (std::size_t i = first_var; i <= last_var; ++i)
            a.children.push_back(part_node(*used[i], start, false, i == last_var));
        Node b = Node::group();
        b.set_delimiter(delimiter);
        for (std::size_t i = first_var; i <= last_var; ++i) {
            // The end may be less precise than the start: May 2004 to 2005 has no month on its
            // right side, and the part is skipped rather than rendered from a zero.
            if (!present(*end, used[i]->name)) continue;
            b.children.push_back(part_node(*used[i], *end, i == first_var, false));
        }
        range.children.push_back(std::move(a));
        range.children.push_back(Node::text_leaf(range_delim));
        range.children.push_back(std::move(b));
    }
    out.children.push_back(std::move(range));
    for (std::size_t i = last_var + 1; i < used.size(); ++i)
        out.children.push_back(part_node(*used[i], start, false, false));
    if (suffix_used) year_suffix_placed = true;
    return out;
}

// Counts the variable as called before any early return, so that an enclosing group also knows of
// a date that gave nothing. `nonempty` goes up only once there is output.
void Renderer::date(const DateElement& e, std::vector<Node>& out) {
    ++called;
    if (is_suppressed(e.variable)) return;
    if (req.ambiguity_key && e.variable == "accessed") {
        // Set whenever the rule applies, even if the item has no such date, since the item is not
        // looked at before this point.
        key_rule_used = true;
        return;
    }
    const DateValue* v = date_of(e.variable);
    if (!v) return;

    // The element's own parts, or those of the locale's format with the
    // element's changes.
    const std::vector<DatePartElement>* parts = &e.parts;
    const std::string* delimiter = &e.delimiter;
    // Declared out here because `parts` may point to it until the date is rendered. If the locale
    // has no format for the form, it stays empty and the element prints nothing.
    std::vector<DatePartElement> localized;
    if (e.form != DateForm::None) {
        parts = &localized;
        const DateElement* format = terms.date_format(e.form);
        if (format) {
            delimiter = &format->delimiter;
            for (const auto& p : format->parts) {
                if (!shown(e.shown, p.name)) continue;
                DatePartElement merged = p;
                // The locale's format decides which parts there are and their order. A part of the
                // element only replaces the attributes it sets on the part of the same name and
                // never adds one.
                for (const auto& o : e.parts) {
                    if (o.name != p.name) continue;
                    if (o.form) merged.form = o.form;
                    if (o.has_text_case) merged.common.text_case = o.common.text_case;
                    if (o.has_strip_periods) merged.common.strip_periods = o.common.strip_periods;
                    if (!o.common.decorations.empty()) merged.common.decorations = o.common.decorations;
                    if (o.range_delimiter) merged.range_delimiter = o.range_delimiter;
                    if (o.has_prefix) merged.common.prefix = o.common.prefix;
                    if (o.has_suffix) merged.common.suffix = o.common.suffix;
                }
                localized.push_back(std::move(merged));
            }
        }
    }

    // Only the units that the format would show go into the key; the others become zeros. The end
    // of a range is appended, so a range sorts after the single date with the same start. The key
    // is put out bare, without affixes or decorations.
    if (req.sort_key) {
        bool y = false, m = false, d = false;
        for (const auto& p : *parts) {
            if (p.name == DatePartName::Year) y = true;
            if (p.name == DatePartName::Month) m = true;
            if (p.name == DatePartName::Day) d = true;
        }
        std::string key = v->has_parts() ? sort_date(v->start, y, m, d) : std::string();
        if (v->end) key += sort_date(*v->end, y, m, d);
        ++nonempty;
        out.push_back(Node::text_leaf(std::move(key)));
        return;
    }

    Node content;
    if (!v->has_parts()) {
        content = parse_rich_text(v->literal);
    } else {
        content = date_parts(e, *parts, *delimiter, *v);
        if (!has_text(content)) return;
    }
    if (!has_text(content)) return;
    ++nonempty;
    // A date printed in place of missing names must not appear again later in the same entry.
    if (substituting) suppress(e.variable);
    emit(out, std::move(content), e.common).role = Role::Date;
}

}  // namespace detail

// Tries the variable as a date, then as names, then as text or number. Unlike a date element's
// key, a date here uses all three units whatever the style shows, and a date with only literal
// text gives an empty key.
std::string variable_key(const RenderRequest& request, const std::string& variable) {
    const Item& item = *request.item;
    if (const DateValue* d = item.find_date(variable)) {
        if (!d->has_parts()) return {};
        std::string key = detail::sort_date(d->start, true, true, true);
        if (d->end) key += detail::sort_date(*d->end, true, true, true);
        return key;
    }
    if (item.find_names(variable)) {
        // Builds a cs:names for just this variable and renders it the usual way, so the key
        // follows the inherited name options and the sort overrides of the request.
        NamesElement e;
        e.variables = {variable};
        e.has_name = true;
        detail::Renderer r(request);
        std::vector<Node> out;
        r.elements({Element(std::move(e))}, out);
        Node g = Node::group(std::move(out));
        return plain_text_of(g, QuoteTerms{}, false);
    }
    detail::Renderer r(request);
    const std::string v = r.value(variable);
    if (v.empty()) return {};
    if (variable == "citation-number") {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%010d", request.citation_number);
        return buf;
    }
    // Padding to ten digits makes string order agree with number order: "0000000009" comes before
    // "0000000012", while "9" would come after "12". If no leading integer is found, the value is
    // used as text.
    if (is_numeric(v)) {
        if (const auto n = leading_integer(v)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%010ld", *n);
            return buf;
        }
    }
    return plain_text_of(parse_rich_text(v), QuoteTerms{}, false);
}

}  // namespace veltro::citer::csl
