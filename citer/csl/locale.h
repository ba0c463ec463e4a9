// The effective locale of a rendering: a style's own cs:locale elements over
// the locale files, with en-US last, merged into one lookup.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "citer/csl/style.h"

namespace veltro::citer::csl {

// Gives the locale file for a language tag ("de-DE"), or nothing (also for a
// file that does not read).
using LocaleSource = std::function<std::optional<Locale>(std::string_view lang)>;

// The primary dialect of a bare language ("de" -> "de-DE"), or the tag itself.
std::string primary_dialect(std::string_view lang);

class Terms {
public:
    // Merges, from weakest to strongest: en-US, the primary dialect of the
    // language, the language's own file, then the style's cs:locale elements
    // without language, for the bare language and for the exact tag.
    static Terms build(const Style& style, std::string_view lang, const LocaleSource& source);

    const std::string& lang() const { return lang_; }

    // The term in this form, falling back to other forms as CSL says, or
    // nullptr when it is undefined.
    const Term* find(std::string_view name, TermForm form, Gender gender = Gender::Neuter) const;
    // The term's text (single or multiple), or "" when undefined.
    const std::string& text(std::string_view name, TermForm form = TermForm::Long, bool plural = false) const;
    // The gender of the noun term (long form).
    Gender gender_of(std::string_view name) const;

    // "1st", "2nd", with the ordinal suffix for the gender.
    std::string ordinal(long n, Gender gender) const;
    // "first" for 1 to 10, otherwise as `ordinal`.
    std::string long_ordinal(long n, Gender gender) const;

    const DateElement* date_format(DateForm form) const;
    bool punctuation_in_quote() const { return punctuation_in_quote_; }
    bool limit_day_ordinals_to_day_1() const { return limit_day_ordinals_; }

private:
    void add(const Locale& locale);
    const Term* exact(std::string_view name, TermForm form, Gender gender) const;
    std::string ordinal_suffix(long n, Gender gender) const;

    std::string lang_;
    // Looked up by name as views, without making a string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    // name -> its forms (each form and gender form once)
    std::unordered_map<std::string, std::vector<Term>, NameHash, std::equal_to<>> terms_;
    std::optional<DateElement> date_text_;
    std::optional<DateElement> date_numeric_;
    bool punctuation_in_quote_ = false;
    bool limit_day_ordinals_ = false;
};

}  // namespace veltro::citer::csl
