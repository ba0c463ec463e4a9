#include "desktop/core/local_image.h"

#include <algorithm>
#include <cerrno>
#include <variant>

#include "common/file_reader.h"
#include "common/sys_error.h"
#include "convert/image_header/image_header.h"
#include "docx/reader/image_format.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

namespace {

// The name as a path relative to the folder; nothing when an absolute name
// lies elsewhere (compared lexically, with the folder as given and as the
// system resolves it).
std::optional<fs::path> relative_name(const fs::path& folder, std::string_view name) {
    if (name.front() != '/') return fs::path(name);
    const fs::path path = fs::path(name).lexically_normal();
    std::error_code ec;
    for (const fs::path& base : {fs::absolute(folder, ec).lexically_normal(), fs::weakly_canonical(folder, ec)}) {
        if (base.empty()) continue;
        const fs::path relative = path.lexically_relative(base);
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") return relative;
    }
    return std::nullopt;
}

}  // namespace

bool is_recognised_image(std::string_view bytes) {
    const auto format = convert::detect_image_format(bytes);
    if (const auto* found = std::get_if<std::optional<convert::ImageFormat>>(&format); found && found->has_value()) {
        return true;
    }
    return docx::reader::detect_image_extension(bytes) == "svg";
}

std::variant<std::string, LocalImageFailure> read_local_image(const fs::path& folder, std::string_view name,
                                                              std::uint64_t max_size) {
    return detail::read_local_image(folder, name, max_size, system_below_resolver());
}

std::optional<std::string> detail::read_local_image(const fs::path& folder, std::string_view name,
                                                    BelowResolver resolver) {
    auto read = read_local_image(folder, name, kMaxLocalImageSize, resolver);
    if (auto* bytes = std::get_if<std::string>(&read)) return std::move(*bytes);
    return std::nullopt;
}

std::variant<std::string, LocalImageFailure> detail::read_local_image(const fs::path& folder,
                                                                      std::string_view name,
                                                                      std::uint64_t max_size,
                                                                      BelowResolver resolver) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return LocalImageFailure::Unreadable;
    const std::optional<fs::path> relative = relative_name(folder, name);
    if (!relative || relative->empty()) return LocalImageFailure::Unreadable;
    std::string bytes;
    try {
        bytes = read_file_below(folder, *relative, "Failed to read image",
                                {.regular_only = true, .max_size = std::min(max_size, kMaxLocalImageSize)}, resolver);
    } catch (const SysFailure& failure) {
        return failure.sys_error().code == EFBIG ? LocalImageFailure::TooLarge : LocalImageFailure::Unreadable;
    }
    if (!is_recognised_image(bytes)) return LocalImageFailure::Unreadable;
    return bytes;
}

}  // namespace veltro::desktop
