// CRC-32 of ZIP entries (zlib's), over pieces of any length.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltro::zip {

// The checksum of `bytes` continued from `crc` (0 to start).
std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes);

}  // namespace veltro::zip
