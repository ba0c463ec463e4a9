/*
 * Runs the dialog class in its test mode, where answers come from a temporary file instead of a
 * window. Five requests are made one after another from worker threads, and each must get the
 * answer of the line at its own position.
 */
#include "desktop/shell/file_dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

namespace veltro::desktop::shell {
namespace {

std::optional<std::string> chosen(const std::optional<DialogEntry>& entry) {
    if (!entry) return std::nullopt;
    // The hook yields only ChosenPath entries; std::get would throw on a URL.
    return std::get<ChosenPath>(*entry).path;
}

// The test hook answers from a file, one line per dialog, without a display.
TEST(ShellFileDialogsHook, AnswersEachDialogWithTheNextLine) {
    const std::filesystem::path answers = std::filesystem::temp_directory_path() / "penloft-dialog-answers.txt";
    // Four lines: a path, the word "cancel", an empty line and a path with a space.
    std::ofstream(answers) << "/docs/report.md\ncancel\n\n/docs/out dir/saved.md\n";
    ::setenv(kDialogAnswersVariable, answers.c_str(), 1);
    // The constructor reads the variable, so it must be set before this line and can be unset
    // right after.
    FileDialogs dialogs(nullptr);
    ::unsetenv(kDialogAnswersVariable);

    // Dialogs are asked from workers, never from the main thread.
    const auto on_worker = [&](auto ask) { return std::async(std::launch::async, ask).get(); };
    const FileFilter markdown{"Markdown", {"md"}};
    const FileFilter documents[] = {{"Documents", {"md", "docx"}}};
    EXPECT_EQ(chosen(on_worker([&] { return dialogs.choose_file_to_open(documents); })), "/docs/report.md");
    EXPECT_EQ(chosen(on_worker([&] { return dialogs.choose_file_to_save("a.md", markdown); })), std::nullopt);
    // The empty third line cancels, but still counts as this dialog's line.
    EXPECT_EQ(chosen(on_worker([&] { return dialogs.choose_file_to_save("a.md", markdown); })), std::nullopt);
    EXPECT_EQ(chosen(on_worker([&] { return dialogs.choose_file_to_save("a.md", markdown); })),
              "/docs/out dir/saved.md");
    EXPECT_EQ(chosen(on_worker([&] { return dialogs.choose_file_to_open(documents); })), std::nullopt);  // no line left
    std::filesystem::remove(answers);
}

}  // namespace
}  // namespace veltro::desktop::shell
