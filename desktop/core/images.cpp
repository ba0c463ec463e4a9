#include "desktop/core/images.h"

#include <cerrno>
#include <map>
#include <optional>
#include <system_error>

#include "common/base64.h"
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

Pandoc embed_local_images(Pandoc document, const fs::path& base_folder) {
    // Each file is read once, however often the document names it.
    std::map<std::string, std::optional<std::string>, std::less<>> embedded;
    for_each_image(document, [&](Image& image) {
        std::string& url = image.target->url;
        if (starts_with(url, "http://") || starts_with(url, "https://") || starts_with(url, "data:")) return;
        auto found = embedded.find(url);
        if (found == embedded.end()) {
            std::optional<std::string> data;
            if (const std::optional<std::string> bytes = read_local_image(base_folder, url)) {
                std::string extension = lowered_extension(url);
                if (extension.empty()) extension = "png";
                data = "data:" + std::string(mime_type_of_extension(extension)) + ";base64," + base64_encode(*bytes);
            }
            found = embedded.emplace(url, std::move(data)).first;
        }
        if (found->second) url = *found->second;
    });
    return document;
}

std::variant<Pandoc, PictureWriteFailure> extract_embedded_images(Pandoc document, const fs::path& target_folder,
                                                                  std::string_view media_path) {
    if (media_path_problem(media_path)) return document;
    std::optional<PictureWriteFailure> refused;
    for_each_image(document, [&](Image& image) {
        std::string& url = image.target->url;
        if (refused || url.size() < 5 || !starts_with(url, "data:")) return;
        const std::size_t comma = url.find(',');
        if (comma == std::string::npos || url.find(',', comma + 1) != std::string::npos) return;
        const std::string_view header = std::string_view(url).substr(5, comma - 5);
        const std::string_view mime = header.substr(0, header.find(';'));
        const std::optional<std::string> bytes = base64_decode(std::string_view(url).substr(comma + 1));
        if (!bytes) return;
        std::string reference = convert::media_reference(media_path, *bytes, extracted_extension(*bytes, mime));
        try {
            write_file_below(target_folder, reference, *bytes);
        } catch (const SysFailure& failure) {
            if (failure.sys_error().code == ELOOP) refused = PictureWriteFailure{failure.what()};
            return;
        }
        url = std::move(reference);
    });
    if (refused) return std::move(*refused);
    return document;
}

}  // namespace veltro::desktop
