#include "convert/writer/image.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/ascii.h"
#include "common/base64.h"
#include "common/file_below.h"
#include "common/file_reader.h"
#include "common/percent_encoding.h"
#include "common/sys_error.h"
#include "convert/image_header/image_header.h"
#include "markdown/escape.h"

namespace veltro::convert {
namespace {

// Local pictures larger than this are not read.
constexpr std::uint64_t kMaxImageFileSize = 64ull << 20;
constexpr std::uint32_t kMaxImageWidth = 560;
// Twentieths of a point (page measures) to pixels.
constexpr std::uint32_t kTwipsPerPixel = 15;

using Failure = ImageFileFailure;

Failure failure_of_errno(int code) {
    if (code == ENOENT || code == ENOTDIR) return Failure::NotFound;
    if (code == EACCES || code == EPERM) return Failure::PermissionDenied;
    return Failure::Other;
}

// The picture files of one document, named relative to its folder: read
// wherever the name leads, or, confined, only below the folder.
struct PictureFolder {
    const std::filesystem::path& dir;
    LocalImages scope;

    bool confined() const { return scope == LocalImages::BelowSourceDir; }

    // What the name leads to, when it can be looked at.
    std::optional<struct stat> look(const std::filesystem::path& name) const {
        struct stat info {};
        if (confined()) {
            const FileDescriptor place = open_below(dir, name, O_PATH);
            if (!place.ok() || ::fstat(place.get(), &info) != 0) return std::nullopt;
        } else if (::stat((dir / name).c_str(), &info) != 0) {
            return std::nullopt;
        }
        return info;
    }

