// Typed records read straight from JSON text: one pass over the bytes with
// the strict reader's lexical rules (json::Scanner), building only what the
// caller keeps. Members under keys a record does not list are checked for
// syntax and skipped without being built (their nesting is not limited).
//
// Failures are json::Error carrying the byte offset where reading stopped;
// the reasons are those of the typed helpers of json_reader.h ("invalid
// type: string \"x\", expected a sequence", "missing field `id`", "duplicate
// field `id`", "invalid length 1, expected ...") and of the syntax reader.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/json_reader.h"

namespace veltro::json {

// A record type as the stream reader sees it.
struct RecordShape {
    // The first `positional_count` fields (all when it is larger) make the
    // positional form and may be given once in an object; the others are
    // read from objects only and may repeat there.
    constexpr RecordShape(std::string_view expected_kind, std::span<const Field> field_list,
                          std::string_view positional_kind, std::size_t positional_count = SIZE_MAX)
        : expected(expected_kind),
          fields(field_list),
          positional(positional_kind),
          positional_fields(positional_count < field_list.size() ? positional_count : field_list.size()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string_view name = fields[i].name;
            by_length[length_slot(name.size())] |= std::uint64_t{1} << i;
            if (fields[i].required) required |= std::uint64_t{1} << i;
            if (i < positional_fields) once |= std::uint64_t{1} << i;
            bool plain = !name.empty();
            for (const char c : name) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
            if (plain) by_start[start_slot(name[0], name.size() > 1 ? name[1] : '"')] |= std::uint64_t{1} << i;
        }
    }

    static constexpr std::size_t kLengthSlots = 32;  // the last holds every longer name
    static constexpr std::size_t length_slot(std::size_t length) {
        return length < kLengthSlots ? length : kLengthSlots - 1;
    }
    // For the first two bytes of a key as written (the second may be its
    // closing quotation mark).
    static constexpr std::size_t kStartSlots = 64;
    static constexpr std::size_t start_slot(char first, char second) {
        return (static_cast<unsigned char>(first) * 5u + static_cast<unsigned char>(second)) % kStartSlots;
    }

    std::string_view expected;    // "struct CslName", for a value of the wrong kind
    std::span<const Field> fields;  // at most 64
    std::string_view positional;  // "struct CslName with 6 elements", for a short array
    std::size_t positional_fields;  // the fields of the positional form
    std::uint64_t by_length[kLengthSlots] = {};  // the fields (as bits) whose names have each length
    std::uint64_t required = 0;                  // the required fields (as bits)
    std::uint64_t once = 0;                      // the fields an object may give once (as bits)
    // The fields whose names are printable ASCII without quotation mark or
    // backslash (so a key spelling one of them without escapes is those very
    // bytes), by the slot of their first two bytes.
    std::uint64_t by_start[kStartSlots] = {};
};

class StreamReader {
public:
    explicit StreamReader(std::string_view text) : s_(text) {}

    Scanner& scanner() { return s_; }

