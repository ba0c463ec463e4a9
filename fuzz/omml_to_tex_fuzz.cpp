// Fuzzes the OMML to TeX conversion: any input either converts to valid
// UTF-8 TeX or fails with veltro::Error; nothing crashes, hangs or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/error.h"
#include "common/utf8.h"
#include "mather/mather.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        const auto tex = veltro::math::omml_to_tex(input);
        if (!veltro::utf8::is_valid(tex)) std::abort();
    } catch (const veltro::Error&) {
        // An unreadable fragment is an ordinary result.
    }
    return 0;
}
