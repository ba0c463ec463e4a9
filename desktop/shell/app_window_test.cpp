// The window on a private X server, with a stand-in front end and a hostile
// page: the scheme and its security policy, IPC replies and events, the
// shell's services, menus and accelerators, the file dialogs, and what the
// page is kept from doing.
#include "desktop/shell/app_window.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/json_reader.h"
#include "desktop/shell/file_dialogs.h"
#include "desktop/shell/test_display.h"

namespace veltro::desktop::shell {

// Drives a real window from both ends: the test thread runs the GTK main loop through run_until,
// and the loaded page answers by sending commands back. The fixture's handler gives a few test_
// commands special replies and queues the rest in messages_, from which take removes them by name.
// run_from_page closes the circle: it emits a "run" event, the page issues that command, and its
// result returns as an "outcome" message. Session comes first and is shared by the whole process.
// Since open returns before the page has loaded, tests take standin_loaded before they emit
// anything.
AssetTable standin_page_assets();
AssetTable hostile_page_assets();

namespace {

using namespace testing;

// The result already carries its surrounding quotes, so callers splice it straight into JSON text
// and add none of their own.
std::string json_string(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

// One X server and GTK per test process.
struct Session {
    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<ScratchDir> home;
    // Stays false when Xvfb did not start or GTK could not open the display; SetUp then skips the
    // test.
    bool ready = false;
};

// Built on the first call and kept until the process ends. The order inside matters: GTK reads the
// display from the environment when it initialises, so the environment has to be in place before
// gtk_init_check.
Session& session() {
    static Session s = [] {
        Session made;
        made.xvfb = Xvfb::start();
        if (!made.xvfb) return made;
        made.home = std::make_unique<ScratchDir>("window-test");
        apply_environment(test_environment(made.xvfb->display(), made.home->path()));
        prepare_web_view_environment();
        // Makes this thread the owner of the default context and never releases it. While it is
        // owned, a g_main_context_invoke from a worker thread queues its function for this thread;
        // without an owner GLib could run it on the worker itself.
        g_main_context_acquire(g_main_context_default());
        made.ready = gtk_init_check(nullptr, nullptr);
        return made;
    }();
    return s;
}

// A command as the page sent it. The arguments stay raw JSON text, so tests compare them character
// for character, key order included.
struct Message {
    std::string command;
    std::string args;
};

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with window_
        // null.
        if (!session().ready) GTEST_SKIP() << "needs Xvfb (scripts/setup)";
    }

    void TearDown() override {
        // The window's callbacks capture this fixture, and window_, declared first, would be
        // destroyed last, after the vectors they write to. Resetting it here ends it while those
        // members still exist.
        window_.reset();
        // A condition that is never true simply runs the main loop for the given time; here it
        // lets work left over from the destroyed window finish before the next test.
        run_until([] { return false; }, 100ms);
    }

    AppWindow& open(AssetTable assets) {
        WindowConfig config;
        config.assets = assets;
        config.version = "9.9.9";
        config.commands = [this](std::string_view command, std::string_view args, Responder respond) {
            handle(std::string(command), std::string(args), std::move(respond));
        };
        config.on_menu = [this](std::string_view item) { menu_items_.emplace_back(item); };
        // Records the address in place of the default open_with_system, so a test never starts a
        // browser or mail program.
        config.open_outside = [this](const std::string& uri) { opened_outside_.push_back(uri); };
        config.console_to_stdout = true;
        window_ = std::make_unique<AppWindow>(std::move(config));
        window_->show();
        return *window_;
    }

