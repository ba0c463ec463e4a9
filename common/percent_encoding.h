// Percent-encoded text ("%20" and the like), as in URLs and package part
// names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltro {

// The text with every "%XX" (two hexadecimal digits, either case) replaced
// by its byte; nullopt when the text holds no "%" or a malformed escape.
std::optional<std::string> percent_decoded(std::string_view text);

}  // namespace veltro
