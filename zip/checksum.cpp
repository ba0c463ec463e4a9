#include "zip/checksum.h"

#include <zlib.h>

#include <algorithm>

namespace veltro::zip {

std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes) {
    // zlib takes at most 4 GiB - 1 per call.
    while (!bytes.empty()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n));
        bytes.remove_prefix(n);
    }
    return crc;
}

}  // namespace veltro::zip