    // The four test_ commands return early and so never appear in messages_. Any other command is
    // recorded and then answered with null.
    void handle(std::string command, std::string args, Responder respond) {
        if (command == "test_from_worker") {
            // The detached thread owns the responder and touches nothing of the fixture, so it may
            // outlive the test. The 50 ms delay makes the reply come after this handler has
            // returned.
            std::thread([respond = std::move(respond)] {
                std::this_thread::sleep_for(50ms);
                respond({true, R"({"x":1,"b":[true]})"});
            }).detach();
            return;
        }
        if (command == "test_document") {
            std::thread([respond = std::move(respond)] {
                // The third field is the document, which reaches the page as a second text beside
                // the result.
                respond({true, R"({"blocks":[11,23]})", R"({"blocks":[{"t":"Null"}],"s":"\u00fc"})"});
            }).detach();
            return;
        }
        if (command == "test_reject") {
            respond({false, R"({"message":"It failed.","category":"unknown"})"});
            return;
        }
        // Returning destroys the responder without calling it, which is the case the "ended
        // without a reply" check relies on.
        if (command == "test_no_reply") return;
        {
            // The block releases the lock before respond runs. std::mutex cannot be locked twice
            // by one thread, so a reply that led straight back into handle would otherwise hang.
            const std::lock_guard lock(mutex_);
            messages_.push_back({command, args});
        }
        respond({true, "null"});
    }

