/*
 * Checks the set-up, opt-out and tracking rules against real files, and the version, id and
 * path-redaction helpers against tables of input and expected output. Tests built on TelemetryTest
 * work in a folder chosen through environment variables and look at both the state in memory and
 * the files left behind. Several of them drive a sequence of set-up, marker, tracking and switch,
 * so the order of their calls is part of what they test.
 */
#include "telemetry/telemetry.h"

#include <sys/stat.h>

#include <cctype>

#include <gtest/gtest.h>

#include "telemetry/test_support.h"

namespace veltro {
namespace {

using testing::event_name;
using testing::TelemetryTest;

TEST(NormalizeVersion, FourNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"4.8.3", "4.8.3.0"},        {"1.2.3-beta.5", "1.2.3.0"}, {"007.1", "7.1.0.0"},
        {"1.2.3.4.5", "1.2.3.4"},    {"", "0.0.0.0"},             {"  2.0+build \n", "2.0.0.0"},
        {"4294967295.4294967296", "4294967295.0.0.0"},             {"1..2", "1.0.2.0"},
        {"+1", "0.1.0.0"},           {"1.x2.3", "1.0.3.0"},       {"\xD9\xA1.2", "0.2.0.0"},  // Arabic-Indic one
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_version(in), out) << in;
}

// 18446744073709551615 is the largest 64-bit value and is accepted; one more overflows and the
// whole file is refused. The id need not be a UUID, space around both fields is trimmed, and a
// third line is ignored.
TEST(TelemetryIdFile, ReadRules) {
    struct Case {
        const char* bytes;
        bool valid;
        const char* id;
        std::uint64_t time;
    };
    const Case cases[] = {
        {"abc\n17", true, "abc", 17},
        {"  abc \r\n  +17  \nthird line", true, "abc", 17},
        {"not-a-uuid\n18446744073709551615\n", true, "not-a-uuid", 18446744073709551615ull},
        {"abc", false, "", 0},
        {"abc\n-5", false, "", 0},
        {"abc\n", false, "", 0},
        {"abc\n18446744073709551616", false, "", 0},
        {" \n17", false, "", 0},
        {"abc\n+", false, "", 0},
        {"abc\n1 2", false, "", 0},
        {"ab\xFF\n17", false, "", 0},
    };
    for (const auto& c : cases) {
        const auto id = parse_telemetry_id_file(c.bytes);
        ASSERT_EQ(id.has_value(), c.valid) << c.bytes;
        // A refused case has no value, and reading through an empty optional would be undefined.
        if (!c.valid) continue;
        EXPECT_EQ(id->id, c.id);
        EXPECT_EQ(id->install_time, c.time);
    }
}

TEST(TelemetryId, NewIdsAreVersion4Uuids) {
    const std::string a = new_telemetry_id();
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-') << a;
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i])) && !std::isupper(static_cast<unsigned char>(a[i])))
                << a;
        }
    }
    // Index 14 is the high digit of byte 6, which is forced to 4. Index 19 is the high digit of
    // byte 8, whose top two bits are 10, leaving only 8, 9, a or b.
    EXPECT_EQ(a[14], '4') << a;                                      // version
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;  // variant
    EXPECT_NE(a, new_telemetry_id());
}

// The steps spoil one variable after another so that the next in line decides: an empty
// LOCALAPPDATA gives way to XDG_STATE_HOME, a relative XDG_STATE_HOME to HOME, and with none left
// the folder is the relative "Penloft". LOCALAPPDATA is set again at the end.
TEST_F(TelemetryTest, FolderFollowsLocalAppDataThenXdgStateThenHome) {
    EXPECT_EQ(telemetry_data_dir(), root_ / "Penloft");
    ::setenv("LOCALAPPDATA", "", 1);
    ::setenv("XDG_STATE_HOME", "/xdg/state", 1);
    EXPECT_EQ(telemetry_data_dir(), std::filesystem::path("/xdg/state/Penloft"));
    ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(telemetry_data_dir(), std::filesystem::path("/home/someone/.local/state/Penloft"));
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("LOCALAPPDATA", "\xFF", 1);  // not UTF-8: counts as unset
    EXPECT_EQ(telemetry_data_dir(), std::filesystem::path("/home/someone/.local/state/Penloft"));
    ::unsetenv("HOME");
    ::unsetenv("LOCALAPPDATA");
    EXPECT_EQ(telemetry_data_dir(), std::filesystem::path("Penloft"));
    ::setenv("LOCALAPPDATA", root_.c_str(), 1);
}

