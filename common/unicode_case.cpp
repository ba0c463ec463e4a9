/*
 * Lower-cases UTF-8 text, handling pure ASCII, including empty text, byte by byte and passing
 * anything else through ICU as UTF-16. One byte of 0x80 or above sends the whole text down the ICU
 * path.
 */
#include "common/unicode_case.h"

#include <stdexcept>

#include "common/icu_uc.h"

namespace veltro::unicode {

std::string lower_case(std::string_view text) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    const icu_uc::Functions& icu = icu_uc::api();
    const std::u16string u = icu_uc::utf16_from_utf8(text);
    // Mostly as long as the text; "İ" grows.
    UErrorCode err = U_ZERO_ERROR;
    const std::u16string lower = icu_uc::written(u.size(), err, [&](char16_t* out, int32_t room, UErrorCode* e) {
        return icu.str_to_lower(out, room, u.data(), static_cast<int32_t>(u.size()), "", e);
    });
    // An ICU failure is thrown, unlike in nfc, which hands back its input.
    if (U_FAILURE(err)) throw std::runtime_error(std::string("Cannot lower-case text: ") + icu.error_name(err));
    return icu_uc::utf8_from_utf16(lower);
}

}  // namespace veltro::unicode
