// The command surface: names, arguments and their errors, the small
// commands, events, and commands running side by side.
#include "desktop/core/invoke.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/core/test_harness.h"

namespace veltro::desktop {
namespace {

namespace fs = std::filesystem;

using testing::CoreTest;
using testing::spit;

// Adds nothing to CoreTest, which supplies `call`, `hand_out`, `dir_` and the recording ports the
// tests look into afterwards.
class InvokeTest : public CoreTest {};

// A table of calls that must fail while their arguments are being read. The rows hold the plain
// message; the reply carries it as a JSON string.
TEST_F(InvokeTest, ArgumentErrorsRejectBeforeTheCommandRuns) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // An absent key and a null are different errors: `{}` is a missing key, `{"path":null}` an
    // invalid type. Numbers are told apart too: for a u64, -1 is an invalid value, being an
    // integer out of range, while 1.5 is an invalid type. The first save_settings row gives six of
    // the seven fields, so the error names the one left out.
    const Case cases[] = {
        {"open_file_path", "{}", "command open_file_path missing required key path"},
        {"open_file_path", R"({"path":null})", "invalid args `path` for command `open_file_path`: invalid type: null, expected a string"},
        {"open_file_path", R"({"path":5})", "invalid args `path` for command `open_file_path`: invalid type: integer `5`, expected a string"},
        {"save_markdown", R"({"suggestedName":"a"})", "command save_markdown missing required key astJson"},
        {"save_markdown", R"({"astJson":"{}","suggestedName":7})", "invalid args `suggestedName` for command `save_markdown`: invalid type: integer `7`, expected a string"},
        {"save_docx", R"({"astJson":"{}","sourceDir":[]})", "invalid args `sourceDir` for command `save_docx`: invalid type: sequence, expected a string"},
        {"parse_markdown", R"({"text":"x"})", "command parse_markdown missing required key markdown"},
        {"track_render_failed", R"({"error":"e","inputSizeBytes":-1})", "invalid args `inputSizeBytes` for command `track_render_failed`: invalid value: integer `-1`, expected u64"},
        {"track_render_failed", R"({"error":"e","inputSizeBytes":1.5})", "invalid args `inputSizeBytes` for command `track_render_failed`: invalid type: floating point `1.5`, expected u64"},
        {"track_render_failed", R"({"stack":"s"})", "command track_render_failed missing required key error"},
        {"set_telemetry_enabled", R"({"enabled":"yes"})", "invalid args `enabled` for command `set_telemetry_enabled`: invalid type: string \"yes\", expected a boolean"},
        {"save_settings", R"({"settings":{"wrap_paragraphs":"a","lists_style":"b","indent_style":"c","code_blocks_style":"d","preserve_html":"e","citation_style":"g"}})", "invalid args `settings` for command `save_settings`: missing field `media_path`"},
        {"save_settings", R"({"settings":"Enabled"})", "invalid args `settings` for command `save_settings`: invalid type: string \"Enabled\", expected struct Settings"},
        {"open_file_path", R"(["x"])", "invalid args for command `open_file_path`: the arguments are not an object"},
    };
    for (const Case& c : cases) {
        std::string expected;
        // Escapes the message as the reply does, so that rows with quotes in them, such as `string
        // "yes"`, compare equal.
        json::append_string(expected, c.error);
        EXPECT_EQ(call(c.command, c.args), (CommandReply{false, expected})) << c.command << " " << c.args;
    }
    // Checked once after the loop, as the ports keep what they recorded: a single row whose
    // command had run far enough to ask for a file, send an event or write settings would show up
    // here.
    EXPECT_TRUE(dialogs_.asked().empty());
    EXPECT_TRUE(telemetry_.events().empty());
    EXPECT_EQ(settings_.writes(), 0);
}

// Names match exactly, case included, and the name is repeated in the message as it was given. The
// empty name therefore leaves two spaces: "Command  not found".
TEST_F(InvokeTest, UnknownNamesAreNotFound) {
    for (const char* name : {"Open_File", "open_files", "", "OPEN_FILE_PATH"}) {
        EXPECT_EQ(call(name), (CommandReply{false, "\"Command " + std::string(name) + " not found\""}));
    }
    EXPECT_TRUE(runs_on_worker("save_docx"));
    EXPECT_FALSE(runs_on_worker("parse_markdown"));
}

// Starts from the defaults, saves other values and reads them back, then lets the store fail.
TEST_F(InvokeTest, SettingsCommands) {
    EXPECT_EQ(call("get_settings"),
              (CommandReply{true,
                            "{\"wrap_paragraphs\":\"Disabled\",\"lists_style\":\"Tight\",\"indent_style\":\"Standard\","
                            "\"code_blocks_style\":\"Backticks\",\"preserve_html\":\"Disabled\",\"media_path\":\"media\","
                            "\"citation_style\":\"\"}"}));
    const std::string saved =
        R"({"wrap_paragraphs":"Enabled","lists_style":"Loose","indent_style":"Compact","code_blocks_style":"Tildes","preserve_html":"Enabled","media_path":"img","citation_style":""})";
    // Cuts the closing brace off `saved` and adds an unknown member before closing it again; the
    // last brace closes the arguments. The unknown `theme` must neither reject the call nor come
    // back from get_settings, which has to return exactly `saved`.
    EXPECT_EQ(call("save_settings", "{\"settings\":" + saved.substr(0, saved.size() - 1) + ",\"theme\":\"dark\"}}"),
              (CommandReply{true, "null"}));
    EXPECT_EQ(call("get_settings"), (CommandReply{true, saved}));
    ASSERT_EQ(telemetry_.events().size(), 1u);
    EXPECT_EQ(telemetry_.events()[0].name, "settings_changed");

    // From here a write fails. The store's message becomes the rejection value, and the event
    // count stays at 1, since settings_changed is sent for a save that succeeded and not for one
    // that was tried.
    settings_.fail_with("Failed to write registry value: Read-only file system (os error 30)");
    EXPECT_EQ(call("save_settings", "{\"settings\":" + saved + "}"),
              (CommandReply{false, "\"Failed to write registry value: Read-only file system (os error 30)\""}));
    EXPECT_EQ(telemetry_.events().size(), 1u);
}

TEST_F(InvokeTest, TelemetryCommands) {
    EXPECT_EQ(call("get_telemetry_enabled"), (CommandReply{true, "true"}));
    EXPECT_EQ(call("set_telemetry_enabled", R"({"enabled":false})"), (CommandReply{true, "null"}));
    EXPECT_EQ(call("get_telemetry_enabled"), (CommandReply{true, "false"}));

    // Longer than the error property may be: of the 2000 letters the event keeps the first 1024.
    // The command still resolves, so the page does not have to shorten the text itself.
    const std::string long_error(2000, 'e');
    EXPECT_EQ(call("track_render_failed", "{\"error\":\"" + long_error + "\"}"), (CommandReply{true, "null"}));
    EXPECT_EQ(call("track_render_failed",
                   R"({"error":"é","stack":"at x","fileExtension":"MD","inputSizeBytes":12,"extra":1})"),
              (CommandReply{true, "null"}));
    const auto events = telemetry_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "preview_render_failed");
    // Optional arguments that were not given are sent as null properties and not left out, so both
    // events have the same four keys.
    EXPECT_EQ(events[0].properties,
              (EventProperties{{"error", std::string(1024, 'e')},
                               {"error_stack", nullptr},
                               {"file_extension", nullptr},
                               {"input_size_bytes", nullptr}}));
    // The given values pass through as they are, "MD" in its capitals and the size as a number;
    // the unknown `extra` is dropped.
    EXPECT_EQ(events[1].properties, (EventProperties{{"error", "é"},
                                                     {"error_stack", "at x"},
                                                     {"file_extension", "MD"},
                                                     {"input_size_bytes", 12}}));
}

