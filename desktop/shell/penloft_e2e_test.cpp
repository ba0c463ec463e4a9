// penloft end to end on a private X server: started with a Markdown file,
// driven by keys and clicks, its file dialogs answered by the test hook,
// closed as a window manager would close it. Screenshots of what a user sees
// land in the build folder (desktop/shell/screenshots/).
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/md5.h"
#include "desktop/shell/test_display.h"

namespace veltro::desktop::shell {
namespace {

using namespace testing;
using nlohmann::json;

const fs::path kTestData = PENLOFT_TESTDATA;

// The program under test: the build's, or PENLOFT_E2E_PROGRAM (another
// build, to see a test fail there).
std::string program() {
    const char* other = std::getenv("PENLOFT_E2E_PROGRAM");
    return other && *other ? other : PENLOFT_PROGRAM;
}

fs::path screenshot_dir() {
    const fs::path dir = fs::path(VELTRO_BINARY_DIR) / "desktop" / "shell" / "screenshots";
    fs::create_directories(dir);
    return dir;
}

// One penloft run on its own X server, HOME and telemetry folder.
class Penloft {
public:
    Penloft(Xvfb& xvfb, const std::string& name) : xvfb_(xvfb), scratch_("e2e-" + name) {
        fs::copy(kTestData / "e2e", folder(), fs::copy_options::recursive);
        std::ofstream(answers_file()).flush();
    }

    // Starts the program with these arguments; its file dialogs are
    // answered by the hook unless `real_dialogs`.
    void start(const std::vector<std::string>& args, bool real_dialogs = false) {
        auto env = test_environment(xvfb_.display(), scratch_.path() / "home");
        env.emplace_back("PENLOFT_TEST_PROBE", probe_file().string());
        if (!real_dialogs) env.emplace_back("PENLOFT_TEST_DIALOG_ANSWERS", answers_file().string());
        std::vector<std::string> argv = {program()};
        argv.insert(argv.end(), args.begin(), args.end());
        child_ = std::make_unique<Child>(argv, env, log_file());
    }

    fs::path folder() const { return scratch_.path() / "docs"; }
    fs::path probe_file() const { return scratch_.path() / "probe.json"; }
    fs::path answers_file() const { return scratch_.path() / "answers.txt"; }
    fs::path log_file() const { return scratch_.path() / "penloft.log"; }
    fs::path telemetry_queue() const { return scratch_.path() / "home" / "appdata" / "Penloft" / "telemetry.jsonl"; }
    fs::path settings_file() const { return scratch_.path() / "home" / "config" / "penloft" / "settings.json"; }
    std::string log() const { return slurp(log_file()); }
    Child& child() { return *child_; }

    // What the page shows now (null before the first report).
    json page() const {
        const json report = json::parse(slurp(probe_file()), nullptr, false);
        return report.is_object() ? report["page_state"] : json();
    }

    // Waits until the page shows what `check` wants; the last state seen.
    json wait_for(const std::function<bool(const json&)>& check, std::chrono::milliseconds limit = 30s) {
        json state;
        wait_until(
            [&] {
                state = page();
                return state.is_object() && check(state);
            },
            limit);
        return state;
    }

    // The answer of the next file dialog.
    void answer_dialog(const std::string& line) { std::ofstream(answers_file(), std::ios::app) << line << "\n"; }

    // Once the page is still (no dialog sliding in), so the button is where it shows.
    void click_settled(const std::string& text) {
        wait_for([](const json& page) { return page["settled"] == true; }, 10s);
        click_button(text);
    }

