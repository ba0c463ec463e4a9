// The pictures of a document shown in the page. The document names each
// embedded picture by a reference, "{md5}.{ext}" of its bytes (the name a
// Markdown save gives its file), and the bytes travel once beside the
// document however often it draws them. Pictures past the document's budget
// are not read: the page shows a placeholder for them and tells the user.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/shared_bytes.h"
#include "convert/writer/context.h"

namespace veltro::desktop {

// Embedded picture bytes per document, all pictures together.
inline constexpr std::uint64_t kPictureBudget = std::uint64_t{256} << 20;

struct ShownPicture {
    std::string mime;  // "image/png" and the like
    SharedBytes bytes;
};

struct ShownPictures {
    std::map<std::string, ShownPicture, std::less<>> embedded;  // by reference
    std::set<std::string, std::less<>> left_out;                // local names past the budget
    std::uint64_t embedded_bytes = 0;
};

// The picture of a "data:{mime}[;...],{base64}" URI: one comma, the MIME
// type up to the first semicolon, strict Base64. Nothing otherwise.
std::optional<ShownPicture> picture_of_data_uri(std::string_view url);

// Appends the pictures as one JSON object: each reference with its
// "data:{mime};base64,{bytes}" URI, each name left out with null.
void append_pictures_json(std::string& out, const ShownPictures& pictures);

// The pictures' bytes by reference, for the DOCX writer.
convert::KnownPictures known_pictures(const ShownPictures& pictures);

// The embedded pictures of such an object, as the page sends them back with
// a save; nulls are skipped, and so are URIs picture_of_data_uri refuses.
// Throws json::TypeError when it is not an object of strings and nulls.
ShownPictures pictures_from_json(json::Value& object);

}  // namespace veltro::desktop
