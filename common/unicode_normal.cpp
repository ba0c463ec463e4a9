/*
 * Normalizes UTF-8 text to NFC by way of UTF-16 and ICU, and falls back to the unchanged input
 * bytes if ICU reports an error.
 */
#include "common/unicode_normal.h"

#include "common/icu_uc.h"

namespace veltro::unicode {

std::string nfc(std::string_view text) {
    if (text.empty()) return {};
    const icu_uc::Functions& icu = icu_uc::api();
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* normalizer = icu.nfc_instance(&err);
    // Leaving here also ensures that err holds success for the next call, since ICU functions do
    // nothing when handed a failed code.
    if (U_FAILURE(err)) return std::string(text);
    const std::u16string u = icu_uc::utf16_from_utf8(text);
    // Mostly no longer than the text; some characters grow.
    const std::u16string out = icu_uc::written(u.size(), err, [&](char16_t* buffer, int32_t room, UErrorCode* e) {
        return icu.normalize(normalizer, u.data(), static_cast<int32_t>(u.size()), buffer, room, e);
    });
    if (U_FAILURE(err)) return std::string(text);
    return icu_uc::utf8_from_utf16(out);
}

}  // namespace veltro::unicode
