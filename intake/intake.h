// The intake of a Markdown file, for the engine's write command and the
// desktop's open: label the encoding, reject archives and binary files,
// decode leniently, record run values.
#pragma once

#include <string>
#include <string_view>

namespace veltro {

// Checks and decodes the bytes of the Markdown file named input (the name
// appears in the rejection messages, thrown as Error). Records "encoding",
// "replacement_char_count" and "b_task_list" in the run context.
std::string take_in_markdown(std::string bytes, std::string_view input);

}  // namespace veltro
