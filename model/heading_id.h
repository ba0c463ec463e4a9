// Identifiers of headings, the names internal links use ("#usage-notes").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace veltro {

// The identifier of a heading with this text: the text trimmed of white
// space and lower-cased, each white-space character made "-", and only
// letters, digits, "_" and "-" kept. `seen` counts the identifiers given so
// far: a repeated one gets "-1", "-2", ... added.
std::string heading_identifier(std::string_view text, std::map<std::string, std::uint32_t>& seen);

// The two steps of heading_identifier: the identifier before counting, and
// the identifier counted in `seen`.
std::string heading_base_identifier(std::string_view text);
std::string counted_identifier(std::string id, std::map<std::string, std::uint32_t>& seen);

}  // namespace veltro
