// Reading styles and locale files from XML into the model of style.h.
#include <charconv>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>

#include "citer/csl/style.h"
#include "common/xml_tree.h"

namespace veltro::citer::csl {

// Starts from the base and replaces just the options set here, so the more specific element wins.
// If the base has et_al_min 4 and et_al_use_first 1 and this sets only et_al_min 3, the result has
// 3 and 1. A new option needs its own line here, as the compiler will not ask for one.
NameOptions NameOptions::over(const NameOptions& base) const {
    NameOptions r = base;
    if (and_mode) r.and_mode = and_mode;
    if (delimiter) r.delimiter = delimiter;
    if (delimiter_precedes_et_al) r.delimiter_precedes_et_al = delimiter_precedes_et_al;
    if (delimiter_precedes_last) r.delimiter_precedes_last = delimiter_precedes_last;
    if (et_al_min) r.et_al_min = et_al_min;
    if (et_al_use_first) r.et_al_use_first = et_al_use_first;
    if (et_al_use_last) r.et_al_use_last = et_al_use_last;
    if (et_al_subsequent_min) r.et_al_subsequent_min = et_al_subsequent_min;
    if (et_al_subsequent_use_first) r.et_al_subsequent_use_first = et_al_subsequent_use_first;
    // This tests whether the option is set, not its value: an explicit false still replaces an
    // inherited true.
    if (initialize) r.initialize = initialize;
    if (initialize_with) r.initialize_with = initialize_with;
    if (name_as_sort_order) r.name_as_sort_order = name_as_sort_order;
    if (sort_separator) r.sort_separator = sort_separator;
    if (form) r.form = form;
    if (names_delimiter) r.names_delimiter = names_delimiter;
    return r;
}

namespace {


using XmlElement = xml::Element;

// Limits the recursion of ElementReader::children. A macro body or a layout starts at 1 and each
// nested list adds one, so a list at level 64 is read and one at level 65 throws.
constexpr std::size_t kMaxStyleDepth = 64;

// Keeps an attribute that is there but empty apart from one that is absent, so that delimiter=""
// can replace an inherited delimiter.
std::optional<std::string> attr(const XmlElement& e, std::string_view name) {
    if (auto v = xml::attribute(e, name)) return std::string(*v);
    return std::nullopt;
}

// The whole text must be a decimal number that fits an int. "3x", an empty text, a leading plus or
// space and an overflowing number all count as absent, so the caller's default applies; "-3" is
// accepted.
std::optional<int> int_attr(const XmlElement& e, std::string_view name) {
    const auto v = xml::attribute(e, name);
    if (!v) return std::nullopt;
    int n = 0;
    const auto r = std::from_chars(v->data(), v->data() + v->size(), n);
    if (r.ec != std::errc() || r.ptr != v->data() + v->size()) return std::nullopt;
    return n;
}

// Any word but "true" and "false" counts as absent, which leaves the choice to the caller's
// value_or or to inheritance.
std::optional<bool> bool_attr(const XmlElement& e, std::string_view name) {
    const auto v = xml::attribute(e, name);
    if (!v) return std::nullopt;
    if (*v == "true") return true;
    if (*v == "false") return false;
    return std::nullopt;
}

// A keyword attribute's value for `field`; an absent or unknown keyword
// leaves the field as it is.
template <typename T>
struct Keyword {
    std::string_view text;
    T value;
};

// type_identity keeps the keyword list out of template deduction, so T comes from the field alone.
// That lets callers pass a plain braced list, even where the field is an optional of the enum.
template <typename T>
void set_keyword(const XmlElement& e, std::string_view name, T& field,
                 std::initializer_list<Keyword<std::type_identity_t<T>>> keywords) {
    const auto v = xml::attribute(e, name);
    if (!v) return;
    for (const auto& k : keywords)
        if (k.text == *v) {
            field = k.value;
            return;
        }
}

// Visits direct child elements in document order and passes over text and other nodes; callers
// that need deeper levels call it again.
template <typename F>
void for_each_child(const XmlElement& e, F&& f) {
    for (const auto& n : e.children)
        if (const auto* c = std::get_if<XmlElement>(&n)) f(*c);
}

// Splits at spaces, tabs and line breaks, and runs of them count as one: " author  editor " gives
// "author" and "editor". An empty or blank text gives an empty list.
std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        const std::size_t b = i;
        while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        // After trailing white space both positions stand at the end, and this test keeps an empty
        // word out of the list.
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

// Joins the element's own pieces of text as they stand, without trimming; text inside child
// elements is left out.
std::string element_text(const XmlElement& e) {
    std::string s;
    for (const auto& n : e.children)
        if (const auto* t = std::get_if<xml::Text>(&n)) s += t->text;
    return s;
}

// Unknown words fall back to the long form, the same one callers get for an absent attribute by
// passing "long".
TermForm term_form(std::string_view v) {
    if (v == "short") return TermForm::Short;
    if (v == "verb") return TermForm::Verb;
    if (v == "verb-short") return TermForm::VerbShort;
    if (v == "symbol") return TermForm::Symbol;
    return TermForm::Long;
}

// Reads the formatting attributes shared by rendering elements, layouts, names and dates. Unknown
// keywords raise no error and leave the default of Common in place.
Common parse_common(const XmlElement& e) {
    Common c;
    if (auto v = attr(e, "prefix")) c.prefix = *v;
    if (auto v = attr(e, "suffix")) c.suffix = *v;
    set_keyword(e, "font-style", c.decorations.font_style,
                {{"italic", FontStyle::Italic}, {"oblique", FontStyle::Oblique}, {"normal", FontStyle::Normal}});
    set_keyword(e, "font-variant", c.decorations.font_variant,
                {{"small-caps", FontVariant::SmallCaps}, {"normal", FontVariant::Normal}});
    set_keyword(e, "font-weight", c.decorations.font_weight,
                {{"bold", FontWeight::Bold}, {"light", FontWeight::Light}, {"normal", FontWeight::Normal}});
    set_keyword(e, "text-decoration", c.decorations.text_decoration,
                {{"underline", TextDecoration::Underline}, {"none", TextDecoration::None}});
    set_keyword(e, "vertical-align", c.decorations.vertical_align,
                {{"sup", VerticalAlign::Superscript}, {"sub", VerticalAlign::Subscript},
                 {"baseline", VerticalAlign::Baseline}});
    set_keyword(e, "display", c.display,
                {{"block", Display::Block}, {"left-margin", Display::LeftMargin},
                 {"right-inline", Display::RightInline}, {"indent", Display::Indent}});
    set_keyword(e, "text-case", c.text_case,
                {{"lowercase", TextCase::Lowercase}, {"uppercase", TextCase::Uppercase},
                 {"capitalize-first", TextCase::CapitalizeFirst}, {"capitalize-all", TextCase::CapitalizeAll},
                 {"sentence", TextCase::Sentence}, {"title", TextCase::Title}});
    c.quotes = bool_attr(e, "quotes").value_or(false);
    c.strip_periods = bool_attr(e, "strip-periods").value_or(false);
    return c;
}

// An unset result is not the same as a rule: it lets NameOptions::over take the rule from the
// enclosing level.
std::optional<DelimiterRule> delimiter_rule(const XmlElement& e, std::string_view name) {
    const auto v = xml::attribute(e, name);
    if (!v) return std::nullopt;
    if (*v == "contextual") return DelimiterRule::Contextual;
    if (*v == "after-inverted-name") return DelimiterRule::AfterInvertedName;
    if (*v == "always") return DelimiterRule::Always;
    if (*v == "never") return DelimiterRule::Never;
    return std::nullopt;
}

// The name attributes of cs:name, or the inheritable ones of cs:style,
// cs:citation and cs:bibliography (`inherited`: name-form, name-delimiter and
// names-delimiter instead of form and delimiter).
NameOptions parse_name_options(const XmlElement& e, bool inherited) {
    // No defaults are filled in here. What the element does not state stays unset, because a value
    // put in at this point would hide the one from the outer level when the options are merged.
    NameOptions o;
    set_keyword(e, "and", o.and_mode, {{"text", AndMode::Text}, {"symbol", AndMode::Symbol}});
    if (auto v = attr(e, inherited ? "name-delimiter" : "delimiter")) o.delimiter = *v;
    o.delimiter_precedes_et_al = delimiter_rule(e, "delimiter-precedes-et-al");
    o.delimiter_precedes_last = delimiter_rule(e, "delimiter-precedes-last");
    o.et_al_min = int_attr(e, "et-al-min");
    o.et_al_use_first = int_attr(e, "et-al-use-first");
    o.et_al_use_last = bool_attr(e, "et-al-use-last");
    o.et_al_subsequent_min = int_attr(e, "et-al-subsequent-min");
    o.et_al_subsequent_use_first = int_attr(e, "et-al-subsequent-use-first");
    o.initialize = bool_attr(e, "initialize");
    if (auto v = attr(e, "initialize-with")) o.initialize_with = *v;
    set_keyword(e, "name-as-sort-order", o.name_as_sort_order,
                {{"first", NameAsSortOrder::First}, {"all", NameAsSortOrder::All}});
    if (auto v = attr(e, "sort-separator")) o.sort_separator = *v;
    set_keyword(e, inherited ? "name-form" : "form", o.form,
                {{"short", NameForm::Short}, {"count", NameForm::Count}, {"long", NameForm::Long}});
    // Only the outer levels have this option among their name options; a names element keeps its
    // delimiter in NamesElement, read by ElementReader::names.
    if (inherited) {
        if (auto v = attr(e, "names-delimiter")) o.names_delimiter = *v;
    }
    return o;
}

// The name decides which part of the date is meant, so a missing or unknown one throws, while an
// unknown word in form is merely ignored.
DatePartElement parse_date_part(const XmlElement& e) {
    DatePartElement p;
    const auto name = xml::attribute(e, "name").value_or("");
    if (name == "month") p.name = DatePartName::Month;
    else if (name == "day") p.name = DatePartName::Day;
    else if (name == "year") p.name = DatePartName::Year;
    else throw StyleError("a date-part has no valid name (\"" + std::string(name) + "\")");
    set_keyword(e, "form", p.form,
                {{"numeric", DatePartForm::Numeric}, {"numeric-leading-zeros", DatePartForm::NumericLeadingZeros},
                 {"ordinal", DatePartForm::Ordinal}, {"long", DatePartForm::Long}, {"short", DatePartForm::Short}});
    if (auto v = attr(e, "range-delimiter")) p.range_delimiter = *v;
    p.common = parse_common(e);
    // The has_ flags record that an attribute was written at all. In common, strip-periods="false"
    // and no attribute both end up as false, and only the flag tells them apart.
    p.has_prefix = xml::attribute(e, "prefix").has_value();
    p.has_suffix = xml::attribute(e, "suffix").has_value();
    p.has_text_case = xml::attribute(e, "text-case").has_value();
    p.has_strip_periods = xml::attribute(e, "strip-periods").has_value();
    return p;
}

// Serves both dates inside a style's layout or macros and the date formats of a locale. Date parts
// keep their document order.
DateElement parse_date(const XmlElement& e) {
    DateElement d;
    d.variable = attr(e, "variable").value_or("");
    set_keyword(e, "form", d.form, {{"text", DateForm::Text}, {"numeric", DateForm::Numeric}});
    set_keyword(e, "date-parts", d.shown, {{"year-month", DatePartsShown::YearMonth}, {"year", DatePartsShown::Year}});
    d.delimiter = attr(e, "delimiter").value_or("");
    d.common = parse_common(e);
    for_each_child(e, [&](const XmlElement& c) {
        if (c.local_name == "date-part") d.parts.push_back(parse_date_part(c));
    });
    return d;
}

Term parse_term(const XmlElement& e) {
    Term t;
    t.name = attr(e, "name").value_or("");
    t.form = term_form(xml::attribute(e, "form").value_or("long"));
    if (auto v = xml::attribute(e, "gender-form")) {
        t.has_gender_form = true;
        // Any word other than "feminine" and "masculine" counts as neuter, while has_gender_form
        // tells a stated neuter from no gender form.
        t.gender_form = *v == "feminine" ? Gender::Feminine : *v == "masculine" ? Gender::Masculine : Gender::Neuter;
    }
    if (auto v = xml::attribute(e, "gender"))
        t.gender = *v == "feminine" ? Gender::Feminine : *v == "masculine" ? Gender::Masculine : Gender::Neuter;
    // A match attribute switches off the default below, even when its word is unknown. Without
    // one, "ordinal-11" is ten characters long with '1' at position 8 and gets LastTwoDigits,
    // while "ordinal-01" has '0' there and keeps the default of Term, as does the shorter
    // "ordinal".
    if (auto v = xml::attribute(e, "match")) {
        if (*v == "last-two-digits") t.match = OrdinalMatch::LastTwoDigits;
        else if (*v == "whole-number") t.match = OrdinalMatch::WholeNumber;
    } else if (t.name.size() == 10 && t.name.starts_with("ordinal-") && t.name[8] != '0') {
        // ordinal-10 to ordinal-99 match the last two digits by default
        t.match = OrdinalMatch::LastTwoDigits;
    }
    bool has_parts = false;
    for_each_child(e, [&](const XmlElement& c) {
        if (c.local_name == "single") {
            t.single = element_text(c);
            has_parts = true;
        } else if (c.local_name == "multiple") {
            t.multiple = element_text(c);
            t.has_multiple = true;
            has_parts = true;
        }
    });
    // A term without single or multiple holds its text directly. With either of them the term's
    // own text is not used, since it would be the white space around the children.
    if (!has_parts) t.single = element_text(e);
    return t;
}

// Used for the root of a locale file and for the locale elements inside a style, so both yield the
// same model. Options left out stay unset.
Locale parse_locale_element(const XmlElement& e) {
    Locale l;
    l.lang = attr(e, "lang").value_or("");
    for_each_child(e, [&](const XmlElement& c) {
        if (c.local_name == "terms") {
            for_each_child(c, [&](const XmlElement& t) {
                if (t.local_name == "term") l.terms.push_back(parse_term(t));
            });
        } else if (c.local_name == "date") {
            DateElement d = parse_date(c);
            // The form selects the slot, so a date without a known form has nowhere to go and is
            // dropped. A later date of the same form replaces the earlier one.
            if (d.form == DateForm::Numeric) l.date_numeric = std::move(d);
            else if (d.form == DateForm::Text) l.date_text = std::move(d);
        } else if (c.local_name == "style-options") {
            l.punctuation_in_quote = bool_attr(c, "punctuation-in-quote");
            l.limit_day_ordinals_to_day_1 = bool_attr(c, "limit-day-ordinals-to-day-1");
        }
    });
    return l;
}

// Builds rendering elements; macros are known by name before any body is read.
class ElementReader {
public:
    // Keeps a reference, not a copy: the map must outlive the reader and must already hold all
    // macro names, since text() looks them up while bodies are read.
    explicit ElementReader(const std::map<std::string, std::size_t, std::less<>>& macros) : macros_(macros) {}

