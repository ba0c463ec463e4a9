// The TeX math lexer: cuts a formula into tokens that always end with EOF.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "mather/readers/tex/token.h"

namespace veltro::math {

// Parser state over a token list. `current` and `next` never rest on a
// Whitespace token (except during raw text reading); reading at or beyond
// the end yields EOF.
struct TexTokenCursor {
    std::vector<TexToken> tokens;
    std::size_t current = 0;
    std::size_t next = 0;
    bool keep_unknown = false;
};

// Never fails: every text yields a token list ending with EOF.
TexTokenCursor tokenize_tex(std::string_view text, bool keep_unknown);

// Token at an index; EOF at or beyond the end.
const TexToken& token_at(const TexTokenCursor& cursor, std::size_t index);
// Index of the first non-Whitespace token after `index` (the end if none).
std::size_t next_significant(const TexTokenCursor& cursor, std::size_t index);
// Moves `current` to the next non-Whitespace token and `next` after it.
void advance(TexTokenCursor& cursor);

}  // namespace veltro::math
