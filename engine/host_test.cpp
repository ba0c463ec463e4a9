// The host program and the shared library as a host sees them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "engine/test_support.h"

#include "markdown/reader.h"
#include "model/json.h"
#include "markdown/formatter.h"

namespace veltro {
namespace {

using testing::slurp;
using testing::spit;

// Both paths come from the build directory macro, so the tests run the binaries of this build and
// not installed ones.
const std::string kHost = VELTRO_BINARY_DIR "/engine/veltro";
const std::string kLibrary = VELTRO_BINARY_DIR "/engine/libveltro.so";

// status keeps -1 unless the host exits by itself, so death by a signal never looks like an exit
// code.
struct HostResult {
    int status = -1;
    std::string out;
    std::string err;
};

// How the host is started: its standard input (the given bytes, or none
// at all), its standard output (a file, or a pipe nobody reads) and a limit
// on its address space.
struct HostSetup {
    std::string input;
    bool closed_stdin = false;
    bool closed_stdout = false;
    rlim_t address_space = RLIM_INFINITY;
};

class Host : public testing::ScratchTest {
protected:
    // Fills HostSetup by position: input, closed_stdin, closed_stdout. The address space limit
    // keeps its default, so a new field placed among these three would shift the values.
    HostResult host(const std::vector<std::string>& args, const std::string& input = "", bool closed_stdout = false) {
        return host(args, HostSetup{input, false, closed_stdout});
    }

