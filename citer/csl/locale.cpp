/*
 * Merges layers of locale data into one term table and answers term, gender, ordinal and
 * date-format lookups from it. build() hands the layers to add() from weakest to strongest; each
 * add() overwrites what it finds, so the order of those calls decides which text wins. Afterwards
 * the table is only read. find() falls back through weaker forms, while the gender and ordinal
 * functions go through exact(), because they need to know whether one particular entry exists.
 */
#include "citer/csl/locale.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace veltro::citer::csl {

std::string primary_dialect(std::string_view lang) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 46> dialects{{
        {"af", "af-ZA"}, {"ar", "ar"},    {"bg", "bg-BG"}, {"ca", "ca-AD"}, {"cs", "cs-CZ"}, {"cy", "cy-GB"},
        {"da", "da-DK"}, {"de", "de-DE"}, {"el", "el-GR"}, {"en", "en-US"}, {"es", "es-ES"}, {"et", "et-EE"},
        {"eu", "eu"},    {"fa", "fa-IR"}, {"fi", "fi-FI"}, {"fr", "fr-FR"}, {"he", "he-IL"}, {"hi", "hi-IN"},
        {"hr", "hr-HR"}, {"hu", "hu-HU"}, {"id", "id-ID"}, {"is", "is-IS"}, {"it", "it-IT"}, {"ja", "ja-JP"},
        {"km", "km-KH"}, {"ko", "ko-KR"}, {"la", "la"},    {"lt", "lt-LT"}, {"lv", "lv-LV"}, {"mn", "mn-MN"},
        {"nb", "nb-NO"}, {"nl", "nl-NL"}, {"nn", "nn-NO"}, {"pl", "pl-PL"}, {"pt", "pt-PT"}, {"ro", "ro-RO"},
        {"ru", "ru-RU"}, {"sk", "sk-SK"}, {"sl", "sl-SI"}, {"sr", "sr-RS"}, {"sv", "sv-SE"}, {"th", "th-TH"},
        {"tr", "tr-TR"}, {"uk", "uk-UA"}, {"vi", "vi-VN"}, {"zh", "zh-CN"},
    }};
    // A tag without a hyphen is its own base, as substr then takes all of it. "de-AT" is cut to
    // "de" and gives "de-DE".
    const std::string_view base = lang.substr(0, lang.find('-'));
    for (const auto& [l, d] : dialects)
        if (l == base) return std::string(d);
    return std::string(lang);
}

namespace {

// Matches "ordinal" and "ordinal-" plus two characters. "long-ordinal-01" does not match, so add()
// keeps the long ordinals when it drops the suffixes.
bool is_ordinal_suffix_term(std::string_view name) {
    return name == "ordinal" || (name.size() == 10 && name.starts_with("ordinal-"));
}

}  // namespace

void Terms::add(const Locale& locale) {
    bool replaces_ordinals = false;
    for (const auto& t : locale.terms)
        if (is_ordinal_suffix_term(t.name)) replaces_ordinals = true;
    // Suffix terms work as a set, so a layer that brings one clears those of the weaker layers
    // first. Otherwise a style defining only "ordinal" as "e" would still get "2nd" from an
    // inherited "ordinal-02".
    if (replaces_ordinals) {
        for (auto it = terms_.begin(); it != terms_.end();) {
            if (is_ordinal_suffix_term(it->first)) it = terms_.erase(it);
            else ++it;
        }
    }
    for (const auto& t : locale.terms) {
        Term term = t;
        // Neuter is the gender that find() and exact()'s callers fall back to, so a term with no
        // gender form has to be stored under it.
        if (!term.has_gender_form) term.gender_form = Gender::Neuter;
        auto& forms = terms_[t.name];
        auto same = std::find_if(forms.begin(), forms.end(), [&](const Term& o) {
            return o.form == term.form && o.gender_form == term.gender_form;
        });
        if (same == forms.end()) {
            forms.push_back(std::move(term));
            continue;
        }
        // A style that redefines a noun without saying its gender keeps the
        // gender the locale file gave it.
        if (term.gender == Gender::Neuter) term.gender = same->gender;
        *same = std::move(term);
    }
    // A date format is replaced whole, and a setting only when this layer gives one; otherwise the
    // weaker layer's value stays.
    if (locale.date_text) date_text_ = locale.date_text;
    if (locale.date_numeric) date_numeric_ = locale.date_numeric;
    if (locale.punctuation_in_quote) punctuation_in_quote_ = *locale.punctuation_in_quote;
    if (locale.limit_day_ordinals_to_day_1) limit_day_ordinals_ = *locale.limit_day_ordinals_to_day_1;
}

// For "de-AT" the files are loaded as en-US, de-DE, de-AT, and the style's elements then follow as
// no language, "de", "de-AT". The tests on the tags keep a file from being loaded twice. A source
// that is empty or gives nothing leaves the weaker layers in force.
Terms Terms::build(const Style& style, std::string_view lang, const LocaleSource& source) {
    Terms terms;
    terms.lang_ = std::string(lang);
    const auto load = [&](std::string_view tag) {
        if (!source) return;
        if (auto locale = source(tag)) terms.add(*locale);
    };
    load("en-US");
    const std::string primary = primary_dialect(lang);
    if (primary != "en-US" && primary != lang) load(primary);
    if (lang != "en-US") load(lang);
    const std::string_view base = lang.substr(0, lang.find('-'));
    for (const auto& l : style.locales)
        if (l.lang.empty()) terms.add(l);
    // For a bare tag the base is the tag itself, and the exact pass below already adds those
    // elements.
    if (base != lang)
        for (const auto& l : style.locales)
            if (l.lang == base) terms.add(l);
    for (const auto& l : style.locales)
        if (!l.lang.empty() && l.lang == lang) terms.add(l);
    return terms;
}

