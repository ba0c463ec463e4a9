// A CSL 1.0.2 style as the renderer reads it: options, macros, the citation
// and bibliography layouts, and the style's own locale overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "citer/rendered.h"
#include "common/error.h"

namespace veltro::citer::csl {

// A style or locale that cannot be used: the text says what and why.
class StyleError : public Error {
public:
    explicit StyleError(const std::string& message) : Error(message) {}
};

enum class TextCase : std::uint8_t { None, Lowercase, Uppercase, CapitalizeFirst, CapitalizeAll, Sentence, Title };

// Formatting attributes as written (unset ones inherit).
struct Decorations {
    std::optional<FontStyle> font_style;
    std::optional<FontVariant> font_variant;
    std::optional<FontWeight> font_weight;
    std::optional<TextDecoration> text_decoration;
    std::optional<VerticalAlign> vertical_align;

    bool empty() const {
        return !font_style && !font_variant && !font_weight && !text_decoration && !vertical_align;
    }

    friend bool operator==(const Decorations&, const Decorations&) = default;
};

// Attributes shared by the rendering elements (each element uses its share).
struct Common {
    std::string prefix;
    std::string suffix;
    Decorations decorations;
    Display display = Display::None;
    TextCase text_case = TextCase::None;
    bool quotes = false;
    bool strip_periods = false;

    friend bool operator==(const Common&, const Common&) = default;
};

enum class TermForm : std::uint8_t { Long, Short, Verb, VerbShort, Symbol };

struct Element;
using Elements = std::vector<Element>;

struct TextElement {
    enum class Source : std::uint8_t { Variable, Macro, Term, Value };
    Source source = Source::Value;
    std::string name;        // variable, term or value text
    std::size_t macro = 0;   // index into Style::macros
    TermForm form = TermForm::Long;
    bool plural = false;
    Common common;

    friend bool operator==(const TextElement&, const TextElement&) = default;
};

enum class NumberForm : std::uint8_t { Numeric, Ordinal, LongOrdinal, Roman };

struct NumberElement {
    std::string variable;
    NumberForm form = NumberForm::Numeric;
    Common common;

    friend bool operator==(const NumberElement&, const NumberElement&) = default;
};

enum class PluralMode : std::uint8_t { Contextual, Always, Never };

struct LabelElement {
    std::string variable;
    TermForm form = TermForm::Long;
    PluralMode plural = PluralMode::Contextual;
    Common common;

    friend bool operator==(const LabelElement&, const LabelElement&) = default;
};

enum class DatePartName : std::uint8_t { Year, Month, Day };
enum class DatePartForm : std::uint8_t { Default, Numeric, NumericLeadingZeros, Ordinal, Long, Short };

struct DatePartElement {
    DatePartName name = DatePartName::Year;
    std::optional<DatePartForm> form;
    std::optional<std::string> range_delimiter;
    Common common;
    // Which attributes were written (a style's date-part overrides only
    // those of a localized format).
    bool has_prefix = false, has_suffix = false, has_text_case = false, has_strip_periods = false;

    friend bool operator==(const DatePartElement&, const DatePartElement&) = default;
};

enum class DateForm : std::uint8_t { None, Text, Numeric };
enum class DatePartsShown : std::uint8_t { YearMonthDay, YearMonth, Year };

struct DateElement {
    std::string variable;
    DateForm form = DateForm::None;
    DatePartsShown shown = DatePartsShown::YearMonthDay;
    std::vector<DatePartElement> parts;
    std::string delimiter;
    Common common;

    friend bool operator==(const DateElement&, const DateElement&) = default;
};

enum class AndMode : std::uint8_t { None, Text, Symbol };
enum class DelimiterRule : std::uint8_t { Contextual, AfterInvertedName, Always, Never };
enum class NameForm : std::uint8_t { Long, Short, Count };
enum class NameAsSortOrder : std::uint8_t { None, First, All };

// The inheritable name options, each unset unless written.
struct NameOptions {
    std::optional<AndMode> and_mode;
    std::optional<std::string> delimiter;
    std::optional<DelimiterRule> delimiter_precedes_et_al;
    std::optional<DelimiterRule> delimiter_precedes_last;
    std::optional<int> et_al_min;
    std::optional<int> et_al_use_first;
    std::optional<bool> et_al_use_last;
    std::optional<int> et_al_subsequent_min;
    std::optional<int> et_al_subsequent_use_first;
    std::optional<bool> initialize;
    std::optional<std::string> initialize_with;
    std::optional<NameAsSortOrder> name_as_sort_order;
    std::optional<std::string> sort_separator;
    std::optional<NameForm> form;
    std::optional<std::string> names_delimiter;  // delimiter of cs:names

