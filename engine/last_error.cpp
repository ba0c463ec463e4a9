/*
 * Keeps one error per thread; a returned view lasts until that thread stores its next error.
 */
#include "engine/last_error.h"

#include <algorithm>
#include <cstring>

#include "common/classify.h"

namespace veltro {
namespace {

struct LastError {
    std::string message;
    std::string_view category;  // one of the fixed names, or empty
};

LastError& slot() {
    thread_local LastError error;
    return error;
}

}  // namespace

void set_last_error(std::string message) {
    LastError& error = slot();
    // Classified before the move below empties message.
    error.category = message.empty() ? std::string_view() : classify_error(message);
    error.message = std::move(message);
}

std::string_view last_error() { return slot().message; }

std::string_view last_error_category() { return slot().category; }

std::size_t copy_out(std::string_view text, char* buf, std::size_t cap) noexcept {
    if (text.empty() || buf == nullptr || cap == 0) return 0;
    // Steps back off continuation bytes: "aé" with cap 3 starts at n = 2, inside "é", and ends at
    // 1. A text that fits whole needs no step.
    std::size_t n = std::min(cap - 1, text.size());
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return n;
}

}  // namespace veltro
