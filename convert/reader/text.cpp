// Unicode helpers of the reader, heading identifiers and media names.
#include <unicode/uchar.h>

#include "common/error.h"
#include "common/md5.h"
#include "common/unicode_case.h"
#include "common/unicode_space.h"
#include "common/utf8.h"
#include "convert/reader/context.h"

namespace veltro::convert {

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode_at(text, i);
        if (is_unicode_space(d.cp)) {
            pieces.push_back(text.substr(start, i - start));
            start = i + d.len;
        }
        i += d.len;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

namespace {

bool kept_in_identifier(char32_t c) {
    if (c == '-' || c == '_') return true;
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_charType(cp) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace

std::string heading_identifier(std::string_view text, std::map<std::string, std::uint32_t>& heading_ids) {
    const std::string lowered = unicode::lower_case(trim_unicode_space(text));
    std::string id;
    id.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size();) {
        const auto d = utf8::decode_at(lowered, i);
        if (is_unicode_space(d.cp)) {
            id += '-';
        } else if (kept_in_identifier(d.cp)) {
            id.append(lowered, i, d.len);
        }
        i += d.len;
    }
    const auto [it, inserted] = heading_ids.try_emplace(id, 0);
    if (inserted) return id;
    if (it->second < UINT32_MAX) ++it->second;
    return id + "-" + std::to_string(it->second);
}

std::string media_reference(std::string_view media, std::string_view bytes, std::string_view extension) {
    std::string prefix(media);
    for (char& c : prefix) {
        if (c == '\\') c = '/';
    }
    const std::size_t first = prefix.find_first_not_of('/');
    prefix = first == std::string::npos ? std::string() : prefix.substr(first, prefix.find_last_not_of('/') + 1 - first);
    std::string name = md5::hex_digest(bytes) + "." + std::string(extension);
    return prefix.empty() ? name : prefix + "/" + name;
}

}  // namespace veltro::convert
