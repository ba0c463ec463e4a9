// Whole-file reads for the writer, failing with the system error.
#pragma once

#include <filesystem>
#include <string>

namespace veltro::convert {

// The file's bytes. Throws SysFailure whose message is context, the path
// and the system error with its code and kind.
std::string read_whole_file(const std::filesystem::path& path, const std::string& context);

}  // namespace veltro::convert
