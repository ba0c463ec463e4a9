#include "desktop/shell/app_window.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "desktop/shell/asset_scheme.h"
#include "desktop/shell/assets.h"
#include "desktop/shell/page_policy.h"
#include "desktop/shell/system_services.h"

namespace veltro::desktop::shell {

struct AppWindow::Signals {
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Nothing is downloaded.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const NavigationRequest request{
            uri ? uri : "",
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                webkit_navigation_action_is_user_gesture(action),
        };
        const Navigation verdict = decide_navigation(request);
        if (verdict == Navigation::allow) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        self->refused_.emplace_back(request.uri);
        if (verdict == Navigation::open_outside) {
            self->config_.open_outside(std::string(request.uri));
        } else {
            std::fprintf(stderr, "penloft: refused to load %s\n", std::string(request.uri).c_str());
        }
        return TRUE;
    }

    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;
    }

    static void process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
        std::fprintf(stderr, "penloft: the page's process ended (%s); reloading\n",
                     reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended");
        webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
    }

    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<AppWindow*>(data)->close();
        return TRUE;  // it goes once the page's saves are handed over
    }

    static void destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        self->events_->detach();
        self->window_ = nullptr;
    }
};

// A close under way: first the page hands over its saves (or the time for
// its answer is up), then the window waits for may_close and goes. Left
// alone once the window object is gone.
struct AppWindow::Closing {
    AppWindow* window;
    guint timer = 0;  // the limit of the page's answer, then the polling of may_close
    bool handed_over = false;

    void stop_timer() {
        if (timer != 0) g_source_remove(timer);
        timer = 0;
    }

    void saves_handed_over() {
        if (handed_over || !window) return;
        handed_over = true;
        stop_timer();
        if (window->config_.on_close_requested) window->config_.on_close_requested();
        if (go_when_allowed()) return;
        timer = g_timeout_add(50, +[](gpointer data) -> gboolean {
            auto* closing = static_cast<Closing*>(data);
            if (!closing->go_when_allowed()) return G_SOURCE_CONTINUE;
            closing->timer = 0;
            return G_SOURCE_REMOVE;
        }, this);
    }

    // True once the window is gone.
    bool go_when_allowed() {
        if (!window) return true;
        if (window->config_.may_close && !window->config_.may_close()) return false;
        go_now();
        return true;
    }

    void go_now() {
        stop_timer();
        if (AppWindow* w = std::exchange(window, nullptr)) w->destroy_window();
    }
};

