/*
 * Checks, decodes and cuts UTF-8 at sequence boundaries. Validation, lenient decoding and decoding
 * of one code point share valid_sequence(), which judges a sequence and says how far a faulty one
 * reaches. Counting and cutting do not validate: they only tell continuation bytes from other
 * bytes, so they rely on text that is already valid.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace veltro::utf8 {
namespace {

// Length of the valid sequence starting at pos, or 0 when invalid; sets
// `consumed` to the bytes of the maximal invalid subsequence otherwise.
std::size_t valid_sequence(std::string_view s, std::size_t pos, std::size_t& consumed) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const std::size_t n = s.size();
    consumed = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    // These bounds hold for the second byte alone, which is enough to shut out overlong forms,
    // surrogates and values above U+10FFFF: ED A0 80 would be U+D800, so after ED the second byte
    // may reach only 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= n) return 0;
        const auto b = static_cast<unsigned char>(s[pos + i]);
        const unsigned char l = (i == 1) ? lo : 0x80;
        const unsigned char h = (i == 1) ? hi : 0xBF;
        if (b < l || b > h) return 0;
        // Only bytes that fit are counted, so the byte that broke the sequence is looked at again
        // as a possible start: E2 98 before 'c' gives 2 and keeps the 'c'.
        consumed = i + 1;
    }
    return need + 1;
}

}  // namespace

std::size_t ascii_end(std::string_view bytes, std::size_t from) {
    std::size_t pos = from;
    // `from` must not exceed the size, or the unsigned subtraction wraps. A word with a high bit
    // set ends this loop, and the byte loop below finds which byte it was.
    for (std::uint64_t word; bytes.size() - pos >= sizeof word; pos += sizeof word) {
        std::memcpy(&word, bytes.data() + pos, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
    return pos;
}

std::optional<std::size_t> first_invalid(std::string_view bytes) {
    std::size_t pos = 0;
    while ((pos = ascii_end(bytes, pos)) < bytes.size()) {
        std::size_t consumed;
        const std::size_t len = valid_sequence(bytes, pos, consumed);
        if (len == 0) return pos;
        pos += len;
    }
    return std::nullopt;
}

LossyText decode_lossy(std::string_view bytes) {
    LossyText out;
    out.text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed;
        const std::size_t len = valid_sequence(bytes, pos, consumed);
        if (len == 0) {
            out.text += "\xEF\xBF\xBD";
            ++out.replacements;
            pos += consumed;
        } else {
            out.text.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte left out; while it continues a character, that character would
    // be split. For 61 C3 A9 E2 98 90 and a limit of 5, end goes back to 3.
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string_view cut_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cutting only where the next character starts keeps every continuation byte of the
            // last one counted.
            if (chars == max_chars) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t consumed;
    const std::size_t len = valid_sequence(text, pos, consumed);
    if (len <= 1) return {b0, 1};
    // The shift drops the length bits of the lead byte: for E2 98 90 the mask is 0F, and 2, 18, 10
    // (hex) join to U+2610.
    char32_t cp = b0 & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return {cp, len};
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace veltro::utf8
