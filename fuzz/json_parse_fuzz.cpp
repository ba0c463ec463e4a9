// The strict JSON reader on arbitrary bytes: a value or a json::Error. A
// value writes back (compact and pretty) to text that parses to an equal
// value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Value v;
    try {
        v = parse(text);
    } catch (const Error&) {
        return 0;
    }
    if (!(parse(to_compact(v)) == v)) __builtin_trap();
    if (!(parse(to_pretty(v)) == v)) __builtin_trap();
    return 0;
}
