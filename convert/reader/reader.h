// A DOCX package (as parse_docx_package fills it) to the document tree.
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
#include <vector>

#include "docx/documents.h"
#include "model/ast.h"

namespace veltro::docx {
class ParagraphRest;
}

namespace veltro::convert {

// Called before each media file is written; what it raises fails the read.
// For a caller that makes `directory` only once a picture needs it.
using BeforeMedia = std::function<void()>;

// The document of a package. Pictures are written below `directory` as
// "{media}/{md5}.{ext}"; formulas become TeX when `convert_math` is set
// (an unreadable formula then fails the read). Throws veltro::Error when a
// media file cannot be written.
Pandoc read_docx(docx::DocxPackage package, const std::filesystem::path& directory, const std::string& media,
                 bool convert_math, const BeforeMedia& before_media = {});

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

// The same document block by block: each top-level block goes to `sink` as
// soon as it is complete, and what the package held for it is released, so
// neither the package nor the tree need be held whole.
// With `paragraphs` set, the paragraphs it takes go there instead.
void read_docx_blocks(docx::DocxPackage package, const std::filesystem::path& directory, const std::string& media,
                      bool convert_math, const ReadBlockSink& sink, const ParagraphSink* paragraphs = nullptr,
                      const BeforeMedia& before_media = {});

// Takes a body child of a document; it may release what the child holds.
// A long paragraph may come before its end, with `rest` to read the rest
// of its children (see docx::PackageReader::stream_body); `rest` is null
// for other children.
using BodyChildSink = std::function<void(docx::DocumentChild&, docx::ParagraphRest* rest)>;
// Picks from its properties a paragraph a skim of the body hands over whole.
using WholeParagraph = std::function<bool(const docx::ParagraphProperty&)>;
// Hands the body children of a document to the sink in order, from the
// first each time it is called. Given `whole`, it may skim (failing as a
// full read would): a paragraph that `whole` does not pick may then come
// with only its children that refer to a note or are formulas.
using BodyReader = std::function<void(const BodyChildSink&, const WholeParagraph* whole)>;

// The same with the body children coming from `body`, which is called
// twice: once, skimming, to find the headings that links point to, once to
// convert.
// `parts` gives the styles, numbering and notes (its own body is not read).
// Every child of the first call is read to the end even when a paragraph
// fails, so that a failure of `body` itself comes before any block.
void read_docx_blocks(const docx::DocxPackage& parts, const BodyReader& body, const std::filesystem::path& directory,
                      const std::string& media, bool convert_math, const ReadBlockSink& sink,
                      const ParagraphSink* paragraphs = nullptr, const BeforeMedia& before_media = {});

// Main documents from this size up are read a body child at a time by
// read_docx_streamed instead of as one package model (several times the
// size of their XML).
inline constexpr std::uint64_t kStreamedBodyFrom = std::uint64_t{4} << 20;
// So are smaller ones from this size up that inflate more than
// kStreamedRatio times: such repetition (many empty paragraphs, say) makes a
// model up to a hundred times the size of its XML. Documents compress 2 to
// 30 times.
inline constexpr std::uint64_t kStreamedRepetitiveFrom = std::uint64_t{256} << 10;
inline constexpr std::uint64_t kStreamedRatio = 50;

// The blocks of a big (or very repetitive) package's document, read a body
// child at a time: the parts around the body first, then the body twice
// (a skim for heading links, then the conversion, which takes a long
// paragraph's children a batch at a time when `paragraphs` is given), so
// that no block reaches `sink` before the whole package has been read once. False, with nothing sent, when the main
// document is read whole (see above), and when the read failed before the
// first block: reading the whole package (parse_docx_package, then read_docx
// or read_docx_blocks) then decides the outcome and reports failures in its
// own order. A failure after the first block is raised.
// Given `discard`, which drops all that the sinks were given, the body is
// first read once, blocks going out as they are read and media files
// written at its end: when no link points at a heading further on and
// nothing fails, that is all. Otherwise `discard` is called and the body is
// read twice as above.
bool read_docx_streamed(std::string_view package_bytes, const std::filesystem::path& directory,
                        const std::string& media, bool convert_math, const ReadBlockSink& sink,
                        const ParagraphSink* paragraphs = nullptr, const std::function<void()>& discard = {},
                        const BeforeMedia& before_media = {});

// "{prefix}/{md5}.{ext}" of image bytes (just "{md5}.{ext}" for an empty
// prefix), the prefix being `media` with "\" as "/" and no slashes at its
// ends: how pictures are named in a media folder.
std::string media_reference(std::string_view media, std::string_view bytes, std::string_view extension);

// The media references reading the package would produce and that are not
// on disk yet, in order of occurrence (duplicates kept). Writes nothing.
std::vector<std::string> list_docx_images(docx::DocxPackage package, const std::filesystem::path& directory,
                                          const std::string& media);

}  // namespace veltro::convert
