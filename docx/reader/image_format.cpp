/*
 * Takes a picture's extension from its name when that is usable, without comparing it with the
 * content, and otherwise from signatures in the leading bytes, with "bin" as the last resort.
 */
#include "docx/reader/image_format.h"

namespace veltro::docx::reader {

namespace {

// substr() clamps the length, so input shorter than the signature compares unequal.
bool starts_with(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

}  // namespace

std::string detect_image_extension(std::string_view b) {
    if (starts_with(b, "\x89PNG\r\n\x1a\n")) return "png";
    if (starts_with(b, "\xFF\xD8\xFF")) return "jpeg";
    if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return "gif";
    if (starts_with(b, "BM")) return "bmp";
    // The explicit length is needed because the signature holds a zero byte, at which a plain
    // literal would end: "MM\0*" would shrink to "MM".
    if (starts_with(b, std::string_view("II*\0", 4)) || starts_with(b, std::string_view("MM\0*", 4))) return "tiff";
    // RIFF is a container that sound and video files use too, so the type at offset 8 decides. The
    // size test comes first because substr() throws when its start is past the end.
    if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return "webp";
    if (b.size() >= 44 && starts_with(b, std::string_view("\x01\0\0\0", 4)) && b.substr(40, 4) == " EMF") return "emf";
    if (starts_with(b, "\xD7\xCD\xC6\x9A") || starts_with(b, std::string_view("\x01\0\x09\0", 4))) return "wmf";
    const std::string_view head = b.substr(0, 512);
    if (head.find("<svg") != std::string_view::npos) return "svg";
    return "bin";
}

std::string picture_extension(std::string_view path, std::string_view bytes) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot does not start an extension, so ".png" is judged by its bytes, while
    // "image1.PNG" gives "png".
    if (dot != std::string_view::npos && dot > 0) {
        const std::string_view ext = name.substr(dot + 1);
        bool ok = !ext.empty() && ext.size() <= 10;
        std::string lower;
        for (char c : ext) {
            if (c >= 'A' && c <= 'Z') lower += static_cast<char>(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) lower += c;
            else ok = false;
        }
        if (ok) return lower;
    }
    return detect_image_extension(bytes);
}

}  // namespace veltro::docx::reader
