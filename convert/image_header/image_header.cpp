/*
 * Recognises an image by its leading bytes and follows that format's header layout to the width
 * and height. size_of checks a minimum length, calls detect and passes the buffer to the matching
 * reader, which takes its fields through the range checks of Bytes. Failures are thrown as Stop
 * and turned by guarded into the error side of the returned variant. The HEIF helpers share one
 * ImageCursor whose position carries over between calls, so boxes must be searched from outer to
 * inner.
 */
#include "convert/image_header/image_header.h"

#include <cstdlib>
#include <limits>
#include <utility>

namespace veltro::convert {
namespace {

// Thrown inside this file only; the entry points turn it into their result.
struct Stop {
    ImageError error;
};

[[noreturn]] void fail(ImageErrorKind kind, std::string message = {}) { throw Stop{{kind, std::move(message)}}; }
[[noreturn]] void fail_eof() { fail(ImageErrorKind::UnexpectedEof, "failed to fill whole buffer"); }
[[noreturn]] void fail_corrupt() { fail(ImageErrorKind::Corrupt); }

// Compares the step with the room left before adding, because a wrapped sum would send a walk back
// to earlier bytes instead of ending it.
std::size_t advance(std::size_t pos, std::uint64_t by) {
    if (by > std::numeric_limits<std::size_t>::max() - pos) {
        fail(ImageErrorKind::InvalidData, "image header length runs past the largest position");
    }
    return pos + static_cast<std::size_t>(by);
}

// Bounds-checked fixed-width fields.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}

    std::uint64_t be(std::size_t at, std::size_t width) const { return field(at, width, true); }
    std::uint64_t le(std::size_t at, std::size_t width) const { return field(at, width, false); }
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(field(at, 1, true)); }
    // Written as a subtraction so that at + width cannot overflow; the first test keeps the
    // subtraction from going below zero.
    bool has(std::size_t at, std::size_t width) const { return at <= data_.size() && width <= data_.size() - at; }
    std::string_view text(std::size_t at, std::size_t width) const {
        if (!has(at, width)) fail_eof();
        return data_.substr(at, width);
    }

private:
    // Shifts bytes in from the most significant down, so little-endian fields are read from their
    // last byte. For 2C 01 with width 2 that takes 01, then 2C, giving 0x012C = 300.
    std::uint64_t field(std::size_t at, std::size_t width, bool big_endian) const {
        if (!has(at, width)) fail_eof();
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const auto b = static_cast<std::uint8_t>(data_[at + (big_endian ? i : width - 1 - i)]);
            value = value << 8 | b;
        }
        return value;
    }
    std::string_view data_;
};

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

