#include "common/unicode_space.h"

#include "common/utf8.h"

namespace veltro {
namespace {

// The white space character that starts at pos, by its length, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
    const utf8::Decoded d = utf8::decode_at(text, pos);
    // A single byte at or above 0x80 is an invalid byte, not U+0085 or U+00A0.
    if (d.len == 1 && d.cp >= 0x80) return 0;
    return is_unicode_space(d.cp) ? d.len : 0;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    switch (c) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = space_at(text, begin);
        if (len == 0) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // White space is at most three bytes long.
        std::size_t start = end - 1;
        while (start > begin && end - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t len = space_at(text, start);
        if (len == 0 || start + len != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace veltro
