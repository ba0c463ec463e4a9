// Pictures inside the document JSON: after an open every local picture the
// page can be given becomes a data: URI; before a Markdown save every data:
// picture becomes a file beside the target.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "model/ast.h"

namespace veltro::desktop {

// Visits every Image of the document: the metadata values in key order,
// then the blocks; an image before its alternative text.
void for_each_image(Pandoc& document, const std::function<void(Image&)>& visit);

// "image/png" and the like for a lower-cased file extension;
// "application/octet-stream" for the others.
std::string_view mime_type_of_extension(std::string_view extension);

// Replaces the URL of every local picture that read_local_image gives (a
// recognised image, relative to `base_folder` or absolute) by
// "data:{mime};base64,{bytes}".
// Remote and data: URLs stay; a picture that cannot be read stays as it is.
Pandoc embed_local_images(Pandoc document, const std::filesystem::path& base_folder);

// A picture that may not be written: a symbolic link is in its way.
struct PictureWriteFailure {
    std::string message;  // "Failed to write {path}: {link} is a symbolic link"
};

// Writes every data: picture with valid Base64 to
// "{target_folder}/{media}/{md5}.{ext}" (the extension from the picture's
// bytes, else from its MIME type) and points the Image at
// "{media}/{md5}.{ext}". The files and the media folders are written below
// the target folder without following any link (the target folder itself is
// never made); a link where one would go fails the whole extraction. A
// picture that cannot be decoded or written otherwise stays as it is; so do
// all when the media path is absolute or leads upwards.
std::variant<Pandoc, PictureWriteFailure> extract_embedded_images(Pandoc document,
                                                                  const std::filesystem::path& target_folder,
                                                                  std::string_view media_path);

}  // namespace veltro::desktop
