// Pictures of a document shown in the page: after an open every local
// picture the page can be given is embedded (its bytes held once, beside the
// document, shown_pictures.h); before a Markdown save every embedded or
// data: picture becomes a file beside the target.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/core/shown_pictures.h"
#include "model/ast.h"

namespace veltro::desktop {

// Visits every Image of the document: the metadata values in key order,
// then the blocks; an image before its alternative text.
void for_each_image(Pandoc& document, const std::function<void(Image&)>& visit);

// "image/png" and the like for a lower-cased file extension;
// "application/octet-stream" for the others.
std::string_view mime_type_of_extension(std::string_view extension);

// Embeds every local picture that read_local_image gives (a recognised
// image, relative to `base_folder` or absolute) into `pictures` (its MIME
// type from the name's extension) and points the Image at its reference.
// Each file is read once, and equal bytes are held once. A picture that
// would take the embedded bytes past `budget` is not read; its name is left
// in the Image and listed in pictures.left_out. Remote and data: URLs stay;
// so does a picture that cannot be read.
Pandoc embed_local_images(Pandoc document, const std::filesystem::path& base_folder, ShownPictures& pictures,
                          std::uint64_t budget = kPictureBudget);

// A picture that may not be written: a symbolic link is in its way.
struct PictureWriteFailure {
    std::string message;  // "Failed to write {path}: {link} is a symbolic link"
};

// Writes every picture of `pictures` the document names by its reference,
// and every data: picture with valid Base64, once to
// "{target_folder}/{media}/{md5}.{ext}" (the extension from the picture's
// bytes, else from its MIME type) and points the Image at
// "{media}/{md5}.{ext}". The files and the media folders are written below
// the target folder without following any link (the target folder itself is
// never made); a link where one would go fails the whole extraction. A
// picture that cannot be decoded or written otherwise stays as it is; so do
// all when the media path is absolute or leads upwards.
std::variant<Pandoc, PictureWriteFailure> extract_embedded_images(Pandoc document,
                                                                  const std::filesystem::path& target_folder,
                                                                  std::string_view media_path,
                                                                  const ShownPictures& pictures = {});

}  // namespace veltro::desktop
