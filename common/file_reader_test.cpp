/*
 * Runs the readers on real files, FIFOs, pipes and links in a folder made for each test. The tests
 * cover whole contents, the size cap on both sides of its limit, the exact failure texts, and
 * names that lead out of a folder. Where a reader and a writer would wait for each other, the
 * writer gets its own thread. Failures are compared by message or by the error code carried in
 * SysFailure.
 */
#include "common/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/open_watch_testing.h"
#include "common/sys_error.h"
#include "common/unprivileged_testing.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;

using test_support::OpenWatch;

class FileReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run in parallel apart; removing the folder
        // first clears what an earlier run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("file-reader-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the bytes, replacing earlier contents, and returns the full path. The name may
    // contain folders, but they must already exist.
    fs::path file(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // The failure of reading path, or "" when it was read.
    static std::string failure(const fs::path& path, const FileReadLimits& limits = {}) {
        try {
            read_whole_file(path, "Failed to read file", limits);
            return "";
        } catch (const SysFailure& e) {
            return e.what();
        }
    }

    fs::path dir_;
};

TEST_F(FileReaderTest, ReadsEveryByte) {
    std::string big(300000, 'x');
    // The scattered bytes vary with their position, so a lost or repeated block shows up as a
    // difference.
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>(i);
    EXPECT_EQ(read_whole_file(file("big", big)), big);
    EXPECT_EQ(read_whole_file(file("empty", "")), "");
    // At the cap is fine; one byte more is refused.
    EXPECT_EQ(read_whole_file(file("ten", "0123456789"), "x", {.max_size = 10}), "0123456789");
    // Uses the file written just above: its reported size of 10 exceeds 9, so it is refused before
    // a byte is read.
    EXPECT_EQ(failure(dir_ / "ten", {.max_size = 9}),
              "Failed to read file " + (dir_ / "ten").string() + ": File too large (os error 27) (kind: FileTooLarge)");
}

TEST_F(FileReaderTest, BytesReadUnfilledAreTheFileAndEndInNul) {
    std::string big(300000, 'y');
    for (std::size_t i = 0; i < big.size(); i += 991) big[i] = static_cast<char>(i);
    // Covers a large file, an empty one, for which a buffer must still exist to hold the final
    // NUL, and one with a NUL in the middle that must not end the contents.
    for (const std::string& bytes : {big, std::string(), std::string("a\0b", 3)}) {
        const FileBytes read = read_whole_file_bytes(file("f", bytes));
        EXPECT_EQ(read.view(), bytes);
        // Looks one byte past the view, which is within the buffer because resize allocates one
        // byte more than the size.
        EXPECT_EQ(read.view().data()[read.size()], '\0');
    }
    // A FIFO grows the buffer as it goes; the cap holds as for a string.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, so it needs another thread. With no size to
    // go by, the buffer starts at 65536 bytes and grows four times, to 442368, before it holds all
    // 300000.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << big; });
    EXPECT_EQ(read_whole_file_bytes(fifo).view(), big);
    writer.join();
    try {
        read_whole_file_bytes(file("ten", "0123456789"), "Failed to read file", {.max_size = 9});
        ADD_FAILURE() << "over the cap";
    } catch (const SysFailure& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to read file " + (dir_ / "ten").string() +
                                             ": File too large (os error 27) (kind: FileTooLarge)");
    }
}

TEST_F(FileReaderTest, FailuresNameThePathAndTheKind) {
    EXPECT_EQ(failure(dir_ / "missing.md"), "Failed to read file " + (dir_ / "missing.md").string() +
                                                ": No such file or directory (os error 2) (kind: NotFound)");
    // A folder can be opened for reading; it is the read that fails.
    EXPECT_NE(failure(dir_).find("(kind: IsADirectory)"), std::string::npos) << failure(dir_);
    const fs::path locked = file("locked.md", "secret");
    ::chmod(locked.c_str(), 0);
    // Root can read a file of mode 0, so the attempt has to run without privileges to be refused.
    const auto seen = test_support::run_unprivileged([&] { return failure(locked); });
    ASSERT_TRUE(seen.has_value());
    EXPECT_NE(seen->find("(kind: PermissionDenied)"), std::string::npos) << *seen;
}

// A FIFO nobody writes to would block an open for reading: regular_only
// refuses it, and folders and devices, without opening them.
TEST_F(FileReaderTest, RegularOnlyRefusesOtherFiles) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without regular_only the FIFO would block the open and /dev/zero would never come to an end.
    for (const fs::path& path : {fifo, dir_, fs::path("/dev/zero")}) {
        EXPECT_NE(failure(path, {.regular_only = true}).find("(kind: InvalidInput)"), std::string::npos)
            << failure(path, {.regular_only = true});
    }
    EXPECT_EQ(read_whole_file(file("a", "bytes"), "x", {.regular_only = true}), "bytes");
}

