#include "common/atomic_file.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sys_error.h"
#include "common/unprivileged_testing.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("atomic-file-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesKeepingMode) {
    const fs::path target = dir_ / "out.md";
    write_file_atomically(target, "first");
    EXPECT_EQ(slurp(target), "first");
    ::chmod(target.c_str(), 0640);
    write_file_atomically(target, "second");
    EXPECT_EQ(slurp(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, UncommittedWriteLeavesOldFileAndNoTemporary) {
    const fs::path target = dir_ / "out.md";
    write_file_atomically(target, "old");
    {
        AtomicFile file(target);
        file.write("partial");
        EXPECT_NE(file.path(), target);
        EXPECT_TRUE(fs::exists(file.path()));
    }
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, FailedRenameRemovesTemporary) {
    const fs::path target = dir_ / "folder";
    AtomicFile file(target);
    file.write("x");
    fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced
    EXPECT_THROW(file.commit(), SysFailure);
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(AtomicFileTest, FolderIsRefusedBeforeAnythingIsWritten) {
    fs::create_directory(dir_ / "folder");
    try {
        AtomicFile file(dir_ / "folder");
        FAIL() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().code, EISDIR);
    }
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, MissingFolderFailsWithNotFound) {
    try {
        write_file_atomically(dir_ / "missing" / "out.md", "x");
        FAIL() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().kind(), "NotFound");
    }
}

TEST_F(AtomicFileTest, LinksAreFollowedAndTheirTargetReplaced) {
    fs::create_directory(dir_ / "real");
    write_file_atomically(dir_ / "real" / "a.md", "old");
    fs::create_symlink("real/a.md", dir_ / "link.md");         // relative to the link's folder
    fs::create_symlink(dir_ / "link.md", dir_ / "chain.md");   // a link to a link
    fs::create_symlink("real/new.md", dir_ / "dangling.md");  // its target does not exist yet
    write_file_atomically(dir_ / "chain.md", "new");
    write_file_atomically(dir_ / "dangling.md", "created");
    for (const char* link : {"link.md", "chain.md", "dangling.md"}) EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
    EXPECT_EQ(slurp(dir_ / "real" / "a.md"), "new");
    EXPECT_EQ(slurp(dir_ / "real" / "new.md"), "created");
    EXPECT_EQ(entries(), 4u);  // no temporary file left in either folder
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), {}), 2);

    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
    try {
        write_file_atomically(dir_ / "loop-a", "x");
        FAIL() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().code, ELOOP);
    }
}

TEST_F(AtomicFileTest, DeviceIsWrittenInPlace) {
    write_file_atomically("/dev/null", "discarded");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(AtomicFileTest, FifoIsWrittenInPlace) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = slurp(fifo); });
    write_file_atomically(fifo, "through the pipe");
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), 1u);

    // A link to a pipe that no folder holds, as /dev/stdout may be.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    write_file_atomically("/proc/self/fd/" + std::to_string(fds[1]), "to a pipe");
    ::close(fds[1]);
    char buffer[32] = {};
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "to a pipe");
    ::close(fds[0]);
}

// A read-only file fails as truncating it would, instead of being replaced
// (renaming over it needs only the folder's permission).
TEST_F(AtomicFileTest, ReadOnlyFileIsNotReplaced) {
    const fs::path target = dir_ / "read-only.md";
    write_file_atomically(target, "keep");
    ::chmod(target.c_str(), 0444);
    ::chmod(dir_.c_str(), 0777);  // the folder would allow the rename
    const auto seen = test_support::run_unprivileged([&]() -> std::string {
        try {
            write_file_atomically(target, "new");
            return "replaced";
        } catch (const SysFailure& e) {
            return std::string(e.sys_error().kind());
        }
    });
    ASSERT_TRUE(seen.has_value()) << "could not drop privileges";
    EXPECT_EQ(*seen, "PermissionDenied");
    EXPECT_EQ(slurp(target), "keep");
    EXPECT_EQ(entries(), 1u);
}

// A FIFO whose reader goes away fails the write with EPIPE; the process
// lives on, with SIGPIPE neither blocked nor pending afterwards.
TEST_F(AtomicFileTest, FifoWhoseReaderQuitsIsAWriteFailure) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char first = 0;
        (void)!::read(fd, &first, 1);  // the writer has begun
        ::close(fd);
    });
    try {
        write_file_atomically(fifo, std::string(4 << 20, 'x'));  // more than a pipe holds
        ADD_FAILURE() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().code, EPIPE);
    }
    reader.join();
    sigset_t mask, pending;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Names up to the file system's limit (255 bytes) can be written and
