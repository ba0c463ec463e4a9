// What the shell asks of the desktop: the system's handler for an address,
// and the clipboard's text.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

namespace veltro::desktop::shell {

// Opens `uri` with the system's default handler (the browser, the mail
// program); a failure is logged on standard error. Main thread.
void open_with_system(GtkWindow* parent, const std::string& uri);

// Reads the text of the clipboard (not the primary selection) and calls
// `done` on the main thread with it, or with nothing when it holds no text.
void read_clipboard_text(std::function<void(std::optional<std::string>)> done);

}  // namespace veltro::desktop::shell