TEST_F(FileReaderTest, PipesAreReadToTheirEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string sent(200000, 'p');
    // The data is larger than a pipe's usual 64 KiB buffer, so writing it all before reading would
    // block. A write may take only part of the data, hence the loop, and closing the write end is
    // what lets the reader see the end.
    std::thread writer([&] {
        for (std::size_t at = 0; at < sent.size();) {
            const ssize_t n = ::write(fds[1], sent.data() + at, sent.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    EXPECT_EQ(read_to_end(fds[0]), sent);
    writer.join();
    ::close(fds[0]);
    try {
        read_to_end(-1);
        FAIL() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().code, EBADF);
    }
}

TEST_F(FileReaderTest, AnOpenDescriptorIsReadUpToItsCap) {
    const fs::path path = file("ten.bin", "0123456789");
    // read_to_end leaves the descriptor open, so the helper closes it both on success and on
    // failure.
    const auto read_capped = [&](std::uint64_t cap) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        try {
            std::string bytes = read_to_end(fd, cap);
            ::close(fd);
            return bytes;
        } catch (...) {
            ::close(fd);
            throw;
        }
    };
    EXPECT_EQ(read_capped(10), "0123456789");
    try {
        read_capped(9);
        FAIL() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().code, EFBIG);
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "0123456789", 10), 10);
    ::close(fds[1]);
    // A pipe reports no size, so the cap is found by reading: with a cap of 4 the buffer gets 5
    // bytes, and filling the fifth proves the excess.
    EXPECT_THROW(read_to_end(fds[0], 4), SysFailure);
    ::close(fds[0]);
}

// Names that lead out of the folder fail with EXDEV, by either resolver,
// and nothing outside the folder is opened.
TEST_F(FileReaderTest, BelowAFolderNothingOutsideIsRead) {
    // Two levels below dir_, so "../../outside" from here reaches the sibling folder that must
    // stay untouched.
    const fs::path folder = dir_ / "doc" / "inner";
    const fs::path outside = dir_ / "outside";
    fs::create_directories(folder / "sub");
    fs::create_directories(outside);
    file("outside/secret", "secret");
    file("doc/inner/fine", "fine");
    fs::create_symlink(outside / "secret", folder / "link");
    fs::create_symlink("../../outside/secret", folder / "relative-link");
    fs::create_symlink(outside, folder / "linkdir");
    fs::create_symlink("sub/../fine", folder / "inner-link");
    fs::create_symlink("/dev/zero", folder / "zero");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    file("doc/inner/big", "0123456789");

    struct Case {
        std::string name;
        int code;  // 0: read
    };
    // Names that stay inside succeed even through ".." or a link. EXDEV comes from resolving the
    // name, while EINVAL and EFBIG come from looking at what it resolved to: a FIFO, a folder, and
    // a file of 10 bytes against the cap of 9.
    const Case cases[] = {
        {"fine", 0},
        {"sub/../fine", 0},
        {"inner-link", 0},
        {"../../outside/secret", EXDEV},
        {"sub/../../inner/../../outside/secret", EXDEV},
        {(outside / "secret").string(), EXDEV},
        {(folder / "fine").string(), EXDEV},  // absolute, even inside
        {"link", EXDEV},
        {"relative-link", EXDEV},
        {"linkdir/secret", EXDEV},
        {"zero", EXDEV},
        {"missing", ENOENT},
        {"pipe", EINVAL},
        {"sub", EINVAL},
        {"big", EFBIG},
    };
    // Set up after the outside file is written, so that this write is not counted among the
    // touches.
    const OpenWatch watch(outside);
    // Both resolvers must give the same code for each name, so the fallback is tested on kernels
    // that have openat2 as well.
    for (const BelowResolver resolver : {BelowResolver::Openat2, BelowResolver::Realpath}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (resolver == BelowResolver::Openat2 ? " (openat2)" : " (realpath)"));
            int code = 0;
            try {
                const std::string bytes =
                    read_file_below(folder, c.name, "x", {.regular_only = true, .max_size = 9}, resolver);
                // Each case that can be read leads to the same file, so one expected text serves
                // them all.
                EXPECT_EQ(bytes, "fine");
            } catch (const SysFailure& e) {
                code = e.sys_error().code;
            }
            EXPECT_EQ(code, c.code) << SysError{code}.display();
        }
    }
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});

    // Without limits, and the failure text.
    EXPECT_EQ(read_file_below(folder, "fine"), "fine");
    try {
        read_file_below(folder, "../../outside/secret", "Failed to read image");
        FAIL() << "read";
    } catch (const SysFailure& e) {
        // The message shows the folder joined with the name as given, with its ".." parts
        // unresolved.
        EXPECT_EQ(std::string(e.what()), "Failed to read image " + (folder / "../../outside/secret").string() +
                                             ": Invalid cross-device link (os error 18) (kind: CrossesDevices)");
    }
}

}  // namespace
}  // namespace veltro
