/*
 * Runs whole commands through run() on files in a scratch folder, then checks the status, the
 * message, its category and what is left on disk. Failures are brought about by missing files,
 * file permissions, redirected standard input, an injected I/O fault and a closed pipe. Run values
 * are read from the telemetry snapshot after a run, so the fixture clears them before each test.
 * The last test compares runs on several threads with results first gathered on one.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/messages.h"
#include "engine/io.h"
#include "engine/messages.h"
#include "engine/test_support.h"
#include "telemetry/run_context.h"

namespace veltro {
namespace {

using namespace std::string_literals;
using testing::run;
using testing::RunResult;
using testing::run_unprivileged;
using testing::slurp;
using testing::spit;

// The scratch folder comes from the base class, whose SetUp has to run as well. Run values outlive
// the run that recorded them, so without the reset a test could see those of the test before.
class Commands : public testing::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        reset_run_telemetry();
    }
};

TEST_F(Commands, WrongCommandBeforeAnyFileIsTouched) {
    // Near misses in case, separator, emptiness and plural: the lookup takes exact names only. The
    // input is missing too, yet the command error wins because the name is looked up before any
    // input is read.
    for (const char* name : {"Read", "import_folder", "", "formats"}) {
        const auto r = run({name, path("missing.md"), path("out.md"), "."});
        EXPECT_EQ(r.error, "Wrong command") << name;
        EXPECT_EQ(r.category, "unknown");
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(Commands, MissingInputIsFileNotFound) {
    // One failure, two wordings: the commands that take a DOCX report it in display form, the
    // others in structured form. The category must come out the same from both.
    struct Case {
        const char* command;
        std::string expected;
    };
    const std::string display = "Failed to read file: No such file or directory (os error 2) (kind: NotFound)";
    const std::string structured = std::string(messages::kReadInputFailed) +
                                   "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";
    const Case cases[] = {
        {"read", display}, {"read-format", display}, {"read-images", display},
        {"write", structured}, {"write-images", structured}, {"format", structured}, {"reformat", structured},
    };
    for (const auto& c : cases) {
        const auto r = run({c.command, path("missing"), path("out"), dir_.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error, c.expected) << c.command;
        EXPECT_EQ(r.category, "file-not-found") << c.command;
    }
    // The read command sets up its file output before it reads the input, so this also checks that
    // an output never committed leaves no file.
    EXPECT_TRUE(entries().empty());
}

// Permission bits do not stop a privileged user from reading, so the command runs through
// run_unprivileged to make the refusal happen.
TEST_F(Commands, UnreadableInputIsPermissionDenied) {
    spit(path("secret.md"), "# hidden\n");
    spit(path("secret.docx"), "PK");
    std::filesystem::permissions(path("secret.md"), std::filesystem::perms::none);
    std::filesystem::permissions(path("secret.docx"), std::filesystem::perms::none);
    for (const auto& [command, input] : {std::pair{"write", "secret.md"}, {"reformat", "secret.md"},
                                         {"format", "secret.md"}, {"read", "secret.docx"}}) {
        const auto r = run_unprivileged({command, path(input), path("out"), dir_.string()});
        EXPECT_EQ(r.status, 1) << r.error;
        EXPECT_EQ(r.category, "permission-denied") << command << ": " << r.error;
        // Looks for the kind alone, since read words its message differently from the other three
        // commands.
        EXPECT_NE(r.error.find("PermissionDenied"), std::string::npos) << r.error;
    }
    EXPECT_FALSE(std::filesystem::exists(path("out")));
}

TEST_F(Commands, ZipGivenToWriteIsNotMarkdown) {
    // The s suffix keeps the embedded NUL bytes; a plain literal would be cut off at the first
    // one.
    spit(path("doc.docx"), "PK\x03\x04\x14\0\x06\0"s);
    const auto r = run({"write", path("doc.docx"), path("out.docx"), dir_.string()});
    EXPECT_EQ(r.error, path("doc.docx") + " is not a valid Markdown file (looks like a ZIP/DOCX archive)");
    EXPECT_EQ(r.category, "invalid-markdown-format");
    // The encoding is recorded before the input is turned down, so the value is there even though
    // the run failed.
    EXPECT_EQ(run_telemetry_snapshot().at("encoding"), "utf-16-no-bom");
    EXPECT_EQ(entries(), std::vector<std::string>{"doc.docx"});
}

TEST_F(Commands, NulBytesGivenToWriteAreNotMarkdown) {
    spit(path("in.md"), "# a\0b"s);
    spit(path("out.docx"), "old");
    const auto r = run({"write", path("in.md"), path("out.docx"), dir_.string()});
    EXPECT_EQ(r.error, path("in.md") + " is not a valid Markdown file (contains null bytes)");
    EXPECT_EQ(r.category, "invalid-markdown-format");
    // The input is refused before any output is written, so the earlier file keeps its content.
    EXPECT_EQ(slurp(path("out.docx")), "old");
}

// For "-", run_write reads the text itself and does not call take_in_markdown, which makes the
// file checks and records their values. The same opening bytes in a named file would be refused as
// a ZIP.
TEST_F(Commands, StandardInputOfWriteSkipsTheFileChecks) {
    spit(path("stdin"), "PK\x03\x04 not an archive");
    testing::StreamRedirect in(STDIN_FILENO, path("stdin"), false);
    const auto r = run({"write", "-", path("out.docx"), dir_.string()});
    EXPECT_EQ(r.error.find(messages::kNotValidMarkdown), std::string::npos) << r.error;
    const auto values = run_telemetry_snapshot();
    for (const char* key : {"encoding", "replacement_char_count", "b_task_list"}) EXPECT_FALSE(values.contains(key)) << key;
    // Whether this text converts is left open; what must hold is that an output file exists
    // exactly when the run succeeded.
    EXPECT_EQ(std::filesystem::exists(path("out.docx")), r.status == 0) << r.error;
}

TEST_F(Commands, InvalidUtf8OnStandardInputIsInvalidData) {
    spit(path("stdin"), "a\xFFz");
    for (const char* command : {"write", "format", "reformat"}) {
        // A new redirect for each command starts at the head of the file again, as the run before
        // has read it to the end.
        testing::StreamRedirect in(STDIN_FILENO, path("stdin"), false);
        const auto r = run({command, "-", path("out"), dir_.string()});
        EXPECT_EQ(r.error, std::string(messages::kReadStdinFailed) +
                               "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }")
            << command;
        EXPECT_EQ(r.category, "unknown");
    }
}

// The UTF-8 check comes before JSON parsing, so the message speaks of the bytes and not of the
// syntax. Unlike reformat, format does not replace bad bytes in a file.
TEST_F(Commands, FormatRejectsInvalidUtf8File) {
    spit(path("doc.json"), "{\"blocks\": \"\xE9\"}");
    const auto r = run({"format", path("doc.json"), path("out.md"), dir_.string()});
    EXPECT_EQ(r.error, std::string(messages::kReadInputFailed) +
                           "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }");
    EXPECT_FALSE(std::filesystem::exists(path("out.md")));
}

TEST_F(Commands, ImportFolderInputChecks) {
    spit(path("file.md"), "# x\n");
    auto r = run({"import-folder", path("missing"), path("out.docx"), dir_.string()});
    EXPECT_EQ(r.error, "Input folder does not exist: " + path("missing"));
    // A missing folder counts as "unknown" here, whereas a missing input file of the other
    // commands is "file-not-found".
    EXPECT_EQ(r.category, "unknown");
    r = run({"import-folder", path("file.md"), path("out.docx"), dir_.string()});
    EXPECT_EQ(r.error, "Input path is not a directory: " + path("file.md"));
    EXPECT_EQ(r.category, "unknown");
    EXPECT_FALSE(std::filesystem::exists(path("out.docx")));
}

TEST_F(Commands, BrokenPackageIsInvalidDocx) {
    spit(path("notes.docx"), "# just Markdown\n");
    spit(path("empty.docx"), "");
    for (const char* command : {"read", "read-format", "read-images"}) {
        for (const char* input : {"notes.docx", "empty.docx"}) {
            const auto r = run({command, path(input), path("out"), dir_.string()});
            // Only the start of the message is compared, which leaves the detail inside the
            // brackets free to differ between a text file and an empty one.
            EXPECT_TRUE(r.error.starts_with("Failed to parse DOCX: ZipError(")) << r.error;
            EXPECT_EQ(r.category, "invalid-docx-format") << r.error;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path("out")));
}

TEST_F(Commands, SharingViolationIsFileLocked) {
    spit(path("in.md"), "# x\n");
    spit(path("in.docx"), "PK");
    // Each read reports a sharing violation while the hook is in place; nullopt lets the other
    // operations go ahead as usual.
    ScopedIoFault fault([](IoOperation op, const std::string&) -> std::optional<SysError> {
        if (op == IoOperation::Read) return sharing_violation();
        return std::nullopt;
    });
    for (const auto& [command, input] : {std::pair{"write", "in.md"}, {"format", "in.md"}, {"read", "in.docx"}}) {
        const auto r = run({command, path(input), path("out"), dir_.string()});
        EXPECT_EQ(r.category, "file-locked") << command << ": " << r.error;
    }
}

TEST_F(Commands, ReadOnlyOutputFolderIsPermissionDenied) {
    spit(path("in.md"), "# Title\n");
    spit(path("doc.json"), R"({"pandoc-api-version":[1,20],"meta":{},"blocks":[]})");
    std::filesystem::create_directory(path("locked"));
    // No one gets write permission, but others may list and enter the folder. The failure then
    // comes from creating the output, even when the unprivileged user does not own the folder.
    std::filesystem::permissions(path("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    for (const auto& [command, input] : {std::pair{"reformat", "in.md"}, {"format", "doc.json"}}) {
        const auto r = run_unprivileged({command, path(input), path("locked/out.md"), dir_.string()});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.category, "permission-denied") << command << ": " << r.error;
        EXPECT_NE(r.error.find("kind: PermissionDenied"), std::string::npos) << r.error;
    }
    std::filesystem::permissions(path("locked"), std::filesystem::perms::owner_all);
    // An empty folder shows that no temporary file was left behind either.
    EXPECT_TRUE(std::filesystem::is_empty(path("locked")));
}

// A host that keeps the default SIGPIPE action is not ended by a closed pipe
// on standard output: the run fails with the broken pipe instead.
TEST_F(Commands, ClosedStandardOutputPipeIsAFailureNotASignal) {
    spit(path("in.md"), "# Title\n");
    // The read end is closed before the fork, so neither process holds a reader and the child's
    // write to the pipe fails with EPIPE.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Flushes stdio first, so that the child does not inherit a copy of text still waiting to be
    // written.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // An assertion failing in the child would not reach the parent's test result, so the child
    // sums up its checks in its exit status: 0 if all held, otherwise 1.
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        ::dup2(fds[1], STDOUT_FILENO);
        const auto r = run({"reformat", path("in.md"), "-", "."});
        const bool reported = r.status == 1 && r.error == std::string(messages::kWriteStdoutFailed) +
                                                              "Broken pipe (os error 32)" && r.category == "unknown";
        // A SIGPIPE that was blocked and left pending would end the host as soon as it was
        // unblocked, so none may remain after the run.
        sigset_t pending;
        ::sigpending(&pending);
        ::_exit(reported && sigismember(&pending, SIGPIPE) == 0 ? 0 : 1);
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells death by a signal apart from a check that failed in the child, which shows up as exit
    // status 1 below.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Commands, FailedReplaceLeavesNothingBehind) {
    spit(path("in.md"), "# Title\n");
    // A folder that is not empty cannot be replaced by a file, so the write fails at the output
    // itself. A temporary file left beside it would show up in entries().
    std::filesystem::create_directories(path("target/inside"));
    const auto r = run({"reformat", path("in.md"), path("target"), dir_.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.error.find(messages::kWriteOutputFailed), std::string::npos) << r.error;
    EXPECT_EQ(entries(), (std::vector<std::string>{"in.md", "target"}));
}

TEST_F(Commands, ReformatDecodesInvalidBytesLeniently) {
    // The byte E9 would open a three-byte sequence, but a space follows, so it alone becomes
    // U+FFFD, written as EF BF BD.
    spit(path("in.md"), "caf\xE9 au lait\n");
    const auto r = run({"reformat", path("in.md"), path("out.md"), dir_.string()});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.category, "");
    EXPECT_NE(slurp(path("out.md")).find("caf\xEF\xBF\xBD au lait"), std::string::npos);
    EXPECT_TRUE(run_telemetry_snapshot().empty());  // reformat records no run values
}

TEST_F(Commands, SuccessEmptiesTheSlotsAndLeavesBuffersUntouched) {
    spit(path("in.md"), "text\n");
    // Fails on purpose to fill the message and category slots, so that the success after it has
    // something to empty. With nothing to report, the calls return 0 and do not even write a
    // terminator.
    ASSERT_EQ(run({"Read", "a", "b", "c"}).status, 1);
    ASSERT_EQ(run({"reformat", path("in.md"), path("out.md"), "."}).status, 0);
    char buf[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(veltro_last_error(buf, sizeof buf), 0u);
    EXPECT_EQ(veltro_last_error_category(buf, sizeof buf), 0u);
    EXPECT_EQ(std::string(buf, 4), "XXXX");
}

// Parsing fails before emit is reached, so the existing output is not opened for writing.
TEST_F(Commands, FailedConversionLeavesExistingOutput) {
    spit(path("doc.json"), "{ not json");
    spit(path("out.md"), "old");
    const auto r = run({"format", path("doc.json"), path("out.md"), "."});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(path("out.md")), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"doc.json", "out.md"}));
}

// Eight threads run commands at once; each sees only its own last error,
// category and run values, and the outputs match single-threaded runs.
TEST_F(Commands, ConcurrentRunsKeepTheirOwnState) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 15;
    // Each prefix goes in front of a NUL byte, which gets the file refused as Markdown. They vary
    // the detected encoding, and the ZIP signature also changes the message.
    const std::array<std::string, kThreads> prefixes = {
        "", "\xEF\xBB\xBF", "caf\xE9 ", "PK\x03\x04", "\xFF\xFE", "", "\xEF\xBF\xBD", "a\0"s};
    std::array<std::string, kThreads> expected_output;
    // Gives each thread a document of its own, so mixed-up outputs would be noticed. Document 2,
    // for example, has three list items and a run of 14 x's.
    for (int t = 0; t < kThreads; ++t) {
        std::string md = "# Document " + std::to_string(t) + "\n\n";
        for (int i = 0; i <= t; ++i) md += "- [ ] item " + std::to_string(i) + "\n";
        md += "\nSome *emphasis* and `code` " + std::string(static_cast<std::size_t>(t) * 7, 'x') + ".\n";
        spit(path("in" + std::to_string(t) + ".md"), md);
        spit(path("bad" + std::to_string(t) + ".md"), prefixes[t] + "\0tail"s);
        {
            const auto r = run({"reformat", path("in" + std::to_string(t) + ".md"), path("base" + std::to_string(t) + ".md"), "."});
            ASSERT_EQ(r.status, 0) << r.error;
            expected_output[t] = slurp(path("base" + std::to_string(t) + ".md"));
        }
    }
    spit(path("notes.docx"), "# not a package\n");
    struct Failure {
        std::vector<std::string> args;
        std::string message;
        std::string category;
    };
    // The messages start empty and are filled in by the loop below; only the categories are fixed
    // here.
    std::vector<Failure> failures = {
        {{"format", path("missing.json"), "-", "."}, "", "file-not-found"},
        {{"Read", "a", "b", "c"}, "", "unknown"},
        {{"read", path("notes.docx"), "-", "."}, "", "invalid-docx-format"},
        {{"import-folder", path("missing"), "-", "."}, "", "unknown"},
    };
    for (auto& failure : failures) {  // the messages of single-threaded runs
        const auto r = run(failure.args);
        ASSERT_EQ(r.category, failure.category) << r.error;
        failure.message = r.error;
    }
    // Each thread writes only to its own slot and the slots are read after the joins, so no lock
    // is needed.
    std::array<std::string, kThreads> problems;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. What is captured by
        // reference outlives the threads, as they are joined in this function.
        threads.emplace_back([&, t] {
            const std::string n = std::to_string(t);
            std::string& problem = problems[t];
            for (int round = 0; round < kRounds && problem.empty(); ++round) {
                // A rejected write: the message names this thread's file.
                auto r = run({"write", path("bad" + n + ".md"), path("out" + n + ".docx"), "."});
                const bool zip = prefixes[t].starts_with("PK\x03\x04");
                const std::string expected = path("bad" + n + ".md") +
                                             (zip ? " is not a valid Markdown file (looks like a ZIP/DOCX archive)"
                                                  : " is not a valid Markdown file (contains null bytes)");
                if (r.error != expected || r.category != "invalid-markdown-format") problem = "write: " + r.error;
                const auto values = run_telemetry_snapshot();
                const std::string label(detect_text_encoding(prefixes[t] + "\0tail"s));
                // The refused write must leave exactly one value, the encoding of this thread's
                // own file.
                if (values.size() != 1 || values.at("encoding") != label) problem = "run values: " + nlohmann::json(values).dump();
                // A failure whose category differs from thread to thread.
                const auto& failure = failures[static_cast<std::size_t>(t) % failures.size()];
                // With four failures for eight threads, threads 1 and 5 both run the unknown
                // command, while neighbouring threads expect different categories.
                r = run(failure.args);
                if (r.error != failure.message || r.category != failure.category) {
                    problem = failure.args[0] + ": " + r.error + " / " + r.category;
                }
                // The encoding recorded by the refused write must be gone, though this run failed
                // as well.
                if (!run_telemetry_snapshot().empty()) problem = "run values not reset";
                {
                    // The round is part of the name, so output from an earlier round cannot pass
                    // for this one's.
                    const std::string out = path("out" + n + "-" + std::to_string(round) + ".md");
                    r = run({"reformat", path("in" + n + ".md"), out, "."});
                    // The failure just before filled the slots, so empty strings here show that a
                    // success clears them on its own thread.
                    if (r.status != 0 || !r.error.empty() || !r.category.empty()) problem = "reformat: " + r.error;
                    if (slurp(out) != expected_output[t]) problem = "output differs";
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(problems[t], "") << "thread " << t;
}

}  // namespace
}  // namespace veltro