    // Values set here win over those of `base`.
    NameOptions over(const NameOptions& base) const;

    friend bool operator==(const NameOptions&, const NameOptions&) = default;
};

struct NamePartElement {
    Common common;

    friend bool operator==(const NamePartElement&, const NamePartElement&) = default;
};

struct NameElement {
    NameOptions options;
    Common common;  // affixes and formatting of each name
    NamePartElement given;
    NamePartElement family;

    friend bool operator==(const NameElement&, const NameElement&) = default;
};

struct EtAlElement {
    std::string term = "et-al";
    Common common;

    friend bool operator==(const EtAlElement&, const EtAlElement&) = default;
};

struct NamesElement {
    std::vector<std::string> variables;
    NameElement name;
    bool has_name = false;
    EtAlElement et_al;
    bool has_et_al = false;
    std::optional<LabelElement> label;
    bool label_after_name = true;
    bool has_substitute = false;
    Elements substitute;
    std::optional<std::string> delimiter;
    Common common;

    friend bool operator==(const NamesElement&, const NamesElement&) = default;
};

struct GroupElement {
    Elements children;
    std::string delimiter;
    Common common;

    friend bool operator==(const GroupElement&, const GroupElement&) = default;
};

enum class Match : std::uint8_t { All, Any, None };

struct Condition {
    enum class Kind : std::uint8_t { Disambiguate, IsNumeric, IsUncertainDate, Locator, Position, Type, Variable };
    Kind kind = Kind::Variable;
    std::vector<std::string> values;

    friend bool operator==(const Condition&, const Condition&) = default;
};

struct ChooseBranch {
    Match match = Match::All;
    std::vector<Condition> conditions;  // none: the else branch
    Elements children;

    friend bool operator==(const ChooseBranch&, const ChooseBranch&) = default;
};

struct ChooseElement {
    std::vector<ChooseBranch> branches;

    friend bool operator==(const ChooseElement&, const ChooseElement&) = default;
};

enum class Gender : std::uint8_t { Neuter, Masculine, Feminine };
enum class OrdinalMatch : std::uint8_t { LastDigit, LastTwoDigits, WholeNumber };

// One term of a locale, in one form (and, for ordinals, one gender form).
struct Term {
    std::string name;
    TermForm form = TermForm::Long;
    Gender gender_form = Gender::Neuter;  // the gender it serves (ordinals)
    bool has_gender_form = false;
    Gender gender = Gender::Neuter;       // the noun's own gender
    OrdinalMatch match = OrdinalMatch::LastDigit;
    std::string single;
    std::string multiple;
    bool has_multiple = false;

    friend bool operator==(const Term&, const Term&) = default;
};

// A locale file, or a cs:locale of a style.
struct Locale {
    std::string lang;  // "" in a style: all languages
    std::vector<Term> terms;
    std::optional<DateElement> date_text;
    std::optional<DateElement> date_numeric;
    std::optional<bool> punctuation_in_quote;
    std::optional<bool> limit_day_ordinals_to_day_1;

