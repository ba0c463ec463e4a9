// The page's way in: the WebKit script message handler "ipc" with replies.
// The page posts the JSON text {"cmd", "args"}; the bridge hands program
// commands to the command handler and answers the shell's own services
// (clipboard, version, opening an address). Replies go back on the main
// thread as JSON texts: a resolved value, or an error message holding the
// JSON of the rejection value; a reply that hands over a document is the
// array [result text, document text].
// Messages are answered only while the web view shows the program's own
// page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "desktop/core/invoke.h"

namespace veltro::desktop::shell {

// Runs a program command: its name, the text of its argument object, and
// the responder to call once, from any thread (invoke_handler).
using CommandHandler = std::function<void(std::string_view command, std::string_view args_json, Responder respond)>;

// The shell's own services as the bridge reaches them.
struct ShellServices {
    std::string version;
    // Hands an address (already checked: http, https or mailto) to the
    // system's handler.
    std::function<void(const std::string& uri)> open_outside;
    // Reads the clipboard text and calls back on the main thread (nothing
    // when it holds no text).
    std::function<void(std::function<void(std::optional<std::string>)>)> read_clipboard;
};

class IpcBridge {
public:
    // Registers "ipc" on `content` for pages shown in `view`; both must
    // outlive the bridge. Main thread only.
    IpcBridge(WebKitWebView* view, WebKitUserContentManager* content, CommandHandler handler, ShellServices services);
    ~IpcBridge();
    IpcBridge(const IpcBridge&) = delete;
    IpcBridge& operator=(const IpcBridge&) = delete;

    // How many messages were refused because of their sender.
    int refused() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    WebKitUserContentManager* content_;
    gulong handler_id_ = 0;
};

}  // namespace veltro::desktop::shell
