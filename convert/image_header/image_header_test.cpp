/*
 * Builds tiny image files in memory and compares what detection and size reading return for them.
 * Low-level helpers write integers in either byte order; the format builders place the dimensions
 * where each format keeps them and fill the rest with zeros or fixed bytes, as no pixels are
 * needed. FormatsAndSizes runs a table of such files, whole and damaged, through both
 * detect_image_format and read_image_size. The other tests cover detection of very short input and
 * the cursor position after a box search.
 */
#include "convert/image_header/image_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltro::convert {
namespace {

// Writes the low n bytes of v, highest first; higher bytes are dropped, so n has to fit the value.
// be(13, 4) gives 00 00 00 0D.
std::string be(std::uint64_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}
std::string le(std::uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

std::string png(std::uint32_t w, std::uint32_t h) {
    // Eight signature bytes and eight of chunk length and name put the width at 16 and the height
    // at 20; the checksum is left as zeros.
    return "\x89PNG\r\n\x1a\n" + be(13, 4) + "IHDR" + be(w, 4) + be(h, 4) + "\x08\x02" + zeros(3) + zeros(4);
}
std::string gif(std::uint16_t w, std::uint16_t h) { return "GIF89a" + le(w, 2) + le(h, 2) + zeros(3); }
std::string bmp(std::int32_t w, std::int32_t h) {
    // The casts keep the two's complement bits, so a height of -7 is stored as F9 FF FF FF.
    return "BM" + zeros(12) + le(40, 4) + le(static_cast<std::uint32_t>(w), 4) + le(static_cast<std::uint32_t>(h), 4) +
           le(1, 2) + le(24, 2);
}
std::string psd(std::uint32_t w, std::uint32_t h) { return "8BPS" + be(1, 2) + zeros(6) + be(3, 2) + be(h, 4) + be(w, 4); }

std::string segment(std::uint8_t marker, const std::string& body) {
    // The length covers its own two bytes as well as the body, hence the + 2.
    return std::string("\xFF") + static_cast<char>(marker) + be(body.size() + 2, 2) + body;
}
std::string sof(std::uint16_t w, std::uint16_t h) { return segment(0xC0, "\x08" + be(h, 2) + be(w, 2) + "\x01" + zeros(3)); }
std::string jpeg(const std::string& segments) { return "\xFF\xD8" + segments + "\xFF\xD9"; }
std::string jfif() { return segment(0xE0, std::string("JFIF\0", 5) + "\x01\x01" + zeros(7)); }

// One directory at offset 8; entries (tag, type, value).
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
};
// The directory is written at offset 8 whatever ifd says, so passing 0 or 4000 gives a header that
// points elsewhere.
std::string tiff(bool big, std::uint32_t ifd, const std::vector<Entry>& entries) {
    const auto n = [&](std::uint64_t v, int w) { return big ? be(v, w) : le(v, w); };
    std::string s = big ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    s += n(ifd, 4) + n(entries.size(), 2);
    for (const Entry& e : entries) {
        s += n(e.tag, 2) + n(e.type, 2) + n(1, 4);
        // Short values sit in the first two bytes and are padded to the four-byte slot.
        s += e.type == 3 ? n(e.value, 2) + zeros(2) : n(e.value, 4);
    }
    return s + zeros(4);
}

std::string riff(const std::string& chunk) { return "RIFF" + le(chunk.size() + 4, 4) + "WEBP" + chunk; }
std::string webp_lossy(std::uint16_t w, std::uint16_t h) {
    // The 0x4000 sets a bit above the 14-bit width, which the reader has to mask off: 320 is
    // stored as 0x4140.
    return riff("VP8 " + le(10, 4) + "\x9d\x01\x2a" + zeros(3) + le(w | 0x4000, 2) + le(h, 2));
}
std::string webp_lossless(std::uint32_t w, std::uint32_t h) {
    // Each dimension is stored minus one in 14 bits: 16383 by 2 becomes 16382 | 1 << 14 = 32766.
    return riff("VP8L" + le(5, 4) + "\x2f" + le((w - 1) | (h - 1) << 14, 4));
}
std::string webp_extended(std::uint32_t w, std::uint32_t h) {
    // These are 24-bit fields: 70000 is stored as 69999, which would not fit in two bytes.
    return riff("VP8X" + le(10, 4) + zeros(4) + le(w - 1, 3) + le(h - 1, 3));
}

std::string box(const std::string& type, const std::string& body) { return be(body.size() + 8, 4) + type + body; }
std::string ispe(std::uint32_t w, std::uint32_t h) { return box("ispe", zeros(4) + be(w, 4) + be(h, 4)); }
std::string heif(const std::string& properties) {
    // The free and hdlr boxes have to be stepped over by the search; the zeros at the head of meta
    // stand for its version and flags.
    return box("ftyp", "heic" + zeros(4) + "mif1") + box("free", "xx") +
           box("meta", zeros(4) + box("hdlr", zeros(24)) + box("iprp", box("ipco", properties) + box("ipma", zeros(8))));
}

ImageError eof() { return {ImageErrorKind::UnexpectedEof, "failed to fill whole buffer"}; }
ImageError invalid(std::string message) { return {ImageErrorKind::InvalidData, std::move(message)}; }
ImageError corrupt() { return {ImageErrorKind::Corrupt, ""}; }

struct Case {
    const char* name;
    std::string bytes;
    // Kept apart from the size because a damaged file can still have a recognisable format.
    std::optional<ImageFormat> format;
    std::variant<ImageSize, ImageError> size;
};

TEST(ImageHeader, FormatsAndSizes) {
    // The progressive row overwrites byte 1 of the frame segment, its marker, turning C0 into C2.
    // The thumbnail row nests a 16 by 16 frame that must not be reported. The short png row is cut
    // to 11 bytes, one below what size reading accepts, though detection still succeeds.
    const Case cases[] = {
        {"png", png(700, 350), ImageFormat::Png, ImageSize{700, 350}},
        {"gif", gif(3, 2), ImageFormat::Gif, ImageSize{3, 2}},
        {"bmp", bmp(640, 480), ImageFormat::Bmp, ImageSize{640, 480}},
        {"bmp top-down", bmp(5, -7), ImageFormat::Bmp, ImageSize{5, 7}},
        {"bmp negative width", bmp(-5, 7), ImageFormat::Bmp, corrupt()},
        {"psd", psd(30, 20), ImageFormat::Psd, ImageSize{30, 20}},
        {"jpeg after APP0", jpeg(jfif() + sof(1024, 768)), ImageFormat::Jpeg, ImageSize{1024, 768}},
        {"jpeg progressive", jpeg(sof(9, 8).replace(1, 1, "\xC2")), ImageFormat::Jpeg, ImageSize{9, 8}},
        {"jpeg thumbnail frame skipped", jpeg("\xFF\xD8" + sof(16, 16) + "\xFF\xD9" + sof(200, 100)), ImageFormat::Jpeg,
         ImageSize{200, 100}},
        {"jpeg fill bytes", jpeg(jfif() + "\xFF" + sof(4, 3)), ImageFormat::Jpeg, ImageSize{4, 3}},
        {"jpeg segment without FF", jpeg(jfif() + std::string("\x00\xE1", 2) + be(16, 2) + zeros(14)), ImageFormat::Jpeg, corrupt()},
        {"jpeg stray end of image", jpeg("\xFF\xD9" + sof(4, 3)), ImageFormat::Jpeg, corrupt()},
        {"jpeg zero-length segment", jpeg("\xFF\xE1" + be(0, 2) + zeros(10)), ImageFormat::Jpeg, corrupt()},
        {"jpeg without frame", "\xFF\xD8" + jfif(), ImageFormat::Jpeg, eof()},
        {"jpeg segment past the end", "\xFF\xD8\xFF\xE0\xFF\xFF" + zeros(10), ImageFormat::Jpeg, eof()},
        {"tiff little-endian", tiff(false, 8, {{254, 4, 0}, {256, 3, 300}, {257, 4, 200}}), ImageFormat::Tiff,
         ImageSize{300, 200}},
        {"tiff big-endian", tiff(true, 8, {{257, 3, 12}, {256, 3, 34}}), ImageFormat::Tiff, ImageSize{34, 12}},
        {"tiff zero offset", tiff(false, 0, {{256, 3, 1}}), ImageFormat::Tiff, invalid("Invalid IFD offset")},
        {"tiff no entries", tiff(false, 8, {}), ImageFormat::Tiff, invalid("No dimensions in IFD tags")},
        {"tiff width only", tiff(true, 8, {{256, 3, 1}}), ImageFormat::Tiff, invalid("No dimensions in IFD tags")},
        {"tiff bad type", tiff(false, 8, {{262, 9, 1}, {256, 3, 1}}), ImageFormat::Tiff, invalid("Invalid IDF type")},
        {"tiff offset past the end", tiff(false, 4000, {{256, 3, 1}}), ImageFormat::Tiff, eof()},
        {"webp lossy", webp_lossy(320, 240), ImageFormat::Webp, ImageSize{320, 240}},
        {"webp lossless", webp_lossless(16383, 2), ImageFormat::Webp, ImageSize{16383, 2}},
        {"webp extended", webp_extended(5000, 70000), ImageFormat::Webp, ImageSize{5000, 70000}},
        {"webp unknown chunk", riff("VP8Q" + zeros(20)), ImageFormat::Webp, invalid("Invalid VP8 Tag")},
        {"heif", heif(ispe(64, 48) + ispe(4032, 3024) + box("pixi", zeros(4))), ImageFormat::Heif,
         ImageSize{4032, 3024}},
        {"heif rotated", heif(ispe(40, 30) + box("irot", "\x01")), ImageFormat::Heif, ImageSize{30, 40}},
        {"heif half turn", heif(ispe(40, 30) + box("irot", "\x02")), ImageFormat::Heif, ImageSize{40, 30}},
        {"heif without ispe", heif(box("pixi", zeros(4))), ImageFormat::Heif,
         ImageError{ImageErrorKind::UnexpectedEof, "Not enough data"}},
        {"heif small box", be(16, 4) + "ftyp" + zeros(8) + be(4, 4) + "free", ImageFormat::Heif,
         invalid("Invalid heif box size: 4")},
        {"heif small property", heif(be(5, 4) + "ispe" + zeros(12)), ImageFormat::Heif, corrupt()},
        {"unknown", "hello, world!", std::nullopt, ImageError{ImageErrorKind::Unsupported, ""}},
        {"short png", png(1, 1).substr(0, 11), ImageFormat::Png, eof()},
        {"BM only", "BM", ImageFormat::Bmp, eof()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto format = detect_image_format(c.bytes);
        // An assertion, as std::get below would throw on the error alternative.
        ASSERT_TRUE(std::holds_alternative<std::optional<ImageFormat>>(format));
        EXPECT_EQ(std::get<std::optional<ImageFormat>>(format), c.format);
        EXPECT_EQ(read_image_size(c.bytes), c.size);
    }
}

TEST(ImageHeader, DetectionOfShortInput) {
    // The extra parentheses keep the macro from splitting its arguments at the comma in the
    // template list.
    EXPECT_EQ(detect_image_format(""), (std::variant<std::optional<ImageFormat>, ImageError>(
                                           ImageError{ImageErrorKind::UnexpectedEof, "Not enough data"})));
    EXPECT_TRUE(std::holds_alternative<ImageError>(detect_image_format("B")));
    // Two bytes are enough to look at, so no match is an empty result rather than an error.
    EXPECT_EQ(std::get<0>(detect_image_format("GI")), std::nullopt);
    EXPECT_EQ(std::get<0>(detect_image_format("\xFF\xD8\xFF")), ImageFormat::Jpeg);
    // Eleven bytes, one short of the WebP signature.
    EXPECT_EQ(std::get<0>(detect_image_format("RIFF1234WEB")), std::nullopt);
}

TEST(ImageHeader, BoxWalk) {
    const std::string data = box("ftyp", "heic") + box("meta", "abcd");
    ImageCursor cursor{data, 0};
    const auto found = find_heif_box(cursor, "meta");
    ASSERT_TRUE(std::holds_alternative<HeifBoxHeader>(found));
    EXPECT_EQ(std::get<HeifBoxHeader>(found).size, 12u);
    // ftyp takes 12 bytes and the meta header 8 more.
    EXPECT_EQ(cursor.pos, 20u);
    // Four bytes remain: the size field can be read but the type cannot.
    ImageCursor past{data, data.size() - 4};
    EXPECT_EQ(std::get<ImageError>(read_heif_box_header(past)), eof());
}

}  // namespace
}  // namespace veltro::convert
