// Shaping of the text results the commands write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// The lines joined with "\n", no line feed after the last one.
std::string join_lines(const std::vector<std::string>& lines);

// Every LF becomes CR LF; a line feed that already has its CR is left alone.
// Done in place when the text has room for the CRs.
std::string to_crlf(std::string text);

}  // namespace veltro
