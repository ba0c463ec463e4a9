// Image format and pixel size from the first bytes of an image file, without
// decoding it: PNG, JPEG (JFIF/Exif), GIF, BMP, TIFF, WebP, PSD and HEIF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace veltro::convert {

enum class ImageFormat { Bmp, Gif, Heif, Jpeg, Png, Psd, Tiff, Webp };

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

enum class ImageErrorKind {
    UnexpectedEof,  // input error: "Not enough data", "failed to fill whole buffer"
    InvalidData,    // input error with a message
    Corrupt,        // no message
    Unsupported,    // no message
};

struct ImageError {
    ImageErrorKind kind = ImageErrorKind::Corrupt;
    std::string message;
    friend bool operator==(const ImageError&, const ImageError&) = default;
};

// A format, no format (nullopt), or "Not enough data" for fewer than 2 bytes.
std::variant<std::optional<ImageFormat>, ImageError> detect_image_format(std::string_view bytes);

// Width and height in pixels; recognises the format by itself.
std::variant<ImageSize, ImageError> read_image_size(std::string_view bytes);

// A read position over an image buffer.
struct ImageCursor {
    std::string_view data;
    std::size_t pos = 0;
};

struct HeifBoxHeader {
    std::uint32_t size = 0;  // including the 8 header bytes
    std::string type;        // four characters
};

// Reads the box size (32-bit big-endian) and type at the position and moves
// past them.
std::variant<HeifBoxHeader, ImageError> read_heif_box_header(ImageCursor& cursor);

// Walks the boxes from the position and stops just past the header of the
// first box of the given type, which it returns.
std::variant<HeifBoxHeader, ImageError> find_heif_box(ImageCursor& cursor, std::string_view type);

}  // namespace veltro::convert