    // Reads one list of elements, keeping document order. It recurses through element() into
    // groups, names and choose branches, and the depth check comes first so that deep input ends
    // in a StyleError and not in a stack overflow.
    Elements children(const XmlElement& e, std::size_t depth) {
        if (depth > kMaxStyleDepth) throw StyleError("the style nests elements too deeply");
        Elements out;
        for_each_child(e, [&](const XmlElement& c) {
            // The level goes up here and nowhere else; element, names and choose pass it on
            // unchanged to the lists they contain.
            if (auto el = element(c, depth + 1)) out.push_back(std::move(*el));
        });
        return out;
    }

private:
    std::optional<csl::Element> element(const XmlElement& e, std::size_t depth) {
        const std::string_view n = e.local_name;
        if (n == "text") return text(e);
        if (n == "number") {
            NumberElement num;
            num.variable = attr(e, "variable").value_or("");
            set_keyword(e, "form", num.form,
                        {{"ordinal", NumberForm::Ordinal}, {"long-ordinal", NumberForm::LongOrdinal},
                         {"roman", NumberForm::Roman}});
            num.common = parse_common(e);
            return num;
        }
        if (n == "label") return label(e);
        if (n == "date") return parse_date(e);
        if (n == "names") return names(e, depth);
        if (n == "group") {
            GroupElement g;
            g.delimiter = attr(e, "delimiter").value_or("");
            g.common = parse_common(e);
            g.children = children(e, depth);
            return g;
        }
        if (n == "choose") return choose(e, depth);
        return std::nullopt;  // unknown elements are skipped
    }

