// A document's citations resolved against its bibliography files and
// formatted with a built-in citation style, in the rendered-output model
// (rendered.h) that an output format turns into its own content.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "citer/csl/collation.h"
#include "citer/parse.h"
#include "citer/rendered.h"
#include "common/task_pool.h"

namespace veltro::citer {

// What one citation group (one Cite) came to.
struct FormattedCite {
    // The formatted citation of its found keys; none when no key was found.
    std::optional<RenderedCitation> citation;
    // Its keys that no file holds, in order.
    std::vector<std::string> missing;
    // Punctuation its bare keys had taken in ("As shown by @doe99."): it
    // follows the citation.
    std::string after;
    friend bool operator==(const FormattedCite&, const FormattedCite&) = default;
};

struct FormattedBibliography {
    // One per citation group, in order.
    std::vector<FormattedCite> cites;
    // The cited entries in bibliography order (none without a found key).
    RenderedReferences references;
    // Missing keys, in document order.
    std::vector<std::string> warnings;
    friend bool operator==(const FormattedBibliography&, const FormattedBibliography&) = default;
};

// The threads formatting starts: helpers for documents that cite many keys,
// then the loading of the collation the style sorts with. A caller that
// knows early that a text will be formatted can start them before reading
// it, so that the collation is loaded by the time the entries are sorted;
// format_bibliography starts them otherwise. The helpers come first: a
// thread cannot start while another loads a library.
class CitationThreads {
public:
    // None started yet.
    CitationThreads() = default;
    // For about `cited` keys to be formatted with the built-in style
    // `style_name` (before a text is read, its at signs stand for them:
    // each citation has one).
    CitationThreads(std::string_view style_name, std::size_t cited) { start(style_name, cited); }
    CitationThreads(const CitationThreads&) = delete;
    CitationThreads& operator=(const CitationThreads&) = delete;

    // Starts them as the constructor above does, unless they were started.
    void start(std::string_view style_name, std::size_t cited);

    TaskPool* helpers() { return helpers_ ? &*helpers_ : nullptr; }

private:
    bool started_ = false;
    std::optional<TaskPool> helpers_;
    std::optional<csl::CollationPreload> collation_;
};

// Formats the citation groups of a document (collect_citation_ids after
// walk_citations) with the style, on `threads` (started here for the keys
// cited unless the caller started them; they stay with the caller for what
// it makes of the result).
//
// Without groups the result is empty: no file is read and the style is not
// looked up. Otherwise the files are read in order into one library
// (library.h; a file that cannot be used is reported at once on standard
// error as "Warning: {problem}" and skipped), and the style is looked up:
// an unknown name throws "Unknown citation style: {}", a dependent style
// "Dependent styles are not supported: {}" (citer::csl::StyleLookupError).
//
// Each group's found keys form one citation, with the prefix, locator and
// suffix of each, in the prose form for a bare key and without the author
// for "-@key". A key that no entry has but that ends in ".", ":", ";", ",",
// "?" or "!" names the entry of the longest key without some of those, when
// one has it ("As shown by @doe99."): the rest follows a bare key's
// citation, and in brackets it is text after the key. Each key that no file
// holds adds "Missing citation key: {key}" to the warnings and is listed
// with its group. The references are the cited entries.
FormattedBibliography format_bibliography(std::span<const CitationGroup> groups,
                                          std::span<const std::filesystem::path> bibliography_paths,
                                          std::string_view style_name, CitationThreads& threads);

}  // namespace veltro::citer
