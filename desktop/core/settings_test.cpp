/*
 * Covers the settings in two layers. The first tests run load_settings, save_settings and the JSON
 * form against an in-memory store and a recording telemetry, so they touch no disk. The
 * SettingsFileTest cases then use real files under the fixture's scratch folder dir_, including a
 * FIFO and a link to a device, and mostly go through load_settings to see what a user of the
 * settings would get. Error texts are compared literally in many places, so rewording one in the
 * code means changing it here.
 */
#include "desktop/core/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop/core/settings_file.h"
#include "desktop/core/test_harness.h"

namespace veltro::desktop {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;
using testing::ScratchTest;

TEST(Settings, LoadStartsFromTheDefaultsFieldByField) {
    fakes::MemorySettings store;
    EXPECT_EQ(load_settings(store),
              (Settings{"Disabled", "Tight", "Standard", "Backticks", "Disabled", "media", ""}));
    store.set("MediaPath", "img");
    store.set("WrapParagraphs", "enabled");  // not validated: it arrives as stored
    // A name outside kSettingsValueNames is never looked up, so it leaves the result unchanged.
    store.set("Theme", "dark");
    Settings expected = default_settings();
    expected.media_path = "img";
    expected.wrap_paragraphs = "enabled";
    EXPECT_EQ(load_settings(store), expected);
}

TEST(Settings, AStoredMediaPathThatLeadsOutIsNotUsed) {
    // One sample for each way to be refused: a leading slash or backslash, a colon in second
    // place, and a ".." segment split off by either separator. "a/../../b" already fails at its
    // first "..", without counting depth.
    for (const char* bad : {"/tmp/pictures", "..", "a/../../b", "..\\up", "\\\\server\\share", "C:\\media"}) {
        fakes::MemorySettings store;
        store.set("MediaPath", bad);
        EXPECT_EQ(load_settings(store).media_path, "media") << bad;
    }
    // The near misses: an empty path is one empty segment, a trailing backslash leaves an empty
    // last segment, "a..b" merely contains dots, and "." is not "..".
    for (const char* good : {"", "media", "media\\shots\\", "a..b/pictures", "./img"}) {
        EXPECT_FALSE(media_path_problem(good)) << good;
    }
}

TEST(Settings, SaveStoresAllSevenAndTracksEachSave) {
    fakes::MemorySettings store;
    fakes::RecordingTelemetry telemetry;
    Settings s = default_settings();
    s.citation_style = "";
    s.lists_style = "Loose";
    EXPECT_EQ(save_settings(store, telemetry, s), std::nullopt);
    // The same values a second time: saving does not compare with what is stored, so this counts
    // as another event.
    EXPECT_EQ(save_settings(store, telemetry, s), std::nullopt);
    ASSERT_TRUE(store.stored());
    EXPECT_EQ(store.stored()->size(), 7u);
    // An empty text is stored as an entry of its own and not left out, which is why the size above
    // is 7.
    EXPECT_EQ(store.stored()->at("CitationStyle"), "");
    EXPECT_EQ(load_settings(store), s);
    ASSERT_EQ(telemetry.events().size(), 2u);
    EXPECT_EQ(telemetry.events()[0].name, "settings_changed");
    EXPECT_TRUE(telemetry.events()[0].properties.empty());

    store.fail_with("Failed to write registry value: Disk full");
    EXPECT_EQ(save_settings(store, telemetry, s), "Failed to write registry value: Disk full");
    // Still the two events from the successful saves, since the error returns before track is
    // reached.
    EXPECT_EQ(telemetry.events().size(), 2u);

    // Clears the forced failure, so that the next error can only come from the path check.
    store.fail_with(std::nullopt);
    s.media_path = "../outside";
    const int writes = store.writes();
    EXPECT_EQ(save_settings(store, telemetry, s),
              "Invalid media folder: ../outside leads out of the document's folder");
    // The unchanged write count shows that the refusal came before the backend was called.
    EXPECT_EQ(store.writes(), writes);
}

TEST(Settings, JsonFormKeepsFieldOrder) {
    Settings s = default_settings();
    // Quotes inside a value check the escaping on the way out and, through the round trip below,
    // the way back.
    s.citation_style = "apa \"7\"";
    EXPECT_EQ(settings_to_json(s),
              "{\"wrap_paragraphs\":\"Disabled\",\"lists_style\":\"Tight\",\"indent_style\":\"Standard\","
              "\"code_blocks_style\":\"Backticks\",\"preserve_html\":\"Disabled\",\"media_path\":\"media\","
              "\"citation_style\":\"apa \\\"7\\\"\"}");
    json::Value v = json::parse(settings_to_json(s));
    EXPECT_EQ(settings_from_json(v), s);
}

TEST(Settings, JsonFormIsReadStrictly) {
    struct Case {
        const char* json;
        const char* error;  // empty: accepted
    };
    // The accepted cases are an object with an extra key and an array of exactly seven. With
    // several keys missing, as in {}, the error names the first in field order. An array that is
    // too short and one that is too long give different texts: 3 elements fail against the
    // struct's description, 8 against the sequence length.
    const Case cases[] = {
        {R"({"wrap_paragraphs":"a","lists_style":"b","indent_style":"c","code_blocks_style":"d","preserve_html":"e","media_path":"f","citation_style":"g","theme":"dark"})",
         ""},
        {R"(["a","b","c","d","e","f","g"])", ""},
        {R"({"wrap_paragraphs":"a","lists_style":"b","indent_style":"c","code_blocks_style":"d","preserve_html":"e","citation_style":"g"})",
         "missing field `media_path`"},
        {R"({})", "missing field `wrap_paragraphs`"},
        {R"(["a","b","c"])", "invalid length 3, expected struct Settings with 7 elements"},
        {R"(["a","b","c","d","e","f","g","h"])", "invalid length 8, expected 7 elements in sequence"},
        {R"(5)", "invalid type: integer `5`, expected struct Settings"},
        {R"(null)", "invalid type: null, expected struct Settings"},
        {R"({"wrap_paragraphs":true,"lists_style":"b","indent_style":"c","code_blocks_style":"d","preserve_html":"e","media_path":"f","citation_style":"g"})",
         "invalid type: boolean `true`, expected a string"},
    };
    for (const Case& c : cases) {
        // Parsed outside the try, so malformed JSON in a case fails the test instead of passing
        // for a type error.
        json::Value v = json::parse(c.json);
        if (*c.error == '\0') {
            EXPECT_NO_THROW(settings_from_json(v)) << c.json;
            continue;
        }
        try {
            settings_from_json(v);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const json::TypeError& e) {
            EXPECT_EQ(e.reason(), c.error);
        }
    }
}

// Adds nothing to ScratchTest; it gives the file tests a suite name of their own and access to
// dir_.
class SettingsFileTest : public ScratchTest {};

TEST_F(SettingsFileTest, LivesUnderTheConfigFolder) {
    {
        // Each ScopedEnv needs a name and a scope: an unnamed temporary would be gone before the
        // expectation on the next line runs.
        const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").c_str());
        EXPECT_EQ(default_settings_file(), dir_ / "config" / "penloft" / "settings.json");
    }
    {
        const ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        const ScopedEnv home("HOME", dir_.c_str());
        EXPECT_EQ(default_settings_file(), dir_ / ".config" / "penloft" / "settings.json");
    }
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(default_settings_file(), std::nullopt);
    // A store without a path, as results when neither variable helps: loading still works, while
    // saving reports the reason.
    SettingsFile nowhere(std::nullopt);
    EXPECT_EQ(load_settings(nowhere), default_settings());
    EXPECT_EQ(nowhere.write_values({}), "Failed to create registry key: no configuration folder (HOME is not set)");
}

TEST_F(SettingsFileTest, SavesAndLoadsTheSevenValues) {
    const fs::path file = dir_ / "config" / "penloft" / "settings.json";
    SettingsFile store(file);
    fakes::RecordingTelemetry telemetry;
    // Neither the file nor its folders exist yet, so the save below also has to create
    // "config/penloft".
    EXPECT_EQ(load_settings(store), default_settings());  // no file yet

    // Every value differs from its default, so a field that was lost or swapped on the way would
    // show in the comparison.
    Settings s{"Enabled", "Loose", "Compact", "Tildes", "Enabled", "img/shots", "apa"};
    ASSERT_EQ(save_settings(store, telemetry, s), std::nullopt);
    EXPECT_EQ(load_settings(store), s);
    // Pins the exact bytes: field order, two-space indent, no comma after the last pair and a
    // closing newline.
    EXPECT_EQ(testing::slurp(file),
              "{\n  \"WrapParagraphs\": \"Enabled\",\n  \"ListsStyle\": \"Loose\",\n  \"IndentStyle\": \"Compact\",\n"
              "  \"CodeBlocksStyle\": \"Tildes\",\n  \"PreserveHTML\": \"Enabled\",\n  \"MediaPath\": \"img/shots\",\n"
              "  \"CitationStyle\": \"apa\"\n}\n");

    // Values of other kinds keep their defaults; an unreadable file gives them all.
    testing::spit(file, R"({"WrapParagraphs": 1, "MediaPath": "pics", "CitationStyle": ["apa"]})");
    Settings expected = default_settings();
    expected.media_path = "pics";
    EXPECT_EQ(load_settings(store), expected);
    // The parse error is caught in read_values, which then returns nothing at all, so even
    // MediaPath falls back.
    testing::spit(file, "{not json");
    EXPECT_EQ(load_settings(store), default_settings());
}

TEST_F(SettingsFileTest, FailuresCarryTheStoreTexts) {
    // A plain file used as a parent folder makes create_directories fail with ENOTDIR, error 20 on
    // Linux, so the failure belongs to the folder step.
    testing::spit(dir_ / "blocked", "a file where the folder should be");
    SettingsFile under_file(dir_ / "blocked" / "penloft" / "settings.json");
    const auto folder_error = under_file.write_values({});
    ASSERT_TRUE(folder_error);
    EXPECT_EQ(*folder_error, "Failed to create registry key: Not a directory (os error 20)");

    fs::create_directories(dir_ / "penloft" / "settings.json");  // a folder in the file's place
    // Here the parent folder exists, so the folder step passes and the failure must come from the
    // file step. Only the prefix is compared, because the kind check and the write itself both
    // start their texts with it.
    SettingsFile blocked(dir_ / "penloft" / "settings.json");
    const std::pair<std::string_view, std::string> value{"MediaPath", "img"};
    const auto write_error = blocked.write_values(std::span(&value, 1));
    ASSERT_TRUE(write_error);
    EXPECT_TRUE(write_error->starts_with("Failed to write registry value: ")) << *write_error;
}

// A settings file that is too big, a FIFO or a device loads as the
// defaults, with a note on standard error, and is never read (a FIFO would
// hold the window back, a device fill the memory); saving refuses them.
TEST_F(SettingsFileTest, OnlyARegularFileOfASensibleSizeIsRead) {
    const fs::path big = dir_ / "big" / "settings.json";
    // Valid JSON whose padding alone is 1048576 characters, so the whole file is over the limit.
    // It holds "pics" so that a load which did read it would differ from the defaults.
    testing::spit(big, R"({"MediaPath": "pics", "Padding": ")" + std::string(kMaxSettingsFileSize, 'x') + "\"}");
    const fs::path fifo = dir_ / "fifo" / "settings.json";
    fs::create_directories(fifo.parent_path());
    // No process opens the other end, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = dir_ / "device" / "settings.json";
    fs::create_directories(device.parent_path());
    // Reached through a link, and the note expected below names the device, so the kind check has
    // to follow links.
    fs::create_symlink("/dev/zero", device);

    struct Case {
        fs::path file;
        // A part of the expected message, since the full line also contains the scratch path.
        const char* note;
    };
    const Case cases[] = {
        {big, "File too large (os error 27)"},
        {fifo, "is a FIFO, not a regular file; using the defaults"},
        {device, "is a character device, not a regular file; using the defaults"},
    };
    for (const Case& c : cases) {
        SettingsFile store(c.file);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_settings(store), default_settings()) << c.file;
        // Ends the capture before the note is checked, so later output goes to the real standard
        // error again.
        const std::string note = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(note.find(c.note), std::string::npos) << note;
    }
    SettingsFile store(fifo);
    const std::pair<std::string_view, std::string> value{"MediaPath", "img"};
    // Returns before anything is opened for writing; the text names the kind of file but, unlike
    // the note on loading, not its path.
    EXPECT_EQ(store.write_values(std::span(&value, 1)),
              "Failed to write registry value: the settings file is a FIFO, not a regular file");
}

}  // namespace
}  // namespace veltro::desktop