    // The first attribute found in the order variable, macro, term, value decides the source, and
    // the others are ignored. With none of them the element is a Value with empty text.
    TextElement text(const XmlElement& e) {
        TextElement t;
        if (auto v = attr(e, "variable")) {
            t.source = TextElement::Source::Variable;
            t.name = *v;
        } else if (auto m = attr(e, "macro")) {
            t.source = TextElement::Source::Macro;
            t.name = *m;
            // The name is resolved to an index while loading, so later steps can go straight to
            // style.macros[index], and a call to an undefined macro fails here. A macro may be
            // called before its definition, since the map is filled beforehand.
            const auto it = macros_.find(*m);
            if (it == macros_.end()) throw StyleError("the style calls an unknown macro \"" + *m + "\"");
            t.macro = it->second;
        } else if (auto tm = attr(e, "term")) {
            t.source = TextElement::Source::Term;
            t.name = *tm;
        } else {
            t.source = TextElement::Source::Value;
            t.name = attr(e, "value").value_or("");
        }
        t.form = term_form(xml::attribute(e, "form").value_or("long"));
        t.plural = bool_attr(e, "plural").value_or(false);
        t.common = parse_common(e);
        return t;
    }

    // Reads labels standing alone as well as those inside a names element.
    static LabelElement label(const XmlElement& e) {
        LabelElement l;
        l.variable = attr(e, "variable").value_or("");
        l.form = term_form(xml::attribute(e, "form").value_or("long"));
        set_keyword(e, "plural", l.plural, {{"always", PluralMode::Always}, {"never", PluralMode::Never}});
        l.common = parse_common(e);
        return l;
    }

