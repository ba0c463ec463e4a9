// LaTeX text of bibliography fields as Unicode: accents and special letters
// ("\"o", "{\ss}", "\c{c}"), symbols ("\&", "\S", "\alpha"), dashes ("--",
// "---"), quotes ("``", "''"), "~" (no-break space), and formatting commands.
// White space runs become one space and the ends are trimmed.
#pragma once

#include <string>
#include <string_view>

namespace veltro::citer {

// Plain text: formatting commands and braces leave only their text.
std::string latex_to_text(std::string_view latex);

// Text with the inline markup of entry fields (entry.h): braces that protect
// text ("{NASA}", but not "{\"o}", whose group holds a command) become
// <span class="nocase">..</span>; \emph, \textit and {\em ..} give <i>,
// \textbf and {\bf ..} <b>, \textsc <sc>, \textsuperscript and "^" in math
// <sup>, \textsubscript and "_" in math <sub>.
std::string latex_to_rich(std::string_view latex);

// A verbatim field (URL, DOI): braces dropped, "\_", "\%", "\&", "\#", "\$"
// and "\~" unescaped, nothing else decoded; ends trimmed.
std::string latex_verbatim(std::string_view latex);

}  // namespace veltro::citer
