// Telling regular files from the rest: documents, settings and save targets
// are only ever regular files, never a FIFO or device that could block a
// read or swallow a write.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltro::desktop {

// What the path names (links followed) when it is there and is not a
// regular file: "a folder", "a FIFO", "a character device", "a block
// device", "a socket" or "not a regular file". Nothing for a regular file
// and for a path that names nothing.
std::optional<std::string_view> irregular_file_kind(const std::filesystem::path& path);

}  // namespace veltro::desktop