    // The arguments of the first message `command` not yet taken.
    std::optional<std::string> take(const std::string& command, std::chrono::milliseconds limit = 15s) {
        std::optional<std::string> found;
        run_until(
            [&] {
                // Locked anew for each check and not across run_until, because the main loop in
                // between may deliver a command to handle, which needs the same mutex.
                const std::lock_guard lock(mutex_);
                for (auto it = messages_.begin(); it != messages_.end(); ++it) {
                    if (it->command == command) {
                        found = it->args;
                        // Removing the match makes the next take of the same name wait for a later
                        // message; messages with other names keep their place.
                        messages_.erase(it);
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // Runs a command from the page and gives its outcome message.
    std::optional<std::string> run_from_page(const std::string& command, const std::string& args_json = "{}") {
        // args_json goes in unquoted and must be valid JSON itself. For shell:app_version the
        // payload is {"cmd":"shell:app_version","args":{}}. Outcomes are matched by name only, so
        // run one command at a time.
        window_->events().emit("run", R"({"cmd":)" + json_string(command) + R"(,"args":)" + args_json + "}");
        return take("outcome");
    }

    // Looks at what has arrived so far, without waiting or removing. A false result means
    // something only after the main loop has had time to deliver messages.
    bool received(const std::string& command) {
        const std::lock_guard lock(mutex_);
        for (const Message& m : messages_) {
            if (m.command == command) return true;
        }
        return false;
    }

    std::unique_ptr<AppWindow> window_;
    // Guards messages_ alone.
    std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<std::string> menu_items_;
    std::vector<std::string> opened_outside_;
};

// Title and size are checked before the page has loaded, as they do not depend on it. The expected
// report uses the raw string delimiter j because its rgb(1, 2, 3) is followed by a quote, which
// would end a plain raw string early.
TEST_F(ShellWindow, ServesTheEmbeddedPageUnderItsSecurityPolicy) {
    AppWindow& window = open(standin_page_assets());
    EXPECT_STREQ(gtk_window_get_title(window.window()), "Penloft");
    int width = 0, height = 0;
    gtk_window_get_size(window.window(), &width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);

    // A module script served with its type runs; the inline one is refused;
    // data: pictures load; the origin is a secure one.
    EXPECT_EQ(take("standin_loaded"),
              R"j({"inline_ran":false,"secure":true,"origin":"app://localhost","picture_width":1,"text_color":"rgb(1, 2, 3)"})j");
    EXPECT_STREQ(webkit_web_view_get_uri(window.view()), "app://localhost/index.html");
}

TEST_F(ShellWindow, NeverSmallerThanTheMinimum) {
    AppWindow& window = open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    XDisplay x(session().xvfb->display());
    const std::optional<unsigned long> id = x.find_window("Penloft");
    ASSERT_TRUE(id);
    // Asks the X server directly for 300 by 200, below both limits, so the request does not pass
    // through GTK's own resize calls.
    x.resize(*id, 300, 200);
    // The request has to be processed before measuring; read too early, the old size would pass
    // the check without proving anything.
    run_until([] { return false; }, 500ms);
    const auto geometry = x.geometry(*id);
    ASSERT_TRUE(geometry);
    // Entries 0 and 1 of the geometry are the position, 2 and 3 the width and height.
    EXPECT_GE((*geometry)[2], 640);
    EXPECT_GE((*geometry)[3], 480);
    (void)window;
}

TEST_F(ShellWindow, RepliesReachThePageFromWorkersAndFailures) {
    open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    // Texts travel as they are, so key order survives.
    EXPECT_EQ(run_from_page("test_from_worker"),
              R"({"cmd":"test_from_worker","resolved":true,"value":"{\"x\":1,\"b\":[true]}"})");
    EXPECT_EQ(run_from_page("test_reject"),
              R"({"cmd":"test_reject","resolved":false,"value":"{\"message\":\"It failed.\",\"category\":\"unknown\"}"})");
    // The value is a JSON string inside a JSON string, hence the inner escaped quotes. The page
    // gets a rejection here instead of a promise that never settles.
    EXPECT_EQ(run_from_page("test_no_reply"),
              R"({"cmd":"test_no_reply","resolved":false,"value":"\"the command ended without a reply\""})");
    // A document comes beside the result, as a text of its own.
    EXPECT_EQ(run_from_page("test_document"),
              R"({"cmd":"test_document","resolved":true,"value":["{\"blocks\":[11,23]}","{\"blocks\":[{\"t\":\"Null\"}],\"s\":\"\\u00fc\"}"]})");
}

TEST_F(ShellWindow, EventPayloadsArriveAsDataNotScript) {
    AppWindow& window = open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    const std::string path = "/tmp/a \"quoted\" ');alert(1);// </script> ${x} \u2028 \xc3\xbcn\xc3\xaf.md";
    window.events().emit("open-file", json_string(path));
    EXPECT_EQ(take("event_seen"), R"({"name":"open-file","payload":)" + json_string(path) + "}");
    // The payload is JSON text, so this arrives as the value null and not as a four-letter string.
    window.events().emit("show-about", "null");
    EXPECT_EQ(take("event_seen"), R"({"name":"show-about","payload":null})");
}

TEST_F(ShellWindow, ShellServicesVersionClipboardAndLinks) {
    open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    // The fixture's handler would have answered null, so getting the configured version shows that
    // shell: commands are answered before they reach it.
    EXPECT_EQ(run_from_page("shell:app_version"), R"({"cmd":"shell:app_version","resolved":true,"value":"\"9.9.9\""})");

    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "# Pasted\n\u00e9", -1);
    EXPECT_EQ(run_from_page("shell:read_clipboard"),
              "{\"cmd\":\"shell:read_clipboard\",\"resolved\":true,\"value\":\"\\\"# Pasted\\\\n\u00e9\\\"\"}");

    EXPECT_EQ(run_from_page("shell:open_url", R"({"url":"https://example.com/a?b=c"})"),
              R"({"cmd":"shell:open_url","resolved":true,"value":"null"})");
    EXPECT_EQ(run_from_page("shell:open_url", R"({"url":"mailto:someone@example.com"})"),
              R"({"cmd":"shell:open_url","resolved":true,"value":"null"})");
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "app://localhost/index.html"}) {
        const std::optional<std::string> outcome = run_from_page("shell:open_url", R"({"url":")" + std::string(refused) + "\"}");
        ASSERT_TRUE(outcome);
        // Checks only that the promise was rejected, leaving the wording of the reason free to
        // change.
        EXPECT_NE(outcome->find(R"("resolved":false)"), std::string::npos) << *outcome;
    }
    // Comparing the whole list also proves that none of the three refused addresses was handed on.
    EXPECT_EQ(opened_outside_, (std::vector<std::string>{"https://example.com/a?b=c", "mailto:someone@example.com"}));
}

TEST_F(ShellWindow, MenusAndAccelerators) {
    AppWindow& window = open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    XDisplay x(session().xvfb->display());
    const std::optional<unsigned long> id = x.find_window("Penloft");
    ASSERT_TRUE(id);
    const auto geometry = x.geometry(*id);
    x.move((*geometry)[0] + 500, (*geometry)[1] + 400);  // keyboard focus follows the pointer
    run_until([] { return false; }, 300ms);

    x.key("ctrl+comma");
    EXPECT_TRUE(run_until([&] { return !menu_items_.empty(); }, 5s));
    EXPECT_EQ(menu_items_, std::vector<std::string>{"settings"});

    // Help > About Penloft through the keyboard: F10 opens the menu bar's
    // first menu.
    for (const char* key : {"F10", "Right", "Down", "Return"}) {
        x.key(key);
        // Each key acts on the menu state the previous one left, so the menu needs time to react
        // before the next key.
        run_until([] { return false; }, 300ms);
    }
    EXPECT_TRUE(run_until([&] { return menu_items_.size() == 2; }, 5s));
    EXPECT_EQ(menu_items_, (std::vector<std::string>{"settings", "about"}));

    // Edit > Select All and Copy, by their accelerators, act on the page.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
    // The clipboard was just set to "before", so page text found there later can only come from
    // this copy.
    x.key("ctrl+a");
    run_until([] { return false; }, 200ms);
    x.key("ctrl+c");
    std::string copied;
    run_until(
        [&] {
            // Returns a new string that must be freed, or null when the clipboard holds no text.
            gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            copied = text ? text : "";
            g_free(text);
            return copied.find("Stand-in page text") != std::string::npos;
        },
        5s);
    EXPECT_NE(copied.find("Stand-in page text"), std::string::npos) << copied;
    (void)window;
}

TEST_F(ShellWindow, ReloadsWhenThePageProcessEnds) {
    AppWindow& window = open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    // The first standin_loaded has already been taken, so the next one can only come from a fresh
    // load of the page.
    webkit_web_view_terminate_web_process(window.view());
    EXPECT_TRUE(take("standin_loaded"));
}

TEST_F(ShellWindow, HostilePageStaysOnItsOwnOrigin) {
    AppWindow& window = open(hostile_page_assets());
    const std::optional<std::string> report = take("hostile_report");
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, R"({"popups_opened":0,"url":"app://localhost/index.html"})");
    EXPECT_EQ(take("still_here"), R"({"url":"app://localhost/index.html"})");
    // Gives late navigations and frame messages time to show up; the checks below for things that
    // must not happen would otherwise pass too easily.
    run_until([] { return false; }, 500ms);

    EXPECT_FALSE(received("from_frame"));  // no frame reached the handler
    EXPECT_STREQ(webkit_web_view_get_uri(window.view()), "app://localhost/index.html");
    const std::vector<std::string>& refused = window.refused_navigations();
    for (const char* uri : {"https://example.com/away", "https://example.com/clicked"}) {
        EXPECT_NE(std::find(refused.begin(), refused.end(), uri), refused.end()) << uri;
    }
    EXPECT_TRUE(opened_outside_.empty());  // no user clicked anything
    // Covers the whole process, so a window left by an earlier test would be counted too. Popup
    // windows such as menus are left out by the type check, and g_list_free frees the list but not
    // the windows.
    GList* toplevels = gtk_window_list_toplevels();
    int windows = 0;
    for (GList* it = toplevels; it; it = it->next) {
        windows += gtk_window_get_window_type(GTK_WINDOW(it->data)) == GTK_WINDOW_TOPLEVEL;
    }
    g_list_free(toplevels);
    EXPECT_EQ(windows, 1);
}

// The bridge itself refuses a page of another origin, whatever loaded it.
TEST_F(ShellWindow, IpcFromAnotherOriginIsRefused) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A new widget starts with a floating reference; sinking it gives the test a reference of its
    // own, which the unref at the end releases.
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr)));
    std::atomic<int> handled{0};
    {
        // The inner block destroys the bridge while the view and content manager it was given
        // still exist.
        ShellServices services;
        services.open_outside = [](const std::string&) {};
        services.read_clipboard = [](auto done) { done(std::nullopt); };
        IpcBridge bridge(view, content, [&](std::string_view, std::string_view, Responder respond) {
            ++handled;
            respond({true, "null"});
        }, services);
        webkit_web_view_load_html(view,
                                  "<script>window.webkit.messageHandlers.ipc.postMessage("
                                  "JSON.stringify({cmd:'get_settings',args:{}}))"
                                  ".then(() => document.title = 'answered', (e) => document.title = 'refused: ' + e.message)"
                                  "</script>",
                                  "https://example.com/");
        // The page reports through its title, since the bridge is what is being tested. The title
        // is empty until the promise settles, and "answered" would mean the command got through.
        std::string title;
        run_until(
            [&] {
                const char* t = webkit_web_view_get_title(view);
                title = t ? t : "";
                return !title.empty();
            },
            15s);
        EXPECT_EQ(title, "refused: \"IPC refused: not the program's own page\"");
        EXPECT_EQ(bridge.refused(), 1);
    }
    EXPECT_EQ(handled.load(), 0);
    g_object_unref(view);
    g_object_unref(content);
}

