/*
 * Loads ICU's common library at run time, gathers its functions in one table and converts text
 * between UTF-8 and UTF-16 through it. open() makes one attempt and reports failure in its result,
 * while api() keeps the outcome of a single attempt for the process and turns a failure into an
 * exception. The conversions size their output for the worst case, call ICU once and cut the
 * result to the length it reports.
 */
#include "common/icu_uc.h"

#include "common/dynamic_symbol.h"

#include <dlfcn.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace veltro::icu_uc {
namespace {

// Fills `out` from `library`; the name of the first missing function, or null.
const char* look_up_all(void* library, Functions& out) {
    // Holds the first name that fails, after which find() looks nothing more up. The names are
    // string literals, so the returned pointer stays valid after the library is closed.
    const char* missing = nullptr;
    const auto find = [&](const char* name, auto& function) {
        if (missing == nullptr && !look_up_symbol(library, name, function)) missing = name;
    };
    find(VELTRO_ICU_NAME(u_charType), out.char_type);
    find(VELTRO_ICU_NAME(u_charDirection), out.char_direction);
    find(VELTRO_ICU_NAME(u_hasBinaryProperty), out.has_binary_property);
    find(VELTRO_ICU_NAME(u_getIntPropertyValue), out.int_property_value);
    find(VELTRO_ICU_NAME(u_islower), out.is_lower);
    find(VELTRO_ICU_NAME(u_isupper), out.is_upper);
    find(VELTRO_ICU_NAME(u_istitle), out.is_title);
    find(VELTRO_ICU_NAME(u_isalpha), out.is_alpha);
    find(VELTRO_ICU_NAME(u_isalnum), out.is_alnum);
    find(VELTRO_ICU_NAME(u_isspace), out.is_space);
    find(VELTRO_ICU_NAME(u_tolower), out.to_lower);
    find(VELTRO_ICU_NAME(u_toupper), out.to_upper);
    find(VELTRO_ICU_NAME(uscript_getScript), out.script);
    find(VELTRO_ICU_NAME(u_strFromUTF8WithSub), out.str_from_utf8);
    find(VELTRO_ICU_NAME(u_strToUTF8WithSub), out.str_to_utf8);
    find(VELTRO_ICU_NAME(u_strToLower), out.str_to_lower);
    find(VELTRO_ICU_NAME(unorm2_getNFCInstance), out.nfc_instance);
    find(VELTRO_ICU_NAME(unorm2_normalize), out.normalize);
    find(VELTRO_ICU_NAME(u_errorName), out.error_name);
    return missing;
}

// ICU counts in int32_t, so a size above 2147483647 is refused here instead of wrapping to a
// negative length.
int32_t icu_length(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error("Text too long for ICU: " + std::to_string(n) + " units");
    return static_cast<int32_t>(n);
}

// Both callers have already been through api(), so asking it for error_name does not throw for
// want of the library.
[[noreturn]] void fail(const char* what, UErrorCode err) {
    throw std::runtime_error(std::string(what) + ": " + api().error_name(err));
}

}  // namespace

Opened open(const char* library) {
    Opened opened;
    // Never closed: its functions are used until the process ends.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        opened.error = std::string("Cannot load ICU (") + library + "): " + (why != nullptr ? why : "unknown error");
        return opened;
    }
    if (const char* missing = look_up_all(handle, opened.functions)) {
        opened.error = std::string("Cannot load ICU (") + library + "): no function " + missing;
        // The pointers found so far could lead into an unloaded library after dlclose(), so the
        // table goes back to nulls.
        opened.functions = {};
        ::dlclose(handle);
    }
    return opened;
}

const Functions& api() {
    // Initialised once even when threads arrive together. A failed attempt is kept too: later
    // calls throw the same message and do not try again.
    static const Opened opened = open(kLibrary);
    if (!opened.error.empty()) throw std::runtime_error(opened.error);
    return opened.functions;
}

std::u16string utf16_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    // Never longer than the bytes: one unit at most for each.
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    api().str_from_utf8(out.data(), icu_length(out.size()), &length, text.data(), icu_length(text.size()),
                        0xFFFD, nullptr, &err);
    // Output that fills the buffer exactly, as ASCII does, gives a warning about the missing
    // terminator; U_FAILURE lets warnings pass.
    if (U_FAILURE(err)) fail("Cannot convert UTF-8 to UTF-16", err);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The length limit also applies to the tripled buffer, so a text of more than about 715 million
// units is refused.
std::string utf8_from_utf16(std::u16string_view text) {
    if (text.empty()) return {};
    // Never longer than three bytes a unit (a surrogate pair takes four).
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    api().str_to_utf8(out.data(), icu_length(out.size()), &length, text.data(), icu_length(text.size()),
                      0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) fail("Cannot convert UTF-16 to UTF-8", err);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace veltro::icu_uc