    // Runs the host in a child process and waits for it. The standard streams go through files in
    // the scratch directory, so a large output cannot block the child while the parent waits.
    HostResult host(const std::vector<std::string>& args, const HostSetup& setup) {
        // Written even for empty input: the child then reads an empty file instead of the terminal
        // or stream the test runner was started with.
        spit(path(".stdin"), setup.input);
        // The pointers lead into kHost and args, which outlive the call; execv needs the closing
        // null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kHost.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int pipe_fds[2] = {-1, -1};
        // With its read end closed before the fork, the pipe has no reader left, so the child's
        // first write to it fails with EPIPE.
        if (setup.closed_stdout) {
            EXPECT_EQ(::pipe(pipe_fds), 0);
            ::close(pipe_fds[0]);
        }
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open(path(".stdin").c_str(), O_RDONLY);
            const int out = setup.closed_stdout ? pipe_fds[1] : ::open(path(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(path(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::close(in);
            // Closed only after the files are open and duplicated. Closed earlier, descriptor 0
            // would be the lowest free one and the next open would take it.
            if (setup.closed_stdin) ::close(0);
            // Sets the soft and the hard limit alike, in the child alone, and it carries over
            // execv. Status 126 then means the limit could not be set, 127 that the host could not
            // be started.
            const rlimit limit{setup.address_space, setup.address_space};
            if (setup.address_space != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
            ::execv(kHost.c_str(), argv.data());
            ::_exit(127);
        }
        if (setup.closed_stdout) ::close(pipe_fds[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        HostResult r;
        // An exit with 1 gives 1; an end by SIGPIPE gives -1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(path(".stdout"));
        r.err = slurp(path(".stderr"));
        // Removed after reading, so that a test listing its scratch directory finds its own files
        // alone. A missing .stdout, as with the closed pipe, is no error for remove.
        for (const char* f : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(path(f));
        return r;
    }
};

TEST_F(Host, FailurePrintsMessageAndCategory) {
    // Four positional arguments satisfy the parser, so the failure comes from the command name and
    // not from a missing argument.
    auto r = host({"Read", "a", "b", "c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Wrong command\nunknown\n");
    EXPECT_EQ(r.out, "");

    r = host({"format", path("missing.json"), "-", "."});
    EXPECT_EQ(r.status, 1);
    // Checks just the category line, as the text before it depends on the path and the system.
    EXPECT_TRUE(r.err.ends_with("\nfile-not-found\n")) << r.err;

    // Four bytes are enough: take_in_markdown looks at the start of the input only and throws
    // before any conversion.
    spit(path("in.docx"), "PK\x03\x04");
    r = host({"write", path("in.docx"), path("out.docx"), "."});
    EXPECT_EQ(r.err, path("in.docx") + " is not a valid Markdown file (looks like a ZIP/DOCX archive)\ninvalid-markdown-format\n");
}

// parse_run_options throws the help text as an Error, so help takes the same way as a failure:
// standard error, category line, status 1.
TEST_F(Host, HelpAndMissingArgumentsAreErrorsNotOutput) {
    auto r = host({"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--citation-style"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nunknown\n"));
    r = host({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("command"), std::string::npos) << r.err;
}

TEST_F(Host, ForcedFailureFromTheEnvironment) {
    ::setenv("PENLOFT_FORCE_ERROR", "", 1);
    // The variable is set before the fork, so the child inherits it, and removed right after for
    // the tests that follow. One argument is too few for the parser, so the simulated message also
    // shows that this check comes before parsing.
    const auto r = host({"anything"});
    ::unsetenv("PENLOFT_FORCE_ERROR");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Simulated conversion failure for diagnostics testing\nunknown\n");
}


// Holds something for each formatting switch to change: a long paragraph, a list with blank lines
// between items, a nested numbered list and a fenced code block.
constexpr std::string_view kSample = R"(# Sample

A paragraph long enough to be wrapped when the wrap switch is on, because it goes on past the usual width of a line.

- first item

- second item
  1. nested one
  2. nested two

```
code block
```
)";

// The same choice twice, as command-line flags for the host and as options for a direct
// format_markdown call. The two must agree, or the comparison means nothing.
struct Switches {
    std::vector<std::string> flags;
    FormatOptions options;
};

// Six cases: no switch, each of the four alone, and all together. The last one gives the flags in
// reverse order, so their order must not matter.
std::vector<Switches> switch_cases() {
    std::vector<Switches> cases = {{{}, {}}};
    const char* names[] = {"--wrap", "--tight-lists", "--narrow-indents", "--code-backticks"};
    // The index ties names[i] to the option set below: i = 2 gives --narrow-indents and
    // narrow_indents. A new switch needs both places and the loop bound changed.
    for (int i = 0; i < 4; ++i) {
        Switches s;
        s.flags = {names[i]};
        (i == 0 ? s.options.wrap : i == 1 ? s.options.tight_lists : i == 2 ? s.options.narrow_indents : s.options.code_backticks) = true;
        cases.push_back(s);
    }
    cases.push_back({{"--code-backticks", "--narrow-indents", "--tight-lists", "--wrap"}, {true, true, true, true}});
    return cases;
}

TEST_F(Host, ReformatAndFormatEndToEnd) {
    // The expected texts come from the library called in this process; the host must give the same
    // bytes through its own argument parsing and streams.
    const Pandoc doc = read_markdown(kSample, false);
    spit(path("in.md"), kSample);
    spit(path("doc.json"), pandoc_to_json(doc));
    const std::string baseline = format_markdown(doc, {});
    for (const auto& s : switch_cases()) {
        const std::string expected = format_markdown(doc, s.options);
        // A switch without effect on the sample would let the comparisons below pass even if the
        // host ignored its flag.
        if (!s.flags.empty() && s.flags.size() < 4) {
            EXPECT_NE(expected, baseline) << s.flags[0] << " changes nothing";
        }
        // Takes the arguments by value, so each call appends the flags to a fresh copy, after the
        // positionals.
        const auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), s.flags.begin(), s.flags.end());
            return args;
        };
        const std::string label = s.flags.empty() ? "no switch" : s.flags[0];
        // Files in, files out (replacing an older output).
        spit(path("out.md"), "older output");
        auto r = host(with({"reformat", path("in.md"), path("out.md"), "."}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(slurp(path("out.md")), expected) << label;
        r = host(with({"format", path("doc.json"), path("out2.md"), "."}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(path("out2.md")), expected) << label;
        // Standard input to standard output: one line feed added.
        r = host(with({"reformat", "-", "-", "."}), std::string(kSample));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected + "\n") << label;
        r = host(with({"format", "-", "-", "."}), pandoc_to_json(doc));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected + "\n") << label;
    }
    // An exact list: any further file that entries() reports, such as a temporary one left behind,
    // fails the test.
    EXPECT_EQ(entries(), (std::vector<std::string>{"doc.json", "in.md", "out.md", "out2.md"}));
}

TEST_F(Host, PreserveHtmlReachesTheReaderOfReformat) {
    const std::string html = "<div>kept</div>\n\ntext <b>bold</b>\n";
    spit(path("in.md"), html);
    for (const bool preserve : {false, true}) {
        const std::string expected = format_markdown(read_markdown(html, preserve), {}) + "\n";
        std::vector<std::string> args = {"reformat", path("in.md"), "-", "."};
        if (preserve) args.push_back("--preserve-html");
        const auto r = host(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        // Compares with the literal tag as well, since the expected text above would follow a
        // reader that ignored the setting.
        EXPECT_EQ(r.out.find("<b>") != std::string::npos, preserve) << r.out;
    }
}

TEST_F(Host, BrokenPipeOnStandardOutputIsReportedNotLocked) {
    const auto r = host({"reformat", "-", "-", "."}, std::string(kSample), true);
    EXPECT_EQ(r.status, 1);
    // The number 32 is EPIPE here but a sharing violation on Windows, so the category must be
    // unknown and not file-locked.
    EXPECT_EQ(r.err, "Failed to write to standard output: Broken pipe (os error 32)\nunknown\n");
}

// A closed standard input is no document: the run fails and the output
// stays as it was.
TEST_F(Host, ClosedStandardInputIsAFailure) {
    for (const char* command : {"write", "reformat", "format"}) {
        SCOPED_TRACE(command);
        spit(path("out"), "old");
        HostSetup closed;
        // Descriptor 0 is really closed, unlike an empty input, so the read fails with EBADF,
        // which is code 9.
        closed.closed_stdin = true;
        const auto r = host({command, "-", path("out"), "."}, closed);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "I/O error while reading standard input: Os { code: 9, kind: Uncategorized, message: \"Bad file "
                         "descriptor\" }\nunknown\n");
        EXPECT_EQ(slurp(path("out")), "old");
    }
}

// Under a limit on its address space the host converts what fits in it:
// it reserves no heap up front then (the reservation took what reading
// the document back needs at 80 MiB, what loading ICU needs at 150 MB).
TEST_F(Host, SmallConversionsWorkUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space limit to set";
#else
    std::string markdown;
    while (markdown.size() < 300'000) markdown += kSample;
    spit(path("in.md"), markdown);
    HostSetup limited;
    // 80 << 20 is 83,886,080 bytes. The limit covers the whole address space, mapped libraries
    // included, not the heap alone.
    limited.address_space = rlim_t{80} << 20;
    auto r = host({"write", path("in.md"), path("out.docx"), "."}, limited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("out.docx")).substr(0, 2), "PK");
    // Reads back the document just written, so both directions are tried under the same limit.
    r = host({"read-format", path("out.docx"), path("out.md"), "."}, limited);
    EXPECT_EQ(r.status, 0) << r.err;
#endif
}

// A FIFO whose reader has gone: the host reports a failed write and exits
// with 1, instead of being ended by SIGPIPE.
TEST_F(Host, FifoWhoseReaderQuitsIsAWriteFailure) {
    const std::string fifo = path("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string markdown;
    while (markdown.size() < (1 << 20)) markdown += kSample;  // more than a pipe holds
    spit(path("in.md"), markdown);
    // Needs a thread of its own: opening a FIFO waits for the other end, and host() blocks until
    // the child ends. The reader takes one byte and closes, while the host still has far more to
    // write than the usual 65,536 bytes of a Linux pipe.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char first = 0;
        (void)!::read(fd, &first, 1);
        ::close(fd);
    });
    const auto r = host({"reformat", path("in.md"), fifo, "."});
    reader.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "I/O error while writing the output: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\nunknown\n");
}

TEST_F(Host, FormatRejectsBrokenJson) {
    spit(path("out.md"), "old");
    // The JSON ends inside an array. Parsing has to fail before the output is replaced, so the old
    // text must survive.
    const auto r = host({"format", "-", path("out.md"), "."}, "{\"blocks\": [");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("\nunknown\n")) << r.err;
    EXPECT_EQ(slurp(path("out.md")), "old");
}

TEST(SharedLibrary, ExportsOnlyTheInterface) {
    // Standard error joins the listing, so the skip message below can show why nm failed.
    FILE* nm = ::popen(("nm -D --defined-only " + kLibrary + " 2>&1").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::string listing;
    char buf[4096];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, nm)) listing.append(buf, n);
    // The shell's status also ends up here, so a machine without nm skips the test instead of
    // failing it.
    if (::pclose(nm) != 0) GTEST_SKIP() << "nm not available: " << listing;
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // The name follows the last space: "0000000000001139 T veltro_run" gives "veltro_run".
        // Without a space, npos + 1 wraps to 0 and the whole line is taken.
        const auto space = line.rfind(' ');
        names.push_back(line.substr(space + 1));
    }
    for (const auto& name : names) EXPECT_TRUE(name.starts_with("veltro_")) << name;
    for (const char* name : {"veltro_run", "veltro_last_error", "veltro_last_error_category", "veltro_telemetry_init",
                             "veltro_telemetry_track", "veltro_telemetry_flush", "veltro_telemetry_is_enabled",
                             "veltro_telemetry_set_enabled"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

TEST(SharedLibrary, LoadsAndReachesTheOnigurumaApi) {
    // RTLD_NOW resolves every symbol at load, so an undefined function fails here and not at its
    // first call.
    void* handle = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    EXPECT_NE(::dlsym(handle, "veltro_run"), nullptr);
    // dlsym on a handle also searches the library's dependencies, so these names can be found
    // although the library itself exports veltro_ names alone.
    EXPECT_NE(::dlsym(handle, "onig_new"), nullptr);
    EXPECT_NE(::dlsym(handle, "onig_version"), nullptr);
    EXPECT_NE(::dlsym(handle, "OnigEncodingUTF8"), nullptr);
    // An internal C++ function must stay hidden.
    EXPECT_EQ(::dlsym(handle, "_ZN6veltro14classify_errorESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
    using Run = int32_t (*)(const char* const*, int32_t);
    using Copy = size_t (*)(char*, size_t);
    const auto run = reinterpret_cast<Run>(::dlsym(handle, "veltro_run"));
    const auto last_error = reinterpret_cast<Copy>(::dlsym(handle, "veltro_last_error"));
    // The first element is the program-name slot, so the command is the second; the count of 5
    // includes both.
    const char* argv[] = {"host", "Read", "a", "b", "c"};
    EXPECT_EQ(run(argv, 5), 1);
    char message[32];
    // "Wrong command" has 13 bytes; the closing NUL is written but not counted.
    EXPECT_EQ(last_error(message, sizeof message), 13u);
    EXPECT_STREQ(message, "Wrong command");
    ::dlclose(handle);
}

}  // namespace
}  // namespace veltro
