// A DOCX package (as parse_docx_package fills it, or its bytes) to the
// document tree.
//
// Block kinds follow the lower-cased display names of the paragraph styles
// that our own writer uses ("Heading 1", "Source Code", "Metadata"...),
// lists follow the numbering definitions, pictures are written into the
// media folder under the MD5 digest of their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "docx/documents.h"
#include "model/ast.h"

namespace veltro::convert {

// Called before each media file is written; what it raises fails the read.
// For a caller that makes `directory` only once a picture needs it.
using BeforeMedia = std::function<void()>;

// Receives the top-level blocks of a document in order.
using ReadBlockSink = std::function<void(Block&&)>;

// The inlines of one paragraph handed over a slice at a time.
class InlineSlices {
public:
    virtual ~InlineSlices() = default;
    // Replaces `slice` with the next inlines in order; false, with `slice`
    // left empty, once all have been given.
    virtual bool next(Inlines& slice) = 0;
    // About how many bytes of text the slices still to come hold, as far as
    // is known now (0 when unknown): room a writer may make at once.
    virtual std::size_t text_size() const { return 0; }
};

// Takes the top-level paragraphs that are a lone Para (no list, quote or
// heading) and may give more than a slice of inlines, as slices of their
// inlines instead of as blocks, so that a long paragraph need not be held
// whole. The sink may stop before the last slice; the rest is then read and
// dropped. Slices hold about `slice_size` inlines.
struct ParagraphSink {
    std::function<void(InlineSlices&)> take;
    std::size_t slice_size = 4096;
};

// The bytes of a DOCX file.
struct DocxBytes {
    std::string bytes;
};

// What read_docx reads: a package as parse_docx_package fills it, or the
// bytes of one. From bytes, a big main document (or a very repetitive one,
// see below) is read a body child at a time instead of as one package
// model; any other is parsed whole, the bytes let go before it is
// converted. Either way the document and the failures are those of the
// package parsed whole.
using DocxInput = std::variant<docx::DocxPackage, DocxBytes>;

// Main documents from this size up are read a body child at a time (their
// package model would be several times the size of their XML).
inline constexpr std::uint64_t kStreamedBodyFrom = std::uint64_t{4} << 20;
// So are smaller ones from this size up that inflate more than
// kStreamedRatio times: such repetition (many empty paragraphs, say) makes a
// model up to a hundred times the size of its XML. Documents compress 2 to
// 30 times.
inline constexpr std::uint64_t kStreamedRepetitiveFrom = std::uint64_t{256} << 10;
inline constexpr std::uint64_t kStreamedRatio = 50;

struct ReadOptions {
    // Pictures are written below it as "{media}/{md5}.{ext}".
    std::filesystem::path directory;
    std::string media;
    // Formulas become TeX (an unreadable formula then fails the read).
    bool convert_math = true;
    // Called before each media file is written.
    BeforeMedia before_media;
    // Given, each top-level block goes here as soon as it is complete, and
    // what the package held for it is released, so that neither the
    // package nor the tree need be held whole; read_docx then returns no
    // blocks.
    ReadBlockSink blocks;
    // With `take` set, the paragraphs it takes go there instead of to
    // `blocks`.
    ParagraphSink paragraphs;
    // Given with `blocks`, drops all that `blocks` and `paragraphs` were
    // given. A body read a child at a time is then first read in one pass,
    // blocks going out as they are read and media files written at its end.
    // Should a link point at a heading further on, a paragraph have its
    // properties after its children or the package have a fault, the pass
    // is dropped: the body is read twice (a skim for the headings that links
    // point to, which reads the whole body before any block goes out, then
    // the conversion), or the package whole. Without `discard` the body is
    // read twice from the start; without `blocks`, read_docx holds the tree
    // and reads in one pass first.
    std::function<void()> discard;
};

// The document of a package. Throws what parse_docx_package throws for a
// faulty package (whatever the input), math::OmmlError for a formula that
// cannot be read, veltro::Error when a media file cannot be written; any
// other failure (of a sink, memory running out) is passed on as it is. A
// read that fails is not started again.
Pandoc read_docx(DocxInput input, const ReadOptions& options);

// "{prefix}/{md5}.{ext}" of image bytes (just "{md5}.{ext}" for an empty
// prefix), the prefix being `media` with "\" as "/" and no slashes at its
// ends: how pictures are named in a media folder.
std::string media_reference(std::string_view media, std::string_view bytes, std::string_view extension);

// The media references reading the package would produce and that are not
// on disk yet, in order of occurrence (duplicates kept): those of
// `directory` and `media` of the options. Writes nothing.
std::vector<std::string> list_docx_images(docx::DocxPackage package, const ReadOptions& options);

}  // namespace veltro::convert
