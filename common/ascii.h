// ASCII character classes and case, for syntax that is ASCII whatever the
// text around it (BibTeX, LaTeX commands, locator labels, URL schemes,
// format names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veltro::ascii {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_lower(c);
    return out;
}

// Equal when the ASCII letters are compared without case.
constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    return true;
}

constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Tests on a short text (a word, at most kShortText bytes) a machine word
// at a time: the text is read as two words that may overlap.
inline constexpr std::size_t kShortText = 16;

namespace detail {
// The two words of a short text of 4 bytes or more.
inline void short_words(std::string_view text, std::uint64_t& a, std::uint64_t& b) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
    } else {
        std::uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = x;
        b = y;
    }
}

inline bool has_zero_byte(std::uint64_t v) {
    return ((v - 0x0101010101010101u) & ~v & 0x8080808080808080u) != 0;
}
}  // namespace detail

// Whether a short text holds only ASCII.
inline bool short_is_ascii(std::string_view text) {
    if (text.size() < 4) {
        unsigned high = 0;
        for (const char c : text) high |= static_cast<unsigned char>(c);
        return high < 0x80;
    }
    std::uint64_t a, b;
    detail::short_words(text, a, b);
    return ((a | b) & 0x8080808080808080u) == 0;
}

// Whether a short text holds the byte `c` (not 0).
inline bool short_has_byte(std::string_view text, char c) {
    if (text.size() < 4) {
        for (const char x : text)
            if (x == c) return true;
        return false;
    }
    std::uint64_t a, b;
    detail::short_words(text, a, b);
    // Bytes above a 4-byte word are 0: they give `c`, not 0.
    const std::uint64_t ones = 0x0101010101010101u * static_cast<unsigned char>(c);
    return detail::has_zero_byte(a ^ ones) || detail::has_zero_byte(b ^ ones);
}

}  // namespace veltro::ascii
