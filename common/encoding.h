// Encoding labels of input bytes and the count of replacement characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace veltro {

// "utf-8-bom", "utf-32-le", "utf-32-be", "utf-16-le", "utf-16-be",
// "utf-16-no-bom", "utf-8" or "non-utf8-legacy".
std::string_view detect_text_encoding(std::string_view bytes);

// Number of U+FFFD characters in UTF-8 text.
std::size_t count_replacement_chars(std::string_view text);

}  // namespace veltro
