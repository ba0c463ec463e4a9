// The XML event stream is the same whether the document is scanned directly
// or by expat alone, from memory or read in small pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/xml_events_test_util.h"

namespace {

// Pieces of 1 to 13 bytes, cut by offset alone.
std::size_t uneven(std::size_t offset) { return 1 + (offset * 7) % 13; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& r : veltro::xml::test_support::render_both_scanners(bytes, uneven)) {
        if (r.direct != r.expat) std::abort();
    }
    return 0;
}
