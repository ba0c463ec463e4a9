// Strict JSON reading and the generic JSON value.
//
// The reader accepts exactly one value surrounded only by space, tab, line
// feed and carriage return; arrays and objects nest at most 127 deep; strings
// must be valid UTF-8. Numbers are classified as unsigned 64-bit, negative
// 64-bit or floating point ("-0", fractions, exponents and integers beyond
// both ranges are floating point). Objects are maps ordered by key bytes; a
// repeated key keeps its last value. Every failure carries a reason and the
// line and column (from 1) where it was found.
//
// Typed reading of records from a value goes through the helpers below; they
// throw TypeError, which names the offending node so the caller can place it
// in whatever text it reports (`locate` for the parsed text itself).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltro::json {

// Opening the level after this many fails.
inline constexpr std::size_t kMaxDepth = 127;

class Value;
using Array = std::vector<Value>;

// Members ordered by key bytes, keys unique.
class Object {
public:
    using Member = std::pair<std::string, Value>;
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    Object() = default;
    Object(std::initializer_list<Member> members);

    // (Defined below Value, which must be complete first.)
    std::size_t size() const;
    bool empty() const;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts or replaces.
    Value& set(std::string key, Value value);
    // Existing member, or a new null one.
    Value& operator[](std::string_view key);
    bool erase(std::string_view key);

    // Takes members in any order; sorts them and keeps the last of equal keys.
    static Object from_members(std::vector<Member> members);

    friend bool operator==(const Object&, const Object&);

private:
    std::vector<Member> members_;
};

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

class Value {
public:
    using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int n) : Value(static_cast<std::int64_t>(n)) {}
    Value(std::uint64_t n) : data_(n) {}
    // Non-negative integers are stored as unsigned.
    Value(std::int64_t n);
    Value(double d) : data_(d) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Negative || kind() == Kind::Float; }

    const bool* if_bool() const { return std::get_if<bool>(&data_); }
    const std::uint64_t* if_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
    const std::int64_t* if_negative() const { return std::get_if<std::int64_t>(&data_); }
    const double* if_float() const { return std::get_if<double>(&data_); }
    const std::string* if_string() const { return std::get_if<std::string>(&data_); }
    std::string* if_string() { return std::get_if<std::string>(&data_); }
    const Array* if_array() const { return std::get_if<Array>(&data_); }
    Array* if_array() { return std::get_if<Array>(&data_); }
    const Object* if_object() const { return std::get_if<Object>(&data_); }
    Object* if_object() { return std::get_if<Object>(&data_); }

    const Storage& storage() const { return data_; }
    Storage& storage() { return data_; }

    // Byte offset of the value's first character in the text it was parsed
    // from (0 for values built in memory).
    std::size_t offset() const { return offset_; }
    void set_offset(std::size_t offset) { offset_ = offset; }

    friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

private:
    Storage data_;
    std::size_t offset_ = 0;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

// A reading failure with its place in the text.
class Error : public std::runtime_error {
public:
    Error(std::string reason, Position at);
    // `offset`: the byte where reading stopped (the text's size at its end).
    Error(std::string reason, Position at, std::size_t offset);
    const std::string& reason() const { return reason_; }
    std::size_t line() const { return at_.line; }
    std::size_t column() const { return at_.column; }
    // The byte offset of the failure; SIZE_MAX when it is not known.
    std::size_t offset() const { return offset_; }
    // Error("reason", line: L, column: C) with the reason quoted and escaped.
    std::string diagnostic() const;

private:
    std::string reason_;
    Position at_;
    std::size_t offset_ = SIZE_MAX;
};

// Parses exactly one JSON value, opening at most max_depth levels of
// arrays and objects. Throws Error.
Value parse(std::string_view text, std::size_t max_depth = kMaxDepth);

// Line and column (from 1) of a byte offset.
Position position_at(std::string_view text, std::size_t offset);

