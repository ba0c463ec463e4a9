// The engine's input/output failure forms as classify_error sees them.
#include "engine/io.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "common/classify.h"
#include "engine/messages.h"

namespace veltro {
namespace {

TEST(ClassifyError, BrokenPipeIsNotALockedFile) {
    const SysError pipe{EPIPE};
    ASSERT_EQ(pipe.code, 32);
    EXPECT_EQ(classify_error(std::string(messages::kWriteStdoutFailed) + pipe.display()), "unknown");
    EXPECT_EQ(classify_error(std::string(messages::kWriteOutputFailed) + pipe.structured()), "unknown");
    EXPECT_EQ(classify_error(format_io_error("write", pipe)), "unknown");
    // A real sharing violation in the same message still counts.
    EXPECT_EQ(classify_error(pipe.display() + " " + sharing_violation().display()), "file-locked");
}

TEST(ClassifyError, SharingViolationForms) {
    const SysError locked = sharing_violation();
    EXPECT_EQ(classify_error(format_io_error("read", locked)), "file-locked");
    EXPECT_EQ(classify_error(std::string(messages::kReadInputFailed) + locked.structured()), "file-locked");
}

}  // namespace
}  // namespace veltro
