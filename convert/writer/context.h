// State of one document-tree-to-DOCX conversion, shared by the block,
// inline, image and math writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/shared_bytes.h"
#include "convert/template/template.h"
#include "convert/writer/bibliography.h"
#include "convert/writer/counts.h"
#include "docx/documents.h"
#include "model/ast.h"

namespace veltro::convert {

// Where the local pictures of a document may be read: wherever its image
// paths lead from its folder, or only below that folder (no absolute path,
// and no ".." or symbolic link leading out).
enum class LocalImages { Anywhere, BelowSourceDir };

// Pictures a caller already holds, by the URL the document names each of
// them with; written like data: pictures, each once however often named.
using KnownPictures = std::map<std::string, SharedBytes, std::less<>>;

// One input document and the folder its relative image paths and
// bibliography files are looked up in.
struct SourceDocument {
    Pandoc document;
    std::filesystem::path source_dir;
    LocalImages local_images = LocalImages::Anywhere;
    const KnownPictures* known_pictures = nullptr;
};

// A local picture file as the writer took it: its bytes, the extension and
// size it is embedded with, or why it is not embedded. Kept per path, so a
// file that a document names many times is read and held once.
enum class ImageFileFailure { NotFound, PermissionDenied, Other };
struct ImageFile {
    SharedBytes bytes;
    std::string extension;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<ImageFileFailure> failure;
};

// The most room a picture may take, in pixels (96 to the inch).
struct PictureRoom {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The room of a page: its text width (no more than 560 pixels) and its text
// height less one line. A page whose margins leave no text area in one
// direction limits pictures only in the other.
PictureRoom page_picture_room(const docx::SectionProperty& page);

// A footnote body and its id (1, 2, ... in order of completion).
struct WrittenNote {
    std::vector<docx::DocumentChild> content;
    std::size_t id = 0;
};

struct WriterContext {
    std::filesystem::path source_dir;         // per document
    LocalImages local_images = LocalImages::Anywhere;  // per document
    const KnownPictures* known_pictures = nullptr;     // per document
    std::vector<WrittenNote> notes;           // whole conversion
    std::vector<std::string> image_paths;     // file images that exist, as written
    std::map<std::string, ImageFile> image_files;  // local pictures by folder and name, whole conversion
    PictureRoom picture_room = page_picture_room(docx::SectionProperty{});  // that of the template's page
    bool convert_math = true;
    TemplateStyles styles;
    // Each formatted citation is moved out when its Cite is written (the
    // index only moves on, so none is asked for twice); null = none.
    RenderedBibliography* bibliography = nullptr;
    std::uint32_t checkbox_counter = 0;
    std::uint32_t citation_index = 0;
    std::uint32_t list_depth = 0;             // per document
    std::size_t bookmark_counter = 0;         // ids of heading bookmarks, whole conversion
    // Numbering of the lists written so far: each list (nested ones and those
    // in notes and cells too) has its own abstract numbering and instance.
    docx::Numberings numberings;
    std::uint32_t nesting = 0;  // blocks and inline lists being written, one inside another
    bool rtl_paragraph = false;  // the paragraph being written reads right to left
    WriterCounts* counts = nullptr;  // the caller's record, added to as the writing goes; null: not counted
};

// Deepest nesting of blocks and inline lists the writer follows; deeper
// trees fail with an error instead of exhausting the stack.
inline constexpr std::uint32_t kMaxWriteNesting = 400;

}  // namespace veltro::convert
