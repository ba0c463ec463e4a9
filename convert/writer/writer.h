// Document trees to one DOCX package laid on a template, the image list of a
// Markdown text and the Markdown files of a folder read as documents.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "convert/writer/context.h"
#include "convert/writer/counts.h"
#include "docx/documents.h"
#include "docx/package_writer.h"
#include "model/ast.h"

namespace veltro::convert {

// With a citation style, the citation text of the documents becomes Cite
// inlines, and the Cites of all documents are rendered in one go against the
// bibliography files beside them: "references.bib", then "references.json",
// of each document's folder in turn, each file once. Throws veltro::Error
// for a style that is unknown or dependent. Without a style: the empty
// bibliography, and the text is left alone. With `threads`, formatting uses
// those the caller started (citer::CitationThreads).
RenderedBibliography render_document_citations(std::span<SourceDocument> documents,
                                               const std::optional<std::string>& citation_style,
                                               citer::CitationThreads* threads = nullptr);

// A document given a batch of top-level blocks at a time: `feed` calls its
// argument with each batch in order (the batch may be consumed).
using BlockSink = std::function<void(Blocks&)>;
struct DocumentFeed {
    std::function<void(const BlockSink&)> feed;
    std::filesystem::path source_dir;
    LocalImages local_images = LocalImages::Anywhere;
    const KnownPictures* known_pictures = nullptr;
};

// What write_docx lays on the template: one document; several, separated by
// page breaks, the references section after the last; or one fed as it is
// read, so that its whole tree is never held (with a citation style it is
// read whole first, as its citations are rendered together). Each block of
// the trees is freed once written.
using WriteInput = std::variant<SourceDocument, std::vector<SourceDocument>, DocumentFeed>;

// Receives the body children a top-level block at a time.
using BodySink = std::function<void(std::vector<docx::DocumentChild>&)>;

struct WriteOptions {
    // The template; the stored default when none is given.
    std::optional<std::filesystem::path> template_path;
    // TeX math becomes Office Math.
    bool convert_math = true;
    // Citations are rendered in this style (see render_document_citations),
    // with `citation_threads` when given.
    std::optional<std::string> citation_style;
    citer::CitationThreads* citation_threads = nullptr;
    // Given, the body goes here (a docx::BodyPartWriter, say, so that it is
    // never held in full as elements), and the package comes back without
    // body children.
    BodySink body;
    // Given, what the writing counts is added to it as it goes (also when it
    // fails on the way).
    WriterCounts* counts = nullptr;
};

// The documents on the template. Throws veltro::Error when the template
// cannot be read or parsed, the citation style is unknown, or a document
// cannot be written.
docx::DocxPackage write_docx(WriteInput input, const WriteOptions& options);

// An empty paragraph between any two tables that follow each other, over a
// body written in batches: remembers whether the last child of the batches so
// far was a table.
struct TableSeparator {
    bool after_table = false;
    void apply(std::vector<docx::DocumentChild>& batch);
};

// The file images writing the Markdown text would embed, as written, in
// document order; the pictures it could not embed are counted as writing
// counts them.
std::vector<std::string> list_markdown_images(std::string_view markdown, const std::filesystem::path& base,
                                              bool preserve_html, WriterCounts* counts = nullptr);

// Every Markdown file below the folder, in the order of
// find_markdown_files, read as a document whose folder is the file's (a
// byte-order mark stripped, invalid UTF-8 replaced). Throws veltro::Error when a folder or a file
// cannot be read.
std::vector<SourceDocument> read_markdown_folder(const std::filesystem::path& folder, bool preserve_html);

// Files ending in .md, .mdx or .markdown below the folder, at any depth,
// ordered by their lower-cased full paths. Links to folders are not
// followed. Throws veltro::Error (with the error kind) when a folder cannot
// be read.
std::vector<std::filesystem::path> find_markdown_files(const std::filesystem::path& folder);

// The order of find_markdown_files: the path text lower-cased, with each "/"
// as a back slash, so that "a1.md" comes before "a/x.md" (the separator sorts
// after the full stop and the digits, before the letters).
std::string path_sort_key(const std::filesystem::path& path);

}  // namespace veltro::convert
