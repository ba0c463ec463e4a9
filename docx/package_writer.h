// Part assembly and packing: a filled DocxPackage becomes the bytes of every
// part (build_docx_parts), and the parts become a .docx file (pack_docx).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/sys_error.h"
#include "docx/documents.h"
#include "docx/xml_builder.h"

namespace veltro::docx {

struct MediaFile {
    std::string name;   // "image{n}.{ext}", inside word/media/
    SharedBytes bytes;
    friend bool operator==(const MediaFile&, const MediaFile&) = default;
};

// The serialised package, in packing order of its fields.
struct DocxParts {
    std::string content_types;
    std::string package_rels;
    std::string app;
    std::string core;
    std::string styles;
    std::vector<std::string> document;  // in pieces, in order: a long body is never one block
    std::string comments;
    std::string document_rels;
    std::string settings;
    std::string font_table;
    std::string numberings;
    std::vector<MediaFile> media;  // numbering order
    std::string footnotes;
    std::string endnotes;
    std::optional<std::string> footnote_rels;
    std::optional<std::string> endnote_rels;
    std::optional<std::string> theme;
};

// Replaces the package's comments by copies of the comments of the body's
// comment range starts; sets document_rels.has_comments when there is one.
void collect_comments(DocxPackage& package);

// Brings the package's cross-references into a consistent state and
// serialises every part:
// - loaded pictures of the body, then of the footnotes, then of the endnotes
//   are numbered 1, 2, ... ("rIdImage{n}", media "image{n}.{ext}") and their
//   bytes move into `media`; each part's relationships list its own pictures;
//   pictures that share their bytes (one buffer, see SharedBytes) and
//   extension share the media file of the first of them;
// - hyperlinks with a target get "rIdHyperlink{n}" (counted per part: body,
//   footnotes, endnotes) and an external relationship; pictures inside them
//   get the link as click link; hyperlinks without a target lose their id;
// - the theme relationship is written only when the package has a theme.
// The package is left numbered and without image bytes.
DocxParts build_docx_parts(DocxPackage& package);

// build_docx_parts for a body that arrives in batches of children, so that
// a long body never has to be held as elements all at once: each batch is
// related (pictures, links and comments numbered on from the batches before)
// and serialised when added, and may be dropped afterwards. Adding the whole
// body as one batch and finishing is build_docx_parts.
class BodyPartWriter {
public:
    BodyPartWriter() = default;
    BodyPartWriter(const BodyPartWriter&) = delete;
    BodyPartWriter& operator=(const BodyPartWriter&) = delete;

    // Relates the children in place (picture bytes move into the media
    // list) and appends their XML to the document part.
    void add(std::span<DocumentChild> children);
    // Every part of the package, its document part from the added batches
    // (the package's own body children are not looked at).
    DocxParts finish(DocxPackage& package);

private:
    void flush();

    DocxParts parts_;
    std::size_t next_picture_ = 1;
    std::vector<ImageRel> images_;
    std::vector<HyperlinkRel> links_;
    std::vector<Comment> comments_;
    // Media files stored so far, by shared buffer and extension.
    std::map<std::pair<const void*, std::string>, std::string> stored_media_;
    XmlBuffer pending_;  // XML of the children not yet moved into a piece
};

// The document part in one block.
std::string joined(const std::vector<std::string>& pieces);

// A failure of pack_docx. what() is the display form ("i/o error: No space
// left on device (os error 28)", "unsupported Zip archive: ..."); debug() the
// structured form (`Io(Os { code: 28, kind: StorageFull, message: "..." })`,
// `UnsupportedArchive("...")`).
class DocxPackError : public Error {
public:
    enum class Kind { Io, InvalidArchive, UnsupportedArchive };

    static DocxPackError io(SysError error);
    static DocxPackError archive(Kind kind, std::string detail);

    Kind kind() const { return kind_; }
    const std::optional<SysError>& sys_error() const { return sys_; }
    std::string debug() const;

private:
    DocxPackError(std::string display, Kind kind, std::optional<SysError> sys, std::string detail)
        : Error(display), kind_(kind), sys_(sys), detail_(std::move(detail)) {}

    Kind kind_;
    std::optional<SysError> sys_;
    std::string detail_;
};

// Writes the parts as a ZIP archive into `output` and commits it: every file
// entry stored, dated 1980-01-01 00:00:00, Unix modes 100755 (files) and
// 40755 (folders), in the fixed entry order (folders word/, word/_rels/,
// _rels/, docProps/, then [Content_Types].xml, the rels, properties,
// document, styles, settings, font table, comments, numbering, footnotes,
// endnotes, media, theme, footnote and endnote relationships). A regular
// target is replaced only once the archive is complete; on failure the
// output is discarded and an existing target is left untouched. Archives
// that would need ZIP64 (an entry of 4 GiB or more, more than 65,535
// entries) are refused. Throws DocxPackError.
void pack_docx(DocxParts parts, AtomicFile& output);
// The same into the output opened for `target` (a failure to open it is a
// DocxPackError too).
void pack_docx(DocxParts parts, const std::filesystem::path& target);

// The ZIP archive of the parts, in memory (what pack_docx writes).
std::string zip_docx_parts(const DocxParts& parts);

// Why entries of these names and sizes cannot be stored without ZIP64, or
// nothing when they can.
std::optional<std::string> zip64_problem(const std::vector<std::pair<std::string, std::uint64_t>>& entries);

}  // namespace veltro::docx
