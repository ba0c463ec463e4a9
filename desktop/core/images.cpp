/*
 * Moves pictures between a document tree and two other places: into a ShownPictures store on the
 * way in, and into files below a target folder on the way out. Both directions walk the tree with
 * for_each_image and rewrite each Image's URL in place. Both build a picture's name with
 * convert::media_reference from its bytes and an extension, which is how equal pictures come to
 * share one entry or file. Extraction finds an embedded picture by the very reference that
 * embedding put into the URL, so that URL has to stay unchanged in between.
 */
#include "desktop/core/images.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <system_error>

#include "common/error.h"
#include "common/sys_error.h"
#include "common/write_below.h"
#include "convert/reader/reader.h"
#include "desktop/core/document_paths.h"
#include "desktop/core/local_image.h"
#include "desktop/core/settings.h"
#include "docx/reader/image_format.h"
#include "model/walk.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The extension of an extracted picture: its format when the bytes show
// one, else the MIME type's.
std::string extracted_extension(std::string_view bytes, std::string_view mime) {
    // A BMP labelled image/png gives "bmp". Plain text labelled text/plain is detected as "bin",
    // matches none of the types below and ends as "png".
    std::string detected = docx::reader::detect_image_extension(bytes);
    if (detected == "jpeg") return "jpg";
    if (detected != "bin") return detected;
    if (mime == "image/gif") return "gif";
    if (mime == "image/svg+xml") return "svg";
    if (mime == "image/jpeg") return "jpg";
    if (mime == "image/webp") return "webp";
    return "png";
}

}  // namespace

void for_each_image(Pandoc& document, const std::function<void(Image&)>& visit) {
    walk_inlines(document, [&](Inline& item) {
        if (auto* image = std::get_if<Image>(&item)) visit(*image);
        return true;
    });
}

std::string_view mime_type_of_extension(std::string_view extension) {
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "png") return "image/png";
    if (extension == "gif") return "image/gif";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "webp") return "image/webp";
    return "application/octet-stream";
}

Pandoc embed_local_images(Pandoc document, const fs::path& base_folder, ShownPictures& pictures,
                          std::uint64_t budget) {
    // Each file is read once, however often the document names it: its
    // reference, or nothing when it stays as it is.
    std::map<std::string, std::optional<std::string>, std::less<>> seen;
    const auto embed = [&](std::string_view url) -> std::optional<std::string> {
        // The subtraction is clamped because the numbers are unsigned: with a budget of 100 and
        // 120 bytes already embedded, std::min gives 100 and the room is 0 instead of a huge
        // wrapped value.
        const std::uint64_t room = budget - std::min(budget, pictures.embedded_bytes);
        auto read = read_local_image(base_folder, url, room);
        if (const auto* failure = std::get_if<LocalImageFailure>(&read)) {
            // TooLarge can come from the room left or from the fixed cap. With room at or above
            // kMaxLocalImageSize the cap was the cause, and the picture is not listed.
            if (*failure == LocalImageFailure::TooLarge && room < kMaxLocalImageSize) {
                pictures.left_out.emplace(url);
            }
            return std::nullopt;
        }
        std::string& bytes = std::get<std::string>(read);
        // The MIME type follows the file name and the reference follows the bytes: a PNG saved as
        // shot.jpg is held as image/jpeg under a name ending in .png.
        std::string extension = lowered_extension(url);
        if (extension.empty()) extension = "png";
        std::string mime(mime_type_of_extension(extension));
        std::string reference = convert::media_reference("", bytes, extracted_extension(bytes, mime));
        // A second file with equal bytes adds nothing to embedded_bytes and keeps the MIME type of
        // the first. The size is counted before the bytes are moved away.
        if (!pictures.embedded.contains(reference)) {
            pictures.embedded_bytes += bytes.size();
            pictures.embedded.emplace(reference, ShownPicture{std::move(mime), SharedBytes(std::move(bytes))});
        }
        return reference;
    };
    for_each_image(document, [&](Image& image) {
        std::string& url = image.target->url;
        if (starts_with(url, "http://") || starts_with(url, "https://") || starts_with(url, "data:")) return;
        auto found = seen.find(url);
        // A failed read is remembered as well, so a missing file named twice is tried once.
        if (found == seen.end()) found = seen.emplace(url, embed(url)).first;
        if (found->second) url = *found->second;
    });
    return document;
}

std::variant<Pandoc, PictureWriteFailure> extract_embedded_images(Pandoc document, const fs::path& target_folder,
                                                                  std::string_view media_path,
                                                                  const ShownPictures& pictures) {
    if (media_path_problem(media_path)) return document;
    std::optional<PictureWriteFailure> refused;
    // Each file is written once: its URL, or nothing when it could not be.
    std::map<std::string, std::optional<std::string>, std::less<>> written;
    const auto write = [&](const ShownPicture& picture) -> std::optional<std::string> {
        std::string reference =
            convert::media_reference(media_path, picture.bytes, extracted_extension(picture.bytes, picture.mime));
        // A failed write is held as nullopt, so the same picture is not tried again.
        if (const auto done = written.find(reference); done != written.end()) return done->second;
        std::optional<std::string> url = reference;
        try {
            write_file_below(target_folder, reference, picture.bytes);
        } catch (const SysFailure& failure) {
            // ELOOP marks a link in the way and ends the extraction; other failures only leave
            // this picture's URL as it was.
            if (failure.sys_error().code == ELOOP) refused = PictureWriteFailure{failure.what()};
            url.reset();
        }
        written.emplace(std::move(reference), url);
        return url;
    };
    for_each_image(document, [&](Image& image) {
        std::string& url = image.target->url;
        // for_each_image goes on to the end of the tree, so this check is what stops further
        // writes after a refusal. Files written earlier remain.
        if (refused) return;
        std::optional<std::string> extracted;
        if (const auto held = pictures.embedded.find(url); held != pictures.embedded.end()) {
            extracted = write(held->second);
        } else if (const std::optional<ShownPicture> picture = picture_of_data_uri(url)) {
            extracted = write(*picture);
        }
        if (extracted) url = std::move(*extracted);
    });
    if (refused) return std::move(*refused);
    return document;
}

}  // namespace veltro::desktop
