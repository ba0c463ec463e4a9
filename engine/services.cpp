/*
 * Forwards each conversion straight to the markdown or model function that does the work and
 * returns its result unchanged, keeping no state between calls.
 */
#include "engine/services.h"

#include "markdown/formatter.h"
#include "markdown/reformat.h"
#include "markdown/task_items.h"
#include "model/json.h"

namespace veltro::services {

std::string tree_to_markdown(const Pandoc& doc, const FormatOptions& options) { return format_markdown(doc, options); }

// Owns its copy of the text and moves it onward, so a caller passing an rvalue avoids a copy at
// this layer.
std::string markdown_to_markdown(std::string text, bool preserve_html, const FormatOptions& options) {
    return reformat_markdown(std::move(text), preserve_html, options);
}

std::size_t task_list_items(std::string_view text) { return count_task_list_items(text); }

std::string tree_to_json(const Pandoc& doc) { return pandoc_to_json(doc); }

Pandoc tree_from_json(std::string_view json) { return pandoc_from_json(json); }

void record_document_stats(std::span<const Block>) {
    // Document statistics come with the usage telemetry.
}

}  // namespace veltro::services
