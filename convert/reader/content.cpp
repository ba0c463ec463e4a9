// Run content: text, tabs, breaks, pictures (written as media files named
// by their MD5 digest) and note references.
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/error.h"
#include "common/replace_all.h"
#include "common/sys_error.h"
#include "common/write_below.h"
#include "convert/reader/context.h"
#include "docx/reader/image_format.h"

namespace veltro::convert {

namespace fs = std::filesystem;

namespace {

// Notes inside notes deeper than this are left empty.
constexpr std::size_t kMaxNoteNesting = 16;

std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            const std::string_view segment = path.substr(start, i - start);
            if (!segment.empty() && segment != ".") segments.push_back(segment);
            start = i + 1;
        }
    }
    return segments;
}

// A picture name may name an existing media file only when it is relative,
// has no "..", and lies inside the media folder.
bool names_media_file(std::string_view name, std::string_view media) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    const auto segments = path_segments(name);
    for (const auto s : segments) {
        if (s == "..") return false;
    }
    const auto folder = path_segments(media);
    if (segments.size() <= folder.size()) return false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (segments[i] != folder[i]) return false;
    }
    return true;
}

// A regular file, not a link to one (a link is in the way, not a picture).
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

[[noreturn]] void raise_media_failure(const fs::path& path, int code) {
    throw Error("Failed to write image " + path.string() + ": " + SysError{code}.structured());
}

// Writes a picture to its reference below the directory. The directory and
// the media folder's "." and ".." steps are the user's choice and may go
// through links; below them nothing is followed (a link planted there cannot
// send the bytes elsewhere).
void write_media_file(const fs::path& directory, const std::string& reference, std::string_view bytes,
                      const BeforeMedia* before_media) {
    if (before_media && *before_media) (*before_media)();
    fs::path folder = directory;
    fs::path below;
    for (const fs::path& part : fs::path(reference)) {
        if (part == "." || part == "..") {
            folder /= below / part;
            below.clear();
        } else {
            below /= part;
        }
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) raise_media_failure(folder, ec.value());
    try {
        // Named by its bytes: one that another reader has just written is kept.
        write_file_below(folder, below, bytes, /*keep_present=*/true);
    } catch (const SysFailure& failure) {
        // A link in the way is named as such.
        if (failure.sys_error().code == ELOOP) throw Error(failure.what());
        raise_media_failure(directory / reference, failure.sys_error().code);
    }
}

// Whether a media file is there, or is to be written by this read.
bool media_present(const ReaderContext& ctx, const fs::path& path) {
    if (is_file(path)) return true;
    return ctx.pending_media != nullptr && ctx.pending_media->paths.contains(path.lexically_normal());
}

Inlines alt_text(const docx::OptionalBox<std::string>& description) {
    if (!description) return {};
    return {Str{replace_all(replace_all(*description, "\n\n", " "), "\n", " ")}};
}

std::optional<Inline> picture_inline(const docx::Drawing& drawing, ReaderContext& ctx) {
    if (!drawing.picture) return std::nullopt;
    if (const auto* link = std::get_if<docx::PictureReference>(&drawing.picture->variant())) {
        const std::string& target = link->relationship_id;
        const bool web = (target.size() > 6 && target.starts_with("http://")) ||
                         (target.size() > 7 && target.starts_with("https://"));
        if (!web) return std::nullopt;
        return Image{{}, {}, LinkTarget{target, ""}};
    }
    const auto& picture = std::get<docx::LoadedPicture>(drawing.picture->variant());
    std::string reference;
    if (names_media_file(picture.name, ctx.media) && media_present(ctx, ctx.directory / picture.name)) {
        reference = picture.name;
    } else {
        // Shared bytes are digested once.
        std::pair<const void*, std::string> key{picture.image.buffer(), picture.extension};
        if (const auto known = ctx.media_by_bytes.find(key); known != ctx.media_by_bytes.end()) {
            reference = known->second;
        } else {
            const std::string extension = docx::reader::picture_extension("image." + picture.extension, picture.image);
            reference = media_reference(ctx.media, picture.image, extension);
            if (key.first != nullptr) ctx.media_by_bytes.emplace(std::move(key), reference);
        }
        const fs::path target = ctx.directory / reference;
        if (!media_present(ctx, target)) {
            ctx.image_paths.push_back(reference);
            if (ctx.write_images) {
                if (ctx.pending_media != nullptr) {
                    ctx.pending_media->directory = ctx.directory;
                    ctx.pending_media->paths.insert(target.lexically_normal());
                    ctx.pending_media->files.emplace_back(reference, picture.image);
                } else {
                    write_media_file(ctx.directory, reference, picture.image, ctx.before_media);
                }
            }
        }
    }
    return Image{{}, alt_text(drawing.description), LinkTarget{std::move(reference), drawing.title.value_or("")}};
}

template <typename NotesById>
Note note_inline(const NotesById& notes, bool endnote, std::size_t id, ReaderContext& ctx) {
    const auto by_id = notes.find(id);
    if (by_id == notes.end()) return Note{};
    const auto* found = by_id->second;
    const std::pair<bool, std::size_t> key{endnote, id};
    if (ctx.open_notes.size() >= kMaxNoteNesting ||
        std::find(ctx.open_notes.begin(), ctx.open_notes.end(), key) != ctx.open_notes.end()) {
        return Note{};
    }
    const std::size_t size = child_count(found->content);
    if (size > ctx.note_budget) return Note{};
    ctx.note_budget -= size;
    ctx.open_notes.push_back(key);
    Note note{read_docx_paragraph_blocks(found->content, ctx)};
    ctx.open_notes.pop_back();
    return note;
}

}  // namespace

void write_pending_media(const PendingMedia& media, const BeforeMedia& before_media) {
    for (const auto& [reference, bytes] : media.files)
        write_media_file(media.directory, reference, bytes, &before_media);
}

std::optional<Inline> read_docx_run_content(const docx::RunChild& content, ReaderContext& ctx) {
    return std::visit(
        [&](const auto& c) -> std::optional<Inline> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, docx::Text>) {
                return Str{c.text};
            } else if constexpr (std::is_same_v<T, docx::Tab>) {
                return Str{"\t"};
            } else if constexpr (std::is_same_v<T, docx::Break>) {
                return LineBreak{};
            } else if constexpr (std::is_same_v<T, docx::Drawing>) {
                return picture_inline(c, ctx);
            } else if constexpr (std::is_same_v<T, docx::FootnoteReference>) {
                return note_inline(ctx.footnote_by_id, false, c.id, ctx);
            } else if constexpr (std::is_same_v<T, docx::EndnoteReference>) {
                return note_inline(ctx.endnote_by_id, true, c.id, ctx);
            } else {
                return std::nullopt;
            }
        },
        content.variant());
}

}  // namespace veltro::convert
