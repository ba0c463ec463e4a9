/*
 * Reads a picture in steps that go from cheap to costly: the name, then a stat, then a read under
 * the same cap, and last a look at the bytes themselves. The file's extension plays no part.
 */
#include "desktop/core/local_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include "common/file_reader.h"
#include "common/sys_error.h"
#include "convert/image_header/image_header.h"
#include "docx/reader/image_format.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

bool is_recognised_image(std::string_view bytes) {
    const auto format = convert::detect_image_format(bytes);
    // The detector can answer without a format, so both the variant and the optional inside it are
    // tested. SVG is asked of the DOCX reader's detector.
    if (const auto* found = std::get_if<std::optional<convert::ImageFormat>>(&format); found && found->has_value()) {
        return true;
    }
    return docx::reader::detect_image_extension(bytes) == "svg";
}

std::variant<std::string, LocalImageFailure> read_local_image(const fs::path& folder, std::string_view name,
                                                              std::uint64_t max_size) {
    // An empty name would mean the folder itself, and a NUL would cut the path short in the C
    // call.
    if (name.empty() || name.find('\0') != std::string_view::npos) return LocalImageFailure::Unreadable;
    const fs::path path = folder / name;
    const std::uint64_t cap = std::min(max_size, kMaxLocalImageSize);
    // Looked at first: what is not a regular file within the cap is never opened.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return LocalImageFailure::Unreadable;
    if (static_cast<std::uint64_t>(info.st_size) > cap) return LocalImageFailure::TooLarge;
    std::string bytes;
    try {
        // The reader applies both limits again, since the file may change after the stat.
        bytes = read_whole_file(path, "Failed to read image", {.regular_only = true, .max_size = cap});
    } catch (const SysFailure& failure) {
        return failure.sys_error().code == EFBIG ? LocalImageFailure::TooLarge : LocalImageFailure::Unreadable;
    }
    if (!is_recognised_image(bytes)) return LocalImageFailure::Unreadable;
    return bytes;
}

}  // namespace veltro::desktop
