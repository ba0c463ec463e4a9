// Office Math XML to TeX math text.
#pragma once

#include <string>
#include <string_view>

namespace veltro::math {

// The TeX of one OMML fragment (normally an m:oMath inside <m:oMathPara>).
// Throws veltro::Error carrying "Error parsing XML: ..." when the fragment is
// not well-formed once its prefixes are declared.
std::string omml_to_tex(std::string_view omml);

}  // namespace veltro::math
