// What the open and save commands resolve with (JSON forms in open.h and
// save.h), and the members of those forms that name the file.
#pragma once

#include <string>
#include <variant>

#include "desktop/core/failure.h"
#include "desktop/core/shown_pictures.h"

namespace veltro::desktop {

struct OpenResult {
    std::string ast_json;     // compact document JSON
    std::string file_name;    // the name shown
    std::string file_path;    // the whole path (invalid UTF-8 as U+FFFD)
    std::string file_handle;  // what the page names the file by (path_grants.h)
    ShownPictures pictures;   // the document's embedded pictures
};

using OpenOutcome = std::variant<OpenResult, CommandError>;

// The file a save wrote, as the page shows it and names it from then on.
struct SavedFile {
    std::string file_name;
    std::string file_path;
    std::string file_handle;
};

// Appends "file_name":...,"file_path":...,"file_handle":... (the members of
// both records' JSON forms that name the file).
void append_file_fields(std::string& out, const std::string& file_name, const std::string& file_path,
                        const std::string& file_handle);

}  // namespace veltro::desktop
