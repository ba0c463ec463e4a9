/*
 * Passes two requests to GTK: an address to open, answered at once, and a clipboard read, answered
 * later through a callback from the main loop.
 */
#include "desktop/shell/system_services.h"

#include <cstdio>
#include <memory>

namespace veltro::desktop::shell {

void open_with_system(GtkWindow* parent, const std::string& uri) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &error)) {
        std::fprintf(stderr, "penloft: cannot open %s: %s\n", uri.c_str(), error ? error->message : "unknown error");
        if (error) g_error_free(error);
    }
}

void read_clipboard_text(std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    // GTK takes a plain function and a pointer, so `done` travels on the heap; the callback's
    // unique_ptr frees it after the one call.
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<Done> callback(static_cast<Done*>(data));
            (*callback)(text ? std::optional<std::string>(text) : std::nullopt);
        },
        new Done(std::move(done)));
}

}  // namespace veltro::desktop::shell