    // The whole file, read only when it is a regular file within the size
    // cap: devices, FIFOs and folders are never opened. Outside the folder
    // of a confined document counts as missing.
    std::variant<std::string, Failure> read(const std::filesystem::path& name) const {
        const FileReadLimits limits{.regular_only = true, .max_size = kMaxImageFileSize};
        try {
            if (confined()) return read_file_below(dir, name, "Failed to read image", limits);
            return read_whole_file(dir / name, "Failed to read image", limits);
        } catch (const SysFailure& failure) {
            const int code = failure.sys_error().code;
            return code == EXDEV && confined() ? Failure::NotFound : failure_of_errno(code);
        }
    }
};

// The extensions of the formats that are embedded; the first is preferred.
std::optional<std::vector<std::string_view>> embeddable_extensions(std::string_view bytes) {
    const auto detected = detect_image_format(bytes);
    const auto* format = std::get_if<std::optional<ImageFormat>>(&detected);
    if (!format || !format->has_value()) return std::nullopt;
    switch (**format) {
        case ImageFormat::Bmp: return std::vector<std::string_view>{"bmp"};
        case ImageFormat::Gif: return std::vector<std::string_view>{"gif"};
        case ImageFormat::Jpeg: return std::vector<std::string_view>{"jpeg", "jpg"};
        case ImageFormat::Png: return std::vector<std::string_view>{"png"};
        default: return std::nullopt;
    }
}

std::string alternative_text(const Inlines& alt) {
    std::string text;
    for (const Inline& item : alt) {
        if (const auto* s = std::get_if<Str>(&item)) text += s->text;
        else if (std::holds_alternative<Space>(item) || std::holds_alternative<SoftBreak>(item)) text += ' ';
    }
    return text;
}

docx::ParagraphChild fallback(const std::string& url, const std::string& alt, Failure failure, WriterCounts* counts) {
    count_one(counts, &WriterCounts::e_images);
    if (ascii::starts_with_ignoring_case(url, "http://") || ascii::starts_with_ignoring_case(url, "https://")) {
        count_one(counts, &WriterCounts::e_images_remote);
    } else if (ascii::starts_with_ignoring_case(url, "data:")) {
        count_one(counts, &WriterCounts::e_images_data);
    } else if (failure == Failure::NotFound) {
        count_one(counts, &WriterCounts::e_images_missing);
    } else if (failure == Failure::PermissionDenied) {
        count_one(counts, &WriterCounts::e_images_denied);
    } else {
        count_one(counts, &WriterCounts::e_images_unreadable);
    }
    return docx::add_text(docx::Run{}, "![" + alt + "](" + url + ")");
}

// The size a picture is shown at: made smaller, its aspect kept, to fit the
// room.
ImageSize fitted(ImageSize size, const PictureRoom& room) {
    if (size.width > room.width) {
        size.height = static_cast<std::uint32_t>(std::uint64_t{size.height} * room.width / size.width);
        size.width = room.width;
    }
    if (size.height > room.height) {
        const std::uint64_t width = std::uint64_t{size.width} * room.height / size.height;
        size.width = static_cast<std::uint32_t>(std::max<std::uint64_t>(width, 1));
        size.height = room.height;
    }
    return size;
}

docx::ParagraphChild image_run(SharedBytes bytes, std::string extension, std::string name, ImageSize size,
                               const LinkTarget& target, std::string alt, const WriterContext& context) {
    size = fitted(size, context.picture_room);
    docx::Drawing drawing;
    drawing.title = target.title;
    drawing.description = std::move(alt);
    drawing = docx::set_drawing_picture(
        std::move(drawing),
        docx::new_picture(std::move(bytes), std::move(extension), std::move(name), size.width, size.height));
    return docx::add_drawing(docx::Run{}, std::move(drawing));
}

// A picture given inline (a data: URI, or one the caller holds): embedded
// when its format is, else its Markdown text.
docx::ParagraphChild write_given_image(SharedBytes bytes, const LinkTarget& target, std::string alt,
                                       const WriterContext& context) {
    const auto extensions = embeddable_extensions(bytes);
    if (!extensions) return fallback(target.url, alt, Failure::Other, context.counts);
    const auto size = read_image_size(bytes);
    if (!std::holds_alternative<ImageSize>(size)) return fallback(target.url, alt, Failure::Other, context.counts);
    count_one(context.counts, &WriterCounts::i_images_data);
    return image_run(std::move(bytes), std::string(extensions->front()), "image", std::get<ImageSize>(size), target,
                     std::move(alt), context);
}

docx::ParagraphChild write_data_image(const LinkTarget& target, std::string alt, const WriterContext& context) {
    const std::string& url = target.url;
    const std::size_t comma = url.find(',');
    if (comma == std::string::npos) return fallback(url, alt, Failure::Other, context.counts);
    if (ascii::to_lower(std::string_view(url).substr(0, comma)).find(";base64") == std::string::npos) {
        return fallback(url, alt, Failure::Other, context.counts);
    }
    std::optional<std::string> bytes = base64_decode(trim_unicode_space(std::string_view(url).substr(comma + 1)));
    if (!bytes) return fallback(url, alt, Failure::Other, context.counts);
    return write_given_image(std::move(*bytes), target, std::move(alt), context);
}

// The picture file `name` in `folder`, read and checked the first time it is
// named there. Kept by the name as written, folder and confinement: a name
// that leads out of a confined folder is refused even when it joins to the
// path of a picture read before.
const ImageFile& image_file(const PictureFolder& folder, const std::filesystem::path& name,
                            WriterContext& context) {
    std::string key = (folder.confined() ? "below:" : "any:") + folder.dir.string();
    key += '\0';
    key += name.string();
    auto [entry, fresh] = context.image_files.try_emplace(std::move(key));
    ImageFile& file = entry->second;
    if (!fresh) return file;
    std::variant<std::string, Failure> read = folder.read(name);
    if (const auto* failure = std::get_if<Failure>(&read)) {
        file.failure = *failure;
        return file;
    }
    std::string& bytes = std::get<std::string>(read);

    const auto extensions = embeddable_extensions(bytes);
    const auto size = read_image_size(bytes);
    if (!extensions || !std::holds_alternative<ImageSize>(size)) {
        file.failure = Failure::Other;
        return file;
    }
    std::string extension(extensions->front());
    const std::string own = ascii::to_lower(name.extension().string());
    for (std::string_view candidate : *extensions) {
        if (own.size() == candidate.size() + 1 && std::string_view(own).substr(1) == candidate) extension = candidate;
    }
    file.bytes = SharedBytes(std::move(bytes));
    file.extension = std::move(extension);
    file.width = std::get<ImageSize>(size).width;
    file.height = std::get<ImageSize>(size).height;
    return file;
}

docx::ParagraphChild write_file_image(const LinkTarget& target, std::string alt, WriterContext& context) {
    const std::string& url = target.url;
    // Remote pictures are never fetched, nor looked for on disk.
    if (ascii::starts_with_ignoring_case(url, "http://") || ascii::starts_with_ignoring_case(url, "https://")) {
        return fallback(url, alt, Failure::Other, context.counts);
    }
    if (url.find('\0') != std::string::npos) return fallback(url, alt, Failure::NotFound, context.counts);
    const PictureFolder folder{context.source_dir, context.local_images};
    std::filesystem::path name = url;
    if (!folder.look(name)) {
        // A path written with percent escapes names the decoded file.
        const std::optional<std::string> decoded = percent_decoded(url);
        if (decoded && decoded->find('\0') == std::string::npos && folder.look(*decoded)) name = *decoded;
    }
    if (const auto seen = folder.look(name); seen && S_ISREG(seen->st_mode)) context.image_paths.push_back(url);

    const ImageFile& file = image_file(folder, name, context);
    if (file.failure) return fallback(url, alt, *file.failure, context.counts);
    return image_run(file.bytes, file.extension, url, {file.width, file.height}, target, std::move(alt), context);
}

}  // namespace

PictureRoom page_picture_room(const docx::SectionProperty& page) {
    // The text area: the page less its margins, counted in 64 bits.
    const auto room = [](std::uint64_t extent, std::uint64_t margins) -> std::uint32_t {
        if (extent <= margins || (extent - margins) / kTwipsPerPixel == 0) return UINT32_MAX;
        return static_cast<std::uint32_t>((extent - margins) / kTwipsPerPixel);
    };
    const docx::PageMargin& margin = page.page_margin;
    const std::uint64_t across = std::uint64_t{margin.left} + margin.right + margin.gutter;
    // A picture stands in a line whose text, above and below it, takes
    // room too: one line of the page's grid is left for it.
    const std::uint64_t down = std::uint64_t{margin.top} + margin.bottom;
    const std::uint64_t line = page.page_size.h > down + page.doc_grid.line_pitch ? page.doc_grid.line_pitch : 0;
    return PictureRoom{std::min(kMaxImageWidth, room(page.page_size.w, across)), room(page.page_size.h, down + line)};
}

docx::ParagraphChild write_image(const Inlines& alt, const LinkTarget& target, WriterContext& context) {
    std::string text = alternative_text(alt);
    if (context.known_pictures) {
        const auto known = context.known_pictures->find(target.url);
        if (known != context.known_pictures->end()) {
            return write_given_image(known->second, target, std::move(text), context);
        }
    }
    if (ascii::starts_with_ignoring_case(target.url, "data:")) return write_data_image(target, std::move(text), context);
    return write_file_image(target, std::move(text), context);
}

}  // namespace veltro::convert
