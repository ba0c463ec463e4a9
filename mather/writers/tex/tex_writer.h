// Math node lists to one line of TeX math text.
//
// The writer never fails: every node has a TeX form and a character without
// a TeX name is written as itself. Walks stop at kMaxNestingDepth.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mather/node.h"

namespace veltro::math {

// The whole formula: trailing spaces dropped, nodes joined with one space.
std::string write_tex(const MathNodes& nodes);

// One node, recursively.
std::string write_tex_node(const MathNode& node);

// The text unchanged when it already is one brace group, else in braces.
std::string wrap_group(std::string text);

// A braced argument: wrap_group of the node's text.
std::string write_tex_arg(const MathNode& node);

// A limit placed under or over a base; a one-column centred matrix becomes
// \substack.
std::string write_tex_limit(const MathNode& node);

// The TeX form of a symbol text (letters, operators, marks, delimiters).
std::string tex_symbol_text(std::string_view text);

// One character in math mode: its command, its styled form, or escaped.
std::string tex_char(char32_t c);

// One character escaped for TeX (also every character of \text).
std::string tex_escape_char(char32_t c);

std::optional<std::string_view> over_accent_command(std::string_view mark);
std::optional<std::string_view> under_accent_command(std::string_view mark);

// \begin{name}{spec}rows\end{name}; the spec only when `aligns` is given.
std::string write_tex_environment(std::string_view name, const std::vector<ColumnAlign>* aligns,
                                  const std::vector<MatrixRow>& rows);

// Appends a piece of TeX, with a space when `out` ends in a control word and
// the piece begins with a letter, so \alpha and x never become \alphax.
void append_tex(std::string& out, std::string_view piece);

}  // namespace veltro::math
