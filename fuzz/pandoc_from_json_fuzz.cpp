// pandoc_from_json on arbitrary bytes: a tree or a veltro::Error, never
// anything else. A tree it gives writes and reads back equal, and the direct
// reading path agrees with the generic one whenever it succeeds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "model/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const veltro::Pandoc doc = veltro::pandoc_from_json(text);
        if (!(veltro::pandoc_from_json(veltro::pandoc_to_json(doc)) == doc)) __builtin_trap();
    } catch (const veltro::Error&) {
    }
    veltro::Pandoc direct;
    if (veltro::detail::pandoc_from_json_direct(text, direct)) {
        if (!(veltro::detail::pandoc_from_json_generic(text) == direct)) __builtin_trap();
    }
    return 0;
}
