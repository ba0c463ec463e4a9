// The command surface the page calls: a command name and a JSON object of
// arguments in, a JSON value out (resolved) or a JSON failure value
// (rejected). Commands that may block run on the core's worker pool; the
// others run on the calling thread before invoke_handler returns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/core.h"

namespace veltro::desktop {

struct CommandReply {
    CommandReply() = default;
    CommandReply(bool is_resolved, std::string text, std::optional<std::string> page_document = std::nullopt)
        : resolved(is_resolved), json(std::move(text)), document(std::move(page_document)) {}

    bool resolved = false;
    std::string json;  // the result, or the rejection value
    // A document the result hands to the page (its JSON text, as
    // page_document.h makes it): sent beside `json` as a text of its own,
    // so that it is neither escaped into the result nor parsed whole.
    std::optional<std::string> document;
    friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

// Called once per command, on the thread that ran it (a worker for
// open_file, open_file_path, save_markdown and save_docx).
using Responder = std::function<void(CommandReply)>;

// Runs `command` with the JSON arguments `args_json` (an object; empty text
// counts as {}). Unknown names reject with "Command {} not found"; argument
// errors reject with "command {} missing required key {}" or
// "invalid args `{}` for command `{}`: {}" and the command does not run.
void invoke_handler(Core& core, std::string_view command, std::string_view args_json, Responder respond);

// True for the commands that run on the worker pool.
bool runs_on_worker(std::string_view command);

}  // namespace veltro::desktop
