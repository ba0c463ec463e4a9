// The document the page shows, kept so that a page loaded anew (after its
// process ended) shows it again: the document JSON last sent to the page,
// with the name, path and handle of its file.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "desktop/core/ports.h"
#include "desktop/core/results.h"

namespace veltro::desktop {

class ShownDocument {
public:
    // The page was sent this document (an open, or a paste without a file).
    void shown(OpenResult document);
    // The page now names the shown document by the file it was saved to.
    void saved_as(const SavedFile& file);
    // Sends the document again as "show-document" (the OpenResult object);
    // nothing when none was shown.
    void show_again(EventSink& events) const;

private:
    mutable std::mutex mutex_;
    std::optional<OpenResult> document_;
};

}  // namespace veltro::desktop