    void click_button(const std::string& text) {
        const json state = page();
        for (const json& button : state["buttons"]) {
            if (button["text"] == text) {
                const json& box = button["box"];
                const int x = state["view_origin"][0].get<int>() + int(box[0].get<double>() + box[2].get<double>() / 2);
                const int y = state["view_origin"][1].get<int>() + int(box[1].get<double>() + box[3].get<double>() / 2);
                input().click(x, y);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text << " in " << state.dump();
    }

    XDisplay& input() {
        if (!input_) input_ = std::make_unique<XDisplay>(xvfb_.display());
        return *input_;
    }

    // Keys go where the pointer is.
    void key(const std::string& chord) {
        input().move(500, 400);
        input().key(chord);
    }

    // Once fonts have loaded and animations have ended.
    void screenshot(const std::string& name) {
        wait_for([](const json& page) { return page["settled"] == true; }, 10s);
        std::this_thread::sleep_for(1s);  // the last frames reach the screen
        EXPECT_TRUE(shell::testing::screenshot(xvfb_.display(), screenshot_dir() / name)) << name;
    }

    // The number of mapped top-level windows.
    int windows() { return input().count_windows(); }

    // Closes the window as a window manager does; the exit status.
    std::optional<int> close() {
        const std::optional<unsigned long> window = input().find_window("Penloft");
        if (!window) return std::nullopt;
        input().close_window(*window);
        return child_->wait(30s);
    }

    // The names of the queued telemetry events, in order.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        std::ifstream in(telemetry_queue());
        std::string line;
        while (std::getline(in, line)) {
            const json event = json::parse(line, nullptr, false);
            if (event.is_object()) names.push_back(event["data"]["baseData"]["name"]);
        }
        return names;
    }

private:
    Xvfb& xvfb_;
    ScratchDir scratch_;
    std::unique_ptr<Child> child_;
    std::unique_ptr<XDisplay> input_;
};

bool shows_dialog(const json& state, const std::string& kind) {
    if (!state.is_object() || !state["dialogs"].is_array()) return false;
    for (const json& dialog : state["dialogs"]) {
        if (dialog["kind"] == kind) return true;
    }
    return false;
}

std::vector<std::string> headings(const json& state) {
    return state["headings"].is_array() ? state["headings"].get<std::vector<std::string>>() : std::vector<std::string>{};
}

class PenloftE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!find_program("import")) GTEST_SKIP() << "needs ImageMagick's import (scripts/setup)";
        xvfb_ = Xvfb::start();
        if (!xvfb_) GTEST_SKIP() << "needs Xvfb (scripts/setup)";
    }
    std::unique_ptr<Xvfb> xvfb_;
};

