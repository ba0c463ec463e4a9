// Reduces a failure message to one of the six error categories.
#pragma once

#include <string_view>

namespace veltro {

// "file-locked", "invalid-markdown-format", "invalid-docx-format",
// "file-not-found", "permission-denied" or "unknown". Pure.
std::string_view classify_error(std::string_view message);

}  // namespace veltro
