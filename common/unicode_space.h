// Unicode white space (the White_Space property) and trimming by it.
#pragma once

#include <string_view>

namespace veltro {

// Unicode White_Space: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end. Bytes that are not
// valid UTF-8 are never taken for white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace veltro