TEST_F(PenloftE2E, OpensTheCommandLineFileRunsTheDialogsAndStopsOnce) {
    Penloft app(*xvfb_, "main");
    app.start({(app.folder() / "document.md").string()});

    // The file reaches the page once it is ready and is drawn whole.
    const json shown = app.wait_for([](const json& page) {
        return page["formulas"].get<int>() >= 2 && page["pictures"].get<int>() == 1;
    });
    EXPECT_EQ(headings(shown), (std::vector<std::string>{"Quarterly report", "Figures"}))
        << shown.dump();
    EXPECT_EQ(shown["file_name"], "document.md");
    EXPECT_EQ(shown["tables"], 1);
    EXPECT_EQ(shown["code_blocks"], 1);
    EXPECT_EQ(shown["task_items"], 2);
    EXPECT_EQ(shown["formula_errors"], 0);
    app.screenshot("document.png");

    // Ctrl+comma opens Settings; Escape closes it.
    app.key("ctrl+comma");
    EXPECT_TRUE(shows_dialog(app.wait_for([](const json& page) { return shows_dialog(page, "settings-dialog"); }),
                             "settings-dialog"));
    app.wait_for([](const json& page) { return !page["buttons"].empty() && page["buttons"].back()["text"] == "Save"; }, 5s);
    app.screenshot("settings.png");
    app.key("Escape");
    app.wait_for([](const json& page) { return page["dialogs"].empty(); }, 5s);

    // Help > About Penloft.
    for (const char* key : {"F10", "Right", "Down", "Return"}) {
        app.input().key(key);
        std::this_thread::sleep_for(300ms);
    }
    const json about = app.wait_for([](const json& page) { return shows_dialog(page, "about-dialog"); }, 10s);
    EXPECT_TRUE(shows_dialog(about, "about-dialog")) << about.dump();
    app.screenshot("about.png");
    // The acknowledgments come from the program's folder.
    app.click_button("View Open Source Acknowledgments");
    const json acknowledgments = app.wait_for(
        [](const json& page) { return shows_dialog(page, "about-dialog") && page["dialogs"][0]["text"].is_string(); },
        10s);
    EXPECT_EQ(acknowledgments["dialogs"][0]["text"].get<std::string>().rfind(
                  "Penloft uses the following open source software.", 0),
              0u)
        << acknowledgments.dump();
    app.key("Escape");  // back to the short view
    app.key("Escape");
    app.wait_for([](const json& page) { return page["dialogs"].empty(); }, 5s);

    // Open: the dialog (answered by the hook) picks another file.
    app.answer_dialog((app.folder() / "second.md").string());
    app.click_button("Open");
    const json second = app.wait_for([](const json& page) { return page["file_name"] == "second.md"; });
    EXPECT_EQ(headings(second), std::vector<std::string>{"Second document"}) << second.dump();

    // Save as Markdown writes where the dialog says.
    const fs::path saved = app.folder() / "saved copy.md";
    app.answer_dialog(saved.string());
    app.click_button("Save as Markdown");
    app.wait_for([](const json& page) { return page["file_name"] == "saved copy.md"; });
    EXPECT_NE(slurp(saved).find("# Second document"), std::string::npos);

    // A file that is gone: the error dialog with its friendly text.
    app.answer_dialog((app.folder() / "gone.md").string());
    app.click_button("Open");
    const json failed = app.wait_for([](const json& page) { return shows_dialog(page, "error-dialog"); });
    ASSERT_TRUE(shows_dialog(failed, "error-dialog")) << failed.dump();
    EXPECT_EQ(failed["dialogs"][0]["text"], "The file could not be found. It may have been moved or deleted.");
    app.screenshot("error.png");
    app.click_button("OK");
    app.wait_for([](const json& page) { return page["dialogs"].empty(); }, 5s);

    EXPECT_EQ(app.close(), 0);
    const std::string log = app.log();
    EXPECT_NE(log.find("test dialog open [Documents: md markdown mdx docx] [Markdown: md markdown mdx] "
                       "[Word Document: docx] -> " + (app.folder() / "second.md").string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("test dialog save \"second.md\" [Markdown: md] -> " + saved.string()), std::string::npos)
        << log;

    const std::vector<std::string> events = app.events();
    const auto count = [&](const char* name) { return std::count(events.begin(), events.end(), name); };
    EXPECT_EQ(count("app_launched"), 1);
    EXPECT_EQ(count("app_stopped"), 1);
    EXPECT_EQ(events.back(), "app_stopped");
    EXPECT_EQ(count("markdown_opened"), 2);
    EXPECT_EQ(count("markdown_saved"), 1);
    EXPECT_EQ(count("markdown_open_failed"), 1);
}

// Only the first argument counts, and only when it names something that exists.
TEST_F(PenloftE2E, ArgumentsThatNameNoFileOpenNothing) {
    const std::vector<std::vector<std::string>> cases = {{"--verbose"}, {""}, {"missing.md"}, {"-", "second.md"}};
    for (const auto& args : cases) {
        Penloft app(*xvfb_, "args");
        std::vector<std::string> full;
        for (const std::string& arg : args) {
            full.push_back(arg.empty() || arg.front() == '-' || arg == "missing.md" ? arg : (app.folder() / arg).string());
        }
        app.start(full);
        const json page = app.wait_for([](const json& p) { return p["empty"] == true && !p["buttons"].empty(); });
        std::this_thread::sleep_for(1s);  // an open-file event would have arrived by now
        const json later = app.page();
        EXPECT_EQ(later["empty"], true) << later.dump();
        EXPECT_TRUE(later["dialogs"].empty()) << later.dump();
        EXPECT_EQ(app.close(), 0);
    }
    // Two files: the first is shown.
    Penloft app(*xvfb_, "two");
    app.start({(app.folder() / "second.md").string(), (app.folder() / "document.md").string()});
    const json shown = app.wait_for([](const json& page) { return !headings(page).empty(); });
    EXPECT_EQ(headings(shown), std::vector<std::string>{"Second document"});
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(headings(app.page()), std::vector<std::string>{"Second document"});
    EXPECT_EQ(app.close(), 0);
}

// The end of the session (SIGTERM) closes the window as the user would,
// also while a file dialog is open and its command's worker waits for it.
TEST_F(PenloftE2E, EndsCleanlyOnTerminationWithADialogOpen) {
    Penloft app(*xvfb_, "term");
    app.start({(app.folder() / "second.md").string()}, true);
    app.wait_for([](const json& page) { return !headings(page).empty(); });
    const int before = app.windows();
    app.click_button("Open");
    EXPECT_TRUE(wait_until([&] { return app.windows() > before; }, 10s)) << "no file dialog appeared";
    app.screenshot("open-dialog.png");
    ::kill(app.child().pid(), SIGTERM);
    EXPECT_EQ(app.child().wait(20s), 0) << app.log();
    const std::vector<std::string> events = app.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "app_stopped"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "markdown_opened"), 1);  // the cancelled dialog sends none
}

