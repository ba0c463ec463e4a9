// The ZIP container of a package, opened over bytes in memory. Failures are
// ReaderFailures with the ZipError texts that users and the error
// classification see; uncompressed sizes are capped per entry and for the
// whole package.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/reader/reader.h"

namespace veltro::docx::reader {

class ZipArchive {
public:
    // `bytes` must outlive the archive.
    ZipArchive(std::string_view bytes, const ReaderLimits& limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The entry's bytes with a leading UTF-8 byte-order mark removed. The
    // name has "\" turned into "/" and one leading "/" dropped; lookup is
    // exact. A missing entry is ZipError(FileNotFound).
    std::string read(std::string_view name);

    // The same, but nullopt when the entry does not exist (every other
    // failure is still raised).
    std::optional<std::string> read_if_present(std::string_view name);

    bool contains(std::string_view name) const;

private:
    std::optional<std::int64_t> locate(std::string_view name) const;
    std::string read_index(std::int64_t index, const std::string& name);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    ReaderLimits limits_;
    std::string_view bytes_;
    std::vector<std::uint64_t> local_offsets_;  // per entry, when known
    std::uint64_t total_read_ = 0;
};

// The name as looked up: "\" -> "/", one leading "/" dropped.
std::string normalize_entry_name(std::string_view name);

}  // namespace veltro::docx::reader
