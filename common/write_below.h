// Files the program names itself below a folder the user chose (pictures
// saved beside a document): written without following any symbolic link,
// so that a link planted in that folder cannot send the bytes elsewhere.
#pragma once

#include <filesystem>
#include <string_view>

namespace veltro {

// Writes `bytes` to `relative` below `folder`, making the missing folders
// of `relative` (never `folder` itself). `relative` is a plain relative name
// (no "." or ".." component). No component of it is followed if it is a
// symbolic link, and the file is written to a fresh temporary name and
// renamed over the last one, so nothing is ever created or replaced through
// a link. A link in the way fails naming it:
// "Failed to write {folder/relative}: {folder/part} is a symbolic link".
// With `keep_present`, a file already at that name is kept as it is (files
// named by their bytes) instead of being replaced.
// Throws SysFailure (ELOOP for a link).
void write_file_below(const std::filesystem::path& folder, const std::filesystem::path& relative,
                      std::string_view bytes, bool keep_present = false);

}  // namespace veltro
