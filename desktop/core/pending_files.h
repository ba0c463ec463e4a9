// Handing files to the page: files wait in a queue until the page reports
// that it listens ("frontend_ready"); from then on each goes out at once as
// an "open-file" event, named by its handle (path_grants.h). Every file
// handed out may be opened by the page.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/path_grants.h"
#include "desktop/core/ports.h"

namespace veltro::desktop {

class PendingFiles {
public:
    // Grants the path and queues its handle, or sends it when the page is ready.
    void queue_or_emit_open_file(std::string_view path, EventSink& events, PathGrants& grants);
    // Sends the queued handles in order; true the first time, false on a
    // later call (the page was loaded again), which sends nothing.
    bool frontend_ready(EventSink& events);

private:
    std::mutex mutex_;
    std::optional<std::vector<std::string>> queued_ = std::vector<std::string>{};
};

// The event of a menu item: "settings" sends "show-settings", "about"
// "show-about"; other items send nothing.
void handle_menu_event(std::string_view item, EventSink& events);

// The "open-file" payload: the file's handle as a JSON text.
std::string open_file_payload(std::string_view handle);

}  // namespace veltro::desktop
