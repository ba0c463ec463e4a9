// A document's citations resolved against its bibliography files and
// formatted with a built-in citation style, as DOCX content for the writer.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "citer/csl/collation.h"
#include "common/task_pool.h"
#include "docx/documents.h"
#include "model/ast.h"

namespace veltro::citer {

struct RenderedBibliography {
    // One list of runs and hyperlinks per Cite, in walk order.
    std::vector<std::vector<docx::ParagraphChild>> citations;
    // The references section: the heading, then one paragraph per entry;
    // empty when there is no reference list.
    std::vector<docx::DocumentChild> bibliography;
    // Missing keys, in document order.
    std::vector<std::string> warnings;
    friend bool operator==(const RenderedBibliography&, const RenderedBibliography&) = default;
};

// The threads formatting starts: helpers for documents that cite many keys,
// then the loading of the collation the style sorts with. A caller that
// knows early that a text will be formatted can start them before reading
// it, so that the collation is loaded by the time the entries are sorted;
// render_bibliography starts its own otherwise. The helpers come first: a
// thread cannot start while another loads a library.
class CitationThreads {
public:
    // For about `cited` keys to be formatted with the built-in style
    // `style_name` (before a text is read, its at signs stand for them:
    // each citation has one).
    CitationThreads(std::string_view style_name, std::size_t cited);
    CitationThreads(const CitationThreads&) = delete;
    CitationThreads& operator=(const CitationThreads&) = delete;

    TaskPool* helpers() { return helpers_ ? &*helpers_ : nullptr; }

private:
    std::optional<TaskPool> helpers_;
    std::optional<csl::CollationPreload> collation_;
};

// Formats every Cite of the blocks (after walk_citations) with the style.
//
// Without Cite inlines the result is empty: no file is read and the style
// is not looked up. Otherwise the files are read in order into one library
// (library.h; a file that cannot be used is reported at once on standard
// error as "Warning: {problem}" and skipped), and the style is looked up:
// an unknown name throws "Unknown citation style: {}", a dependent style
// "Dependent styles are not supported: {}" (citer::csl::StyleLookupError).
//
// Each Cite becomes the formatted citation of its found keys, with the
// prefix, locator and suffix of each, in the prose form for a bare key and
// without the author for "-@key". A key that no entry has but that ends in
// ".", ":", ";", ",", "?" or "!" names the entry of the longest key without
// some of those, when one has it ("As shown by @doe99."): the rest follows
// a bare key's citation (a full stop not doubled), and in brackets it is
// text after the key. Each key that no file holds adds "Missing citation
// key: {key}" to the warnings and its "[@key]" text in the `missing_style`
// character style after the formatted citation, or, when no key of the Cite
// is found, the whole Cite's Markdown text in that style. The references section of the
// cited entries follows a "References" heading in `heading_style`, entries
// with a hanging indent of 720 twips when the style asks for one. With
// `threads`, formatting uses those the caller started.
RenderedBibliography render_bibliography(const Blocks& blocks,
                                         std::span<const std::filesystem::path> bibliography_paths,
                                         std::string_view heading_style, std::string_view missing_style,
                                         std::string_view style_name, CitationThreads* threads = nullptr);

}  // namespace veltro::citer