// The position of a failure counted up to and including its byte: the line
// is 1 plus the line feeds up to that byte, the column the bytes after the
// last of them, so a failure at a line feed is column 0 of the next line,
// and one at the end of the text counts the whole text (column 0 for "").
Position point_position(std::string_view text, std::size_t offset);

// The number of bytes from p (before end) that a string holds as they are:
// printable ASCII other than the quotation mark and the backslash. Sixteen
// bytes are tested at a time while sixteen remain, then eight.
inline std::size_t plain_run(const char* p, const char* end) {
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    const char* q = p;
#if defined(__SSE2__)
    while (end - q >= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // Compared as signed bytes, those below 0x20 and those from 0x80 up
        // are the ones less than 0x20.
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('"')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\\'))),
                         _mm_cmplt_epi8(w, _mm_set1_epi8(0x20)));
        if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(stop)))
            return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(std::countr_zero(m));
        q += 16;
    }
#endif
    while (end - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        // The lowest flagged byte of each test is exact (borrows only run
        // upwards), so the lowest of all is the first byte that stops.
        const std::uint64_t quote = w ^ (kOnes * '"');
        const std::uint64_t backslash = w ^ (kOnes * '\\');
        const std::uint64_t stop = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                   ((w - kOnes * 0x20) & ~w) | w;
        if (const std::uint64_t m = stop & kHigh) return static_cast<std::size_t>(q - p) + (std::countr_zero(m) >> 3);
        q += 8;
    }
    while (q != end) {
        const auto c = static_cast<unsigned char>(*q);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++q;
    }
    return static_cast<std::size_t>(q - p);
}

// The lexical layer of the reader, for readers that build their result
// straight from the text. Same rules and failures as `parse`; the caller
// drives the grammar and calls enter/leave around each array and object.
class Scanner {
public:
    explicit Scanner(std::string_view text, std::size_t max_depth = kMaxDepth)
        : text_(text), begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

    bool eof() const { return p_ == end_; }
    const char* cursor() const { return p_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    void advance(std::size_t n) { p_ += n; }  // n <= left()
    char peek() const { return *p_; }  // not at eof
    void advance() { ++p_; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    std::string_view text() const { return text_; }

    void skip_ws() {
        if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;  // the common case: none
        if (end_ - p_ >= 9 && *p_ == '\n') {  // the next: a line feed, up to seven spaces
            std::uint64_t w;
            std::memcpy(&w, p_ + 1, 8);
            if (const std::uint64_t other = w ^ 0x2020202020202020) {
                const char* q = p_ + 1 + (std::countr_zero(other) >> 3);
                if (static_cast<unsigned char>(*q) > ' ') {
                    p_ = q;
                    return;
                }
            }
        }
        if (end_ - p_ >= 2 && *p_ == ' ' && static_cast<unsigned char>(p_[1]) > ' ') {  // then: one space
            ++p_;
            return;
        }
#if defined(__SSE2__)
        // Sixteen bytes at a time while sixteen remain.
        while (end_ - p_ >= 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            const __m128i space = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\n'))),
                _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\t'))));
            const auto other = static_cast<unsigned>(~_mm_movemask_epi8(space)) & 0xFFFFu;
            if (other != 0) {
                p_ += std::countr_zero(other);
                return;
            }
            p_ += 16;
        }
#endif
        constexpr std::uint64_t kSpace =
            std::uint64_t{1} << ' ' | std::uint64_t{1} << '\n' | std::uint64_t{1} << '\r' | std::uint64_t{1} << '\t';
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c > ' ' || ((kSpace >> c) & 1) == 0) return;
            ++p_;
        }
    }
    // At a comma that ends an indented line (",\n" and up to seven spaces),
    // the byte after the indent when it is no white space; otherwise null.
    const char* after_comma_line() const {
        if (end_ - p_ < 10 || p_[0] != ',' || p_[1] != '\n') return nullptr;
        std::uint64_t w;
        std::memcpy(&w, p_ + 2, 8);
        const std::uint64_t other = w ^ 0x2020202020202020;
        if (other == 0) return nullptr;
        const char* q = p_ + 2 + (std::countr_zero(other) >> 3);
        return static_cast<unsigned char>(*q) > ' ' ? q : nullptr;
    }
    // At an opening bracket: counts the level (failing beyond max_depth).
    void enter() {
        if (++depth_ > max_depth_) fail_here("recursion limit exceeded");
    }
    void leave() { --depth_; }
    // After the opening quotation mark: appends the decoded text and leaves
    // the scanner after the closing one.
    void string_body(std::string& out);
    // The same, checked and dropped.
    void skip_string_body();
    // At "-" or a digit.
    Value number();
    // The same, checked and dropped.
    void skip_number();
    // At the first letter of true, false or null.
    void literal(std::string_view word);
    // If the text here starts with `s`, moves past it and returns true.
    bool skip(std::string_view s) {
        if (static_cast<std::size_t>(end_ - p_) < s.size() || std::string_view(p_, s.size()) != s) return false;
        p_ += s.size();
        return true;
    }
    // At a quotation mark: if the string is printable ASCII without escapes,
    // gives it as a view of the text and moves past it; otherwise returns
    // false and stays.
    bool plain_string(std::string_view& out) {
        const char* q = p_ + 1 + plain_run(p_ + 1, end_);
        if (q == end_ || *q != '"') return false;
        out = std::string_view(p_ + 1, static_cast<std::size_t>(q - p_ - 1));
        p_ = q + 1;
        return true;
    }

