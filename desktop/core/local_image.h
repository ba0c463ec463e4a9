// Reading a picture file that a document names, without trusting what it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace veltro::desktop {

// Picture files larger than this are not read.
inline constexpr std::uint64_t kMaxLocalImageSize = std::uint64_t{64} << 20;

// Why a picture file was not read: larger than allowed, or anything else
// (missing, unreadable, not a regular file, not a picture).
enum class LocalImageFailure { TooLarge, Unreadable };

// The bytes of the file `name` (relative to `folder`, or absolute), wherever
// it lies (as the command line's write reads pictures), when it is a regular
// file of at most `max_size` bytes (kMaxLocalImageSize at most) and holds a
// recognised image format. Devices, FIFOs and folders are never opened for
// reading.
std::variant<std::string, LocalImageFailure> read_local_image(const std::filesystem::path& folder,
                                                              std::string_view name,
                                                              std::uint64_t max_size = kMaxLocalImageSize);

// The bytes start like an image a page can show: PNG, JPEG, GIF, BMP, TIFF,
// WebP, PSD, HEIF, or SVG.
bool is_recognised_image(std::string_view bytes);

}  // namespace veltro::desktop
