/*
 * Checks the classifier against a table that pairs failure messages with the category expected for
 * each. The rows cover the six categories, and some messages hold needles of several groups, so
 * reordering the checks in the classifier shows up here as well as a changed needle.
 */
#include "common/classify.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

// One row of the table. The category is a view, which is fine for string literals, as they last as
// long as the program; a view of a temporary string would dangle.
struct Case {
    std::string message;
    std::string_view category;
};

// Rows that fit two groups pin which one wins: "kind: NotFound Permission denied" must give
// "file-not-found", because that group is tried before the permission one. A new needle needs a
// row of its own, and one more where it meets a needle of another group.
TEST(ClassifyError, CategoryTable) {
    const Case cases[] = {
        {"", "unknown"},
        {"Wrong command", "unknown"},
        // Each needle of the locked-file group.
        {"Failed to read file: x (os error 32) (kind: Uncategorized)", "file-locked"},
        {"I/O error: Os { code: 32, kind: Uncategorized, message: \"x\" }", "file-locked"},
        {"being used by another process.", "file-locked"},
        {"Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre processus.", "file-locked"},
        {"Processen kan inte komma åt filen eftersom den används av en annan process.", "file-locked"},
        {"另一个程序正在使用此文件，进程无法访问。", "file-locked"},
        {"另一個程序使用此檔案，所以處理程序無法存取。", "file-locked"},
        {"Процесс не может получить доступ к файлу, так как этот файл занят другим процессом.", "file-locked"},
        {"別のプロセスが使用中のため、プロセスはファイルにアクセスできません。", "file-locked"},
        // Case matters.
        {"OS ERROR 32", "unknown"},
        // Group order.
        {"Failed to parse DOCX: x (os error 32)", "file-locked"},
        {"x is not a valid Markdown file (contains null bytes) kind: NotFound os error 32", "file-locked"},
        {"x is not a valid Markdown file (contains null bytes) kind: NotFound", "invalid-markdown-format"},
        {"x is not a valid Markdown file (looks like a ZIP/DOCX archive)", "invalid-markdown-format"},
        {"Failed to parse DOCX: DocumentNotFoundError", "invalid-docx-format"},
        {"Failed to parse DOCX: ZipError(InvalidArchive(\"Could not find central directory end\"))", "invalid-docx-format"},
        {"Invalid zip header", "invalid-docx-format"},
        {"NumError(ParseIntError { kind: InvalidDigit })", "invalid-docx-format"},
        {"ParseFloatError", "invalid-docx-format"},
        {"Error parsing XML: an unknown namespace prefix 'w'", "invalid-docx-format"},
        {"Failed to parse DOCX: x kind: NotFound", "invalid-docx-format"},
        {"Failed to read file: No such file or directory (os error 2) (kind: NotFound)", "file-not-found"},
        {"The system cannot find the file specified. (os error 2)", "file-not-found"},
        {"No such file or directory", "file-not-found"},
        {"kind: NotFound Permission denied", "file-not-found"},
        {"Failed to read file: Permission denied (os error 13) (kind: PermissionDenied)", "permission-denied"},
        {"Operation not permitted (os error 1)", "permission-denied"},
        {"Access is denied. (os error 5)", "permission-denied"},
        {"Failed to create output file out.docx: Permission denied (os error 13)", "permission-denied"},
        {"Input folder does not exist: missing", "unknown"},
        {"Simulated conversion failure for diagnostics testing", "unknown"},
        {"Unknown panic", "unknown"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, and the
    // streamed message tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(classify_error(c.message), c.category) << c.message;
}

}  // namespace
}  // namespace veltro
