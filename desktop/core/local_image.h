// Reading a picture file that a document names, without trusting what it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltro::desktop {

// Picture files larger than this are not read.
inline constexpr std::uint64_t kMaxLocalImageSize = std::uint64_t{64} << 20;

// The bytes of the file `name` (relative to `folder`, or absolute), wherever
// it lies (as the command line's write reads pictures), when it is a regular
// file of at most kMaxLocalImageSize bytes and holds a recognised image
// format. Devices, FIFOs and folders are never opened for reading. Nothing
// otherwise.
std::optional<std::string> read_local_image(const std::filesystem::path& folder, std::string_view name);

// The bytes start like an image a page can show: PNG, JPEG, GIF, BMP, TIFF,
// WebP, PSD, HEIF, or SVG.
bool is_recognised_image(std::string_view bytes);

}  // namespace veltro::desktop
