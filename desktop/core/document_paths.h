// Names taken from document paths: the shown name, the lower-cased
// extension, the folder, the default file name of a save, and turning a
// dialog's entry into a path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/ports.h"

namespace veltro::desktop {

// The last component of a path ("foo/" gives "foo"; "/", "" and a path
// ending in ".." give nothing).
std::optional<std::string_view> last_component(std::string_view path);

// The shown name: the last component, or "Untitled" when there is none or
// it is not valid UTF-8.
std::string display_file_name(std::string_view path);

// The path as text with invalid UTF-8 replaced by U+FFFD.
std::string display_path(std::string_view path);

// The text after the last dot of the last component, lower-cased; empty
// without a dot, when the only dot comes first (".md"), or when it is not
// valid UTF-8.
std::string lowered_extension(std::string_view path);

// The path without its last component; "." when that leaves nothing.
std::string folder_of(std::string_view path);

// The stem of `suggested_name` (its last component without the last
// extension) and `extension`; "document" stands in for a missing stem.
std::string default_file_name(const std::optional<std::string>& suggested_name, std::string_view extension);

// A dialog's entry as a local path: a path as it is, a file: URL decoded.
struct EntryPath {
    std::optional<std::string> path;
    std::string error;  // "Invalid path: {}" when there is no path
};
EntryPath entry_to_path(const DialogEntry& entry);

}  // namespace veltro::desktop
