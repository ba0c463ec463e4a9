#include "common/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/sys_error.h"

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
    fs::create_directory(target);
    fs::create_directory(target / "inside");  // a non-empty folder cannot be replaced
    AtomicFile file(target);
    file.write("x");
    EXPECT_THROW(file.commit(), SysFailure);
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(AtomicFileTest, MissingFolderFailsWithNotFound) {
    try {
        write_file_atomically(dir_ / "missing" / "out.md", "x");
        FAIL() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().kind(), "NotFound");
    }
}

TEST_F(AtomicFileTest, SymlinkIsFollowed) {
    const fs::path real = dir_ / "real.md";
    write_file_atomically(real, "old");
    fs::create_symlink(real, dir_ / "link.md");
    write_file_atomically(dir_ / "link.md", "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.md"));
    EXPECT_EQ(slurp(real), "new");
}

TEST_F(AtomicFileTest, DeviceIsWrittenInPlace) {
    write_file_atomically("/dev/null", "discarded");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace veltro
