/*
 * Tests the C exports as a caller sees them: the return value, the text in the two error slots and
 * how that text is cut to fit a buffer. The tests cause failures through bad arguments, an
 * environment variable and injected I/O faults, then read the slots back. The slots belong to the
 * calling thread, so each test must read them on the thread that made the run.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine/io.h"
#include "engine/last_error.h"
#include "engine/test_support.h"
#include "engine/veltro.h"

namespace veltro {
namespace {

using testing::run;

// At most cap - 1 bytes are copied, since the NUL needs one, and the cut moves back to the start
// of a character that would be split. The two-byte e acute with cap 2 has room for one byte, so
// nothing is copied; with cap 3 both bytes fit.
TEST(CopyOut, CutRule) {
    struct Case {
        std::string text;
        std::size_t cap;
        std::size_t copied;
        std::string buffer;  // bytes before the NUL; "untouched" when nothing is written
    };
    const std::string e_acute = "\xC3\xA9";
    const Case cases[] = {
        {"hello", 10, 5, "hello"},
        {"hello", 6, 5, "hello"},
        {"hello", 5, 4, "hell"},
        {"hello", 1, 0, ""},
        {e_acute, 2, 0, ""},
        {e_acute, 3, 2, e_acute},
        {"a" + e_acute, 3, 1, "a"},
        {"\xE2\x98\x90" "b", 3, 0, ""},
        {"\xE2\x98\x90" "b", 4, 3, "\xE2\x98\x90"},
        {"\xF0\x9F\x98\x80", 4, 0, ""},
        {"\xF0\x9F\x98\x80", 5, 4, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        // The fill of X shows how far copy_out wrote. For "hello" with cap 5 the NUL lands at
        // index 4, and index 5 must still be X. The 16 bytes leave room for that check in the
        // longest case.
        std::string buf(16, 'X');
        EXPECT_EQ(copy_out(c.text, buf.data(), c.cap), c.copied) << ::testing::PrintToString(c.text) << " cap " << c.cap;
        EXPECT_EQ(std::string(buf.c_str()), c.buffer) << ::testing::PrintToString(c.text) << " cap " << c.cap;
        EXPECT_EQ(buf[c.copied + 1], 'X');
    }
}

// The result is 0 here as it is for "hello" with cap 1, but that case writes a NUL and these leave
// the buffer alone. A caller that gets 0 cannot count on a terminated string.
TEST(CopyOut, WritesNothingForEmptyTextNullBufferOrZeroCapacity) {
    char buf[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(copy_out("", buf, sizeof buf), 0u);
    EXPECT_EQ(copy_out("abc", buf, 0), 0u);
    EXPECT_EQ(copy_out("abc", nullptr, 4), 0u);
    EXPECT_EQ(std::string(buf, 4), "XXXX");
}

TEST(Exports, FailedRunFillsBothSlots) {
    // Command names are case-sensitive, so "Read" is a wrong command although "read" exists.
    const auto r = run({"Read", "a", "b", "c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "Wrong command");
    EXPECT_EQ(r.category, "unknown");
    char big[64];
    std::memset(big, 'X', sizeof big);
    EXPECT_EQ(veltro_last_error(big, sizeof big), 13u);
    EXPECT_STREQ(big, "Wrong command");
    // Capacity 1 has room for the NUL alone; the second byte shows that nothing is written past
    // it.
    char one[2] = {'X', 'X'};
    EXPECT_EQ(veltro_last_error(one, 1), 0u);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], 'X');
    EXPECT_EQ(veltro_last_error(nullptr, 10), 0u);
    EXPECT_EQ(veltro_last_error_category(big, 0), 0u);
}

// The path ends in a two-byte character, so it is also the end of the message. A capacity of len
// leaves len - 1 bytes for text, which would split that character, and the cut falls back to len -
// 2.
TEST(Exports, MessageCutAtCharacterBoundaryThroughTheExport) {
    const auto r = run({"import-folder", "/nonexistent/\xC3\xA9", "out.docx", "."});
    ASSERT_EQ(r.error, "Input folder does not exist: /nonexistent/\xC3\xA9");
    const std::size_t len = r.error.size();
    std::string buf(len + 1, 'X');
    EXPECT_EQ(veltro_last_error(buf.data(), len), len - 2);  // room for half the character only
    EXPECT_EQ(std::string(buf.c_str()), r.error.substr(0, len - 2));
    EXPECT_EQ(veltro_last_error(buf.data(), len + 1), len);
    EXPECT_EQ(std::string(buf.c_str()), r.error);
}

// A null argv is accepted with a count of 0: the run fails with the parser's message.
TEST(Exports, ArgcZeroReachesTheParser) {
    EXPECT_EQ(veltro_run(nullptr, 0), 1);
    const std::string error = testing::read_slot(veltro_last_error);
    EXPECT_NE(error.find("command"), std::string::npos) << error;
    EXPECT_EQ(testing::read_slot(veltro_last_error_category), "unknown");
}

TEST(Exports, InvalidUtf8ArgumentFailsBeforeTheCommand) {
    // The byte FF does not occur in UTF-8. It stands in argument 2, counting the program name as
    // 0, after the two bytes of "in", hence offset 2.
    const char* argv[] = {"veltro", "read", "in\xFFput", "out", "dir"};
    EXPECT_EQ(veltro_run(argv, 5), 1);
    const std::string error = testing::read_slot(veltro_last_error);
    EXPECT_NE(error.find("not valid UTF-8"), std::string::npos) << error;
    EXPECT_NE(error.find("Argument 2"), std::string::npos) << error;
    EXPECT_NE(error.find("offset 2"), std::string::npos) << error;
    EXPECT_EQ(testing::read_slot(veltro_last_error_category), "unknown");
}

class ForcedFailure : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a variable left set would make later tests
    // fail. TearDown runs even when an assertion has failed.
    void TearDown() override { ::unsetenv("PENLOFT_FORCE_ERROR"); }
};

TEST_F(ForcedFailure, AnyValidValueFailsEveryRun) {
    // The empty string counts as set too. The command name is a wrong one, to show that the forced
    // failure comes before the command is looked at.
    for (const char* value : {"", "1", "été"}) {
        ::setenv("PENLOFT_FORCE_ERROR", value, 1);
        const auto r = run({"no-such-command"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error, messages::kSimulatedFailure) << "value " << value;
        EXPECT_EQ(r.category, "unknown");
    }
}

// A value that is not UTF-8 is treated as if the variable were not set, so the run gets as far as
// rejecting the command.
TEST_F(ForcedFailure, InvalidUnicodeValueIsIgnored) {
    ::setenv("PENLOFT_FORCE_ERROR", "\xFF", 1);
    EXPECT_EQ(run({"no-such-command", "a", "b", "c"}).error, "Wrong command");
}

TEST(Exports, FailuresWithoutTextAreUnknownPanic) {
    // The process id keeps test processes that run at the same time from sharing the file.
    const std::string file = (std::filesystem::temp_directory_path() / ("veltro-panic-input-" + std::to_string(::getpid()) + ".json")).string();
    testing::spit(file, "{}");
    {
        // The handler throws instead of returning an error. An int is not a std::exception, so it
        // falls to the last catch of veltro_run, which has no text to give. The fault lasts until
        // the end of the braces.
        ScopedIoFault fault([](IoOperation, const std::string&) -> std::optional<SysError> { throw 42; });
        const auto r = run({"format", file, "-", "."});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error, "Unknown panic");
        EXPECT_EQ(r.category, "unknown");
    }
    {
        // Shows that bad_alloc gets the fixed text and not what its what() returns.
        ScopedIoFault fault([](IoOperation, const std::string&) -> std::optional<SysError> { throw std::bad_alloc(); });
        const auto r = run({"format", file, "-", "."});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error, "Out of memory");
    }
    std::filesystem::remove(file);
}

TEST(Exports, OtherThreadsKeepTheirOwnLastError) {
    // This thread's slot is filled first, so that the last check would notice the other thread's
    // failure overwriting it.
    ASSERT_EQ(run({"Read", "a", "b", "c"}).error, "Wrong command");
    std::string other_error;
    std::thread other([&] {
        run({"read", "/nonexistent/input.docx", "-", "."});
        other_error = testing::read_slot(veltro_last_error);
    });
    // The thread writes other_error through a reference, so it must have ended before the string
    // is read.
    other.join();
    EXPECT_NE(other_error.find("kind: NotFound"), std::string::npos) << other_error;
    EXPECT_EQ(testing::read_slot(veltro_last_error), "Wrong command");
    // A thread that never ran anything has empty slots.
    std::string fresh = "not empty";
    std::thread([&] { fresh = testing::read_slot(veltro_last_error) + testing::read_slot(veltro_last_error_category); }).join();
    EXPECT_EQ(fresh, "");
}

}  // namespace
}  // namespace veltro
