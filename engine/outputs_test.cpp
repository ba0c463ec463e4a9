// Every command writes its output the same way: a link is followed and its
// target replaced, a device or FIFO is written in place, an existing file
// keeps its mode, and a file the user may not write is left alone.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/test_support.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::slurp;
using testing::spit;

const char* const kCommands[] = {"read",        "read-format", "read-images", "write",
                                 "write-images", "format",      "reformat",    "import-folder"};

class Outputs : public testing::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        spit(path("in.md"), "# Title\n\nSome *text*.\n");
        spit(path("doc.json"), R"({"pandoc-api-version":[1,20],"meta":{},"blocks":[{"t":"Para","c":[{"t":"Str","c":"x"}]}]})");
        fs::create_directory(path("folder"));
        spit(path("folder/a.md"), "# A\n");
        ASSERT_EQ(run({"write", path("in.md"), path("in.docx"), dir_.string()}).status, 0);
        fs::create_directory(path("real"));
    }

    std::vector<std::string> args(const std::string& command, const fs::path& output) const {
        std::string input = path("in.md");
        if (command.starts_with("read")) input = path("in.docx");
        if (command == "format") input = path("doc.json");
        if (command == "import-folder") input = path("folder");
        return {command, input, output.string(), dir_.string()};
    }

    // What a command wrote, as seen through a FIFO read by another thread.
    std::string through_fifo(const std::string& command, const fs::path& fifo) {
        std::string received;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            received = slurp(fifo);
            done = true;
        });
        const auto r = run(args(command, fifo));
        // A failed run never opened the FIFO: let the reader go.
        while (!done) {
            if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reader.join();
        EXPECT_EQ(r.status, 0) << r.error;
        return received;
    }

    std::size_t count(const fs::path& folder) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(Outputs, LinksAreFollowedAndTheirTargetsKeepTheirMode) {
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const fs::path target = path("real/" + command + ".out");
        const fs::path link = path(command + ".link");
        spit(target, "old");
        ::chmod(target.c_str(), 0640);
        fs::create_symlink("real/" + command + ".out", link);
        const auto r = run(args(command, link));
        ASSERT_EQ(r.status, 0) << r.error;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_NE(slurp(target), "old");
        EXPECT_EQ(mode_of(target) & 07777, 0640u);

        // A link whose target does not exist yet gets its target created.
        const fs::path dangling = path(command + ".dangling");
        fs::create_symlink("real/" + command + ".new", dangling);
        const auto d = run(args(command, dangling));
        ASSERT_EQ(d.status, 0) << d.error;
        EXPECT_TRUE(fs::is_symlink(dangling));
        EXPECT_TRUE(fs::is_regular_file(path("real/" + command + ".new")));
    }
    EXPECT_EQ(count(path("real")), 2 * std::size(kCommands));  // no temporary file left
}

TEST_F(Outputs, FifosAreWrittenInPlace) {
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const fs::path fifo = path(command + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const std::string received = through_fifo(command, fifo);
        EXPECT_TRUE(fs::is_fifo(fifo));
        if (command == "write" || command == "import-folder") {
            EXPECT_TRUE(received.starts_with("PK\x03\x04"));
        }
        if (command == "reformat") {
            EXPECT_EQ(received, "# Title\n\nSome *text*.\n");
        }
    }
}

// As root, `veltro write in.md /dev/null .` must not turn the device into a
// file; a device node of our own stands in for /dev/null.
TEST_F(Outputs, DevicesAreWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const fs::path device = path(command + ".null");
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
        const auto r = run(args(command, device));
        EXPECT_EQ(r.status, 0) << r.error;
        EXPECT_TRUE(S_ISCHR(mode_of(device)));
    }
}

// Renaming over a read-only file needs only the folder's permission; the
// file is left alone and the run fails as truncating it would.
TEST_F(Outputs, ReadOnlyFilesAreNotReplaced) {
    ::chmod(dir_.c_str(), 0777);
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const fs::path target = path(command + ".read-only");
        spit(target, "old");
        ::chmod(target.c_str(), 0444);
        const auto r = testing::run_unprivileged(args(command, target));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.category, "permission-denied") << r.error;
        EXPECT_EQ(slurp(target), "old");
    }
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A FIFO whose reader leaves before the output is written fails the run
// with a broken pipe, never locked, and the process lives on without
// SIGPIPE blocked or pending. The pipe is made to hold 4 KiB, less than any
// of these outputs.
TEST_F(Outputs, FifoWhoseReaderQuitsFailsTheWrite) {
    const std::string picture(
        "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
    spit(path("a-picture-with-a-rather-long-name.png"), picture);
    std::string markdown = "# Many pictures\n\n";
    for (int i = 0; i < 300; ++i) {
        markdown += "Paragraph " + std::to_string(i) + " and its picture ![](a-picture-with-a-rather-long-name.png)\n\n";
    }
    spit(path("in.md"), markdown);
    spit(path("folder/a.md"), markdown);
    ASSERT_EQ(run({"write", path("in.md"), path("in.docx"), dir_.string()}).status, 0);
    ASSERT_EQ(run({"read", path("in.docx"), path("doc.json"), dir_.string()}).status, 0);
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const fs::path fifo = path(command + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        std::atomic<bool> done{false};
        std::thread quitter([&] {
            pollfd p{reader, POLLIN, 0};
            while (!done && ::poll(&p, 1, 10) == 0) {
            }
            char first = 0;
            (void)!::read(reader, &first, 1);
            ::close(reader);
        });
        std::vector<std::string> a = args(command, fifo);
        a.insert(a.end(), {"--media", command + "-media"});
        const auto r = run(a);
        done = true;
        quitter.join();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.error.find("Broken pipe"), std::string::npos) << r.error;
        EXPECT_EQ(r.category, "unknown") << r.error;
        sigset_t mask, pending;
        ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
        ASSERT_EQ(::sigpending(&pending), 0);
        EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    }
}

// Names as long as the file system allows (255 bytes) are written and
// replaced by every command, leaving no temporary file.
TEST_F(Outputs, LongestNamesAreWritten) {
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const fs::path target = path(command + std::string(255 - command.size(), 'n'));
        for (int time = 0; time < 2; ++time) {
            const auto r = run(args(command, target));
            ASSERT_EQ(r.status, 0) << r.error;
        }
        EXPECT_TRUE(fs::is_regular_file(target));
    }
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    }
}

// Root rewriting another user's file leaves it theirs.
TEST_F(Outputs, ReplacedFilesKeepTheirOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    for (const std::string command : kCommands) {
        SCOPED_TRACE(command);
        const fs::path target = path(command + ".shared");
        spit(target, "old");
        ASSERT_EQ(::chown(target.c_str(), 4243, 4242), 0);
        const auto r = run(args(command, target));
        ASSERT_EQ(r.status, 0) << r.error;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_NE(slurp(target), "old");
        EXPECT_EQ(st.st_uid, 4243u);
        EXPECT_EQ(st.st_gid, 4242u);
    }
}

}  // namespace
}  // namespace veltro