// The same command is called with the file missing, readable and badly encoded. Each answer
// follows the file as it is at that moment, so the text must not be kept from an earlier call.
TEST_F(InvokeTest, Acknowledgments) {
    const fs::path file = dir_ / "resources" / "Acknowledgments.txt";
    const CommandReply missing = call("get_acknowledgments");
    EXPECT_FALSE(missing.resolved);
    EXPECT_EQ(*value(missing).if_string(),
              "Failed to read acknowledgments: No such file or directory (os error 2) (path: " + file.string() + ")");
    spit(file, "Thanks to:\n- cmark-gfm\n");
    EXPECT_EQ(call("get_acknowledgments"), (CommandReply{true, "\"Thanks to:\\n- cmark-gfm\\n\""}));
    // The byte 0xff occurs nowhere in valid UTF-8, so the text cannot go into a JSON reply and the
    // command rejects instead.
    spit(file, "bad \xff");
    EXPECT_EQ(*value(call("get_acknowledgments")).if_string(),
              "Failed to read acknowledgments: stream did not contain valid UTF-8 (path: " + file.string() + ")");
}

// The first two files are held back until frontend_ready and then sent in the order they came. The
// second frontend_ready must not send them again, and the third file goes out at once because the
// page is ready. "undo" is no event for the page, so five events remain.
TEST_F(InvokeTest, FilesWaitForThePageAndMenusSendEvents) {
    hand_out("/docs/first.md");
    hand_out("/docs/second.md");
    EXPECT_TRUE(events_.events().empty());
    EXPECT_EQ(call("frontend_ready"), (CommandReply{true, "null"}));
    EXPECT_EQ(call("frontend_ready"), (CommandReply{true, "null"}));
    hand_out("/docs/third.md");
    handle_menu_event("settings", events_);
    handle_menu_event("about", events_);
    handle_menu_event("undo", events_);
    using E = fakes::RecordingEvents::Event;
    // Files are named by handles; the page never sees their paths.
    EXPECT_EQ(events_.events(), (std::vector<E>{{"open-file", "\"penloft-file:1\""},
                                                 {"open-file", "\"penloft-file:2\""},
                                                 {"open-file", "\"penloft-file:3\""},
                                                 {"show-settings", "null"},
                                                 {"show-about", "null"}}));
}