    // Skips one value (checking its syntax) without building it. Its
    // nesting is not counted against kMaxDepth.
    void skip_value();
    // Reads one value; its arrays and objects count from the current level.
    Value value();
    // Describes the value here as `unexpected` does (reading a scalar to
    // name it) and fails with "invalid type: {found}, expected {expected}"
    // at its first byte.
    [[noreturn]] void invalid_type_here(std::string_view expected);

    [[noreturn]] void fail_here(const char* reason) const { fail_at(p_, reason); }
    [[noreturn]] void fail_at(const char* where, const char* reason) const;
    [[noreturn]] void fail_at(std::size_t offset, std::string reason) const;
    [[noreturn]] void fail_eof(const char* reason) const;

protected:
    const char* pos() const { return p_; }

private:
    enum class NumberForm { ShortInteger, LongInteger, Float };  // integers: up to 19 digits, or more
    // At "-" or a digit: checks the number's syntax and moves past it.
    NumberForm scan_number();
    // The string body into *out, or checked and dropped when out is null.
    void scan_string(std::string* out);
    void skip_key();
    void escape(std::string& out);
    char32_t hex4();
    double to_double(const char* start, const char* stop) const;

    std::string_view text_;
    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
};

// ---- Typed reading ----------------------------------------------------------

// Where in a node a typed failure is placed: its first character or its last
// (the closing bracket of an array or object).
enum class At { Start, End };

// A typed-reading failure: the reason and the node it refers to.
class TypeError : public std::runtime_error {
public:
    TypeError(std::string reason, const Value& node, At at)
        : std::runtime_error(reason), reason_(std::move(reason)), node_(&node), at_(at) {}
    const std::string& reason() const { return reason_; }
    const Value& node() const { return *node_; }
    At at() const { return at_; }

private:
    std::string reason_;
    const Value* node_;
    At at_;
};

// The place of a typed failure in the text the value was parsed from.
Error locate(std::string_view text, const TypeError& e);

// Parses text and hands the value to read(Value&); a typed failure comes out
// as an Error placed in the text. Throws Error.
template <class F>
auto read_text(std::string_view text, F&& read) {
    Value v = parse(text);
    try {
        return read(v);
    } catch (const TypeError& e) {
        throw locate(text, e);
    }
}

// What a value is, in failure reasons: "integer `5`", "floating point `1.5`",
// "string \"x\"", "boolean `true`", "null", "sequence", "map".
std::string unexpected(const Value& v);

