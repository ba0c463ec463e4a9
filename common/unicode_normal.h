// Unicode normalization.
#pragma once

#include <string>
#include <string_view>

namespace veltro::unicode {

// The text in Normalization Form C. Invalid UTF-8 comes out as U+FFFD; the
// text is returned as it is when ICU reports an error.
std::string nfc(std::string_view text);

}  // namespace veltro::unicode
