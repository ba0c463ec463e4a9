// Document trees to one DOCX package laid on a template, the image list of a
// Markdown text and the import of a folder of Markdown files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// One document on the template (the stored default when none is given),
// with its citations rendered when a citation style is given. Throws
// veltro::Error when the template cannot be read or parsed, or the style is
// unknown. Given `counts`, what the writing counts is added to it as it
// goes (also when it fails on the way); so for every writer here.
docx::DocxPackage write_docx(Pandoc document, const std::filesystem::path& source_dir,
                             const std::optional<std::filesystem::path>& template_path, bool convert_math,
                             const std::optional<std::string>& citation_style,
                             LocalImages local_images = LocalImages::Anywhere,
                             const KnownPictures* known_pictures = nullptr, WriterCounts* counts = nullptr);

// Several documents, separated by page breaks, then the references section.
docx::DocxPackage write_docx_documents(std::vector<SourceDocument> documents,
                                       const std::optional<std::filesystem::path>& template_path,
                                       bool convert_math, RenderedBibliography bibliography,
                                       WriterCounts* counts = nullptr);

// The same straight to the serialised parts (docx::build_docx_parts of the
// package): the body is related and serialised a top-level block at a time
// and each block of the trees is freed once written, so the body is never
// held in full as elements.
docx::DocxParts write_docx_documents_parts(std::vector<SourceDocument> documents,
                                           const std::optional<std::filesystem::path>& template_path,
                                           bool convert_math, RenderedBibliography bibliography,
                                           WriterCounts* counts = nullptr);

// A document given a batch of top-level blocks at a time: `feed` calls its
// argument with each batch in order (the batch may be consumed).
using BlockSink = std::function<void(Blocks&)>;
struct DocumentFeed {
    std::function<void(const BlockSink&)> feed;
    std::filesystem::path source_dir;
    LocalImages local_images = LocalImages::Anywhere;
    const KnownPictures* known_pictures = nullptr;
};

// write_docx_documents_parts over one document that is fed as it is read, so that the
// whole tree is never held; with a citation style the whole tree is read
// first, as its citations are rendered together (with the caller's
// `threads` when given).
docx::DocxParts write_docx_parts_streamed(const DocumentFeed& document,
                                          const std::optional<std::filesystem::path>& template_path,
                                          bool convert_math, const std::optional<std::string>& citation_style,
                                          citer::CitationThreads* threads = nullptr, WriterCounts* counts = nullptr);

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

// Sees the documents of a folder once all are read, before their citations
// are rendered.
using FolderObserver = std::function<void(std::span<const Pandoc* const>)>;

// Every Markdown file below the folder in one package, in the order of
// find_markdown_files.
docx::DocxPackage write_folder_docx(const std::filesystem::path& folder,
                                    const std::optional<std::filesystem::path>& template_path, bool convert_math,
                                    const std::optional<std::string>& citation_style, bool preserve_html);
// The same straight to the serialised parts (see write_docx_documents_parts),
// the documents shown to `observe`.
docx::DocxParts write_folder_docx_parts(const std::filesystem::path& folder,
                                        const std::optional<std::filesystem::path>& template_path, bool convert_math,
                                        const std::optional<std::string>& citation_style, bool preserve_html,
                                        const FolderObserver& observe = {}, WriterCounts* counts = nullptr);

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