    NamesElement names(const XmlElement& e, std::size_t depth) {
        NamesElement ns;
        ns.variables = split_words(xml::attribute(e, "variable").value_or(""));
        if (auto v = attr(e, "delimiter")) ns.delimiter = *v;
        ns.common = parse_common(e);
        for_each_child(e, [&](const XmlElement& c) {
            if (c.local_name == "name") {
                ns.has_name = true;
                // Passing false selects the attribute names form and delimiter, which a name
                // element uses in place of name-form and name-delimiter.
                ns.name.options = parse_name_options(c, false);
                ns.name.common = parse_common(c);
                for_each_child(c, [&](const XmlElement& p) {
                    if (p.local_name != "name-part") return;
                    const auto which = xml::attribute(p, "name").value_or("");
                    // Given and family parts each have one slot, so a repeated part replaces the
                    // earlier one and any other part name is ignored.
                    if (which == "given") ns.name.given.common = parse_common(p);
                    else if (which == "family") ns.name.family.common = parse_common(p);
                });
            } else if (c.local_name == "et-al") {
                ns.has_et_al = true;
                ns.et_al.term = attr(c, "term").value_or("et-al");
                ns.et_al.common = parse_common(c);
            } else if (c.local_name == "label") {
                ns.label = label(c);
                // Depends on the order of the children: has_name is true only if a name came
                // before this label. A label in front of the name, or without one, gives false.
                ns.label_after_name = ns.has_name;
            } else if (c.local_name == "substitute") {
                ns.has_substitute = true;
                // The fallback elements are ordinary rendering elements, so they go through
                // children() and count as one more level.
                ns.substitute = children(c, depth);
            }
        });
        return ns;
    }

