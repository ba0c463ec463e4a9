#include "common/sys_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(SysError, DisplayAndStructuredForms) {
    const SysError e{ENOENT};
    EXPECT_EQ(e.kind(), "NotFound");
    EXPECT_EQ(e.display(), "No such file or directory (os error 2)");
    EXPECT_EQ(e.structured(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

TEST(SysError, KindTable) {
    EXPECT_EQ(errno_kind(EACCES), "PermissionDenied");
    EXPECT_EQ(errno_kind(EPERM), "PermissionDenied");
    EXPECT_EQ(errno_kind(EEXIST), "AlreadyExists");
    EXPECT_EQ(errno_kind(EPIPE), "BrokenPipe");
    EXPECT_EQ(errno_kind(EISDIR), "IsADirectory");
    EXPECT_EQ(errno_kind(99999), "Uncategorized");
}

}  // namespace
}  // namespace veltro
