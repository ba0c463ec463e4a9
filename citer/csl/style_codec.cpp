/*
 * Turns a Style or a Locale into a compact byte string and back. encode runs a Writer over a
 * record and decode runs a Reader; each passes a record to its fields overload, which calls it
 * back with the members, so both directions recurse through the same lists in the same order. The
 * bytes hold no field names and no version, so they can be read only with the lists and types they
 * were written with. The Reader throws StyleError when the bytes run out or a value is out of
 * range, and decode also refuses bytes left over at the end.
 */
#include "citer/csl/style_codec.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace veltro::citer::csl {
namespace {

// Each record's fields, in one list that both directions walk. The
// structured bindings name every field: a field added to a record without
// being added here does not compile.
template <class C>
void fields(C& c, Decorations& x) {
    auto& [font_style, font_variant, font_weight, text_decoration, vertical_align] = x;
    // The order of this call is the order of the bytes. Moving a name here changes the compiled
    // form, so bytes written earlier must be written again.
    c(font_style, font_variant, font_weight, text_decoration, vertical_align);
}
template <class C>
void fields(C& c, Common& x) {
    auto& [prefix, suffix, decorations, display, text_case, quotes, strip_periods] = x;
    c(prefix, suffix, decorations, display, text_case, quotes, strip_periods);
}
template <class C>
void fields(C& c, TextElement& x) {
    auto& [source, name, macro, form, plural, common] = x;
    c(source, name, macro, form, plural, common);
}
template <class C>
void fields(C& c, NumberElement& x) {
    auto& [variable, form, common] = x;
    c(variable, form, common);
}
template <class C>
void fields(C& c, LabelElement& x) {
    auto& [variable, form, plural, common] = x;
    c(variable, form, plural, common);
}
template <class C>
void fields(C& c, DatePartElement& x) {
    auto& [name, form, range_delimiter, common, has_prefix, has_suffix, has_text_case, has_strip_periods] = x;
    c(name, form, range_delimiter, common, has_prefix, has_suffix, has_text_case, has_strip_periods);
}
template <class C>
void fields(C& c, DateElement& x) {
    auto& [variable, form, shown, parts, delimiter, common] = x;
    c(variable, form, shown, parts, delimiter, common);
}
template <class C>
void fields(C& c, NameOptions& x) {
    auto& [and_mode, delimiter, delimiter_precedes_et_al, delimiter_precedes_last, et_al_min, et_al_use_first,
           et_al_use_last, et_al_subsequent_min, et_al_subsequent_use_first, initialize, initialize_with,
           name_as_sort_order, sort_separator, form, names_delimiter] = x;
    c(and_mode, delimiter, delimiter_precedes_et_al, delimiter_precedes_last, et_al_min, et_al_use_first,
      et_al_use_last, et_al_subsequent_min, et_al_subsequent_use_first, initialize, initialize_with,
      name_as_sort_order, sort_separator, form, names_delimiter);
}
template <class C>
void fields(C& c, NamePartElement& x) {
    auto& [common] = x;
    c(common);
}
template <class C>
void fields(C& c, NameElement& x) {
    auto& [options, common, given, family] = x;
    c(options, common, given, family);
}
template <class C>
void fields(C& c, EtAlElement& x) {
    auto& [term, common] = x;
    c(term, common);
}
template <class C>
void fields(C& c, NamesElement& x) {
    auto& [variables, name, has_name, et_al, has_et_al, label, label_after_name, has_substitute, substitute,
           delimiter, common] = x;
    c(variables, name, has_name, et_al, has_et_al, label, label_after_name, has_substitute, substitute, delimiter,
      common);
}
template <class C>
void fields(C& c, GroupElement& x) {
    auto& [children, delimiter, common] = x;
    c(children, delimiter, common);
}
template <class C>
void fields(C& c, Condition& x) {
    auto& [kind, values] = x;
    c(kind, values);
}
template <class C>
void fields(C& c, ChooseBranch& x) {
    auto& [match, conditions, children] = x;
    c(match, conditions, children);
}
template <class C>
void fields(C& c, ChooseElement& x) {
    auto& [branches] = x;
    c(branches);
}
template <class C>
void fields(C& c, Term& x) {
    auto& [name, form, gender_form, has_gender_form, gender, match, single, multiple, has_multiple] = x;
    c(name, form, gender_form, has_gender_form, gender, match, single, multiple, has_multiple);
}
template <class C>
void fields(C& c, Locale& x) {
    auto& [lang, terms, date_text, date_numeric, punctuation_in_quote, limit_day_ordinals_to_day_1] = x;
    c(lang, terms, date_text, date_numeric, punctuation_in_quote, limit_day_ordinals_to_day_1);
}
template <class C>
void fields(C& c, Layout& x) {
    auto& [children, delimiter, common] = x;
    c(children, delimiter, common);
}
template <class C>
void fields(C& c, SortKey& x) {
    auto& [variable, macro, descending, names_min, names_use_first, names_use_last] = x;
    c(variable, macro, descending, names_min, names_use_first, names_use_last);
}
template <class C>
void fields(C& c, Citation& x) {
    auto& [name_options, add_names, add_givenname, add_year_suffix, givenname_rule, collapse, cite_group_delimiter,
           year_suffix_delimiter, after_collapse_delimiter, near_note_distance, sort, layout] = x;
    c(name_options, add_names, add_givenname, add_year_suffix, givenname_rule, collapse, cite_group_delimiter,
      year_suffix_delimiter, after_collapse_delimiter, near_note_distance, sort, layout);
}
template <class C>
void fields(C& c, Bibliography& x) {
    auto& [name_options, hanging_indent, second_field_align, line_spacing, entry_spacing,
           subsequent_author_substitute, substitute_rule, sort, layout] = x;
    c(name_options, hanging_indent, second_field_align, line_spacing, entry_spacing, subsequent_author_substitute,
      substitute_rule, sort, layout);
}
template <class C>
void fields(C& c, Macro& x) {
    auto& [name, children] = x;
    c(name, children);
}
template <class C>
void fields(C& c, Style& x) {
    auto& [note_class, default_locale, initialize_with_hyphen, page_range_format, demote_particle, name_options,
           macros, locales, citation, bibliography, citation_renders_year_suffix,
           bibliography_renders_year_suffix] = x;
    c(note_class, default_locale, initialize_with_hyphen, page_range_format, demote_particle, name_options, macros,
      locales, citation, bibliography, citation_renders_year_suffix, bibliography_renders_year_suffix);
}

// Numbers are LEB128 (signed ones zigzagged first), strings and lists their
// length and then their bytes or elements, an optional a presence byte and
// its value, an element its alternative's index and then that alternative.
class Writer {
public:
    // The comma fold runs the put calls strictly from left to right, which the byte order relies
    // on.
    template <class... T>
    void operator()(T&... values) {
        (put(values), ...);
    }
    std::string take() { return std::move(out_); }

private:
    // Writes seven bits per byte, lowest first, with the top bit set on all but the last byte. 300
    // gives 0xAC (its low bits 44, plus the top bit) and then 0x02; a number below 128 takes one
    // byte.
    void number(std::uint64_t n) {
        while (n >= 0x80) {
            out_ += static_cast<char>((n & 0x7F) | 0x80);
            n >>= 7;
        }
        out_ += static_cast<char>(n);
    }
    void put(bool& b) { out_ += b ? '\1' : '\0'; }
    // Zigzag puts the sign in the lowest bit so that small negative numbers stay short: 3 becomes
    // 6, and -3 becomes 5. The work is done on a 64-bit unsigned value, where shifting the
    // smallest int loses nothing.
    void put(int& n) {
        const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
        number(n < 0 ? ~(u << 1) : u << 1);
    }
    void put(std::size_t& n) { number(n); }
    template <class E>
        requires std::is_enum_v<E>
    void put(E& e) {
        number(static_cast<std::uint64_t>(e));
    }
    void put(std::string& s) {
        number(s.size());
        out_ += s;
    }
    // The presence byte keeps an unset optional apart from one that holds an empty string, zero or
    // false.
    template <class T>
    void put(std::optional<T>& o) {
        out_ += o ? '\1' : '\0';
        if (o) put(*o);
    }
    template <class T>
    void put(std::vector<T>& v) {
        number(v.size());
        for (auto& e : v) put(e);
    }
    template <class T>
    void put(Boxed<T>& b) {
        put(*b);
    }
    // The index comes first because the Reader must know which alternative to build before it can
    // read its fields. The cast hands std::visit the variant type itself.
    void put(Element& e) {
        number(e.index());
        std::visit([this](auto& alternative) { put(alternative); }, static_cast<ElementVariant&>(e));
    }
    // The fallback for plain records. Strings, optionals, vectors, boxes and elements are class
    // types too, but their own overloads are the better match and are chosen first.
    template <class T>
        requires std::is_class_v<T>
    void put(T& record) {
        fields(*this, record);
    }

