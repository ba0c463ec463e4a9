/*
 * Names what a path leads to by its stat mode, for use in messages about files that cannot be
 * used.
 */
#include "desktop/core/file_kind.h"

#include <sys/stat.h>

namespace veltro::desktop {

std::optional<std::string_view> irregular_file_kind(const std::filesystem::path& path) {
    struct stat info {};
    // A failed stat ends here too, so a dangling link gives nothing, as a regular file does.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISCHR(info.st_mode)) return "a character device";
    if (S_ISBLK(info.st_mode)) return "a block device";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "not a regular file";
}

}  // namespace veltro::desktop