    // Keeps the branches in document order and ignores any child that is not if, else-if or else.
    ChooseElement choose(const XmlElement& e, std::size_t depth) {
        ChooseElement ch;
        for_each_child(e, [&](const XmlElement& c) {
            if (c.local_name != "if" && c.local_name != "else-if" && c.local_name != "else") return;
            ChooseBranch b;
            set_keyword(c, "match", b.match, {{"any", Match::Any}, {"none", Match::None}});
            // An else branch keeps an empty condition list. An if or else-if without a known
            // condition is given a Type condition with no values instead, so the two remain
            // distinct.
            if (c.local_name != "else") {
                static constexpr std::pair<std::string_view, Condition::Kind> kinds[] = {
                    {"disambiguate", Condition::Kind::Disambiguate},
                    {"is-numeric", Condition::Kind::IsNumeric},
                    {"is-uncertain-date", Condition::Kind::IsUncertainDate},
                    {"locator", Condition::Kind::Locator},
                    {"position", Condition::Kind::Position},
                    {"type", Condition::Kind::Type},
                    {"variable", Condition::Kind::Variable},
                };
                // Each known attribute becomes one condition with its words as values: type="book
                // thesis" gives a single Type condition with two values. The conditions follow the
                // order of this table, not that of the attributes.
                for (const auto& [name, kind] : kinds) {
                    if (auto v = xml::attribute(c, name)) b.conditions.push_back({kind, split_words(*v)});
                }
                // A branch with no condition we know never matches.
                if (b.conditions.empty()) b.conditions.push_back({Condition::Kind::Type, {}}), b.match = Match::Any;
            }
            b.children = children(c, depth);
            ch.branches.push_back(std::move(b));
        });
        return ch;
    }

