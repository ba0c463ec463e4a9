/*
 * Turns pasted Markdown into the document JSON shown to the page, with the run telemetry reset
 * first so that the paste's one event carries nothing from an earlier run.
 */
#include "desktop/core/paste.h"

#include "desktop/core/guarded.h"
#include "desktop/core/open.h"
#include "desktop/core/telemetry_port.h"

namespace veltro::desktop {

PasteOutcome parse_markdown(Core& core, std::string_view markdown) {
    reset_run_telemetry();
    const Settings settings = load_settings(core.ports.settings);
    const std::uint64_t input_size = markdown.size();
    Guarded<std::string> json = shown_document_json(
        core, guarded_read_markdown(markdown, preserve_html_on(settings), core.config.support_address));
    if (std::string* text = std::get_if<std::string>(&json)) {
        core.ports.telemetry.track("markdown_pasted", {{"input_size_bytes", input_size}});
        return std::move(*text);
    }
    CommandFailure& failure = std::get<CommandFailure>(json);
    core.ports.telemetry.track("markdown_paste_failed", {{"input_size_bytes", input_size},
                                                         {"error", failure.detail},
                                                         {"error_category", failure.category}});
    // The failure is moved only here, after the event has copied its detail and category; the page
    // gets the CommandError made from it.
    return to_command_error(std::move(failure));
}

}  // namespace veltro::desktop
