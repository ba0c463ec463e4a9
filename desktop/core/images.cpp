#include "desktop/core/images.h"

#include <map>
#include <optional>
#include <system_error>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/error.h"
#include "convert/reader/reader.h"
#include "desktop/core/document_paths.h"
#include "desktop/core/local_image.h"
#include "desktop/core/settings.h"
#include "docx/reader/image_format.h"

namespace veltro::desktop {

namespace fs = std::filesystem;

namespace {

// Deeper nesting than the readers build is not walked further.
constexpr int kMaxWalkDepth = 1000;

class ImageWalk {
public:
    explicit ImageWalk(const std::function<void(Image&)>& visit) : visit_(visit) {}

    void document(Pandoc& doc) {
        for (auto& [key, value] : doc.meta) meta(value);
        blocks(doc.blocks);
    }

private:
    struct Level {
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        bool too_deep() const { return depth_ > kMaxWalkDepth; }
        int& depth_;
    };

    void meta(MetaValue& value) {
        const Level level(depth_);
        if (level.too_deep()) return;
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, MetaMap>) {
                    for (auto& [key, item] : v.entries) meta(item);
                } else if constexpr (std::is_same_v<T, MetaList>) {
                    for (MetaValue& item : v.items) meta(item);
                } else if constexpr (std::is_same_v<T, MetaInlines>) {
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, MetaBlocks>) {
                    blocks(v.content);
                }
            },
            value.variant());
    }

    void blocks(Blocks& list) {
        for (Block& b : list) block(b);
    }

    void block(Block& b) {
        const Level level(depth_);
        if (level.too_deep()) return;
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para> || std::is_same_v<T, Header>) {
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, LineBlock>) {
                    for (Inlines& line : v.lines) inlines(line);
                } else if constexpr (std::is_same_v<T, BlockQuote> || std::is_same_v<T, Div>) {
                    blocks(v.content);
                } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
                    for (Blocks& item : v.items) blocks(item);
                } else if constexpr (std::is_same_v<T, DefinitionList>) {
                    for (DefinitionItem& item : v.items) {
                        inlines(item.term);
                        for (Blocks& definition : item.definitions) blocks(definition);
                    }
                } else if constexpr (std::is_same_v<T, Table>) {
                    inlines(v.caption);
                    for (Blocks& cell : v.header) blocks(cell);
                    for (TableRow& row : v.rows) {
                        for (Blocks& cell : row) blocks(cell);
                    }
                }
            },
            b.variant());
    }

    void inlines(Inlines& list) {
        for (Inline& i : list) inline_(i);
    }

    void inline_(Inline& item) {
        const Level level(depth_);
        if (level.too_deep()) return;
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Image>) {
                    visit_(v);
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, Link> || std::is_same_v<T, Span> ||
                                     std::is_same_v<T, Emph> || std::is_same_v<T, Strong> ||
                                     std::is_same_v<T, Strikeout> || std::is_same_v<T, Superscript> ||
                                     std::is_same_v<T, Subscript> || std::is_same_v<T, SmallCaps> ||
                                     std::is_same_v<T, Quoted>) {
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, Cite>) {
                    for (Citation& c : v.citations) {
                        inlines(c.prefix);
                        inlines(c.suffix);
                    }
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, Note>) {
                    blocks(v.content);
                }
            },
            item.variant());
    }

    const std::function<void(Image&)>& visit_;
    int depth_ = 0;
};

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

void for_each_image(Pandoc& document, const std::function<void(Image&)>& visit) { ImageWalk(visit).document(document); }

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
        std::string& url = image.target.url;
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

Pandoc extract_embedded_images(Pandoc document, const fs::path& target_folder, std::string_view media_path) {
    if (media_path_problem(media_path)) return document;
    for_each_image(document, [&](Image& image) {
        std::string& url = image.target.url;
        if (url.size() < 5 || !starts_with(url, "data:")) return;
        const std::size_t comma = url.find(',');
        if (comma == std::string::npos || url.find(',', comma + 1) != std::string::npos) return;
        const std::string_view header = std::string_view(url).substr(5, comma - 5);
        const std::string_view mime = header.substr(0, header.find(';'));
        const std::optional<std::string> bytes = base64_decode(std::string_view(url).substr(comma + 1));
        if (!bytes) return;
        std::string reference = convert::media_reference(media_path, *bytes, extracted_extension(*bytes, mime));
        const fs::path file = target_folder / reference;
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) return;
        try {
            write_file_atomically(file, *bytes);
        } catch (const Error&) {
            return;
        }
        url = std::move(reference);
    });
    return document;
}

}  // namespace veltro::desktop