    const std::map<std::string, std::size_t, std::less<>>& macros_;
};

// A null sort, for a citation or bibliography without one, gives an empty list. Keys keep their
// document order.
std::vector<SortKey> parse_sort(const XmlElement* sort, const std::map<std::string, std::size_t, std::less<>>& macros) {
    std::vector<SortKey> keys;
    if (!sort) return keys;
    for_each_child(*sort, [&](const XmlElement& k) {
        if (k.local_name != "key") return;
        SortKey key;
        // A variable takes precedence over a macro, and a key with neither is left out. Macro
        // names become indexes here as in ElementReader::text, with the same refusal of unknown
        // ones.
        if (auto v = attr(k, "variable")) {
            key.variable = *v;
        } else if (auto m = attr(k, "macro")) {
            const auto it = macros.find(*m);
            if (it == macros.end()) throw StyleError("the style sorts by an unknown macro \"" + *m + "\"");
            key.macro = it->second;
        } else {
            return;
        }
        // Anything but the exact word "descending", including no attribute, sorts ascending.
        key.descending = xml::attribute(k, "sort").value_or("") == "descending";
        key.names_min = int_attr(k, "names-min");
        key.names_use_first = int_attr(k, "names-use-first");
        key.names_use_last = bool_attr(k, "names-use-last");
        keys.push_back(std::move(key));
    });
    return keys;
}

// A citation or bibliography must have a layout, so its absence is an error; where names the
// parent in the message. The children start at level 1.
Layout parse_layout(const XmlElement& parent, ElementReader& reader, const char* where) {
    const XmlElement* l = xml::first_child(parent, "layout");
    if (!l) throw StyleError(std::string("the ") + where + " has no layout");
    Layout layout;
    layout.delimiter = attr(*l, "delimiter").value_or("");
    layout.common = parse_common(*l);
    layout.children = reader.children(*l, 1);
    return layout;
}

// Turns the XML library's error into a StyleError, so callers have one type to catch for both
// malformed XML and an unusable style.
xml::Document parse_xml(std::string_view text, const char* what) {
    try {
        return xml::parse_tree(text);
    } catch (const xml::TreeError& e) {
        throw StyleError(std::string("the ") + what + " is not readable XML: " + e.what());
    }
}

bool dependent_root(const XmlElement& root) {
    // A citation element settles the matter: such a style stands on its own, whatever its links
    // say.
    if (xml::first_child(root, "citation")) return false;
    if (const XmlElement* info = xml::first_child(root, "info")) {
        bool dependent = false;
        for_each_child(*info, [&](const XmlElement& c) {
            if (c.local_name == "link" && xml::attribute(c, "rel").value_or("") == "independent-parent") dependent = true;
        });
        return dependent;
    }
    // With neither a citation nor a parent link the root is not called dependent, so the parse
    // functions go on to read_style, which reports the missing citation.
    return false;
}

// Walks elements (through macros) and reports whether any cs:text renders
// the variable.
bool renders_variable(const Elements& elements, const std::vector<Macro>& macros, std::string_view variable,
                      std::vector<bool>& seen) {
    // The search stops at the first hit. The caller must give seen one entry per macro, all false,
    // for each new question.
    for (const auto& el : elements) {
        const bool hit = std::visit(
            [&](const auto& e) -> bool {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, TextElement>) {
                    if (e.source == TextElement::Source::Variable && e.name == variable) return true;
                    // Each macro is walked once. A second call can be answered with false because
                    // a hit in the first walk would already have ended the search; this also keeps
                    // macros used in many places from being walked again and again.
                    if (e.source == TextElement::Source::Macro && !seen[e.macro]) {
                        seen[e.macro] = true;
                        return renders_variable(macros[e.macro].children, macros, variable, seen);
                    }
                    return false;
                } else if constexpr (std::is_same_v<T, GroupElement>) {
                    return renders_variable(e.children, macros, variable, seen);
                } else if constexpr (std::is_same_v<T, ChooseElement>) {
                    // Conditions are not evaluated: a variable in any branch counts, since which
                    // branch is taken depends on the item being cited.
                    for (const auto& b : e.branches)
                        if (renders_variable(b.children, macros, variable, seen)) return true;
                    return false;
                } else if constexpr (std::is_same_v<T, Boxed<NamesElement>>) {
                    // Within names only the substitute list can hold text elements, so it is all
                    // that needs a look.
                    return renders_variable(e->substitute, macros, variable, seen);
                } else {
                    return false;
                }
            },
            static_cast<const ElementVariant&>(el));
        if (hit) return true;
    }
    return false;
}

// Macros called from the elements, for the cycle check.
void called_macros(const Elements& elements, std::vector<std::size_t>& out) {
    // Collects direct calls only and does not enter the macros called; check_macro_cycles follows
    // those. A macro called twice appears twice, which does no harm there.
    for (const auto& el : elements) {
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, TextElement>) {
                    if (e.source == TextElement::Source::Macro) out.push_back(e.macro);
                } else if constexpr (std::is_same_v<T, GroupElement>) {
                    called_macros(e.children, out);
                } else if constexpr (std::is_same_v<T, ChooseElement>) {
                    for (const auto& b : e.branches) called_macros(b.children, out);
                } else if constexpr (std::is_same_v<T, Boxed<NamesElement>>) {
                    called_macros(e->substitute, out);
                }
            },
            static_cast<const ElementVariant&>(el));
    }
}