class ShellDialogs : public ShellWindow {
protected:
    // Asks on a worker thread, as the commands do.
    std::future<std::optional<DialogEntry>> ask_save(FileDialogs& dialogs, std::string name) {
        // Captures dialogs by reference, so it must outlive the returned future, while the name is
        // copied. The call blocks its worker until the dialog is answered, which needs the main
        // loop running on the test thread.
        return std::async(std::launch::async, [&dialogs, name] {
            return dialogs.choose_file_to_save(name, FileFilter{"Markdown", {"md"}});
        });
    }
};

TEST_F(ShellDialogs, SaveDialogProposesTheNameAndReturnsTheChosenPath) {
    AppWindow& window = open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    FileDialogs dialogs(window.window());
    auto answer = ask_save(dialogs, "Pasted Content.md");
    ASSERT_TRUE(run_until([&] { return dialogs.current_dialog() != nullptr; }, 5s));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialogs.current_dialog());
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "Pasted Content.md");
    g_free(name);
    // The caller owns the list but not the filters in it, so only the list is freed.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Markdown");
    g_slist_free(filters);

    const fs::path target = session().home->path() / "saved.md";
    gtk_file_chooser_set_current_folder(chooser, session().home->path().c_str());
    run_until([] { return false; }, 300ms);  // the folder loads
    gtk_file_chooser_set_current_name(chooser, "saved.md");
    // Emitting the response stands in for the user pressing Save.
    g_signal_emit_by_name(dialogs.current_dialog(), "response", GTK_RESPONSE_ACCEPT);
    // Polls with a zero wait so that the main loop keeps running; calling get at once would block
    // the thread that has to deliver the answer.
    ASSERT_TRUE(run_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, 5s));
    const std::optional<DialogEntry> entry = answer.get();
    ASSERT_TRUE(entry && std::holds_alternative<ChosenPath>(*entry));
    EXPECT_EQ(std::get<ChosenPath>(*entry).path, target.string());
    EXPECT_EQ(dialogs.current_dialog(), nullptr);
}

