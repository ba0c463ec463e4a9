// The Markdown and JSON services the commands call, behind one header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/ast.h"

#if __has_include("markdown/formatter.h")
#include "markdown/formatter.h"
#else
namespace veltro {
struct FormatOptions {
    bool wrap = false;
    bool tight_lists = false;
    bool narrow_indents = false;
    bool code_backticks = false;
};
}  // namespace veltro
#endif

namespace veltro::services {

Pandoc markdown_to_tree(std::string_view text, bool preserve_html);
std::string tree_to_markdown(const Pandoc& doc, const FormatOptions& options);
std::size_t task_list_items(std::string_view text);
std::string tree_to_json(const Pandoc& doc);
Pandoc tree_from_json(std::string_view json);
// Records the document's feature counts in the run context.
void record_document_stats(const Pandoc& doc);

}  // namespace veltro::services
