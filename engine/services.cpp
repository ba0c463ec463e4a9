#include "engine/services.h"

#include "common/error.h"
#include "engine/messages.h"

#if __has_include("markdown/reader.h")
#include "markdown/reader.h"
#define VELTRO_HAVE_MARKDOWN_READER 1
#endif
#if __has_include("markdown/task_items.h")
#include "markdown/task_items.h"
#define VELTRO_HAVE_TASK_ITEMS 1
#endif
#if __has_include("markdown/formatter.h")
#define VELTRO_HAVE_MARKDOWN_FORMATTER 1
#endif
#if __has_include("model/json.h")
#include "model/json.h"
#define VELTRO_HAVE_MODEL_JSON 1
#endif

namespace veltro::services {

Pandoc markdown_to_tree(std::string_view text, bool preserve_html) {
#ifdef VELTRO_HAVE_MARKDOWN_READER
    return read_markdown(text, preserve_html);
#else
    throw Error(std::string(messages::kMarkdownUnavailable));
#endif
}

std::string tree_to_markdown(const Pandoc& doc, const FormatOptions& options) {
#ifdef VELTRO_HAVE_MARKDOWN_FORMATTER
    return format_markdown(doc, options);
#else
    throw Error(std::string(messages::kMarkdownUnavailable));
#endif
}

std::size_t task_list_items(std::string_view text) {
#ifdef VELTRO_HAVE_TASK_ITEMS
    return count_task_list_items(text);
#else
    throw Error(std::string(messages::kMarkdownUnavailable));
#endif
}

std::string tree_to_json(const Pandoc& doc) {
#ifdef VELTRO_HAVE_MODEL_JSON
    return pandoc_to_json(doc);
#else
    throw Error(std::string(messages::kJsonUnavailable));
#endif
}

Pandoc tree_from_json(std::string_view json) {
#ifdef VELTRO_HAVE_MODEL_JSON
    return pandoc_from_json(json);
#else
    throw Error(std::string(messages::kJsonUnavailable));
#endif
}

void record_document_stats(const Pandoc&) {
    // Document statistics come with the usage telemetry.
}

}  // namespace veltro::services