// replaced: the temporary name does not grow with the target's.
TEST_F(AtomicFileTest, LongestNamesCanBeWritten) {
    std::string accented;
    while (accented.size() + 2 <= 250) accented += "\xc3\xa9";  // é
    for (const std::string& name : {std::string(255, 'n'), std::string(236, 'm') + ".docx", accented + "x.md"}) {
        SCOPED_TRACE(name.size());
        const fs::path target = dir_ / name;
        write_file_atomically(target, "first");
        write_file_atomically(target, "second");
        EXPECT_EQ(slurp(target), "second");
    }
    EXPECT_EQ(entries(), 3u);
}

struct Owner {
    uid_t uid;
    gid_t gid;
};

Owner owner_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? Owner{st.st_uid, st.st_gid} : Owner{static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
}

// A replaced file keeps its owner and group where the process may give them:
// root keeps both; a member of the file's group keeps the group (the owner
// becomes the writer, as the system allows nothing else); a group the writer
// is not in cannot be kept and is no failure.
TEST_F(AtomicFileTest, ReplacedFileKeepsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    constexpr uid_t kOther = 4243;
    constexpr gid_t kShared = 4242;
    const fs::path shared = dir_ / "shared.docx";
    write_file_atomically(shared, "old");
    ASSERT_EQ(::chown(shared.c_str(), kOther, kShared), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    write_file_atomically(shared, "by root");
    EXPECT_EQ(owner_of(shared).uid, kOther);
    EXPECT_EQ(owner_of(shared).gid, kShared);
    EXPECT_EQ(mode_of(shared), 0664u);

    const fs::path foreign = dir_ / "foreign.md";
    write_file_atomically(foreign, "old");
    ASSERT_EQ(::chown(foreign.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(foreign.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // User nobody, also in the shared group.
        const gid_t groups[] = {kShared};
        if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        try {
            write_file_atomically(shared, "by a member");
            write_file_atomically(foreign, "by a stranger");
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(slurp(shared), "by a member");
    EXPECT_EQ(owner_of(shared).uid, 65534u);
    EXPECT_EQ(owner_of(shared).gid, kShared);
    EXPECT_EQ(mode_of(shared), 0664u);
    EXPECT_EQ(slurp(foreign), "by a stranger");
    EXPECT_EQ(owner_of(foreign).gid, 65534u);
    EXPECT_EQ(mode_of(foreign), 0666u);
}

// The temporary files of writers that were killed go with the next
// replacement of the same output; those of a writer still running, and
// those of other outputs, stay.
TEST_F(AtomicFileTest, ReplacingRemovesTemporariesOfKilledWriters) {
    const fs::path target = dir_ / "out.docx";
    const fs::path other = dir_ / "other.docx";
    write_file_atomically(target, "old");
    const auto hidden = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    // A writer killed while it writes.
    const auto killed_writer = [&](const fs::path& output) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            AtomicFile file(output);
            file.write(std::string(1 << 16, 'x'));
            ::raise(SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    };
    killed_writer(target);
    killed_writer(target);
    killed_writer(other);
    ASSERT_EQ(hidden().size(), 3u);
    // One running: it waits until its pipe closes.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t running = ::fork();
    if (running == 0) {
        ::close(fds[1]);
        AtomicFile file(target);
        file.write("still writing");
        char c;
        (void)!::read(fds[0], &c, 1);
        ::_exit(0);  // as if killed: its temporary file stays
    }
    ::close(fds[0]);
    while (hidden().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A user's own hidden files stay whatever their names.
    for (const char* name : {".out.docx.tmp-1-2-3", ".out.docx.bak", ".out.docx"}) write_file_atomically(dir_ / name, "mine");

    write_file_atomically(target, "new");
    EXPECT_EQ(slurp(target), "new");
    std::vector<std::string> left = hidden();
    EXPECT_EQ(left.size(), 5u);  // the running writer's, the other output's and the user's three
    for (const char* name : {".out.docx.tmp-1-2-3", ".out.docx.bak", ".out.docx"}) {
        EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name;
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(running, &status, 0);
    write_file_atomically(target, "newer");
    write_file_atomically(other, "other");
    EXPECT_EQ(hidden(), (std::vector<std::string>{".out.docx", ".out.docx.bak", ".out.docx.tmp-1-2-3"}));
    EXPECT_EQ(entries(), 5u);
}

}  // namespace
}  // namespace veltro
