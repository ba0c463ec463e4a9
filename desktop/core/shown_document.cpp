/*
 * Keeps the latest document sent to the page behind one mutex and emits it again on request; a
 * later save changes only its file name, path and handle.
 */
#include "desktop/core/shown_document.h"

#include "desktop/core/open.h"

namespace veltro::desktop {

void ShownDocument::shown(OpenResult document) {
    // Declared before the lock, so it is destroyed after the mutex is released.
    OpenResult previous;
    const std::lock_guard lock(mutex_);
    if (document_) previous = std::move(*document_);  // freed after the lock
    document_ = std::move(document);
}

void ShownDocument::saved_as(const SavedFile& file) {
    const std::lock_guard lock(mutex_);
    if (!document_) return;
    document_->file_name = file.file_name;
    document_->file_path = file.file_path;
    document_->file_handle = file.file_handle;
}

void ShownDocument::show_again(EventSink& events) const {
    std::string payload;
    {
        const std::lock_guard lock(mutex_);
        if (!document_) return;
        payload = open_result_json(*document_);
    }
    // Emitted from a copy, with the mutex already released.
    events.emit("show-document", std::move(payload));
}

}  // namespace veltro::desktop
