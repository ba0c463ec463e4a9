// Plain-text helpers of the Markdown formatter, also used by the DOCX writer:
// escaping of literal text and Markdown citation syntax.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode_space.h"
#include "model/ast.h"

namespace veltro {

// True for letters and digits of any script (Alphabetic or Numeric).
bool is_unicode_alnum(char32_t c);

// Puts a backslash before every character that Markdown would read as markup:
// \ * ` $ ~ # ^ < > | always, & when it opens a word before a letter, _ at a
// word edge.
std::string escape_markdown(std::string_view text);

// Whether the text holds a character that escaping may act on; a text
// without one is written unchanged, brackets or not.
bool may_need_escape(std::string_view text);

// Appends the escaped text to `out`; with `brackets` also "[" and "]".
void append_escaped_markdown(std::string& out, std::string_view text, bool brackets);

// One citation as "prefix[-]@id suffix".
std::string format_citation(const Citation& citation);

// A citation group: "@id [suffix]" for a lone in-text citation, otherwise
// "[c1; c2]".
std::string format_citations(std::span<const Citation> citations);

}  // namespace veltro
