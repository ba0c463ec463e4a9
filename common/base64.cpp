/*
 * Turns bytes into Base64 text and back, taking three bytes or four characters at a time through
 * one 24-bit number. Encoding indexes the alphabet string, and decoding uses an inverse table
 * built from that same string at compile time, so the two directions cannot drift apart.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace veltro {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The fill with -1 comes first because 0 is a real value, that of 'A'. The padding sign keeps -1
// as well.
constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}
constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

void base64_append(std::string& out, std::string_view bytes) {
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Going through unsigned char keeps a byte such as 0xFF from being sign-extended over its
    // neighbours' bits.
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // For "f" (0x66) n is 0x660000: the top six bits give 25, 'Z', the next six 32, 'g', hence
    // "Zg==".
    if (rest == 1) {
        const std::uint32_t n = byte(i) << 16;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += '=';
    }
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            // An '=' not counted here is looked up like other characters and fails, as the second
            // one in "A===" does.
            if (text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k >= 4 - padding) {
                n <<= 6;
                continue;
            }
            const std::int8_t v = kValues[static_cast<unsigned char>(text[i + k])];
            if (v < 0) return std::nullopt;
            n = n << 6 | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>(n >> 16 & 0xFF);
        if (padding == 2) {
            // "Zh==" gives n = 0x661000, whose low 16 bits are not zero, so it is refused.
            if ((n & 0xFFFF) != 0) return std::nullopt;
            break;
        }
        out += static_cast<char>(n >> 8 & 0xFF);
        if (padding == 1) {
            if ((n & 0xFF) != 0) return std::nullopt;
            break;
        }
        out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace veltro
