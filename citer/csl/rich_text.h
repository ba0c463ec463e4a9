// Markup inside field values and the text transforms the style asks for.
#pragma once

#include <string>
#include <string_view>

#include "citer/csl/output.h"
#include "citer/csl/style.h"

namespace veltro::citer::csl {

// Parses a field value: <i>, <b>, <sc>, <sup>, <sub>, <span
// class="nocase">, <span style="font-variant:small-caps;"> and quotation
// marks (straight or curly, double or single) become nodes; a straight
// apostrophe inside a word becomes U+2019; markup that does not pair up is
// kept as text.
Node parse_rich_text(std::string_view text);
// The same for a string of the caller's that may be kept as the text.
Node parse_rich_text_of(std::string text);

// Plain text with the apostrophe rule only (names, terms).
std::string typographic_apostrophes(std::string_view text);

// Applies a text-case to the leaves below (nocase parts are kept as they
// are). Title case only touches English text (`english`).
void apply_text_case(Node& node, TextCase text_case, bool english);

// Removes every period from the leaves below.
void strip_periods(Node& node);

// Case helpers over UTF-8.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// The text with its first letter in upper case.
std::string capitalize_first(std::string_view text);

}  // namespace veltro::citer::csl
