/*
 * Delivers granted files to the page, either later from a queue or at once. An engaged queued_
 * means the page is not listening yet; the mutex guards that state, and events go out after it is
 * released.
 */
#include "desktop/core/pending_files.h"

#include "common/json_reader.h"

namespace veltro::desktop {

std::string open_file_payload(std::string_view handle) {
    std::string out;
    json::append_string(out, handle);
    return out;
}

void PendingFiles::queue_or_emit_open_file(std::string_view path, EventSink& events, PathGrants& grants) {
    std::string handle = grants.grant(path);
    {
        const std::lock_guard lock(mutex_);
        if (queued_) {
            queued_->push_back(std::move(handle));
            return;
        }
    }
    events.emit("open-file", open_file_payload(handle));
}

bool PendingFiles::frontend_ready(EventSink& events) {
    std::optional<std::vector<std::string>> taken;
    {
        const std::lock_guard lock(mutex_);
        // Swapping in an empty optional takes the queue and ends queueing in one step, so a second
        // call finds nothing.
        taken.swap(queued_);
    }
    if (!taken) return false;
    for (const std::string& handle : *taken) events.emit("open-file", open_file_payload(handle));
    return true;
}

void handle_menu_event(std::string_view item, EventSink& events) {
    if (item == "settings") events.emit("show-settings", "null");
    else if (item == "about") events.emit("show-about", "null");
}

}  // namespace veltro::desktop
