// Archive bytes: the directory is parsed and every entry streamed to its
// end under a size cap; only ZipErrors may come out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zip/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro::zip;
    try {
        const Archive archive(std::string_view(reinterpret_cast<const char*>(data), size));
        char buffer[16 * 1024];
        for (std::size_t i = 0; i < archive.entries().size() && i < 64; ++i) {
            if (*archive.find(archive.entries()[i].name) > i) __builtin_trap();
            try {
                EntryStream stream = archive.open(i);
                while (stream.count() < (8u << 20)) {
                    const std::string_view piece = stream.read(buffer);
                    if (piece.empty()) break;
                    if (piece.size() > sizeof buffer || stream.count() > archive.entries()[i].size) __builtin_trap();
                }
            } catch (const ZipError&) {
            }
        }
    } catch (const ZipError&) {
    }
    return 0;
}