// A page loaded again (its process ended) is sent what it showed: the
// document last opened or pasted, under the name it was last saved as.
TEST_F(InvokeTest, APageLoadedAgainIsSentTheShownDocument) {
    // Plays a page that loads again and returns the payload it is sent, or "nothing". The count
    // taken before the call keeps events of earlier steps, such as the open-file of a handed out
    // file, from being mistaken for an answer.
    const auto shown_again = [&] {
        const std::size_t before = events_.events().size();
        EXPECT_EQ(call("frontend_ready"), (CommandReply{true, "null"}));
        const auto events = events_.events();
        if (events.size() == before) return std::string("nothing");
        EXPECT_EQ(events.back().name, "show-document");
        return events.back().payload;
    };
    EXPECT_EQ(shown_again(), "nothing");  // the first page: nothing shown yet
    EXPECT_EQ(shown_again(), "nothing");

    spit(dir_ / "a.md", "# A\n");
    hand_out(dir_ / "a.md");
    const CommandReply opened = call("open_file_path", path_args(dir_ / "a.md"));
    ASSERT_TRUE(opened.resolved) << opened.json;
    // The result's members, with the document as its "ast_json" string.
    const auto again_as = [](const std::string& text, std::string_view members) {
        std::string out = "{\"ast_json\":";
        json::append_string(out, text);
        return out + "," + std::string(members) + "}";
    };
    // Takes the members between the opening brace and ",\"blocks\":". In `{"a":1,"blocks":` the
    // comma is at 6, so five characters from position 1 give `"a":1`. The document itself is not
    // in this text, as the reply carries it in `document`.
    const std::string members = opened.json.substr(1, opened.json.find(",\"blocks\":") - 1);
    EXPECT_EQ(shown_again(), again_as(*opened.document, members));

    // The save goes to another name than the one opened. The page loaded again must then get the
    // same document under the new name, with the handle that the save returned.
    dialogs_.answer_path((dir_ / "b.md").string());
    std::string args = "{\"astJson\":";
    json::append_string(args, *opened.document);
    const CommandReply saved = call("save_markdown", args + "}");
    ASSERT_TRUE(saved.resolved) << saved.json;
    // Parsed and not compared as text, because only the document, the name and the handle matter
    // here.
    json::Value again = json::parse(shown_again());
    EXPECT_EQ(*again.if_object()->find("ast_json")->if_string(), *opened.document);
    EXPECT_EQ(*again.if_object()->find("file_name")->if_string(), "b.md");
    EXPECT_EQ(*again.if_object()->find("file_handle")->if_string(), *value(saved).if_object()->find("file_handle")->if_string());

    // Pasted text replaces the opened file as the shown document. It belongs to no file, so path
    // and handle are empty and nothing of b.md may be left.
    const CommandReply pasted = call("parse_markdown", R"({"markdown":"*pasted*"})");
    ASSERT_TRUE(pasted.resolved);
    EXPECT_EQ(shown_again(), again_as(*pasted.document, R"("file_name":"Pasted Content","file_path":"","file_handle":"","pictures":{})"));
}