    std::string out_;
};

// Mirrors Writer, one get for each put; a change to how a type is written must be made in both. It
// holds pointers into the caller's bytes, which must outlive it.
class Reader {
public:
    Reader(std::string_view bytes, const char* what)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), what_(what) {}

    template <class... T>
    void operator()(T&... values) {
        (get(values), ...);
    }
    // Called once the whole record is read: bytes that remain mean the input was not exactly one
    // record.
    void finish() const {
        if (p_ != end_) broken();
    }

private:
    [[noreturn]] void broken() const { throw StyleError(std::string("the compiled ") + what_ + " is damaged"); }

    std::uint64_t number() {
        std::uint64_t n = 0;
        for (unsigned shift = 0;; shift += 7) {
            // The end is checked before each byte is read. The shift reaches 63 at the tenth byte,
            // the most that 64 bits can need, so a longer run of continuation bytes is refused
            // before it would shift too far.
            if (p_ == end_ || shift > 63) broken();
            const auto byte = static_cast<unsigned char>(*p_++);
            n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return n;
        }
    }
    // A count of items that take at least one byte each.
    std::size_t count() {
        const std::uint64_t n = number();
        // Compares with the bytes left, so that a damaged length can neither run past the end nor
        // make the vector overload reserve a huge block.
        if (n > static_cast<std::uint64_t>(end_ - p_)) broken();
        return static_cast<std::size_t>(n);
    }
    // Accepts just the two bytes Writer produces for a bool or a presence mark, 0 and 1.
    bool flag() {
        if (p_ == end_ || static_cast<unsigned char>(*p_) > 1) broken();
        return *p_++ == '\1';
    }
    void get(bool& b) { b = flag(); }
    void get(int& n) {
        const std::uint64_t u = number();
        // Undoes the zigzag. For 5, the upper bits give 2 and the low bit gives a mask of all
        // ones, and 2 xor that mask is -3. For an even number the mask is zero and the half stands
        // as it is.
        const auto v = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) broken();
        n = static_cast<int>(v);
    }
    void get(std::size_t& n) { n = static_cast<std::size_t>(number()); }
    template <class E>
        requires std::is_enum_v<E>
    void get(E& e) {
        const std::uint64_t n = number();
        // Checked before the cast, which would otherwise cut a large number down to some other
        // value of the enum.
        if (n > std::numeric_limits<std::underlying_type_t<E>>::max()) broken();
        e = static_cast<E>(n);
    }
    void get(std::string& s) {
        const std::size_t n = count();
        // count() has already shown that n bytes remain, so the copy and the step forward stay
        // inside the input.
        s.assign(p_, n);
        p_ += n;
    }
    template <class T>
    void get(std::optional<T>& o) {
        if (flag()) get(o.emplace());
        else o.reset();
    }
    template <class T>
    void get(std::vector<T>& v) {
        const std::size_t n = count();
        v.clear();
        v.reserve(n);
        // Each element is made empty in place and then filled, so the element type must be default
        // constructible.
        for (std::size_t i = 0; i < n; ++i) get(v.emplace_back());
    }
    template <class T>
    void get(Boxed<T>& b) {
        get(*b);
    }
    void get(Element& e) {
        const std::uint64_t index = number();
        get_alternative(e, index, std::make_index_sequence<std::variant_size_v<ElementVariant>>{});
    }
    template <std::size_t... I>
    void get_alternative(Element& e, std::uint64_t index, std::index_sequence<I...>) {
        const bool known = ((index == I ? (get(emplace<I>(e)), true) : false) || ...);
        if (!known) broken();
    }
    template <std::size_t I>
    static auto& emplace(Element& e) {
        using T = std::variant_alternative_t<I, ElementVariant>;
        // The box is given an empty record to hold, since get for a Boxed reads into the object
        // behind it.
        if constexpr (std::is_same_v<T, Boxed<NamesElement>>) return e.emplace<I>(NamesElement{});
        else return e.emplace<I>();
    }
    template <class T>
        requires std::is_class_v<T>
    void get(T& record) {
        fields(*this, record);
    }

    const char* p_;
    const char* end_;
    const char* what_;
};

// Takes its own copy because fields binds members by non-const reference, which the Reader needs,
// while the public functions receive const models.
template <class T>
std::string encode(T value) {
    Writer w;
    w(value);
    return w.take();
}

// The name in what goes only into the error message; it has no effect on how the bytes are read.
template <class T>
T decode(std::string_view bytes, const char* what) {
    T value;
    Reader r(bytes, what);
    r(value);
    r.finish();
    return value;
}

}  // namespace

std::string encode_style(const Style& style) { return encode(style); }
std::string encode_locale(const Locale& locale) { return encode(locale); }
Style decode_style(std::string_view bytes) { return decode<Style>(bytes, "style"); }
Locale decode_locale(std::string_view bytes) { return decode<Locale>(bytes, "locale"); }

}  // namespace veltro::citer::csl
