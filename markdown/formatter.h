// The document tree back to Markdown text.
#pragma once

#include <string>

#include "model/ast.h"

namespace veltro {

// The switches of the Markdown writer.
struct FormatOptions {
    bool wrap = false;            // fill paragraphs to the block width
    bool tight_lists = false;     // no blank line between consecutive list items
    bool narrow_indents = false;  // list markers two or three columns wide instead of four
    bool code_backticks = false;  // fence code blocks with ``` instead of a tilde line
};

// Writes the document's blocks as Markdown; the metadata map is ignored.
// Never fails: every tree gives some text (empty, or ending in a line feed).
std::string format_markdown(const Pandoc& doc, const FormatOptions& options);

}  // namespace veltro