// Refuses macros that reach themselves, directly or through others, since expanding them would
// never end. It must run after all bodies are read, because it builds the list of calls from them.
void check_macro_cycles(const std::vector<Macro>& macros) {
    std::vector<std::vector<std::size_t>> calls(macros.size());
    for (std::size_t i = 0; i < macros.size(); ++i) called_macros(macros[i].children, calls[i]);
    // 0 unvisited, 1 on the path, 2 done; iterative depth-first search.
    std::vector<int> state(macros.size(), 0);
    for (std::size_t start = 0; start < macros.size(); ++start) {
        if (state[start]) continue;
        // Each entry is a macro and the position of its next call. The explicit stack is used
        // because chains of macros calling macros are not bound by kMaxStyleDepth.
        std::vector<std::pair<std::size_t, std::size_t>> stack{{start, 0}};
        state[start] = 1;
        while (!stack.empty()) {
            auto& [m, next] = stack.back();
            if (next < calls[m].size()) {
                // The position moves on before the push below, as emplace_back may relocate the
                // entry that m and next refer to.
                const std::size_t c = calls[m][next++];
                // State 1 means the macro is still on the current path, so this call closes a
                // loop. If a calls b and b calls a, the walk marks a, then b, then meets a again
                // and throws with a's name. A macro in state 2 was fully checked and is passed
                // over.
                if (state[c] == 1) throw StyleError("the macro \"" + macros[c].name + "\" calls itself");
                if (state[c] == 0) {
                    state[c] = 1;
                    stack.emplace_back(c, 0);
                }
            } else {
                state[m] = 2;
                stack.pop_back();
            }
        }
    }
}

}  // namespace

bool is_dependent_style(std::string_view xml_text) {
    const auto doc = parse_xml(xml_text, "style");
    // A root other than style gives false instead of an error, but text that is not readable XML
    // still throws.
    return doc.root.local_name == "style" && dependent_root(doc.root);
}

// The root name is checked first, because parse_locale_element would take any element and return
// an almost empty locale.
Locale parse_locale(std::string_view xml_text) {
    const auto doc = parse_xml(xml_text, "locale");
    if (doc.root.local_name != "locale") throw StyleError("the locale file has no cs:locale root");
    return parse_locale_element(doc.root);
}