TEST_F(ShellDialogs, OneDialogAtATimeAndClosingTheWindowCancelsThem) {
    AppWindow& window = open(standin_page_assets());
    ASSERT_TRUE(take("standin_loaded"));
    FileDialogs dialogs(window.window());
    auto first = ask_save(dialogs, "first.md");
    ASSERT_TRUE(run_until([&] { return dialogs.current_dialog() != nullptr; }, 5s));
    GtkFileChooserNative* shown = dialogs.current_dialog();
    auto second = ask_save(dialogs, "second.md");
    // Time enough for a second dialog to replace the first if requests were not queued.
    run_until([] { return false; }, 300ms);
    EXPECT_EQ(dialogs.current_dialog(), shown);  // the second waits for the first

    // Escape's answer (DELETE_EVENT) cancels.
    g_signal_emit_by_name(shown, "response", GTK_RESPONSE_DELETE_EVENT);
    ASSERT_TRUE(run_until([&] { return first.wait_for(0s) == std::future_status::ready; }, 5s));
    EXPECT_EQ(first.get(), std::nullopt);
    // Answering the first request lets the waiting one through; the proposed name below shows that
    // it is the second.
    ASSERT_TRUE(run_until([&] { return dialogs.current_dialog() != nullptr; }, 5s));
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialogs.current_dialog()));
    EXPECT_STREQ(name, "second.md");
    g_free(name);

    // Closing: the dialog on screen goes, its worker and later ones get nothing.
    dialogs.shut_down();
    EXPECT_EQ(dialogs.current_dialog(), nullptr);
    // Unlike the waits above, this one does not run the main loop, so shut_down itself must have
    // released the worker.
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(second.get(), std::nullopt);
    // Also blocks without a main loop: after shut_down a request has to return empty at once, as a
    // queued one would hang here.
    EXPECT_EQ(ask_save(dialogs, "third.md").get(), std::nullopt);
}

}  // namespace
}  // namespace veltro::desktop::shell
