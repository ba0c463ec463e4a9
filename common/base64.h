// Base64 with the standard alphabet and padding (RFC 4648, section 4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltro {

std::string base64_encode(std::string_view bytes);
// The same, appended to `out`.
void base64_append(std::string& out, std::string_view bytes);

// Strict decoding: the length is a multiple of four, padding is present and
// only at the end, the bits that padding leaves over are zero, and no other
// character (white space included) is accepted. Nothing on failure.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace veltro
