/*
 * Checks the kind names, texts and printed forms of system errors, of the program's own errors and
 * of the imitated sharing violation. One test changes the process-wide locale and the LANGUAGE
 * variable, and puts both back before it checks its result.
 */
#include "common/sys_error.h"

#include <clocale>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(SysError, DisplayAndStructuredForms) {
    const SysError e{ENOENT};
    EXPECT_EQ(e.kind(), "NotFound");
    EXPECT_EQ(e.display(), "No such file or directory (os error 2)");
    EXPECT_EQ(e.structured(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");

    // An error of the program's own has no code.
    const SysError utf8 = SysError::invalid_utf8();
    EXPECT_EQ(utf8.kind(), "InvalidData");
    EXPECT_EQ(utf8.display(), "stream did not contain valid UTF-8");
    EXPECT_EQ(utf8.structured(), R"(Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" })");

    // A stand-in for another system's error keeps its code, kind and text.
    const SysError locked = sharing_violation();
    EXPECT_EQ(locked.display(),
              "The process cannot access the file because it is being used by another process. (os error 32)");
    // The non-zero code keeps this in the Os form although kind and text are its own.
    EXPECT_EQ(locked.structured(), "Os { code: 32, kind: Uncategorized, message: \"The process cannot access the file "
                                   "because it is being used by another process.\" }");
}

// The error classifier matches on the English texts, whatever language the
// host switched the process to.
TEST(SysError, TextStaysEnglishUnderATranslatedLocale) {
    // Copied into a string, because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string old_locale = std::setlocale(LC_ALL, nullptr);
    const char* old_language = std::getenv("LANGUAGE");
    // The value is copied before setenv replaces it; afterwards the old pointer serves only to
    // tell an unset variable from an empty one.
    const std::string saved_language = old_language != nullptr ? old_language : "";
    ::setenv("LANGUAGE", "de", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string text = SysError{EPIPE}.message();
    std::setlocale(LC_ALL, old_locale.c_str());
    if (old_language != nullptr) {
        ::setenv("LANGUAGE", saved_language.c_str(), 1);
    } else {
        ::unsetenv("LANGUAGE");
    }
    EXPECT_EQ(text, "Broken pipe");
}

TEST(SysError, KindTable) {
    EXPECT_EQ(errno_kind(EACCES), "PermissionDenied");
    EXPECT_EQ(errno_kind(EPERM), "PermissionDenied");
    EXPECT_EQ(errno_kind(EEXIST), "AlreadyExists");
    EXPECT_EQ(errno_kind(EPIPE), "BrokenPipe");
    EXPECT_EQ(errno_kind(EISDIR), "IsADirectory");
    // No case matches 99999, so this covers the default branch.
    EXPECT_EQ(errno_kind(99999), "Uncategorized");
}

}  // namespace
}  // namespace veltro
