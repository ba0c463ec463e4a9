// The native open and save dialogs (GtkFileChooserNative: the desktop
// portal where there is one, GTK's own dialog elsewhere), for commands that
// run on worker threads: the worker waits while the main thread shows the
// dialog. One dialog at a time. Closing the window cancels an Open dialog
// and every later one; the dialogs of saves the user asked for before are
// still shown (the window waits for those saves); once the window goes,
// every request is cancelled.
//
// Test hook: with PENLOFT_TEST_DIALOG_ANSWERS naming a file, no dialog is
// shown; the n-th dialog takes the n-th line of that file as the chosen
// path ("cancel", an empty line or no line at all cancels), and the
// question and answer are logged on standard error.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "desktop/core/ports.h"

namespace veltro::desktop::shell {

inline constexpr const char* kDialogAnswersVariable = "PENLOFT_TEST_DIALOG_ANSWERS";

class FileDialogs final : public Dialogs {
public:
    // `parent` must outlive every dialog (shut_down is called before it
    // goes). Reads the test hook's variable.
    explicit FileDialogs(GtkWindow* parent);
    ~FileDialogs() override;

    // Worker threads only.
    std::optional<DialogEntry> choose_file_to_open(std::span<const FileFilter> filters) override;
    std::optional<DialogEntry> choose_file_to_save(std::string_view file_name, const FileFilter& filter) override;

    // Main thread: closes an Open dialog on screen or waiting, and cancels
    // every later Open request at once; save dialogs go on.
    void cancel_open_dialogs();

    // Main thread: closes the dialog on screen, cancels the requests
    // waiting, and cancels every later one at once.
    void shut_down();

    // The dialog on screen, if any (main thread; for tests).
    GtkFileChooserNative* current_dialog() const;

    struct Request;

private:
    std::optional<DialogEntry> ask(std::shared_ptr<Request> request);
    std::optional<DialogEntry> answer_from_hook(const Request& request);
    void show(const std::shared_ptr<Request>& request);
    void finish(const std::shared_ptr<Request>& request, std::optional<DialogEntry> entry);
    // Closes the dialog on screen without an answer; main thread.
    void take_down_dialog();
    // True when the request is cancelled as it comes; under mutex_.
    bool refused(const Request& request) const;

    GtkWindow* parent_;
    std::optional<std::string> answers_file_;
    std::mutex one_at_a_time_;  // held by the asking worker while its dialog is up

    mutable std::mutex mutex_;
    bool closed_ = false;
    bool opens_closed_ = false;
    int hook_answers_used_ = 0;
    std::shared_ptr<Request> waiting_;      // the request whose dialog is up or posted
    GtkFileChooserNative* on_screen_ = nullptr;  // main thread
    gulong on_screen_response_ = 0;
};

}  // namespace veltro::desktop::shell
