// ICU's common library (libicuuc), opened on first use rather than at start.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include <string>
#include <string_view>

// ICU's headers rename its C functions after its version (u_charType is
// u_charType_72): their names in the library are the macros' expansions.
#define VELTRO_ICU_NAME_(name) #name
#define VELTRO_ICU_NAME(name) VELTRO_ICU_NAME_(name)

namespace veltro::icu_uc {

inline constexpr const char* kLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;

// The ICU functions the engine calls.
struct Functions {
    decltype(&u_charType) char_type = nullptr;
    decltype(&u_charDirection) char_direction = nullptr;
    decltype(&u_hasBinaryProperty) has_binary_property = nullptr;
    decltype(&u_getIntPropertyValue) int_property_value = nullptr;
    decltype(&u_islower) is_lower = nullptr;
    decltype(&u_isupper) is_upper = nullptr;
    decltype(&u_istitle) is_title = nullptr;
    decltype(&u_isalpha) is_alpha = nullptr;
    decltype(&u_isalnum) is_alnum = nullptr;
    decltype(&u_isspace) is_space = nullptr;
    decltype(&u_tolower) to_lower = nullptr;
    decltype(&u_toupper) to_upper = nullptr;
    decltype(&uscript_getScript) script = nullptr;
    decltype(&u_strFromUTF8WithSub) str_from_utf8 = nullptr;
    decltype(&u_strToUTF8WithSub) str_to_utf8 = nullptr;
    decltype(&u_strToLower) str_to_lower = nullptr;
    decltype(&unorm2_getNFCInstance) nfc_instance = nullptr;
    decltype(&unorm2_normalize) normalize = nullptr;
    decltype(&u_errorName) error_name = nullptr;
};

// The functions of `library`, or why they could not be had (`error` set,
// e.g. "Cannot load ICU (libicuuc.so.72): <dlerror text>").
struct Opened {
    Functions functions;
    std::string error;
};
Opened open(const char* library);

// The functions of this process's libicuuc, opened once, on the first call.
// Throws std::runtime_error when the library or a function is missing.
const Functions& api();

// UTF-8 to UTF-16 and back; ill-formed bytes and unpaired surrogates become
// U+FFFD. Throw std::runtime_error on a text too long for ICU.
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

// The output of an ICU function that writes UTF-16 and returns the length
// it needs: write(buffer, capacity, err). First with room for `guess` units,
// then, when that overflows, with the room it asked for. On failure `err`
// holds why (the output is then empty).
template <class Write>
std::u16string written(std::size_t guess, UErrorCode& err, Write&& write) {
    std::u16string out(guess, u'\0');
    int32_t length = write(out.data(), static_cast<int32_t>(out.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length));
        err = U_ZERO_ERROR;
        length = write(out.data(), static_cast<int32_t>(out.size()), &err);
    }
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace veltro::icu_uc
