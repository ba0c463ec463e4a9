// Entry points of the math conversion: text in, text out.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/error.h"

namespace veltro::math {

// A conversion failure with its message.
struct MathError {
    std::string message;
    friend bool operator==(const MathError&, const MathError&) = default;
};

// The OMML document text of a TeX formula (an m:oMathPara holding one
// m:oMath), or the parser's message when the TeX cannot be read. Unknown
// commands are kept and marked rather than failing.
std::variant<std::string, MathError> tex_to_omml(std::string_view tex);

// The failure of omml_to_tex: a fragment it cannot read.
class OmmlError : public Error {
public:
    using Error::Error;
};

// The TeX of one OMML fragment (normally an m:oMath inside <m:oMathPara>).
// Throws OmmlError carrying "Error parsing XML: ..." when the fragment is
// not well-formed once its prefixes are declared (or nests too deeply).
std::string omml_to_tex(std::string_view omml);

}  // namespace veltro::math
