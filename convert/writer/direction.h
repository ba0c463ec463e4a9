// Text direction for the right-to-left marks of written paragraphs and runs,
// by the Unicode bidirectional character classes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/ast.h"

namespace veltro::convert {

enum class TextDirection { Neutral, LeftToRight, RightToLeft };

// The direction of the text's first strong character (left-to-right, or
// right-to-left as Hebrew and Arabic letters), characters between an isolate
// and its end passed over: the Unicode rule for a paragraph's direction.
// Neutral when the text has none.
TextDirection first_strong_direction(std::string_view text);

// The same over the text an inline lays out in its paragraph (notes,
// formulas, citations and picture descriptions are not looked into).
TextDirection inline_direction(const Inline& x);
TextDirection inlines_direction(const Inlines& inlines);

// Whether the text may hold a right-to-left character (false for ASCII).
bool may_hold_rtl_text(std::string_view text);

// A stretch of a text and whether it reads right to left.
struct DirectionRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool rtl = false;
};

// The text cut where its direction changes, in a paragraph of the given
// direction: letters go by their own direction, digits by the letters
// before them, and white space and punctuation by the letters on both sides
// when these agree, else by the paragraph. A text without right-to-left
// letters is one stretch.
std::vector<DirectionRun> direction_runs(std::string_view text, bool rtl_paragraph);

}  // namespace veltro::convert
