// Pasting: Markdown text from the clipboard to the document JSON, one
// telemetry event per paste. No file is read or written.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "desktop/core/core.h"
#include "desktop/core/failure.h"

namespace veltro::desktop {

// The compact document JSON, or the failure.
using PasteOutcome = std::variant<std::string, CommandError>;
PasteOutcome parse_markdown(Core& core, std::string_view markdown);

}  // namespace veltro::desktop