namespace {

const Term* form_of(const std::vector<Term>& forms, TermForm form, Gender gender) {
    for (const auto& t : forms)
        if (t.form == form && t.gender_form == gender) return &t;
    return nullptr;
}

}  // namespace

const Term* Terms::exact(std::string_view name, TermForm form, Gender gender) const {
    const auto it = terms_.find(name);
    return it == terms_.end() ? nullptr : form_of(it->second, form, gender);
}

// Within one form the asked gender is tried before neuter, and only then does the form weaken:
// VerbShort to Verb to Long, Symbol to Short to Long. The loop ends at Long at the latest. The
// result points into terms_.
const Term* Terms::find(std::string_view name, TermForm form, Gender gender) const {
    // The name is looked up once; its forms are few.
    const auto it = terms_.find(name);
    if (it == terms_.end()) return nullptr;
    for (;;) {
        if (gender != Gender::Neuter)
            if (const Term* t = form_of(it->second, form, gender)) return t;
        if (const Term* t = form_of(it->second, form, Gender::Neuter)) return t;
        switch (form) {
            case TermForm::VerbShort: form = TermForm::Verb; break;
            case TermForm::Symbol: form = TermForm::Short; break;
            case TermForm::Verb:
            case TermForm::Short: form = TermForm::Long; break;
            case TermForm::Long: return nullptr;
        }
    }
}

const std::string& Terms::text(std::string_view name, TermForm form, bool plural) const {
    // The function returns a reference, so the undefined case needs a string that outlives the
    // call.
    static const std::string undefined;
    const Term* t = find(name, form);
    if (!t) return undefined;
    return plural && t->has_multiple ? t->multiple : t->single;
}

// A noun's own gender is read from its neuter long entry, without fallback; an undefined term
// counts as neuter.
Gender Terms::gender_of(std::string_view name) const {
    const Term* t = exact(name, TermForm::Long, Gender::Neuter);
    return t ? t->gender : Gender::Neuter;
}

// Tries the term for the last two digits, then the one for the last digit, then the general
// "ordinal". A found term must also accept n by its match rule: "ordinal-01" takes 21 by last
// digit, but not by last two digits or whole number.
std::string Terms::ordinal_suffix(long n, Gender gender) const {
    if (n < 0) n = -n;
    const auto matches = [&](const Term& t, long term_number) {
        switch (t.match) {
            case OrdinalMatch::LastDigit: return n % 10 == term_number % 10;
            case OrdinalMatch::LastTwoDigits: return n % 100 == term_number;
            case OrdinalMatch::WholeNumber: return n == term_number;
        }
        return false;
    };
    // A gendered term that exists but does not match n still gives way to the neuter one.
    const auto lookup = [&](long number) -> const Term* {
        char name[16];
        std::snprintf(name, sizeof name, "ordinal-%02ld", number);
        const Term* t = gender != Gender::Neuter ? exact(name, TermForm::Long, gender) : nullptr;
        if (t && matches(*t, number)) return t;
        t = exact(name, TermForm::Long, Gender::Neuter);
        if (t && matches(*t, number)) return t;
        return nullptr;
    };
    const Term* general = gender != Gender::Neuter ? exact("ordinal", TermForm::Long, gender) : nullptr;
    if (!general) general = exact("ordinal", TermForm::Long, Gender::Neuter);
    if (!general && exact("ordinal-01", TermForm::Long, Gender::Neuter)) {
        // CSL 1.0 scheme: ordinal-01 to ordinal-04 only.
        const long last = n % 10, last2 = n % 100;
        // 11 to 13 take the fourth term in spite of their last digit: 112 picks 4, while 22 picks
        // 2.
        const long pick = (last2 >= 11 && last2 <= 13) ? 4 : (last >= 1 && last <= 3 ? last : 4);
        char name[16];
        std::snprintf(name, sizeof name, "ordinal-%02ld", pick);
        const Term* t = gender != Gender::Neuter ? exact(name, TermForm::Long, gender) : nullptr;
        if (!t) t = exact(name, TermForm::Long, Gender::Neuter);
        return t ? t->single : std::string();
    }
    // Below ten both lookups would ask for the same number, as with 102, where both remainders are
    // 2.
    if (n % 100 >= 10)
        if (const Term* t = lookup(n % 100)) return t->single;
    if (const Term* t = lookup(n % 10)) return t->single;
    return general ? general->single : std::string();
}

std::string Terms::ordinal(long n, Gender gender) const { return std::to_string(n) + ordinal_suffix(n, gender); }

// Outside 1 to 10, or when the locale has no long term for n, the result is the digits with their
// suffix.
std::string Terms::long_ordinal(long n, Gender gender) const {
    if (n >= 1 && n <= 10) {
        char name[20];
        std::snprintf(name, sizeof name, "long-ordinal-%02ld", n);
        const Term* t = gender != Gender::Neuter ? exact(name, TermForm::Long, gender) : nullptr;
        if (!t) t = exact(name, TermForm::Long, Gender::Neuter);
        if (t) return t->single;
    }
    return ordinal(n, gender);
}

const DateElement* Terms::date_format(DateForm form) const {
    if (form == DateForm::Text) return date_text_ ? &*date_text_ : nullptr;
    if (form == DateForm::Numeric) return date_numeric_ ? &*date_numeric_ : nullptr;
    return nullptr;
}

}  // namespace veltro::citer::csl
