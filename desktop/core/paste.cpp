#include "desktop/core/paste.h"

#include "desktop/core/guarded.h"
#include "model/json.h"
#include "telemetry/run_context.h"

namespace veltro::desktop {

PasteOutcome parse_markdown(Core& core, std::string_view markdown) {
    reset_run_telemetry();
    const Settings settings = load_settings(core.ports.settings);
    const std::uint64_t input_size = markdown.size();
    Guarded<Pandoc> read = guarded_read_markdown(markdown, preserve_html_on(settings), core.config.support_address);
    Guarded<std::string> json = CommandFailure{};
    if (Pandoc* document = std::get_if<Pandoc>(&read)) {
        core.ports.telemetry.collect_document_stats(*document);
        json = caught_call<std::string>(core.config.support_address, [&] { return pandoc_to_json(*document); });
    } else {
        json = std::get<CommandFailure>(std::move(read));
    }
    if (std::string* text = std::get_if<std::string>(&json)) {
        core.ports.telemetry.track("markdown_pasted", {{"input_size_bytes", input_size}});
        return std::move(*text);
    }
    CommandFailure& failure = std::get<CommandFailure>(json);
    core.ports.telemetry.track("markdown_paste_failed", {{"input_size_bytes", input_size},
                                                         {"error", failure.detail},
                                                         {"error_category", failure.category}});
    return to_command_error(std::move(failure));
}

}  // namespace veltro::desktop
