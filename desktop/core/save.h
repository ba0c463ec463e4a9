// Saving the document the page shows, as Markdown (pictures moved into
// files beside it) or as DOCX, to a file the user picks. An existing file
// is replaced only once the new one is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/core/core.h"
#include "desktop/core/failure.h"
#include "desktop/core/results.h"
#include "desktop/core/shown_pictures.h"

namespace veltro::desktop {

// {"file_name":...,"file_path":...,"file_handle":...}
std::string saved_file_json(const SavedFile& saved);

// The file written, nothing when the dialog was cancelled, or the failure.
using SaveOutcome = std::variant<std::optional<SavedFile>, CommandError>;

// `pictures` are those the document names by reference (as the open gave
// them to the page).
SaveOutcome save_markdown(Core& core, std::string_view ast_json, const std::optional<std::string>& suggested_name,
                          const ShownPictures& pictures = {});

// Where relative pictures and bibliography files are looked up: the folder
// of `source_file` (the handle of the shown document's file) when given,
// else `source_dir` (the folder of a file the program handed out or the
// user picked), else the target's folder.
SaveOutcome save_docx(Core& core, std::string_view ast_json, const std::optional<std::string>& source_file,
                      const std::optional<std::string>& source_dir, const std::optional<std::string>& suggested_name,
                      const ShownPictures& pictures = {});

}  // namespace veltro::desktop
