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
#include "desktop/core/shown_pictures.h"

namespace veltro::desktop {

// The path written (invalid UTF-8 as U+FFFD), nothing when the dialog was
// cancelled, or the failure.
using SaveOutcome = std::variant<std::optional<std::string>, CommandError>;

// `pictures` are those the document names by reference (as the open gave
// them to the page).
SaveOutcome save_markdown(Core& core, std::string_view ast_json, const std::optional<std::string>& suggested_name,
                          const ShownPictures& pictures = {});

// `source_dir`, when given, is where relative pictures and bibliography
// files are looked up (else the target's folder); it must be the folder of
// a path the program handed out or the user picked.
SaveOutcome save_docx(Core& core, std::string_view ast_json, const std::optional<std::string>& source_dir,
                      const std::optional<std::string>& suggested_name, const ShownPictures& pictures = {});

}  // namespace veltro::desktop
