// The TeX math parser: a recursive-descent parser over the lexer's tokens
// that builds the math node tree.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "mather/node.h"
#include "mather/readers/tex/lexer.h"
#include "mather/readers/tex/token.h"

namespace veltro::math {

namespace parse_error {
struct UnexpectedToken {
    TexToken expected;
    TexToken found;
    friend bool operator==(const UnexpectedToken&, const UnexpectedToken&) = default;
};
struct MissingParenthesis {
    TexToken after;
    TexToken found;
    friend bool operator==(const MissingParenthesis&, const MissingParenthesis&) = default;
};
struct UnknownEnvironment {
    std::string name;
    friend bool operator==(const UnknownEnvironment&, const UnknownEnvironment&) = default;
};
struct NotSupported {
    TexToken token;
    friend bool operator==(const NotSupported&, const NotSupported&) = default;
};
// The formula nests groups, scripts or commands deeper than the parser goes.
struct TooDeep {
    friend bool operator==(const TooDeep&, const TooDeep&) = default;
};
}  // namespace parse_error

using TexParseError = std::variant<parse_error::UnexpectedToken, parse_error::MissingParenthesis,
                                   parse_error::UnknownEnvironment, parse_error::NotSupported, parse_error::TooDeep>;

// The readable message of a parse failure.
std::string parse_error_message(const TexParseError& error);

// Parses the whole token list; the first failure ends the parse.
std::variant<MathNodes, TexParseError> parse_tex_tokens(TexTokenCursor cursor);

// Tokenizes and parses one formula: its node list, or the failure message.
// With keep_unknown an unknown command becomes a Letter "\name".
std::variant<MathNodes, std::string> parse_tex(std::string_view text, bool keep_unknown);

// Column alignments from an array column specification: l left, r right,
// any other character centre.
std::vector<ColumnAlign> column_aligns_from_spec(std::string_view spec);
// Right, Left, Right, ... for the indices first..end-1 (even right, odd left).
std::vector<ColumnAlign> alternating_column_aligns(std::size_t first, std::size_t end);

}  // namespace veltro::math
