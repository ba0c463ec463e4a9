// The program's one window: "Penloft", 1024 by 768 at first, never smaller
// than 640 by 480, with the menu bar (Edit, Help) over a web view that shows
// the embedded front end from app://localhost/index.html. The view navigates
// nowhere else, opens no window, offers no context menu and reloads the
// page when its web process dies. Closing it waits until the page has handed
// over the saves the user asked for (bridge.ts: savesSent).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/assets.h"
#include "desktop/shell/ipc_bridge.h"
#include "desktop/shell/page_events.h"

namespace veltro::desktop::shell {

// Menu item identifiers.
inline constexpr std::string_view kMenuAbout = "about";
inline constexpr std::string_view kMenuSettings = "settings";

// Sets the drawing environment of the web views this process will make:
// call it before any thread starts and before the first view.
void prepare_web_view_environment();

struct WindowConfig {
    AssetTable assets;
    CommandHandler commands;
    std::string version;
    // A menu item of the program was chosen ("about", "settings").
    std::function<void(std::string_view item)> on_menu;
    // The user asked to close the window (or the program was told to end)
    // and the page has handed over the saves it was asked for; called once.
    std::function<void()> on_close_requested;
    // Asked from then on, every few milliseconds: the window goes once it
    // says yes (the saves handed over have finished). Unset: at once.
    std::function<bool()> may_close;
    // Hands an allowed address to the system (default: open_with_system).
    std::function<void(const std::string& uri)> open_outside;
    // Copies the page's console messages to standard output.
    bool console_to_stdout = false;
};

class AppWindow {
public:
    // Builds the window (not shown yet). Main thread.
    explicit AppWindow(WindowConfig config);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    WebKitUserContentManager* content() const { return content_; }
    PageEvents& events() { return *events_; }
    const IpcBridge& bridge() const { return *bridge_; }

    // Starts loading the page and shows the window.
    void show();

    // Closes the window as the user would: it waits until the page has
    // handed over every save the user asked for (at most kSavesSentLimitMs
    // for a page that does not answer), runs on_close_requested, and goes
    // once may_close says so, or when asked to close again meanwhile.
    void close();
    // True once the window is gone.
    bool closed() const { return window_ == nullptr; }

    // How long a close waits for a page that does not answer.
    static constexpr unsigned kSavesSentLimitMs = 15000;

    // Addresses the view was kept from (navigations and new windows), in
    // order; main thread.
    const std::vector<std::string>& refused_navigations() const { return refused_; }

    struct Signals;

    struct Closing;

private:
    void build_menus(GtkWidget* box);
    void destroy_window();
    // One round trip of a close to the page; the last awaits its saves.
    void ask_page(const std::shared_ptr<Closing>& closing, int rounds);
    static constexpr int kInputRounds = 4;

    WindowConfig config_;
    std::shared_ptr<Closing> closing_;  // set once a close was asked for
    GtkWindow* window_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageEvents> events_;
    std::unique_ptr<IpcBridge> bridge_;
    std::vector<std::string> refused_;
};

}  // namespace veltro::desktop::shell
