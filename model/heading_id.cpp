/*
 * Turns heading text into link identifiers. The text is trimmed and lower-cased as a whole,
 * filtered character by character, and then counted in the caller's map, which has to be the same
 * one for all headings that share a namespace.
 */
#include "model/heading_id.h"

#include "common/icu_uc.h"
#include "common/unicode_case.h"
#include "common/unicode_space.h"
#include "common/utf8.h"

namespace veltro {
namespace {

bool kept_in_identifier(char32_t c) {
    if (c == '-' || c == '_') return true;
    // ASCII is settled by range checks, so the ICU functions are asked only about characters from
    // 0x80 up.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const auto cp = static_cast<UChar32>(c);
    const icu_uc::Functions& icu = icu_uc::api();
    return icu.has_binary_property(cp, UCHAR_ALPHABETIC) || icu.char_type(cp) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace

std::string heading_base_identifier(std::string_view text) {
    const std::string lowered = unicode::lower_case(trim_unicode_space(text));
    std::string id;
    // Enough for any result: a kept character keeps its bytes and a space of one or more bytes
    // becomes one hyphen.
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
    return id;
}

std::string counted_identifier(std::string id, std::map<std::string, std::uint32_t>& seen) {
    // The map is keyed by the base identifier. The first use stores 0 and returns it unchanged;
    // the second raises the count to 1 and gives intro-1.
    const auto [it, inserted] = seen.try_emplace(id, 0);
    if (inserted) return id;
    // Stays at the maximum instead of wrapping round to 0.
    if (it->second < UINT32_MAX) ++it->second;
    return id + "-" + std::to_string(it->second);
}

std::string heading_identifier(std::string_view text, std::map<std::string, std::uint32_t>& seen) {
    return counted_identifier(heading_base_identifier(text), seen);
}

}  // namespace veltro
