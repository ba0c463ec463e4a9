/*
 * Converts pictures between the data URIs the page uses and raw bytes keyed by reference. Writing
 * goes straight into the caller's JSON text, while reading passes each string through the same URI
 * parser and keeps what it accepts. The DOCX writer gets a plain map from reference to bytes.
 */
#include "desktop/core/shown_pictures.h"

#include "common/base64.h"

namespace veltro::desktop {

std::optional<ShownPicture> picture_of_data_uri(std::string_view url) {
    if (!url.starts_with("data:")) return std::nullopt;
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos || url.find(',', comma + 1) != std::string_view::npos) return std::nullopt;
    // For "data:image/png;base64,AAAA" the comma is at 21, so the header is the 16 characters
    // "image/png;base64" and the type "image/png". With no semicolon the whole header is the type.
    const std::string_view header = url.substr(5, comma - 5);
    std::optional<std::string> bytes = base64_decode(url.substr(comma + 1));
    if (!bytes) return std::nullopt;
    return ShownPicture{std::string(header.substr(0, header.find(';'))), SharedBytes(std::move(*bytes))};
}

void append_pictures_json(std::string& out, const ShownPictures& pictures) {
    std::size_t size = 2;
    for (const auto& [reference, picture] : pictures.embedded) {
        // Base64 turns each started group of 3 bytes into 4 characters: 4 bytes give (4 + 2) / 3 *
        // 4 = 8. The 24 covers the URI's fixed text and the JSON punctuation.
        size += reference.size() + picture.mime.size() + (picture.bytes.size() + 2) / 3 * 4 + 24;
    }
    out.reserve(out.size() + size);
    out += '{';
    bool first = true;
    const auto key = [&](std::string_view name) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, name);
        out += ':';
    };
    for (const auto& [reference, picture] : pictures.embedded) {
        key(reference);
        // MIME types are plain ASCII without quotes; Base64 needs no escapes.
        json::append_string(out, "data:" + picture.mime + ";base64,");
        // Removes the closing quote just written, so the Base64 continues the same string.
        out.pop_back();
        base64_append(out, picture.bytes);
        out += '"';
    }
    for (const std::string& name : pictures.left_out) {
        // A name that is also embedded keeps its picture; writing it again would repeat the key.
        if (pictures.embedded.contains(name)) continue;
        key(name);
        out += "null";
    }
    out += '}';
}

convert::KnownPictures known_pictures(const ShownPictures& pictures) {
    convert::KnownPictures known;
    for (const auto& [reference, picture] : pictures.embedded) known.emplace(reference, picture.bytes);
    return known;
}

ShownPictures pictures_from_json(json::Value& object) {
    ShownPictures pictures;
    for (auto& [reference, value] : json::read_object(object)) {
        if (value.is_null()) continue;
        std::optional<ShownPicture> picture = picture_of_data_uri(json::take_string(value));
        if (!picture) continue;
        pictures.embedded.emplace(reference, std::move(*picture));
    }
    return pictures;
}

}  // namespace veltro::desktop
