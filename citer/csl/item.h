// The processor's input: CSL items (a type plus variables) and the cites
// that point at them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::citer::csl {

// A personal name in CSL parts, or a literal (institutional) name.
struct Name {
    std::string family;
    std::string given;
    std::string dropping_particle;
    std::string non_dropping_particle;
    std::string suffix;
    std::string literal;
    // "comma-suffix": a comma before the suffix in long display order.
    bool comma_suffix = false;
    // "static-ordering": always family before given.
    bool static_ordering = false;

    // Institutions, and names with only one part.
    bool is_literal() const { return !literal.empty() || family.empty(); }
    friend bool operator==(const Name&, const Name&) = default;
};

// Splits particles and suffixes written into the name parts: a lower-case
// "van" before the family name, "von" after the given name, "Jr." after a
// comma in the given name (",!" asks for a comma before it in display).
void parse_name_particles(Name& name);

// One end of a date: month 1-12, or a season 13-16 (spring to winter); 0 is
// absent. A negative year is BC.
struct DateParts {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    bool has_year = false;

    friend bool operator==(const DateParts&, const DateParts&) = default;
};

struct DateValue {
    DateParts start;
    std::optional<DateParts> end;  // a range; without a year, an open one
    bool circa = false;
    std::string literal;  // shown as is when set and no parts are known

    bool has_parts() const { return start.has_year; }
    friend bool operator==(const DateValue&, const DateValue&) = default;
};

// The order of variable names: std::less<> on strings (bytes as unsigned),
// compared in place byte by byte: names are short and most differ early, so
// this beats a call to memcmp.
struct VariableLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        return a.size() < b.size();
    }
};

// Variables by name: ordinary and number variables are text (numbers as
// written), names and dates are kept in their own maps.
struct Item {
    std::string id;
    std::string type = "article";
    std::map<std::string, std::string, VariableLess> text;
    std::map<std::string, std::vector<Name>, VariableLess> names;
    std::map<std::string, DateValue, VariableLess> dates;
    // Name variables whose lists go on beyond the names given: they end with
    // the et-al term.
    std::vector<std::string> names_et_al;

    const std::string* find_text(std::string_view variable) const {
        const auto it = text.find(variable);
        return it == text.end() || it->second.empty() ? nullptr : &it->second;
    }
    const std::vector<Name>* find_names(std::string_view variable) const {
        const auto it = names.find(variable);
        return it == names.end() || it->second.empty() ? nullptr : &it->second;
    }
    bool has_names_et_al(std::string_view variable) const {
        for (const std::string& v : names_et_al)
            if (v == variable) return true;
        return false;
    }
    const DateValue* find_date(std::string_view variable) const {
        const auto it = dates.find(variable);
        return it == dates.end() || (!it->second.has_parts() && it->second.literal.empty()) ? nullptr : &it->second;
    }
};

// One cite of a citation: the item and what the author wrote around it.
struct CiteItem {
    std::string id;
    std::string locator;
    std::string label;  // locator term ("page" when empty and a locator is set)
    std::string prefix;
    std::string suffix;
    bool suppress_author = false;
    bool author_only = false;
    // The prose form: the author as part of the sentence, then the rest of
    // the cite ("Doe (2001)").
    bool author_in_text = false;
};

// A citation: its cites in written order, and the note it sits in (0 for
// text).
struct Cluster {
    std::vector<CiteItem> items;
    int note_number = 0;
};

}  // namespace veltro::citer::csl
