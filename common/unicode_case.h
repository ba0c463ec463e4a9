// Unicode case mapping.
#pragma once

#include <string>
#include <string_view>

namespace veltro::unicode {

// Full Unicode lower-case mapping (root locale), so "İ" becomes "i̇".
// Invalid UTF-8 comes out as U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace veltro::unicode
