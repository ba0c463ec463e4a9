// Handing files to the page: paths wait in a queue until the page reports
// that it listens ("frontend_ready"); from then on each goes out at once as
// an "open-file" event. Every path handed out may be opened by the page.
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
    // Queues the path, or sends it when the page is ready.
    void queue_or_emit_open_file(std::string path, EventSink& events, PathGrants& grants);
    // Sends the queued paths in order; later calls send nothing.
    void frontend_ready(EventSink& events);

private:
    std::mutex mutex_;
    std::optional<std::vector<std::string>> queued_ = std::vector<std::string>{};
};

// The event of a menu item: "settings" sends "show-settings", "about"
// "show-about"; other items send nothing.
void handle_menu_event(std::string_view item, EventSink& events);

// The "open-file" payload: the path as a JSON text.
std::string open_file_payload(std::string_view path);

}  // namespace veltro::desktop
