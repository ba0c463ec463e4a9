// Markdown in, Markdown out, one top-level block at a time.
#pragma once

#include <string>
#include <string_view>

#include "markdown/formatter.h"

namespace veltro {

// The text format_markdown(read_markdown(text, preserve_html), options)
// gives, made without holding either document tree whole: each block is
// written as soon as it is read. The input goes as soon as it is parsed.
std::string reformat_markdown(std::string text, bool preserve_html, const FormatOptions& options);

}  // namespace veltro