// The processes below `parent` whose name starts with `name`.
std::vector<pid_t> descendants_named(pid_t parent, const std::string& name) {
    std::map<pid_t, std::pair<pid_t, std::string>> processes;  // pid -> parent, name
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(entry.path() / "stat");
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        processes[std::stoi(pid)] = {ppid, stat.substr(open + 1, close - open - 1)};
    }
    std::vector<pid_t> found;
    for (const auto& [pid, info] : processes) {
        for (pid_t up = info.first; up > 1 && processes.contains(up); up = processes[up].first) {
            if (up == parent) {
                if (info.second.rfind(name, 0) == 0) found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// What cannot be a document (a FIFO, a device) is refused at once, and a
// settings file that is a FIFO holds neither the window nor its saving.
TEST_F(PenloftE2E, FilesThatAreNotDocumentsNeverHoldTheProgram) {
    Penloft app(*xvfb_, "fifo");
    fs::create_directories(app.settings_file().parent_path());
    ASSERT_EQ(::mkfifo(app.settings_file().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((app.folder() / "pipe.md").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", app.folder() / "zero.docx");
    app.start({(app.folder() / "pipe.md").string()});

    const auto error_shown = [&](const std::string& text) {
        const json state = app.wait_for([](const json& page) { return shows_dialog(page, "error-dialog"); });
        EXPECT_TRUE(shows_dialog(state, "error-dialog")) << state.dump();
        if (shows_dialog(state, "error-dialog")) {
            EXPECT_EQ(state["dialogs"][0]["text"], text);
        }
        app.click_settled("OK");
        EXPECT_FALSE(shows_dialog(app.wait_for([](const json& page) { return !shows_dialog(page, "error-dialog"); }, 5s),
                                  "error-dialog"));
    };
    error_shown("Failed to read file: it is a FIFO, not a regular file");
    app.answer_dialog((app.folder() / "zero.docx").string());
    app.click_button("Open");
    error_shown("Failed to read file: it is a character device, not a regular file");

    // Saving the settings fails in the program's own dialog, over Settings.
    app.key("ctrl+comma");
    app.wait_for([](const json& page) { return !page["buttons"].empty() && page["buttons"].back()["text"] == "Save"; }, 10s);
    app.click_settled("Save");
    const json failed = app.wait_for([](const json& page) { return shows_dialog(page, "error-dialog"); }, 10s);
    EXPECT_TRUE(shows_dialog(failed, "settings-dialog")) << failed.dump();
    ASSERT_TRUE(shows_dialog(failed, "error-dialog")) << failed.dump();
    EXPECT_EQ(failed["dialogs"].back()["text"],
              "Failed to save settings: Failed to write registry value: the settings file is a FIFO, not a regular file");
    app.screenshot("settings-error.png");
    app.click_settled("OK");

    const std::optional<unsigned long> window = app.input().find_window("Penloft");
    ASSERT_TRUE(window);
    app.input().close_window(*window);
    EXPECT_EQ(app.child().wait(10s), 0) << app.log();
    EXPECT_NE(app.log().find("is a FIFO, not a regular file; using the defaults"), std::string::npos) << app.log();
}

// A 1600x1600 BMP (7.7 MB): a document that takes a while from the click on
// Save to the program.
std::string big_bmp() {
    constexpr std::uint32_t side = 1600, row = side * 3, pixels = row * side, size = 54 + pixels;
    std::string bmp(size, '\0');
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, pixels);
    for (std::uint32_t i = 0; i < pixels; ++i) bmp[54 + i] = static_cast<char>(i * 7 % 251);
    return bmp;
}

// Closing the window right after Save: the save is handed over and finished
// before the program ends.
TEST_F(PenloftE2E, ASaveClickedJustBeforeTheCloseIsFinished) {
    Penloft app(*xvfb_, "close-after-save");
    const std::string bmp = big_bmp();
    std::ofstream(app.folder() / "big.bmp", std::ios::binary) << bmp;
    std::ofstream(app.folder() / "big.md") << "# Big\n\n![big](big.bmp)\n";
    app.start({(app.folder() / "big.md").string()});
    app.wait_for([](const json& page) { return headings(page) == std::vector<std::string>{"Big"} && page["busy"] == false; });

    const fs::path saved = app.folder() / "out" / "saved.md";
    fs::create_directories(saved.parent_path());
    app.answer_dialog(saved.string());
    app.click_button("Save as Markdown");
    const std::optional<unsigned long> window = app.input().find_window("Penloft");
    ASSERT_TRUE(window);
    app.input().close_window(*window);
    EXPECT_EQ(app.child().wait(60s), 0) << app.log();

    const std::string picture = "media/" + md5::hex_digest(bmp) + ".bmp";
    EXPECT_EQ(slurp(saved), "# Big\n\n![big](" + picture + ")\n");
    EXPECT_TRUE(slurp(saved.parent_path() / picture) == bmp);
    const std::vector<std::string> events = app.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "markdown_saved"), 1);
}

// After the page's process crashes, the reloaded page shows the document
// again, under its name, and it can still be saved.
TEST_F(PenloftE2E, APageThatCrashedShowsItsDocumentAgain) {
    Penloft app(*xvfb_, "crash");
    app.start({(app.folder() / "document.md").string()});
    const json before = app.wait_for([](const json& page) { return page["pictures"] == 1 && page["busy"] == false; });
    const std::vector<pid_t> pages = descendants_named(app.child().pid(), "WebKitWebProces");
    ASSERT_EQ(pages.size(), 1u);
    ::kill(pages.front(), SIGKILL);

    const json after = app.wait_for([&](const json& page) {
        return page["page_started"] != before["page_started"] && !headings(page).empty() && page["pictures"] == 1;
    });
    EXPECT_NE(app.log().find("the page's process ended (crashed); reloading"), std::string::npos) << app.log();
    EXPECT_EQ(headings(after), headings(before)) << after.dump();
    EXPECT_EQ(after["file_name"], "document.md");
    EXPECT_EQ(after["formulas"], before["formulas"]);

    // Its pictures are looked up beside it when saving as DOCX.
    const fs::path saved = app.folder() / "saved.docx";
    app.answer_dialog(saved.string());
    app.click_button("Save as DOCX");
    app.wait_for([](const json& page) { return page["file_name"] == "saved.docx"; });
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(app.close(), 0);
}

// At the program's smallest size every toolbar button stays in the window;
// a failed conversion says what failed; Settings marks a style it does not
// offer; a new document is shown from its top.
TEST_F(PenloftE2E, SmallWindowFailureReasonsAndNewDocuments) {
    Penloft app(*xvfb_, "small");
    fs::create_directories(app.settings_file().parent_path());
    std::ofstream(app.settings_file()) << R"({"CitationStyle": "chicago-author-date"})";
    std::string long_md = "# Long\n\nAs cited [@doe].\n\n";
    for (int i = 0; i < 200; ++i) long_md += "Paragraph " + std::to_string(i) + " of a long document.\n\n";
    std::ofstream(app.folder() / "long.md") << long_md;
    app.start({(app.folder() / "long.md").string()});
    app.wait_for([](const json& page) { return headings(page) == std::vector<std::string>{"Long"}; });

    const std::optional<unsigned long> window = app.input().find_window("Penloft");
    ASSERT_TRUE(window);
    app.input().resize(*window, 640, 480);
    ASSERT_TRUE(wait_until([&] { return (*app.input().geometry(*window))[2] == 640; }, 10s));
    // The right edge of the last button, from the left of the window.
    const auto right_edge = [](const json& page) {
        double right = 0;
        for (const json& button : page["buttons"]) {
            right = std::max(right, button["box"][0].get<double>() + button["box"][2].get<double>());
        }
        return right;
    };
    const json small = app.wait_for([&](const json& page) { return right_edge(page) <= 640; }, 10s);
    EXPECT_LE(right_edge(small), 640) << small.dump();
    std::vector<std::string> buttons;
    for (const json& button : small["buttons"]) buttons.push_back(button["text"]);
    EXPECT_EQ(buttons, (std::vector<std::string>{"Open", "Paste Markdown", "Save as Markdown", "Save as DOCX", "Settings"}));
    app.screenshot("toolbar-640.png");

    // Without a support address the failure's own text is shown under the message.
    app.answer_dialog((app.folder() / "long.docx").string());
    app.click_button("Save as DOCX");
    const json failed = app.wait_for([](const json& page) { return shows_dialog(page, "error-dialog"); });
    ASSERT_TRUE(shows_dialog(failed, "error-dialog")) << failed.dump();
    if (failed["dialogs"][0]["text"] == "Something went wrong.") {
        EXPECT_EQ(failed["dialogs"][0]["reason"], "Unknown citation style: chicago-author-date") << failed.dump();
    }
    app.screenshot("error-reason.png");
    app.click_settled("OK");

    app.key("ctrl+comma");
    const json settings = app.wait_for([](const json& page) { return shows_dialog(page, "settings-dialog"); }, 10s);
    ASSERT_TRUE(shows_dialog(settings, "settings-dialog")) << settings.dump();
    EXPECT_EQ(settings["dialogs"][0]["selected"], json::array({"chicago-author-date (not offered)"}));
    EXPECT_EQ(settings["dialogs"][0]["notes"],
              json::array({"Penloft does not offer this style: saving as DOCX fails until another is chosen."}));
    // The style's field, at the foot of the dialog, in view for the picture.
    const json dialog_view = app.page();
    app.input().wheel(dialog_view["view_origin"][0].get<int>() + 320, dialog_view["view_origin"][1].get<int>() + 200, 10);
    app.screenshot("settings-unknown-style.png");
    app.key("Escape");
    app.wait_for([](const json& page) { return page["dialogs"].empty(); }, 5s);

    // Scrolled down, then another document: it starts at its top.
    const json view = app.page();
    const int x = view["view_origin"][0].get<int>() + 320, y = view["view_origin"][1].get<int>() + 300;
    app.input().wheel(x, y, 20);
    EXPECT_GT(app.wait_for([](const json& page) { return page["scroll_top"] > 200; }, 10s)["scroll_top"], 200);
    app.answer_dialog((app.folder() / "second.md").string());
    app.click_button("Open");
    const json second = app.wait_for([](const json& page) { return page["file_name"] == "second.md"; });
    EXPECT_EQ(second["scroll_top"], 0) << second.dump();
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
}  // namespace veltro::desktop::shell