namespace {

// The style of a cs:style root that is not a dependent style.
Style read_style(const XmlElement& root) {
    Style style;
    style.note_class = xml::attribute(root, "class").value_or("") == "note";
    style.default_locale = attr(root, "default-locale").value_or("");
    // On unless the style says "false", unlike the other switches here, which default to off.
    style.initialize_with_hyphen = bool_attr(root, "initialize-with-hyphen").value_or(true);
    set_keyword(root, "page-range-format", style.page_range_format,
                {{"chicago", PageRangeFormat::Chicago15}, {"chicago-15", PageRangeFormat::Chicago15},
                 {"chicago-16", PageRangeFormat::Chicago16}, {"expanded", PageRangeFormat::Expanded},
                 {"minimal", PageRangeFormat::Minimal}, {"minimal-two", PageRangeFormat::MinimalTwo}});
    set_keyword(root, "demote-non-dropping-particle", style.demote_particle,
                {{"never", DemoteParticle::Never}, {"sort-only", DemoteParticle::SortOnly}});
    style.name_options = parse_name_options(root, true);

    // Macros take two passes: this one gives each name its index, the next reads the bodies. A
    // single pass would refuse a macro that calls one defined further down.
    std::map<std::string, std::size_t, std::less<>> macro_index;
    for_each_child(root, [&](const XmlElement& c) {
        if (c.local_name != "macro") return;
        const auto name = attr(c, "name").value_or("");
        // The index is the size of the list before the push, so it is the macro's position in
        // style.macros. A repeated name is not inserted and adds no second entry.
        if (macro_index.emplace(name, style.macros.size()).second) style.macros.push_back(Macro{name, {}});
    });
    ElementReader reader(macro_index);
    std::set<std::string, std::less<>> read;
    for_each_child(root, [&](const XmlElement& c) {
        if (c.local_name == "macro") {
            const auto name = attr(c, "name").value_or("");
            // The first definition wins. Without the read set, the body of a later macro of the
            // same name would overwrite it, as both lead to the same index.
            if (read.insert(name).second) style.macros[macro_index.at(name)].children = reader.children(c, 1);
        } else if (c.local_name == "locale") {
            style.locales.push_back(parse_locale_element(c));
        }
    });
    check_macro_cycles(style.macros);

    // An independent style must have a citation, while a bibliography may be missing.
    const XmlElement* citation = xml::first_child(root, "citation");
    if (!citation) throw StyleError("the style has no citation element");
    Citation& cit = style.citation;
    cit.name_options = parse_name_options(*citation, true);
    cit.add_names = bool_attr(*citation, "disambiguate-add-names").value_or(false);
    cit.add_givenname = bool_attr(*citation, "disambiguate-add-givenname").value_or(false);
    cit.add_year_suffix = bool_attr(*citation, "disambiguate-add-year-suffix").value_or(false);
    set_keyword(*citation, "givenname-disambiguation-rule", cit.givenname_rule,
                {{"all-names", GivennameRule::AllNames},
                 {"all-names-with-initials", GivennameRule::AllNamesWithInitials},
                 {"primary-name", GivennameRule::PrimaryName},
                 {"primary-name-with-initials", GivennameRule::PrimaryNameWithInitials}});
    set_keyword(*citation, "collapse", cit.collapse,
                {{"citation-number", Collapse::CitationNumber}, {"year", Collapse::Year},
                 {"year-suffix", Collapse::YearSuffix}, {"year-suffix-ranged", Collapse::YearSuffixRanged}});
    // These three stay optional, so that a delimiter set to the empty text differs from one not
    // given.
    cit.cite_group_delimiter = attr(*citation, "cite-group-delimiter");
    cit.year_suffix_delimiter = attr(*citation, "year-suffix-delimiter");
    cit.after_collapse_delimiter = attr(*citation, "after-collapse-delimiter");
    // Without a readable number the distance is 5.
    cit.near_note_distance = int_attr(*citation, "near-note-distance").value_or(5);
    cit.sort = parse_sort(xml::first_child(*citation, "sort"), macro_index);
    cit.layout = parse_layout(*citation, reader, "citation");

    // Built aside and moved in when complete, so style.bibliography has a value only if the
    // element exists. If it exists, it needs a layout just as the citation does.
    if (const XmlElement* bib = xml::first_child(root, "bibliography")) {
        Bibliography b;
        b.name_options = parse_name_options(*bib, true);
        b.hanging_indent = bool_attr(*bib, "hanging-indent").value_or(false);
        set_keyword(*bib, "second-field-align", b.second_field_align,
                    {{"flush", SecondFieldAlign::Flush}, {"margin", SecondFieldAlign::Margin}});
        b.line_spacing = int_attr(*bib, "line-spacing").value_or(1);
        b.entry_spacing = int_attr(*bib, "entry-spacing").value_or(1);
        b.subsequent_author_substitute = attr(*bib, "subsequent-author-substitute");
        set_keyword(*bib, "subsequent-author-substitute-rule", b.substitute_rule,
                    {{"complete-each", SubstituteRule::CompleteEach}, {"partial-each", SubstituteRule::PartialEach},
                     {"partial-first", SubstituteRule::PartialFirst}});
        b.sort = parse_sort(xml::first_child(*bib, "sort"), macro_index);
        b.layout = parse_layout(*bib, reader, "bibliography");
        style.bibliography = std::move(b);
    }

    // Worked out once at load time, after all macro bodies are filled, since the search follows
    // macro calls from the layout.
    std::vector<bool> seen(style.macros.size(), false);
    style.citation_renders_year_suffix = renders_variable(cit.layout.children, style.macros, "year-suffix", seen);
    if (style.bibliography) {
        // The marks from the citation must be cleared. If both layouts call one macro that renders
        // year-suffix, a mark left over would make the second search skip it and answer false.
        seen.assign(style.macros.size(), false);
        style.bibliography_renders_year_suffix =
            renders_variable(style.bibliography->layout.children, style.macros, "year-suffix", seen);
    }
    return style;
}

// Returns a reference into doc, so the document must stay alive as long as the root is used; both
// callers hold it in a local variable.
const XmlElement& style_root(const xml::Document& doc) {
    if (doc.root.local_name != "style") throw StyleError("the text is not a CSL style (no cs:style root)");
    return doc.root;
}

}  // namespace

// For callers that need a complete style: a dependent one, which has no citation of its own, is an
// error here.
Style parse_style(std::string_view xml_text) {
    const auto doc = parse_xml(xml_text, "style");
    const XmlElement& root = style_root(doc);
    if (dependent_root(root)) throw StyleError("the style is a dependent style");
    return read_style(root);
}

// Differs from parse_style in one point: a dependent style gives an empty result instead of an
// exception. That lets a caller test and read in one go, without parsing the XML twice through
// is_dependent_style. Other errors still throw.
std::optional<Style> parse_independent_style(std::string_view xml_text) {
    const auto doc = parse_xml(xml_text, "style");
    const XmlElement& root = style_root(doc);
    if (dependent_root(root)) return std::nullopt;
    return read_style(root);
}

}  // namespace veltro::citer::csl
