// Replacing every occurrence of one text in another.
#pragma once

#include <string>
#include <string_view>

namespace veltro {

// `text` with every occurrence of `from` replaced by `to`, found left to
// right without overlaps; linear in the length of the text. An empty `from`
// leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace veltro