// A dialog that stays open until released.
class HeldDialogs final : public Dialogs {
public:
    // Runs on a worker. It reports that it is open, then sleeps until release(); the wait gives up
    // the mutex, so the test's thread can take it meanwhile. The empty result stands for a
    // cancelled dialog.
    std::optional<DialogEntry> choose_file_to_open(std::span<const FileFilter>) override {
        std::unique_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return std::nullopt;
    }
    std::optional<DialogEntry> choose_file_to_save(std::string_view, const FileFilter&) override { return std::nullopt; }
    void wait_until_open() {
        std::unique_lock lock(mutex_);
        // The flag is tested before sleeping, so a dialog that opened before this call is not
        // missed.
        changed_.wait(lock, [&] { return open_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Guards both flags. One condition variable serves both waits, hence notify_all and a
    // predicate at each wait.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool released_ = false;
};

TEST_F(InvokeTest, WorkerCommandsRunOnAnotherThread) {
    // Declared before the core and so destroyed after it: the core's workers use these dialogs
    // until they end.
    HeldDialogs held;
    Core core(Ports{held, events_, settings_, telemetry_}, CoreConfig{});
    std::promise<std::pair<CommandReply, std::thread::id>> opened;
    invoke_handler(core, "open_file", "", [&](CommandReply r) { opened.set_value({r, std::this_thread::get_id()}); });
    held.wait_until_open();

    // Main commands answer on the calling thread while the dialog is open.
    std::optional<std::thread::id> answered_on;
    // The responder writes to a local of the test, which works because a main command answers
    // before invoke_handler returns. With no wait before the check below, an answer that came
    // later would leave `answered_on` empty and fail it.
    invoke_handler(core, "get_settings", "{}", [&](CommandReply r) {
        EXPECT_TRUE(r.resolved);
        answered_on = std::this_thread::get_id();
    });
    EXPECT_EQ(answered_on, std::this_thread::get_id());

    // Must come before the future is read: the worker answers only once the dialog closes, so
    // get() would block for good.
    held.release();
    auto [reply, worker] = opened.get_future().get();
    EXPECT_EQ(reply, (CommandReply{true, "null"}));
    EXPECT_NE(worker, std::this_thread::get_id());
}

// Dialogs for the end of the program: the open dialog never closes (a
// command stuck for good), the save dialog answers after a while.
class SlowDialogs final : public Dialogs {
public:
    explicit SlowDialogs(fs::path save_to) : save_to_(std::move(save_to)) {}
    // Counts the call before blocking, so `opens_` tells how many open_file commands have started.
    // After release() the flag stays set and later calls return at once.
    std::optional<DialogEntry> choose_file_to_open(std::span<const FileFilter>) override {
        ++opens_;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return released_; });
        return std::nullopt;
    }
    std::optional<DialogEntry> choose_file_to_save(std::string_view, const FileFilter&) override {
        // Longer than the 100 ms the test gives finish_tasks, so the save is still running when
        // that time is up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return DialogEntry{ChosenPath{save_to_.string()}};
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Atomic because the test polls it on its own thread while a worker counts it up.
    std::atomic<int> opens_{0};

private:
    fs::path save_to_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// The end waits for the saves the user asked for, but not for ever for a
// command that does not end; commands still queued are dropped.
TEST_F(InvokeTest, TheEndWaitsForSavesButNotForAStuckCommand) {
    SlowDialogs slow(dir_ / "saved.md");
    CoreConfig config;
    // Two workers for three commands: the first is stuck in its dialog, the second saves, and the
    // third command finds none free.
    config.worker_threads = 2;
    Core core(Ports{slow, events_, settings_, telemetry_}, config);
    invoke_handler(core, "open_file", "", [](CommandReply) {});
    while (slow.opens_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above has made sure that the stuck command holds its worker before the save is
    // queued. The document is an empty one, enough to have a file written.
    invoke_handler(core, "save_markdown", R"({"astJson":"{\"pandoc-api-version\":[1,20],\"meta\":{},\"blocks\":[]}"})",
                   [](CommandReply) {});
    invoke_handler(core, "open_file", "", [](CommandReply) {});  // queued behind both

    const auto start = std::chrono::steady_clock::now();
    // False, as the stuck command is still running. The file must exist all the same: the save
    // takes at least 300 ms, so the call has to wait past its 100 ms for it. The limit of 10
    // seconds is wide on purpose and only shows that the wait ends.
    EXPECT_FALSE(core.workers.finish_tasks(std::chrono::milliseconds(100)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(fs::exists(dir_ / "saved.md"));
    // Still 1: the queued open_file never started.
    EXPECT_EQ(slow.opens_, 1);

    // Frees the stuck worker, so the second finish_tasks can return true. The count stays at 1
    // because the queued command was dropped and not merely put off.
    slow.release();
    EXPECT_TRUE(core.workers.finish_tasks(std::chrono::seconds(10)));
    EXPECT_EQ(slow.opens_, 1);
}

}  // namespace
}  // namespace veltro::desktop