[[noreturn]] void fail(const Value& node, At at, std::string reason);
[[noreturn]] void invalid_type(const Value& v, std::string_view expected);
[[noreturn]] void invalid_value(const Value& v, std::string_view expected);
[[noreturn]] void invalid_length(const Value& array, std::size_t length, std::string_view expected);
[[noreturn]] void missing_field(const Value& object, std::string_view field);
[[noreturn]] void unknown_variant(const Value& tag, std::string_view name, std::span<const std::string_view> variants);
[[noreturn]] void unknown_field(const Value& key_owner, std::string_view name, std::span<const std::string_view> fields);

// Primitive readers with the usual expectation texts ("i64", "u32", "f64",
// "a boolean", "a string", "a sequence", "a map").
std::int64_t read_i64(const Value& v);
std::uint64_t read_u64(const Value& v);
std::uint32_t read_u32(const Value& v);
double read_f64(const Value& v);
bool read_bool(const Value& v);
const std::string& read_string(const Value& v);
std::string take_string(Value& v);
Array& read_array(Value& v, std::string_view expected = "a sequence");
Object& read_object(Value& v, std::string_view expected = "a map");

// Index of a variant name among `variants`; a name that is not there fails
// with an unknown-variant reason, a non-string with an invalid-type reason.
std::size_t read_variant(const Value& tag, std::span<const std::string_view> variants,
                         std::string_view expected = "variant identifier");

// "a tuple of size N" and "N elements in sequence".
std::string tuple_expectation(std::size_t n);
std::string elements_in_sequence(std::size_t n);

// Reads an array of exactly n elements: the present elements first (in
// order, through read(i, element)), then the length: too few fails with
// `too_few` as the expectation, too many with "n elements in sequence".
// A value that is not an array fails with `expected`.
template <class F>
void read_tuple(Value& v, std::size_t n, std::string_view expected, std::string_view too_few, F&& read) {
    Array* a = v.if_array();
    if (!a) invalid_type(v, expected);
    const std::size_t len = a->size();
    const std::size_t present = len < n ? len : n;
    for (std::size_t i = 0; i < present; ++i) read(i, (*a)[i]);
    if (len < n) invalid_length(v, len, too_few);
    if (len > n) invalid_length(v, len, elements_in_sequence(n));
}

struct Field {
    std::string_view name;
    bool required = true;
};

// Reads an object as a record: members in key order; a member whose key is
// one of `fields` goes to read(index, value), others are skipped. Afterwards
// the first required field that was absent (in field order) fails with a
// missing-field reason. A value that is not an object fails with `expected`.
template <class F>
void read_record(Value& v, std::string_view expected, std::span<const Field> fields, F&& read) {
    Object* o = v.if_object();
    if (!o) invalid_type(v, expected);
    std::uint64_t seen = 0;
    for (auto& [key, value] : *o) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name == key) {
                seen |= std::uint64_t{1} << i;
                read(i, value);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !(seen & (std::uint64_t{1} << i))) missing_field(v, fields[i].name);
}

// ---- Writing ----------------------------------------------------------------

// Appends s as a JSON string: quotation mark and backslash escaped, \b \t \n
// \f \r, other characters below U+0020 as \u00XX, everything else unchanged.
void append_string(std::string& out, std::string_view s);
// Shortest form that reads back as the same double, ".0" added to integral
// values; "null" when not finite.
void append_double(std::string& out, double d);

// Compact form: no white space.
std::string to_compact(const Value& v);
// Two spaces per level, one member or element per line, ": " after keys,
// [] and {} when empty, no line end after the last bracket.
std::string to_pretty(const Value& v);
// The pretty form with the place of one node in it.
struct PrettyText {
    std::string text;           // at most the requested size, cut at a character boundary
    std::size_t full_size = 0;  // size of the whole pretty form
    Position anchor;            // where the node lands in the whole form
};
// As to_pretty, and reports where `anchor` (a node inside v) lands; keeps
// only the first max_size bytes of the text.
PrettyText to_pretty_at(const Value& v, const Value& anchor, At at, std::size_t max_size = SIZE_MAX);

}  // namespace veltro::json
