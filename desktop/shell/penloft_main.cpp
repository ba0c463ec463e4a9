// penloft: the desktop program. Starts telemetry and reports the launch,
// opens the window with its menus over the embedded front end, hands the
// file named on the command line to the page once it is ready, and reports
// the stop when the window has closed.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "common/sys_error.h"
#include "common/utf8.h"
#include "desktop/core/core.h"
#include "desktop/core/invoke.h"
#include "desktop/core/open.h"
#include "desktop/core/pending_files.h"
#include "desktop/core/process_setup.h"
#include "desktop/core/settings.h"
#include "desktop/core/settings_file.h"
#include "desktop/core/telemetry_port.h"
#include "desktop/shell/app_window.h"
#include "desktop/shell/file_dialogs.h"
#include "desktop/shell/front_end.h"
#include "desktop/shell/page_probe.h"
#include "telemetry/telemetry.h"
#include "telemetry/upload.h"

namespace veltro::desktop::shell {
namespace {

constexpr const char* kProductVersion = "4.8.3";
constexpr const char* kTelemetryClient = "desktop";
constexpr const char* kTelemetryVersion = "4.8.3.0";

// The folder that holds the program (Acknowledgments.txt lies beside it);
// empty when it cannot be told.
std::filesystem::path program_folder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// The file named first on the command line, if it is one to open: not
// empty, not an option, valid UTF-8, and something the file system knows.
std::optional<std::string> command_line_file(const std::vector<std::string>& args) {
    if (args.size() < 2) return std::nullopt;
    const std::string& arg = args[1];
    if (arg.empty() || arg.front() == '-' || !utf8::is_valid(arg)) return std::nullopt;
    struct stat info {};
    if (::stat(arg.c_str(), &info) != 0) return std::nullopt;
    return arg;
}

void track_launch(SettingsBackend& backend) {
    const Settings settings = load_settings(backend);
    telemetry_track("app_launched", {
                                        {"s_wrap_paragraphs", settings.wrap_paragraphs},
                                        {"s_lists_style", settings.lists_style},
                                        {"s_indent_style", settings.indent_style},
                                        {"s_code_blocks_style", settings.code_blocks_style},
                                        {"s_preserve_html", settings.preserve_html},
                                        {"s_citation_style", settings.citation_style},
                                    });
}

// How long the end waits for commands other than saves.
constexpr std::chrono::milliseconds kCommandGrace{2000};

// Set by a signal while the end waits for commands.
volatile std::sig_atomic_t stop_waiting = 0;

// The exit of the event loop: the first one reports the stop and uploads
// the queue before the process ends.
void handle_exit() {
    static std::atomic<bool> stopped{false};
    if (stopped.exchange(true)) return;
    telemetry_track("app_stopped");
    telemetry_flush();
}

int run_app(std::vector<std::string> args) {
    tune_allocator_for_documents();  // before any thread starts
    prepare_web_view_environment();
    // This thread owns the main context from now on, so the main-thread
    // checks hold before the loop runs too.
    g_main_context_acquire(g_main_context_default());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "penloft: cannot open the display\n");
        return 1;
    }

    // The window first: its page loads in its own process while the rest
    // is set up. No command reaches the core before the loop runs.
    Core* core = nullptr;
    std::unique_ptr<FileDialogs> dialogs;
    WindowConfig config;
    config.assets = front_end_assets();
    config.version = kProductVersion;
    config.console_to_stdout = std::getenv("PENLOFT_WEB_CONSOLE") != nullptr;
    config.commands = [&core](std::string_view command, std::string_view args_json, Responder respond) {
        invoke_handler(*core, command, args_json, std::move(respond));
    };
    AppWindow* window_ptr = nullptr;
    config.on_menu = [&window_ptr](std::string_view item) { handle_menu_event(item, window_ptr->events()); };
    // Closing cancels an Open dialog; the saves the page handed over finish
    // (their dialogs still shown) before the window goes.
    config.on_close_requested = [&dialogs] {
        if (dialogs) dialogs->cancel_open_dialogs();
    };
    config.may_close = [&core] { return core == nullptr || !core->workers.must_finish_pending(); };
    AppWindow window(std::move(config));
    window_ptr = &window;
    g_signal_connect(window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    std::unique_ptr<PageProbe> probe = PageProbe::from_environment(window);
    window.show();

    telemetry_init(kTelemetryClient, kTelemetryVersion);
    SettingsFile settings(default_settings_file());
    TrackerTelemetry telemetry;
    track_launch(settings);

    dialogs = std::make_unique<FileDialogs>(window.window());
    CoreConfig core_config;
    core_config.resource_dir = program_folder();
    std::unique_ptr<Core> owned_core;
    try {
        owned_core =
            std::make_unique<Core>(Ports{*dialogs, window.events(), settings, telemetry}, std::move(core_config));
    } catch (const SysFailure& failure) {  // no worker thread could start
        std::fprintf(stderr, "penloft: %s\n", failure.what());
        handle_exit();
        return 1;
    }
    core = owned_core.get();

    if (const std::optional<std::string> file = command_line_file(args)) {
        core->pending.queue_or_emit_open_file(*file, window.events(), core->grants);
        begin_open_file_path(*core, *file);  // converted while the page loads
    }

    // The session's end and Ctrl+C close the window as the user would.
    const auto close_window = +[](gpointer data) -> gboolean {
        static_cast<AppWindow*>(data)->close();
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, close_window, &window);
    g_unix_signal_add(SIGINT, close_window, &window);
    g_unix_signal_add(SIGHUP, close_window, &window);

    gtk_main();

    // The window is gone. Saves the user asked for finish; other commands
    // get a moment, and one stuck for good (a read that never ends) is left
    // behind. A further signal ends the wait at once.
    dialogs->shut_down();
    stop_waiting = 0;
    struct sigaction on_signal {};
    on_signal.sa_handler = +[](int) { stop_waiting = 1; };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &on_signal, nullptr);
    const bool all_ended = core->workers.finish_tasks(kCommandGrace, [] { return stop_waiting != 0; });

    handle_exit();
    probe.reset();
    if (!all_ended) {
        // The core cannot be taken down under a thread that still runs in it.
        core->media_folder.remove();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    owned_core.reset();
    dialogs.reset();
    return 0;
}

}  // namespace
}  // namespace veltro::desktop::shell

int main(int argc, char** argv) {
    return veltro::desktop::shell::run_app(std::vector<std::string>(argv, argv + argc));
}