std::optional<ImageFormat> detect(std::string_view bytes) {
    if (bytes.size() < 2) fail(ImageErrorKind::UnexpectedEof, "Not enough data");
    if (starts_with(bytes, "BM")) return ImageFormat::Bmp;
    if (bytes.size() == 2) return std::nullopt;
    if (starts_with(bytes, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (bytes.size() < 4) return std::nullopt;
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
        return ImageFormat::Tiff;
    }
    if (starts_with(bytes, "GIF8")) return ImageFormat::Gif;
    if (starts_with(bytes, "\x89PNG")) return ImageFormat::Png;
    if (starts_with(bytes, "8BPS")) return ImageFormat::Psd;
    if (bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp") return ImageFormat::Heif;
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::Webp;
    return std::nullopt;
}

std::uint32_t to_u32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

ImageSize bmp_size(const Bytes& b) {
    const auto width = static_cast<std::int32_t>(to_u32(b.le(18, 4)));
    const auto height = static_cast<std::int32_t>(to_u32(b.le(22, 4)));
    if (width < 0) fail_corrupt();  // only the height's sign has a meaning
    // Negated in 64 bits because the lowest 32-bit value has no positive counterpart there; it
    // comes out as 2147483648.
    const std::uint32_t abs_height =
        height < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(height)) : static_cast<std::uint32_t>(height);
    return {static_cast<std::uint32_t>(width), abs_height};
}

bool is_start_of_frame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Hops from marker to marker, starting behind the two-byte start-of-image marker. Markers D8 and
// D9 carry no length and are stepped over by 2; frames met while a thumbnail is open are skipped
// like other segments.
ImageSize jpeg_size(const Bytes& b) {
    std::size_t pos = 2;
    std::size_t embedded = 0;  // open start-of-image markers of thumbnails
    for (;;) {
        if (b.byte(pos) != 0xFF) fail_corrupt();
        const std::uint8_t marker = b.byte(pos + 1);
        if (marker == 0xFF) {  // fill byte before a marker
            pos += 1;
            continue;
        }
        if (marker == 0xD8) {
            ++embedded;
            pos += 2;
            continue;
        }
        if (marker == 0xD9) {
            if (embedded == 0) fail_corrupt();
            --embedded;
            pos += 2;
            continue;
        }
        if (embedded == 0 && is_start_of_frame(marker)) {
            return {to_u32(b.be(pos + 7, 2)), to_u32(b.be(pos + 5, 2))};
        }
        // The length includes its own two bytes but not the marker, so a length of 16 moves the
        // position by 18.
        const std::uint64_t length = b.be(pos + 2, 2);
        if (length < 2) fail_corrupt();
        pos = advance(advance(pos, 2), length);
    }
}

ImageSize tiff_size(const Bytes& b) {
    const std::string_view order = b.text(0, 2);
    bool big_endian = false;
    if (order == "MM") big_endian = true;
    else if (order != "II") fail(ImageErrorKind::InvalidData, "Invalid TIFF header");
    const auto read = [&](std::size_t at, std::size_t width) { return big_endian ? b.be(at, width) : b.le(at, width); };
    const std::uint64_t ifd = read(4, 4);
    if (ifd == 0) fail(ImageErrorKind::InvalidData, "Invalid IFD offset");
    const std::uint64_t count = read(static_cast<std::size_t>(ifd), 2);
    std::optional<std::uint32_t> width, height;
    std::size_t entry = advance(static_cast<std::size_t>(ifd), 2);
    for (std::uint64_t i = 0; i < count; ++i, entry = advance(entry, 12)) {
        const std::uint64_t tag = read(entry, 2);
        const std::uint64_t type = read(entry + 2, 2);
        if (tag == 256 || tag == 257) {
            std::uint32_t value = 0;
            // A 16-bit value fills the first two bytes of its four-byte slot in both byte orders;
            // reading all four would turn a big-endian 300 into 19660800.
            if (type == 3) value = to_u32(read(entry + 8, 2));
            else if (type == 4) value = to_u32(read(entry + 8, 4));
            else fail(ImageErrorKind::InvalidData, "Invalid IDF type");
            (tag == 256 ? width : height) = value;
            if (width && height) return {*width, *height};
        } else if (type < 1 || type > 5) {
            fail(ImageErrorKind::InvalidData, "Invalid IDF type");
        }
    }
    fail(ImageErrorKind::InvalidData, "No dimensions in IFD tags");
}

ImageSize webp_size(const Bytes& b) {
    // Byte 15 is the fourth character of the first chunk's name, which tells the three layouts
    // apart.
    switch (b.byte(15)) {
        case 'X': return {to_u32(b.le(24, 3) + 1), to_u32(b.le(27, 3) + 1)};
        case 'L': {
            // Two 14-bit fields, each holding its dimension minus one. For 4 by 3 the bits are 3 |
            // 2 << 14 = 32771; the mask gives 3 and the shift 2, and adding one restores both.
            const std::uint64_t bits = b.le(21, 4);
            return {to_u32((bits & 0x3FFF) + 1), to_u32((bits >> 14 & 0x3FFF) + 1)};
        }
        case ' ': return {to_u32(b.le(26, 2) & 0x3FFF), to_u32(b.le(28, 2) & 0x3FFF)};
        default: fail(ImageErrorKind::InvalidData, "Invalid VP8 Tag");
    }
}

HeifBoxHeader box_header(ImageCursor& cursor) {
    const Bytes b(cursor.data);
    HeifBoxHeader header{to_u32(b.be(cursor.pos, 4)), std::string(b.text(cursor.pos + 4, 4))};
    cursor.pos += 8;
    return header;
}

// Steps over sibling boxes without entering them. A match is returned before its size is checked;
// on other boxes a size of 8 or less ends the walk, so each step goes forward.
HeifBoxHeader find_box(ImageCursor& cursor, std::string_view type) {
    for (;;) {
        const std::size_t start = cursor.pos;
        HeifBoxHeader header = box_header(cursor);
        if (header.type == type) return header;
        if (header.size <= 8) fail(ImageErrorKind::InvalidData, "Invalid heif box size: " + std::to_string(header.size));
        cursor.pos = advance(start, header.size);
    }
}

ImageSize heif_size(std::string_view data) {
    const Bytes b(data);
    ImageCursor cursor{data, 0};
    find_box(cursor, "meta");
    // Without this skip the first child's header would be read four bytes early.
    cursor.pos = advance(cursor.pos, 4);  // version and flags
    // The cursor then rests at the start of the box's content, so the next search looks among its
    // children.
    find_box(cursor, "iprp");
    const HeifBoxHeader ipco = find_box(cursor, "ipco");
    // The cursor is 8 bytes past the start of the box, while its size counts from the start.
    const std::size_t ipco_end = advance(cursor.pos - 8, ipco.size);

    std::optional<ImageSize> best;
    bool rotated = false;
    while (cursor.pos < ipco_end) {
        if (!b.has(cursor.pos, 8)) break;
        const std::size_t start = cursor.pos;
        const HeifBoxHeader property = box_header(cursor);
        // A size of 0 would leave the position unchanged and the loop would not end.
        if (property.size < 8) fail_corrupt();
        if (property.type == "ispe") {
            const ImageSize size{to_u32(b.be(start + 12, 4)), to_u32(b.be(start + 16, 4))};
            const auto area = [](const ImageSize& s) { return std::uint64_t{s.width} * s.height; };
            // Keeps the largest, so 4032 by 3024 wins over 64 by 48 in either order; on equal
            // areas the first stays.
            if (!best || area(size) > area(*best)) best = size;
        } else if (property.type == "irot") {
            // The low two bits count quarter turns; 1 and 3 lay the picture on its side, while 2
            // leaves width and height as they are.
            const std::uint8_t quarter_turns = b.byte(start + 8) & 0x03;
            rotated = quarter_turns == 1 || quarter_turns == 3;
        }
        cursor.pos = advance(start, property.size);
    }
    if (!best) fail(ImageErrorKind::UnexpectedEof, "Not enough data");
    if (rotated) std::swap(best->width, best->height);
    return *best;
}

ImageSize size_of(std::string_view data) {
    // Long enough for the longest signature detect looks for; shorter input is an end-of-data
    // error even if its format is unknown.
    if (data.size() < 12) fail_eof();
    const Bytes b(data);
    const std::optional<ImageFormat> format = detect(data);
    if (!format) fail(ImageErrorKind::Unsupported);
    switch (*format) {
        case ImageFormat::Bmp: return bmp_size(b);
        case ImageFormat::Jpeg: return jpeg_size(b);
        case ImageFormat::Gif: return {to_u32(b.le(6, 2)), to_u32(b.le(8, 2))};
        case ImageFormat::Png: return {to_u32(b.be(16, 4)), to_u32(b.be(20, 4))};
        case ImageFormat::Psd: return {to_u32(b.be(18, 4)), to_u32(b.be(14, 4))};
        case ImageFormat::Tiff: return tiff_size(b);
        case ImageFormat::Webp: return webp_size(b);
        case ImageFormat::Heif: return heif_size(data);
    }
    fail(ImageErrorKind::Unsupported);
}

// Catches Stop alone; anything else, such as a failed allocation, passes through to the caller.
template <typename F>
auto guarded(F&& f) -> std::variant<decltype(f()), ImageError> {
    try {
        return f();
    } catch (const Stop& stop) {
        return stop.error;
    }
}

}  // namespace

std::variant<std::optional<ImageFormat>, ImageError> detect_image_format(std::string_view bytes) {
    return guarded([&] { return detect(bytes); });
}

std::variant<ImageSize, ImageError> read_image_size(std::string_view bytes) {
    return guarded([&] { return size_of(bytes); });
}

std::variant<HeifBoxHeader, ImageError> read_heif_box_header(ImageCursor& cursor) {
    return guarded([&] { return box_header(cursor); });
}

std::variant<HeifBoxHeader, ImageError> find_heif_box(ImageCursor& cursor, std::string_view type) {
    return guarded([&] { return find_box(cursor, type); });
}

}  // namespace veltro::convert
