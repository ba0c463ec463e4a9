/*
 * Makes sort keys from UTF-8 text with ICU collation functions that are looked up at run time. The
 * function table is loaded once per process and shared by Collation and CollationPreload. A
 * Collation opens its collator at the first non-empty key, and uses the text itself as the key
 * when no collator can be had.
 */
#include "citer/csl/collation.h"

#include "common/dynamic_symbol.h"
#include "common/icu_uc.h"

#include <dlfcn.h>
#include <unicode/ucol.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace veltro::citer::csl {
namespace {

// decltype takes the signatures from ICU's header without evaluating its operand, so these members
// need no link to the collation library.
struct CollatorApi {
    decltype(&ucol_open) open = nullptr;
    decltype(&ucol_close) close = nullptr;
    decltype(&ucol_setStrength) set_strength = nullptr;
    decltype(&ucol_setAttribute) set_attribute = nullptr;
    decltype(&ucol_getSortKey) sort_key = nullptr;
};

// Loaded once; never closed (collators may live until the process ends).
const CollatorApi* collator_api() {
    // Initialisation of a local static is thread-safe: if a preload thread and a first key arrive
    // together, one waits for the other. A failed load is remembered as null and not tried again.
    static const CollatorApi* const api = []() -> const CollatorApi* {
        void* library = ::dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static CollatorApi loaded;
        const bool complete = look_up_symbol(library, VELTRO_ICU_NAME(ucol_open), loaded.open) &&
                              look_up_symbol(library, VELTRO_ICU_NAME(ucol_close), loaded.close) &&
                              look_up_symbol(library, VELTRO_ICU_NAME(ucol_setStrength), loaded.set_strength) &&
                              look_up_symbol(library, VELTRO_ICU_NAME(ucol_setAttribute), loaded.set_attribute) &&
                              look_up_symbol(library, VELTRO_ICU_NAME(ucol_getSortKey), loaded.sort_key);
        // One missing symbol rejects the whole table, so callers need to test only the table
        // pointer, not each function.
        return complete ? &loaded : nullptr;
    }();
    return api;
}

}  // namespace

CollationPreload::CollationPreload(std::string lang) {
    try {
        thread_ = std::thread([lang = std::move(lang)] {
            const CollatorApi* api = collator_api();
            if (api == nullptr) return;
            UErrorCode err = U_ZERO_ERROR;
            if (UCollator* collator = api->open(lang.c_str(), &err)) api->close(collator);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first key loads the collation itself.
    }
}

CollationPreload::~CollationPreload() {
    // The thread is not joinable if it could not be started. One that did start must be joined,
    // since destroying a joinable std::thread ends the program.
    if (thread_.joinable()) thread_.join();
}

Collation::Collation(std::string lang) : lang_(std::move(lang)) {}

Collation::~Collation() {
    if (collator_ != nullptr) collator_api()->close(collator_);
}

void Collation::open() const {
    // Set before anything can fail, so that a failed opening is not repeated for every key.
    opened_ = true;
    const CollatorApi* api = collator_api();
    if (api == nullptr) return;
    UErrorCode err = U_ZERO_ERROR;
    collator_ = api->open(lang_.c_str(), &err);
    if (U_FAILURE(err) || collator_ == nullptr) {
        if (collator_ != nullptr) api->close(collator_);
        // ICU functions return at once when the error code passed in already holds a failure, so
        // it must be cleared before the second try.
        err = U_ZERO_ERROR;
        collator_ = api->open("", &err);  // the root collation
    }
    if (collator_ == nullptr) return;
    api->set_strength(collator_, UCOL_SECONDARY);
    err = U_ZERO_ERROR;
    api->set_attribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_OFF, &err);
}

std::string Collation::key(const std::string& text) const {
    if (text.empty()) return text;
    if (!opened_) open();
    if (collator_ == nullptr) return text;
    // The text in UTF-16 (ill-formed bytes as U+FFFD), on the stack when it
    // fits.
    UChar room[256];
    const UChar* chars = room;
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    std::u16string u;
    // UTF-16 never needs more units than UTF-8 has bytes, so a text of up to 256 bytes fits the
    // 256 units.
    if (text.size() <= std::size(room))
        icu_uc::api().str_from_utf8(room, static_cast<int32_t>(std::size(room)), &length, text.data(),
                                    static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    if (text.size() > std::size(room) || U_FAILURE(err)) {
        u = icu_uc::utf16_from_utf8(text);
        chars = u.data();
        length = static_cast<int32_t>(u.size());
    }
    const auto sort_key = collator_api()->sort_key;
    std::string out(64, '\0');
    int32_t n = sort_key(collator_, chars, length, reinterpret_cast<uint8_t*>(out.data()),
                         static_cast<int32_t>(out.size()));
    // ICU returns the full size needed even when the buffer is too small. A key of 100 bytes
    // returns 100 against the 64 offered, so the buffer grows and the key is made again.
    if (n > static_cast<int32_t>(out.size())) {
        out.resize(static_cast<std::size_t>(n));
        n = sort_key(collator_, chars, length, reinterpret_cast<uint8_t*>(out.data()), n);
    }
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);  // drop the terminating zero
    return out;
}

}  // namespace veltro::citer::csl
