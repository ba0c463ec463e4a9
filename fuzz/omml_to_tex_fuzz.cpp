// Fuzzes the OMML to TeX conversion: any input either converts or fails with
// veltro::Error; the TeX is valid UTF-8 and our own TeX reader takes it back.
// Nothing crashes, hangs or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/error.h"
#include "common/utf8.h"
#include "mather/mather.h"
#include "mather/readers/tex/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string tex;
    try {
        tex = veltro::math::omml_to_tex(input);
    } catch (const veltro::Error&) {
        return 0;  // an unreadable fragment is an ordinary result
    }
    if (!veltro::utf8::is_valid(tex)) std::abort();
    namespace math = veltro::math;
    const auto back = math::parse_tex_tokens(math::tokenize_tex(tex, true));
    if (const auto* error = std::get_if<math::TexParseError>(&back)) {
        std::fprintf(stderr, "written TeX does not read back: %s\n  %s\n", math::parse_error_message(*error).c_str(),
                     tex.c_str());
        std::abort();
    }
    return 0;
}
