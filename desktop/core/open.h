// Opening a file for the page: Markdown or DOCX to the document JSON with
// every readable local picture inline, one telemetry event per open.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/core/core.h"
#include "desktop/core/failure.h"
#include "desktop/core/guarded.h"
#include "desktop/core/invoke.h"
#include "desktop/core/results.h"

namespace veltro::desktop {

// The JSON of a document read for the page, its statistics recorded first;
// a tree the JSON form cannot hold fails like a guarded call.
Guarded<std::string> shown_document_json(Core& core, Guarded<Pandoc> read);

// The reply that hands the opened document to the page (document_reply):
// {"file_name":...,"file_path":...,"file_handle":...,"pictures":{...},
// "blocks":[...]} with the document text beside it.
CommandReply open_reply(Core& core, const OpenResult& result);

// The same as one JSON value, the document as the string "ast_json" (for
// the event that shows it again).
std::string open_result_json(const OpenResult& result);

// The open dialog's three filters, in order.
std::span<const FileFilter> open_dialog_filters();

// Asks for a file and opens it; nothing when the dialog is cancelled.
std::optional<OpenOutcome> open_file(Core& core);

// Opens a file the page names by its handle (or by a path granted as it
// is); only files the program handed out or the user picked are opened. A
// file whose open began early gets that open's outcome.
OpenOutcome open_file_path(Core& core, std::string_view name);

// Begins opening a path handed to the page (the command line's file) on a
// worker, so that it is converted while the page loads.
void begin_open_file_path(Core& core, std::string_view path);

// The shared worker: `source` is "dialog" or "external".
OpenOutcome open_document(Core& core, std::string_view path, std::string_view source);

}  // namespace veltro::desktop
