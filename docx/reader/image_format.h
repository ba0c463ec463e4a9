// The file extension of a picture taken from a package.
#pragma once

#include <string>
#include <string_view>

namespace veltro::docx::reader {

// The image format recognised from the first bytes ("png", "jpeg", "gif",
// "bmp", "tiff", "webp", "emf", "wmf", "svg"), or "bin".
std::string detect_image_extension(std::string_view bytes);

// The extension of the last segment of a path when it is 1 to 10 ASCII
// letters or digits (lower-cased); otherwise the format detected from the
// bytes.
std::string picture_extension(std::string_view path, std::string_view bytes);

}  // namespace veltro::docx::reader