    // Skips white space and gives the byte that starts the next value.
    char peek_value() {
        s_.skip_ws();
        if (s_.eof()) s_.fail_eof("EOF while parsing a value");
        return s_.peek();
    }
    // At null: reads it and returns true; otherwise reads nothing.
    bool null() {
        if (peek_value() != 'n') return false;
        s_.literal("null");
        return true;
    }
    // At null: reads it and returns false. At a string: returns true with
    // the cursor at its quotation mark, for string_here or skip_string_here.
    // Any other value fails with an invalid-type reason naming `expected`.
    bool string_or_null(std::string_view expected = "a string") {
        if (s_.left() >= 2 && s_.cursor()[0] == ' ' && s_.cursor()[1] == '"') {  // the usual ": " before it
            s_.advance();
            return true;
        }
        const char c = peek_value();
        if (c == '"') return true;
        if (c != 'n') invalid_type(expected);
        s_.literal("null");
        return false;
    }
    // At a string's quotation mark: appends the decoded string to out.
    [[gnu::always_inline]] void string_here(std::string& out) {
        if (std::string_view plain; s_.plain_string(plain)) return void(out.append(plain));
        s_.advance();
        s_.string_body(out);
    }
    // The same, checked and dropped.
    [[gnu::always_inline]] void skip_string_here() {
        if (std::string_view plain; s_.plain_string(plain)) return;
        s_.advance();
        s_.skip_string_body();
    }
    // A JSON string, decoded; any other value fails with an invalid-type
    // reason naming `expected`.
    void string_into(std::string& out, std::string_view expected = "a string") {
        if (peek_value() != '"') invalid_type(expected);
        string_here(out);
    }
    // Any value, built; its arrays and objects count against kMaxDepth.
    Value value();
    // Any value, checked and dropped.
    void skip();
    // Any value, checked and dropped as value() checks it (its arrays and
    // objects count against kMaxDepth).
    void drop_value() {
        const char c = peek_value();
        if (c == '-' || (c >= '0' && c <= '9')) return s_.skip_number();
        drop_tree();
    }
    [[noreturn]] void invalid_type(std::string_view expected) { s_.invalid_type_here(expected); }

    // An array: element() reads each element, starting at its first byte. A
    // value that is not an array fails with `expected`.
    template <class F>
    void sequence(std::string_view expected, F&& element) {
        if (peek_value() != '[') invalid_type(expected);
        open();
        bool first = true;
        while (next_element(first)) element();
    }

    // A record, from an object or from an array that lists every field in
    // order (positional form). field(i) reads the value of field i.
    // Object form: members in text order; a listed key given twice fails with
    // a duplicate-field reason, other keys are skipped (and may repeat); a
    // required field not given fails with a missing-field reason at the
    // closing brace. Positional form: too few elements fail with an invalid-
    // length reason at the closing bracket, more with "trailing characters"
    // (or "trailing comma" when only a comma follows). Any other value fails
    // with an invalid-type reason naming shape.expected.
    template <class F>
    [[gnu::always_inline]] void record(const RecordShape& shape, F&& field) {
        const char c = peek_value();
        if (c == '{') {
            open();
            std::uint64_t seen = 0;
            bool first = true;
            std::size_t i = 0;
            while (next_member(shape, first, i)) {
                if (i == shape.fields.size()) {
                    skip();
                    continue;
                }
                const std::uint64_t bit = std::uint64_t{1} << i;
                if (seen & bit & shape.once) duplicate_field(shape.fields[i].name);
                seen |= bit;
                field(i);
            }
            if (const std::uint64_t missing = shape.required & ~seen)
                fail_before("missing field `" + std::string(shape.fields[std::countr_zero(missing)].name) + "`");
        } else if (c == '[') {
            open();
            bool first = true;
            for (std::size_t i = 0; i < shape.positional_fields; ++i) {
                if (!next_element(first))
                    fail_before("invalid length " + std::to_string(i) + ", expected " + std::string(shape.positional));
                field(i);
            }
            end_positional();
        } else {
            invalid_type(shape.expected);
        }
    }

