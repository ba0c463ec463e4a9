/*
 * Lets a worker thread ask for a file and sleep until the main thread has the answer. The worker
 * publishes its request as the waiting one, posts the showing of the dialog to the main thread and
 * blocks on a future; the dialog's response, a cancellation or the shutdown then fulfils the
 * promise through one common function. The mutex guards the closing flags, the waiting request and
 * its answered mark, while the dialog pointer is touched on the main thread. With an answers file
 * set, requests are answered from its lines and never reach the main thread.
 */
#include "desktop/shell/file_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "desktop/shell/main_thread.h"

namespace veltro::desktop::shell {

// Shared between the asking worker, the posted task and the dialog's signal closure, so it lives
// until the last of them lets go.
struct FileDialogs::Request {
    bool save = false;
    std::vector<FileFilter> filters;
    std::string file_name;
    std::promise<std::optional<DialogEntry>> answer;
    bool answered = false;  // under FileDialogs::mutex_
};

namespace {

struct ResponseClosure {
    FileDialogs* dialogs;
    std::shared_ptr<FileDialogs::Request> request;
};

GtkFileFilter* gtk_filter(const FileFilter& filter) {
    GtkFileFilter* result = gtk_file_filter_new();
    gtk_file_filter_set_name(result, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
        const std::string pattern = "*." + extension;
        gtk_file_filter_add_pattern(result, pattern.c_str());
    }
    // The new filter carries a floating reference, which gtk_file_chooser_add_filter takes over,
    // so the caller does not unref it.
    return result;
}

std::optional<DialogEntry> chosen_entry(GtkFileChooser* chooser) {
    GFile* file = gtk_file_chooser_get_file(chooser);
    if (!file) return std::nullopt;
    std::optional<DialogEntry> entry;
    // A file without a local path, such as one on a remote mount, gives null here and is passed on
    // by its URI instead.
    if (char* path = g_file_get_path(file)) {
        entry = ChosenPath{path};
        g_free(path);
    } else if (char* uri = g_file_get_uri(file)) {
        entry = ChosenUrl{uri};
        g_free(uri);
    }
    g_object_unref(file);
    return entry;
}

std::string describe(const FileDialogs::Request& request) {
    std::string text = request.save ? "save \"" + request.file_name + "\"" : std::string("open");
    for (const FileFilter& filter : request.filters) {
        text += " [" + filter.name + ":";
        for (const std::string& extension : filter.extensions) text += " " + extension;
        text += "]";
    }
    return text;
}

}  // namespace

FileDialogs::FileDialogs(GtkWindow* parent) : parent_(parent) {
    if (const char* file = std::getenv(kDialogAnswersVariable); file && *file) answers_file_ = file;
}

FileDialogs::~FileDialogs() {
    if (on_main_thread()) shut_down();
}

std::optional<DialogEntry> FileDialogs::choose_file_to_open(std::span<const FileFilter> filters) {
    auto request = std::make_shared<Request>();
    request->filters.assign(filters.begin(), filters.end());
    return ask(std::move(request));
}

std::optional<DialogEntry> FileDialogs::choose_file_to_save(std::string_view file_name, const FileFilter& filter) {
    auto request = std::make_shared<Request>();
    request->save = true;
    request->file_name = std::string(file_name);
    request->filters.push_back(filter);
    return ask(std::move(request));
}

std::optional<DialogEntry> FileDialogs::ask(std::shared_ptr<Request> request) {
    if (on_main_thread()) {
        // The main thread would wait for itself.
        std::fprintf(stderr, "penloft: a file dialog was asked for on the main thread\n");
        std::abort();
    }
    // This path skips the one-at-a-time lock, so several workers may be answered at once.
    if (answers_file_) return answer_from_hook(*request);
    // Held until the answer is in: a second worker stops here, and its request is checked against
    // the closing flags only when its turn comes.
    const std::lock_guard serial(one_at_a_time_);
    std::future<std::optional<DialogEntry>> answer = request->answer.get_future();
    {
        const std::lock_guard lock(mutex_);
        // The check and the publishing share one lock. A cancellation therefore either has set its
        // flag already and is seen here, or comes later and finds the request in waiting_; no
        // worker is left sleeping in between.
        if (refused(*request)) return std::nullopt;
        waiting_ = request;
    }
    post_to_main([this, request] { show(request); });
    return answer.get();
}

std::optional<DialogEntry> FileDialogs::answer_from_hook(const Request& request) {
    int index = 0;
    {
        const std::lock_guard lock(mutex_);
        if (refused(request)) return std::nullopt;
        // Refused requests return before this and use up no line. The number is taken under the
        // lock, so two workers cannot get the same one.
        index = hook_answers_used_++;
    }
    std::ifstream in(*answers_file_);
    std::string line;
    bool found = false;
    // Reads up to the wanted line. With index 2 the first two reads leave found false and the
    // third makes it true; if the file has only two lines, the third read fails and found stays
    // false.
    for (int i = 0; i <= index && std::getline(in, line); ++i) found = i == index;
    std::optional<DialogEntry> entry;
    if (found && !line.empty() && line != "cancel") entry = ChosenPath{line};
    std::fprintf(stderr, "penloft: test dialog %s -> %s\n", describe(request).c_str(),
                 entry ? line.c_str() : "cancelled");
    return entry;
}

void FileDialogs::show(const std::shared_ptr<Request>& request) {
    {
        const std::lock_guard lock(mutex_);
        // The request may have been cancelled between posting and now. Its worker already has an
        // answer then, and a dialog would have nobody waiting for it.
        if (refused(*request) || request->answered) return;
    }
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, parent_,
                                    request->save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    for (const FileFilter& filter : request->filters) gtk_file_chooser_add_filter(chooser, gtk_filter(filter));
    if (request->save) {
        gtk_file_chooser_set_current_name(chooser, request->file_name.c_str());
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    on_screen_response_ = g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
            auto* closure = static_cast<ResponseClosure*>(data);
            // Escape gives DELETE_EVENT, not CANCEL: anything but ACCEPT cancels.
            std::optional<DialogEntry> entry;
            if (response == GTK_RESPONSE_ACCEPT) entry = chosen_entry(GTK_FILE_CHOOSER(native));
            FileDialogs* self = closure->dialogs;
            // Copied out of the closure, because the unref below can free the closure while finish
            // still needs the request.
            const std::shared_ptr<Request> answered = closure->request;
            // Cleared before the dialog is destroyed, so that a later take_down_dialog does not
            // touch a dead pointer.
            if (self->on_screen_ == GTK_FILE_CHOOSER_NATIVE(native)) self->on_screen_ = nullptr;
            gtk_native_dialog_destroy(native);
            g_object_unref(native);  // this closure goes with it
            self->finish(answered, std::move(entry));
        }),
        new ResponseClosure{this, request},
        [](gpointer data, GClosure*) { delete static_cast<ResponseClosure*>(data); }, GConnectFlags{});
    on_screen_ = dialog;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void FileDialogs::finish(const std::shared_ptr<Request>& request, std::optional<DialogEntry> entry) {
    const std::lock_guard lock(mutex_);
    // The first answer wins. A second set_value on the same promise would throw, and shut_down
    // passes a null request when none is waiting.
    if (!request || request->answered) return;
    request->answered = true;
    if (waiting_ == request) waiting_.reset();
    request->answer.set_value(std::move(entry));
}

