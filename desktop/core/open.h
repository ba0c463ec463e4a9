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
#include "desktop/core/shown_pictures.h"

namespace veltro::desktop {

struct OpenResult {
    std::string ast_json;   // compact document JSON
    std::string file_name;  // the name shown
    std::string file_path;  // the whole path (invalid UTF-8 as U+FFFD)
    ShownPictures pictures;  // the document's embedded pictures
};

// The JSON of a document read for the page, its statistics recorded first;
// a tree the JSON form cannot hold fails like a guarded call.
Guarded<std::string> shown_document_json(Core& core, Guarded<Pandoc> read);

// The reply that hands the opened document to the page (document_reply):
// {"file_name":...,"file_path":...,"pictures":{...},"blocks":[...]} with
// the document text beside it.
CommandReply open_reply(Core& core, const OpenResult& result);

using OpenOutcome = std::variant<OpenResult, CommandError>;

// The open dialog's three filters, in order.
std::span<const FileFilter> open_dialog_filters();

// Asks for a file and opens it; nothing when the dialog is cancelled.
std::optional<OpenOutcome> open_file(Core& core);

// Opens a path the page names; only paths the program handed out or the
// user picked are opened. A path whose open began early gets that open's
// outcome.
OpenOutcome open_file_path(Core& core, std::string_view path);

// Begins opening a path handed to the page (the command line's file) on a
// worker, so that it is converted while the page loads.
void begin_open_file_path(Core& core, std::string path);

// The shared worker: `source` is "dialog" or "external".
OpenOutcome open_document(Core& core, std::string_view path, std::string_view source);

}  // namespace veltro::desktop
