// A document's citations formatted with a built-in citation style
// (citer/bibliography.h), as DOCX content for the writer.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "citer/bibliography.h"
#include "docx/documents.h"
#include "model/ast.h"

namespace veltro::convert {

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

// Formats every Cite of the blocks (after walk_citations) with the style
// (citer::format_bibliography: the files read, warnings on standard error,
// the style errors thrown) and makes the DOCX content of the result.
//
// Each Cite becomes the runs of its formatted citation, then for each key
// that no file holds its "[@key]" text in the `missing_style` character
// style, then the punctuation its bare keys had taken in (a full stop not
// doubled); when no key of the Cite is found, the whole Cite's Markdown text
// in that style. The references section of the cited entries follows a
// "References" heading in `heading_style`, entries with a hanging indent of
// 720 twips when the style asks for one. With `threads`, formatting uses
// those the caller started.
RenderedBibliography render_bibliography(const Blocks& blocks,
                                         std::span<const std::filesystem::path> bibliography_paths,
                                         std::string_view heading_style, std::string_view missing_style,
                                         std::string_view style_name, citer::CitationThreads* threads = nullptr);

}  // namespace veltro::convert