    // After the last value: only white space may follow.
    void finish();

private:
    // A value other than a number, read through the tree reader and dropped.
    void drop_tree();
    // At "[" or "{": counts the level and steps in.
    void open() {
        s_.enter();
        s_.advance();
    }
    // True with the cursor at the next element; false once the closing
    // bracket is read.
    [[gnu::always_inline]] bool next_element(bool& first) {
        if (!first) {  // the usual: the next element on its own line
            const char* q = s_.after_comma_line();
            if (q && *q != ']') {
                s_.advance(static_cast<std::size_t>(q - s_.cursor()));
                return true;
            }
        }
        s_.skip_ws();
        if (s_.eof()) s_.fail_eof("EOF while parsing a list");
        const char c = s_.peek();
        if (c == ']') {
            s_.advance();
            s_.leave();
            return false;
        }
        if (first) {
            first = false;
            return true;
        }
        if (c != ',') s_.fail_here("expected `,` or `]`");
        s_.advance();
        s_.skip_ws();
        if (s_.eof()) s_.fail_eof("EOF while parsing a value");
        if (s_.peek() == ']') s_.fail_here("trailing comma");
        return true;
    }
    // True with the index of the next key among the shape's fields (or
    // fields.size()) in `field` and the cursor past its colon; false once the
    // closing brace is read. (Inline: it runs once per member.)
    [[gnu::always_inline]] bool next_member(const RecordShape& shape, bool& first, std::size_t& field) {
        const char* q = first ? nullptr : s_.after_comma_line();  // the usual: the next key on its own line
        if (q && *q == '"') {
            s_.advance(static_cast<std::size_t>(q - s_.cursor()));
        } else {
            s_.skip_ws();
            if (s_.eof()) s_.fail_eof("EOF while parsing an object");
            if (s_.peek() == '}') {
                s_.advance();
                s_.leave();
                return false;
            }
            if (!first) {
                if (s_.peek() != ',') s_.fail_here("expected `,` or `}`");
                s_.advance();
                s_.skip_ws();
                if (s_.eof()) s_.fail_eof("EOF while parsing a value");
                if (s_.peek() == '}') s_.fail_here("trailing comma");
            }
            first = false;
            if (s_.peek() != '"') s_.fail_here("key must be a string");
        }
        key_offset_ = s_.offset();
        field = key_field(shape);
        s_.skip_ws();
        if (s_.eof()) s_.fail_eof("EOF while parsing an object");
        if (s_.peek() != ':') s_.fail_here("expected `:`");
        s_.advance();
        return true;
    }
    // At a key's quotation mark: reads the key and gives its index among
    // the shape's fields, or fields.size().
    [[gnu::always_inline]] std::size_t key_field(const RecordShape& shape) {
        // The usual key spells a field's name as it is: matched in the text.
        if (s_.left() >= 3) {
            const char* p = s_.cursor();
            for (std::uint64_t m = shape.by_start[RecordShape::start_slot(p[1], p[2])]; m != 0; m &= m - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(m));
                const std::string_view name = shape.fields[i].name;
                if (s_.left() >= name.size() + 2 && p[name.size() + 1] == '"' &&
                    same_bytes(name.data(), p + 1, name.size())) {
                    s_.advance(name.size() + 2);
                    return i;
                }
            }
        }
        if (!s_.plain_string(key_)) decode_key();
        return field_index(shape);
    }
    // At a key that needs decoding (escapes, bytes beyond ASCII): reads it
    // into key_buffer_ and key_.
    void decode_key();
    // Index of key_ among the shape's fields (names unique), or
    // fields.size().
    [[gnu::always_inline]] std::size_t field_index(const RecordShape& shape) const {
        const std::size_t size = key_.size();
        // Only the fields whose names have the key's length can match.
        for (std::uint64_t m = shape.by_length[RecordShape::length_slot(size)]; m != 0; m &= m - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(m));
            const std::string_view name = shape.fields[i].name;
            if (name.size() == size && same_bytes(name.data(), key_.data(), size)) return i;
        }
        return shape.fields.size();
    }
    // Whether two texts of the same length hold the same bytes, compared in
    // words (keys are short; a call to memcmp costs more than they do).
    static bool same_bytes(const char* a, const char* b, std::size_t n) {
        const auto word = [](const char* p) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return w;
        };
        const auto half = [](const char* p) {
            std::uint32_t w;
            std::memcpy(&w, p, 4);
            return w;
        };
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 <= n; i += 8)
                if (word(a + i) != word(b + i)) return false;
            return word(a + n - 8) == word(b + n - 8);  // the last word may overlap the one before
        }
        if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    // After the last field of a positional record.
    void end_positional();
    [[noreturn]] void duplicate_field(std::string_view name) const;
    // At the byte just read (a closing bracket).
    [[noreturn]] void fail_before(std::string reason) const;

    Scanner s_;
    std::string_view key_;
    std::size_t key_offset_ = 0;
    std::string key_buffer_;  // a key that needed decoding
};

}  // namespace veltro::json