TEST_F(TelemetryTest, InitCreatesIdTracksInstallAndKeepsFirstSetUp) {
    EXPECT_TRUE(telemetry_is_enabled());  // the folder does not exist yet
    telemetry_init("host", "4.8.3");
    const auto state = telemetry_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->client, "host");
    EXPECT_EQ(state->version, "4.8.3.0");
    EXPECT_TRUE(state->enabled);
    EXPECT_EQ(state->telemetry_id.size(), 36u);

    const auto id_file = read_private_file(file(kTelemetryIdFile));
    ASSERT_TRUE(id_file);
    // The stored text must match the state, since a later process takes its id and install time
    // from this file.
    EXPECT_EQ(*id_file, state->telemetry_id + "\n" + std::to_string(state->install_time));
    const auto events = queued_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(event_name(events[0]), "app_installed");
    EXPECT_EQ(events[0]["data"]["baseData"]["properties"]["client"], "host");

    // Every file of the folder is private.
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions to compare.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
    struct stat dir {};
    ASSERT_EQ(::stat(folder().c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);

    telemetry_init("other", "9.9");
    EXPECT_EQ(telemetry_state()->client, "host");
    EXPECT_EQ(telemetry_state()->version, "4.8.3.0");
}

TEST_F(TelemetryTest, ExistingIdIsKeptAndNotAnnouncedAgain) {
    // Written before set-up, so load_telemetry_id finds it and leaves `created` false; that is why
    // no "app_installed" is queued.
    write_file(kTelemetryIdFile, "my-id\n42");
    telemetry_init("host", "1");
    EXPECT_EQ(telemetry_state()->telemetry_id, "my-id");
    EXPECT_EQ(telemetry_state()->install_time, 42u);
    EXPECT_TRUE(queued().empty());
}

TEST_F(TelemetryTest, BrokenIdFileIsReplaced) {
    // Without a line feed there is no install time, so parse_telemetry_id_file refuses the file
    // and a new id takes its place.
    write_file(kTelemetryIdFile, "only-one-line");
    telemetry_init("host", "1");
    const std::string id = telemetry_state()->telemetry_id;
    EXPECT_NE(id, "only-one-line");
    EXPECT_TRUE(read_private_file(file(kTelemetryIdFile))->starts_with(id + "\n"));
}

// Set-up with the marker present must not create an id file. Switching on loads the id at that
// point, so "app_installed" is tracked then instead of at set-up.
TEST_F(TelemetryTest, OptedOutAtSetUpReadsNoIdUntilSwitchedOn) {
    write_file(kTelemetryDisabledFile, "");
    telemetry_init("host", "1");
    EXPECT_FALSE(telemetry_state()->enabled);
    EXPECT_TRUE(telemetry_state()->telemetry_id.empty());
    EXPECT_FALSE(exists(kTelemetryIdFile));
    telemetry_track("ignored");
    EXPECT_FALSE(exists(kTelemetryQueueFile));

    telemetry_set_enabled(true);
    EXPECT_TRUE(telemetry_is_enabled());
    EXPECT_TRUE(telemetry_state()->enabled);
    EXPECT_EQ(telemetry_state()->telemetry_id.size(), 36u);
    const auto events = queued_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(event_name(events[0]), "app_installed");
}

