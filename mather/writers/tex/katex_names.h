// Characters whose preferred TeX name (from the math symbol table) comes
// from packages that KaTeX and plain LaTeX do not know.
#pragma once

#include <optional>
#include <string_view>

namespace veltro::math {

// Nothing when the preferred name is usable. Otherwise the first other name
// that is, or an empty text when there is none.
std::optional<std::string_view> katex_replacement(char32_t code_point);

}  // namespace veltro::math
