/*
 * Chains parse_tex and write_omml: a string from the parser is its error message and ends the
 * conversion before writing.
 */
#include "mather/mather.h"

#include "mather/readers/tex/parser.h"
#include "mather/writers/omml/writer.h"

namespace veltro::math {

std::variant<std::string, MathError> tex_to_omml(std::string_view tex) {
    auto parsed = parse_tex(tex, true);
    if (auto* message = std::get_if<std::string>(&parsed)) return MathError{std::move(*message)};
    return write_omml(std::get<MathNodes>(parsed));
}

}  // namespace veltro::math