    friend bool operator==(const Locale&, const Locale&) = default;
};

// Reads a locale file. Throws StyleError.
Locale parse_locale(std::string_view xml);

// A value kept on the heap and copied with its holder: a large alternative
// of a variant that would otherwise make every alternative as large.
template <class T>
class Boxed {
public:
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : value_(std::make_unique<T>(*other.value_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = std::make_unique<T>(*other.value_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    T& operator*() { return *value_; }
    T* operator->() { return value_.get(); }
    friend bool operator==(const Boxed& a, const Boxed& b) { return *a.value_ == *b.value_; }

private:
    std::unique_ptr<T> value_;
};

// cs:names is far larger than the other elements, so it is boxed.
using ElementVariant = std::variant<TextElement, NumberElement, LabelElement, DateElement, Boxed<NamesElement>,
                                    GroupElement, ChooseElement>;
struct Element : ElementVariant {
    using ElementVariant::ElementVariant;
};

struct Layout {
    Elements children;
    std::string delimiter;
    Common common;

    friend bool operator==(const Layout&, const Layout&) = default;
};

struct SortKey {
    std::string variable;  // empty when a macro is the key
    std::optional<std::size_t> macro;
    bool descending = false;
    std::optional<int> names_min;
    std::optional<int> names_use_first;
    std::optional<bool> names_use_last;

    friend bool operator==(const SortKey&, const SortKey&) = default;
};

enum class Collapse : std::uint8_t { None, CitationNumber, Year, YearSuffix, YearSuffixRanged };
enum class GivennameRule : std::uint8_t { ByCite, AllNames, AllNamesWithInitials, PrimaryName, PrimaryNameWithInitials };

struct Citation {
    NameOptions name_options;
    bool add_names = false;
    bool add_givenname = false;
    bool add_year_suffix = false;
    GivennameRule givenname_rule = GivennameRule::ByCite;
    Collapse collapse = Collapse::None;
    std::optional<std::string> cite_group_delimiter;
    std::optional<std::string> year_suffix_delimiter;
    std::optional<std::string> after_collapse_delimiter;
    int near_note_distance = 5;
    std::vector<SortKey> sort;
    Layout layout;

    friend bool operator==(const Citation&, const Citation&) = default;
};

enum class SubstituteRule : std::uint8_t { CompleteAll, CompleteEach, PartialEach, PartialFirst };
enum class SecondFieldAlign : std::uint8_t { None, Flush, Margin };

struct Bibliography {
    NameOptions name_options;
    bool hanging_indent = false;
    SecondFieldAlign second_field_align = SecondFieldAlign::None;
    int line_spacing = 1;
    int entry_spacing = 1;
    std::optional<std::string> subsequent_author_substitute;
    SubstituteRule substitute_rule = SubstituteRule::CompleteAll;
    std::vector<SortKey> sort;
    Layout layout;

    friend bool operator==(const Bibliography&, const Bibliography&) = default;
};

struct Macro {
    std::string name;
    Elements children;

    friend bool operator==(const Macro&, const Macro&) = default;
};

enum class DemoteParticle : std::uint8_t { Never, SortOnly, DisplayAndSort };
enum class PageRangeFormat : std::uint8_t { None, Chicago15, Chicago16, Expanded, Minimal, MinimalTwo };

struct Style {
    bool note_class = false;  // class="note"
    std::string default_locale;
    // Global options.
    bool initialize_with_hyphen = true;
    PageRangeFormat page_range_format = PageRangeFormat::None;
    DemoteParticle demote_particle = DemoteParticle::DisplayAndSort;
    NameOptions name_options;
    std::vector<Macro> macros;
    // In the order written; each with its xml:lang ("" for every language).
    std::vector<Locale> locales;
    Citation citation;
    std::optional<Bibliography> bibliography;
    // Whether cs:text renders "year-suffix" in each layout (then it is not
    // appended to the first date).
    bool citation_renders_year_suffix = false;
    bool bibliography_renders_year_suffix = false;

    friend bool operator==(const Style&, const Style&) = default;
};

// Whether the text is a dependent style (its info links to an independent
// parent and it has no layouts of its own). Throws StyleError when the text
// is not XML.
bool is_dependent_style(std::string_view xml);

// Reads an independent style. Throws StyleError naming what is wrong: not
// XML, a DOCTYPE, not a CSL style, a dependent style, no citation layout, an
// unknown macro, a macro that calls itself, a bad attribute value.
Style parse_style(std::string_view xml);

// parse_style reading the XML once for both questions: nothing for a
// dependent style instead of the error.
std::optional<Style> parse_independent_style(std::string_view xml);

}  // namespace veltro::citer::csl
