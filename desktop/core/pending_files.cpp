#include "desktop/core/pending_files.h"

#include "common/json_reader.h"
#include "desktop/core/document_paths.h"

namespace veltro::desktop {

std::string open_file_payload(std::string_view path) {
    std::string out;
    json::append_string(out, display_path(path));
    return out;
}

void PendingFiles::queue_or_emit_open_file(std::string path, EventSink& events, PathGrants& grants) {
    grants.grant(path);
    {
        const std::lock_guard lock(mutex_);
        if (queued_) {
            queued_->push_back(std::move(path));
            return;
        }
    }
    events.emit("open-file", open_file_payload(path));
}

void PendingFiles::frontend_ready(EventSink& events) {
    std::optional<std::vector<std::string>> taken;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(queued_);
    }
    if (!taken) return;
    for (const std::string& path : *taken) events.emit("open-file", open_file_payload(path));
}

void handle_menu_event(std::string_view item, EventSink& events) {
    if (item == "settings") events.emit("show-settings", "null");
    else if (item == "about") events.emit("show-about", "null");
}

}  // namespace veltro::desktop
