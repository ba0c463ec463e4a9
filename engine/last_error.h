// The calling thread's last error and its category.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltro {

// Stores message as the thread's last error; the category becomes empty for
// an empty message and classify_error(message) otherwise.
void set_last_error(std::string message);

std::string_view last_error();
std::string_view last_error_category();

// Copies text into buf (cap bytes): at most cap - 1 bytes cut at a UTF-8
// character boundary, then a NUL. Returns the bytes copied. Writes nothing
// for empty text, a null buf or cap 0.
std::size_t copy_out(std::string_view text, char* buf, std::size_t cap) noexcept;

}  // namespace veltro
