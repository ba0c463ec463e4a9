// UTF-8 helpers: validation, lenient decoding, counting and cutting at
// character boundaries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltro::utf8 {

// Offset of the first byte that does not start or continue a valid UTF-8
// sequence (overlong forms, surrogates and values above U+10FFFF are
// invalid), or nullopt when the whole text is valid.
std::optional<std::size_t> first_invalid(std::string_view bytes);

inline bool is_valid(std::string_view bytes) { return !first_invalid(bytes).has_value(); }

// The first offset from `from` on that holds a byte beyond ASCII, or the
// text's size; ASCII is passed eight bytes at a time.
std::size_t ascii_end(std::string_view bytes, std::size_t from = 0);

struct LossyText {
    std::string text;
    std::size_t replacements = 0;  // U+FFFD inserted for invalid sequences
};

// Decodes leniently: each maximal invalid subsequence becomes one U+FFFD,
// as WHATWG and most decoders do.
LossyText decode_lossy(std::string_view bytes);

// Number of code points in valid UTF-8 text.
std::size_t char_count(std::string_view text);

// Longest prefix of at most max_bytes bytes that ends on a character boundary.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes);

// Prefix holding the first max_chars code points.
std::string_view cut_chars(std::string_view text, std::size_t max_chars);

// Decodes the code point at text[pos] (valid UTF-8 assumed; an invalid byte
// decodes as itself with length 1) and returns it with its byte length.
struct Decoded {
    char32_t cp;
    std::size_t len;
};
Decoded decode_at(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of cp.
void append(std::string& out, char32_t cp);

}  // namespace veltro::utf8
