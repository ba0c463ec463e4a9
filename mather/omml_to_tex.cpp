/*
 * Reads OMML into nodes and writes them as TeX; a read failure becomes an OmmlError that carries
 * the reader's message.
 */
#include "mather/mather.h"

#include "common/error.h"
#include "mather/readers/omml/omml_reader.h"
#include "mather/writers/tex/tex_writer.h"

namespace veltro::math {

std::string omml_to_tex(std::string_view omml) {
    auto result = read_omml(omml);
    if (const auto* failure = std::get_if<OmmlFailure>(&result)) throw OmmlError(failure->message);
    return write_tex(std::get<MathNodes>(result));
}

}  // namespace veltro::math