// After cancel_open_dialogs an Open request is refused but a save still passes; after shut_down
// both are refused.
bool FileDialogs::refused(const Request& request) const { return closed_ || (opens_closed_ && !request.save); }

void FileDialogs::cancel_open_dialogs() {
    assert_main_thread("closing the Open dialogs");
    std::shared_ptr<Request> waiting;
    {
        const std::lock_guard lock(mutex_);
        opens_closed_ = true;
        // A waiting save is left alone, so its dialog stays up and its worker keeps waiting for
        // the user.
        if (waiting_ && !waiting_->save) waiting = waiting_;
    }
    if (!waiting) return;
    // If the request was posted but not shown yet, there is no dialog to close; finish marks it
    // answered and show then returns early.
    take_down_dialog();
    finish(waiting, std::nullopt);
}

void FileDialogs::shut_down() {
    assert_main_thread("closing the file dialogs");
    std::shared_ptr<Request> waiting;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        waiting = waiting_;
    }
    take_down_dialog();
    // Called after mutex_ is released, since finish locks it again and a std::mutex cannot be
    // locked twice by one thread.
    finish(waiting, std::nullopt);
}

void FileDialogs::take_down_dialog() {
    if (GtkFileChooserNative* dialog = on_screen_) {
        on_screen_ = nullptr;
        // Disconnected first, so that closing the dialog cannot run the response handler; this
        // also frees its closure. The request is still unanswered afterwards, and the caller has
        // to finish it.
        g_signal_handler_disconnect(dialog, on_screen_response_);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
        g_object_unref(dialog);
    }
}

GtkFileChooserNative* FileDialogs::current_dialog() const { return on_screen_; }

}  // namespace veltro::desktop::shell
