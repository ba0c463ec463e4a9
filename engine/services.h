// The Markdown and JSON services the commands call, behind one header.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "model/ast.h"

#include "markdown/formatter.h"

namespace veltro::services {

std::string tree_to_markdown(const Pandoc& doc, const FormatOptions& options);
// Markdown to Markdown a block at a time, never holding the whole tree.
std::string markdown_to_markdown(std::string text, bool preserve_html, const FormatOptions& options);
std::size_t task_list_items(std::string_view text);
std::string tree_to_json(const Pandoc& doc);
Pandoc tree_from_json(std::string_view json);
// Records the feature counts of these blocks in the run context; called
// once per batch when a document is read or written block by block.
void record_document_stats(std::span<const Block> blocks);

}  // namespace veltro::services