TEST_F(TelemetryTest, SwitchingOffTwiceTracksTheOptOutOnce) {
    telemetry_init("host", "1");
    telemetry_set_enabled(false);
    EXPECT_FALSE(telemetry_is_enabled());
    EXPECT_FALSE(telemetry_state()->enabled);
    EXPECT_TRUE(exists(kTelemetryDisabledFile));
    EXPECT_FALSE(exists(kTelemetryQueueFile));  // offered to the service (none here), then removed
    // Removing the marker by hand separates the two halves of the switch: the flag in memory is
    // still off, so the second call writes the marker again but builds no event.
    std::filesystem::remove(file(kTelemetryDisabledFile));
    telemetry_set_enabled(false);
    EXPECT_TRUE(exists(kTelemetryDisabledFile));
    EXPECT_FALSE(exists(kTelemetryQueueFile));
}

// Without telemetry_init there is no state, so only the marker changes; the last check shows that
// the switch does not create a state either.
TEST_F(TelemetryTest, BeforeSetUpTrackingDoesNothingButTheSwitchWorks) {
    telemetry_track("early");
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    telemetry_set_enabled(false);
    EXPECT_FALSE(telemetry_is_enabled());
    telemetry_set_enabled(true);
    EXPECT_TRUE(telemetry_is_enabled());
    EXPECT_FALSE(telemetry_state());
}

TEST_F(TelemetryTest, AMarkerWrittenByAnotherProcessStopsTrackingAtOnce) {
    telemetry_init("host", "1");
    // The refused event must not use up this value: track_event checks the marker before it calls
    // take_run_telemetry().
    record_run_value("kept", 1);
    write_file(kTelemetryDisabledFile, "");  // as another process opting out
    telemetry_track("after");
    EXPECT_TRUE(queued().size() <= 1u);  // app_installed only
    EXPECT_EQ(run_telemetry_snapshot().size(), 1u);  // the run context stays
    // The flag in this process was never turned off, so removing the marker is enough to resume
    // tracking.
    std::filesystem::remove(file(kTelemetryDisabledFile));  // and back on
    telemetry_track("again");
    EXPECT_EQ(event_name(queued_events().back()), "again");
}

TEST(RedactPaths, FailureTextsLoseTheirPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"Input folder does not exist: /home/ann/My Notes", "Input folder does not exist: <path>"},
        // A name given as is, relative and of any form, after a message that ends with it.
        {"Input folder does not exist: Acme Merger Plans", "Input folder does not exist: <path>"},
        {"Input path is not a directory: q3", "Input path is not a directory: <path>"},
        {"Import: Input folder does not exist: Plans (2024): final, v2", "Import: Input folder does not exist: <path>"},
        {"Input folder does not exist: ", "Input folder does not exist: "},
        {"Failed to create output file /tmp/x y/out.docx: Permission denied (os error 13)",
         "Failed to create output file <path>: Permission denied (os error 13)"},
        {"/home/ann/a b.md is not a valid Markdown file (contains null bytes)",
         "<path> is not a valid Markdown file (contains null bytes)"},
        {"notes.md is not a valid Markdown file (looks like a ZIP/DOCX archive)",
         "<path> is not a valid Markdown file (looks like a ZIP/DOCX archive)"},
        {"Failed to read file docs/a.md: No such file or directory (os error 2) (kind: NotFound)",
         "Failed to read file <path>: No such file or directory (os error 2) (kind: NotFound)"},
        {"Failed to open \"C:\\Users\\ann\\x.docx\"", "Failed to open \"<path>\""},
        {"Failed to write image ~/pics/a.png: Os { code: 28, kind: StorageFull }",
         "Failed to write image <path>: Os { code: 28, kind: StorageFull }"},
        {"Failed to parse DOCX: ZipError(InvalidArchive(\"Could not find central directory end\"))",
         "Failed to parse DOCX: ZipError(InvalidArchive(\"Could not find central directory end\"))"},
        {"Simulated conversion failure for diagnostics testing",
         "Simulated conversion failure for diagnostics testing"},
        {"version 4.8.3.0, e.g. this", "version 4.8.3.0, e.g. this"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_paths(in), out) << in;
}

}  // namespace
}  // namespace veltro