namespace {

// Settles once every save the user asked for has been handed to the program.
constexpr const char* kSavesSent =
    "if (window.__penloft && window.__penloft.savesSent) await window.__penloft.savesSent(); return true;";

struct EditItem {
    const char* label;
    const char* command;
    guint key;
    GdkModifierType modifiers;
};

constexpr std::array<EditItem, 6> kEditItems = {{
    {"_Undo", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, GDK_CONTROL_MASK},
    {"_Redo", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
    {"Cu_t", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, GDK_CONTROL_MASK},
    {"_Copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, GDK_CONTROL_MASK},
    {"_Paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, GDK_CONTROL_MASK},
    {"Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, GDK_CONTROL_MASK},
}};

GtkWidget* submenu(GtkWidget* bar, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    return menu;
}

GtkWidget* menu_item(GtkWidget* menu, const char* label, bool mnemonic) {
    GtkWidget* item = mnemonic ? gtk_menu_item_new_with_mnemonic(label) : gtk_menu_item_new_with_label(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

void set_icon(GtkWindow* window, AssetTable assets) {
    const Asset* icon = find_asset(assets, "icon.png");
    if (!icon) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->bytes.data()), icon->bytes.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

}  // namespace

void prepare_web_view_environment() {
    // The page is drawn without a graphics card (see the view's settings),
    // so its frames reach the window through shared memory. Without this
    // the web view first sets up GL buffer sharing with the display: about
    // 200 ms of every start with software GL, for nothing. A choice made in
    // the environment stands.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

AppWindow::AppWindow(WindowConfig config) : config_(std::move(config)) {
    if (!config_.open_outside) config_.open_outside = [this](const std::string& uri) { open_with_system(window_, uri); };

    // Nothing the page could store outlives the window.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_asset_scheme(context_, config_.assets);

    content_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Software drawing: the same picture for a document viewer at half the
    // page process's memory.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Scrolls land at once: a long document draws its blocks as they near
    // the view and keeps the view in place when blocks above it change
    // height, which would cut short a scroll still gliding (Home from the
    // end of a long document stopped half-way).
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, config_.console_to_stdout);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(Signals::create), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::context_menu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::process_terminated), this);

    events_ = std::make_unique<PageEvents>(view_);
    ShellServices services;
    services.version = config_.version;
    services.open_outside = [this](const std::string& uri) { config_.open_outside(uri); };
    services.read_clipboard = read_clipboard_text;
    bridge_ = std::make_unique<IpcBridge>(view_, content_, config_.commands, std::move(services));

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "Penloft");
    gtk_window_set_default_size(window_, 1024, 768);
    GdkGeometry hints{};
    hints.min_width = 640;
    hints.min_height = 480;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    set_icon(window_, config_.assets);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    build_menus(box);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(Signals::destroy), this);
}

void AppWindow::show() {
    webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

AppWindow::~AppWindow() {
    if (closing_) {
        closing_->stop_timer();
        closing_->window = nullptr;
    }
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    bridge_.reset();
    events_->detach();
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
    g_object_unref(content_);
    g_object_unref(context_);
}

void AppWindow::close() {
    if (!window_) return;
    if (closing_) {
        // Asked again while the saves handed over run: it goes now (the
        // program still finishes them before it ends).
        if (closing_->handed_over) closing_->go_now();
        return;
    }
    closing_ = std::make_shared<Closing>(Closing{this});
    const char* page = webkit_web_view_get_uri(view_);
    if (!page || !is_app_uri(page)) {
        closing_->saves_handed_over();
        return;
    }
    closing_->timer = g_timeout_add(kSavesSentLimitMs, +[](gpointer data) -> gboolean {
        auto* closing = static_cast<Closing*>(data);
        closing->timer = 0;
        closing->saves_handed_over();
        return G_SOURCE_REMOVE;
    }, closing_.get());
    ask_page(closing_, kInputRounds);
}

void AppWindow::ask_page(const std::shared_ptr<Closing>& closing, int rounds) {
    if (!closing->window || closing->handed_over) return;
    // The view holds back each mouse or key event until the page has taken
    // the one before, so a click just before the close (press, then
    // release) may still wait there: each round trip lets one through, and
    // the last asks the page once they have run.
    struct Ask {
        std::shared_ptr<Closing> closing;
        int rounds;
    };
    webkit_web_view_call_async_javascript_function(
        view_, rounds > 1 ? "return true;" : kSavesSent, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (value) g_object_unref(value);
            if (ask->rounds > 1 && value && ask->closing->window) {
                ask->closing->window->ask_page(ask->closing, ask->rounds - 1);
            } else {
                ask->closing->saves_handed_over();
            }
        },
        new Ask{closing, rounds});
}

void AppWindow::destroy_window() {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void AppWindow::build_menus(GtkWidget* box) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accelerators);
    g_object_unref(accelerators);
    GtkWidget* bar = gtk_menu_bar_new();

    GtkWidget* edit = submenu(bar, "_Edit");
    for (const EditItem& entry : kEditItems) {
        GtkWidget* item = menu_item(edit, entry.label, true);
        gtk_widget_add_accelerator(item, "activate", accelerators, entry.key, entry.modifiers, GTK_ACCEL_VISIBLE);
        g_object_set_data(G_OBJECT(item), "penloft-command", const_cast<char*>(entry.command));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer view) {
                             const auto* command =
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(item), "penloft-command"));
                             webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
                         }),
                         view_);
    }

    GtkWidget* help = submenu(bar, "_Help");
    GtkWidget* about = menu_item(help, "About Penloft", false);
    GtkWidget* settings = menu_item(help, "Settings...", false);
    gtk_widget_add_accelerator(settings, "activate", accelerators, GDK_KEY_comma, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    const auto on_item = +[](GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "penloft-item"));
        if (self->config_.on_menu) self->config_.on_menu(id);
    };
    g_object_set_data(G_OBJECT(about), "penloft-item", const_cast<char*>(kMenuAbout.data()));
    g_object_set_data(G_OBJECT(settings), "penloft-item", const_cast<char*>(kMenuSettings.data()));
    g_signal_connect(about, "activate", G_CALLBACK(on_item), this);
    g_signal_connect(settings, "activate", G_CALLBACK(on_item), this);

    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

}  // namespace veltro::desktop::shell
