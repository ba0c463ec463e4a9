// Writing a ZIP archive of stored entries whose bytes are all in memory:
// local headers are written once, in entry order, then the central
// directory. Names are UTF-8; the archive never needs ZIP64 (entries or
// offsets that would are refused).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zip/error.h"

namespace veltro::zip {

struct WriteEntry {
    std::string_view name;  // ending in "/" for a folder, which has no data
    std::vector<std::string_view> data;  // the bytes, in pieces written one after another
    std::uint32_t unix_mode = 0100644;   // kept in the external attributes

    std::uint64_t size() const;
};

struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
};

// The archive's bytes. Throws ZipError(UnsupportedArchive) when it would
// need ZIP64, ZipError(InvalidArchive) for a bad name or a folder with data.
std::string archive_bytes(std::span<const WriteEntry> entries, DosTime when = {});

// Writes the archive to `fd` sequentially from its current position
// (gathered writes, no copy of the data). Throws as above, and SysFailure
// when a write fails.
void write_archive(int fd, std::span<const WriteEntry> entries, DosTime when = {});

}  // namespace veltro::zip
