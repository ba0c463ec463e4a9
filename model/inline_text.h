// The plain text of an inline list, as citations and the Markdown writer
// read prefixes and suffixes.
#pragma once

#include <string>

#include "model/ast.h"

namespace veltro {

// The text of the top level of an inline list: Str texts and one space per
// Space; everything else contributes nothing.
std::string inlines_to_text(const Inlines& inlines);

}  // namespace veltro
