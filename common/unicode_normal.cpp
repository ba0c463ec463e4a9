#include "common/unicode_normal.h"

#include "common/icu_uc.h"

namespace veltro::unicode {

std::string nfc(std::string_view text) {
    if (text.empty()) return {};
    const icu_uc::Functions& icu = icu_uc::api();
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* normalizer = icu.nfc_instance(&err);
    if (U_FAILURE(err)) return std::string(text);
    const std::u16string u = icu_uc::utf16_from_utf8(text);
    // Mostly no longer than the text; some characters grow, and then a second
    // pass has room.
    std::u16string out(u.size(), u'\0');
    const auto normalize = [&] {
        return icu.normalize(normalizer, u.data(), static_cast<int32_t>(u.size()), out.data(),
                             static_cast<int32_t>(out.size()), &err);
    };
    int32_t length = normalize();
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length));
        err = U_ZERO_ERROR;
        length = normalize();
    }
    if (U_FAILURE(err)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return icu_uc::utf8_from_utf16(out);
}

}  // namespace veltro::unicode
