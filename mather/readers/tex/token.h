// Tokens of the TeX math lexer and the command-name table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "mather/node.h"

namespace veltro::math {

namespace tok {
// Variant order is the token index; display names as in `token_name`.
struct EndOfInput { friend bool operator==(const EndOfInput&, const EndOfInput&) = default; };  // "EOF"
struct Begin { friend bool operator==(const Begin&, const Begin&) = default; };
struct End { friend bool operator==(const End&, const End&) = default; };
struct Ampersand { friend bool operator==(const Ampersand&, const Ampersand&) = default; };
struct NewLine { friend bool operator==(const NewLine&, const NewLine&) = default; };
struct Left { friend bool operator==(const Left&, const Left&) = default; };
struct Right { friend bool operator==(const Right&, const Right&) = default; };
struct Middle { friend bool operator==(const Middle&, const Middle&) = default; };
struct Paren { char32_t ch; friend bool operator==(const Paren&, const Paren&) = default; };
struct LBrace { friend bool operator==(const LBrace&, const LBrace&) = default; };
struct RBrace { friend bool operator==(const RBrace&, const RBrace&) = default; };
struct Frac { FracKind kind; friend bool operator==(const Frac&, const Frac&) = default; };
struct Underscore { friend bool operator==(const Underscore&, const Underscore&) = default; };
struct Circumflex { friend bool operator==(const Circumflex&, const Circumflex&) = default; };
struct Binom { friend bool operator==(const Binom&, const Binom&) = default; };
struct Substack { friend bool operator==(const Substack&, const Substack&) = default; };
struct Overset { friend bool operator==(const Overset&, const Overset&) = default; };
struct Underset { friend bool operator==(const Underset&, const Underset&) = default; };
struct Boxed { friend bool operator==(const Boxed&, const Boxed&) = default; };
struct Phantom { friend bool operator==(const Phantom&, const Phantom&) = default; };
struct Overbrace { char32_t ch; friend bool operator==(const Overbrace&, const Overbrace&) = default; };
struct Underbrace { char32_t ch; friend bool operator==(const Underbrace&, const Underbrace&) = default; };
struct Arrow { char32_t ch; friend bool operator==(const Arrow&, const Arrow&) = default; };
struct Sqrt { friend bool operator==(const Sqrt&, const Sqrt&) = default; };
struct Integral { char32_t ch; friend bool operator==(const Integral&, const Integral&) = default; };
struct Lim { std::string_view text; friend bool operator==(const Lim&, const Lim&) = default; };
struct Space { std::int32_t numerator; std::int32_t denominator; friend bool operator==(const Space&, const Space&) = default; };
struct Style { MathVariant variant; friend bool operator==(const Style&, const Style&) = default; };
struct Big { std::int32_t numerator; std::int32_t denominator; friend bool operator==(const Big&, const Big&) = default; };
struct Over { char32_t ch; friend bool operator==(const Over&, const Over&) = default; };
struct Under { char32_t ch; friend bool operator==(const Under&, const Under&) = default; };
struct Operator { char32_t ch; friend bool operator==(const Operator&, const Operator&) = default; };
struct BigOp { char32_t ch; friend bool operator==(const BigOp&, const BigOp&) = default; };
struct Number { std::string text; friend bool operator==(const Number&, const Number&) = default; };
struct Function { std::string_view text; friend bool operator==(const Function&, const Function&) = default; };
struct OperatorName { friend bool operator==(const OperatorName&, const OperatorName&) = default; };
struct Text { MathVariant variant; friend bool operator==(const Text&, const Text&) = default; };
struct Command { std::string name; friend bool operator==(const Command&, const Command&) = default; };
struct Ignored { bool drops_argument; friend bool operator==(const Ignored&, const Ignored&) = default; };
struct Limits { bool limits; friend bool operator==(const Limits&, const Limits&) = default; };
struct Whitespace { friend bool operator==(const Whitespace&, const Whitespace&) = default; };
// Its argument as it stands (\mathbin, \smash), after `dropped` arguments it
// does not keep (the colour of \textcolor).
struct Wrap { std::uint8_t dropped; friend bool operator==(const Wrap&, const Wrap&) = default; };
// Its argument between two delimiters (\ket: "|" and U+27E9).
struct Enclose { char32_t open; char32_t close; friend bool operator==(const Enclose&, const Enclose&) = default; };
// A fraction of what stands before and after it in its group (\over, \choose).
enum class InfixKind : std::uint8_t { Over, Atop, Above, Choose, Brace, Brack };
struct Infix { InfixKind kind; friend bool operator==(const Infix&, const Infix&) = default; };
// A space of the width its argument gives (\hspace{1em}, \kern2mu).
struct Skip { friend bool operator==(const Skip&, const Skip&) = default; };
// A font for the rest of its group (\bf, \rm).
struct Switch { MathVariant variant; friend bool operator==(const Switch&, const Switch&) = default; };
}  // namespace tok

using TexTokenVariant =
    std::variant<tok::EndOfInput, tok::Begin, tok::End, tok::Ampersand, tok::NewLine, tok::Left, tok::Right,
                 tok::Middle, tok::Paren, tok::LBrace, tok::RBrace, tok::Frac, tok::Underscore, tok::Circumflex,
                 tok::Binom, tok::Substack, tok::Overset, tok::Underset, tok::Boxed, tok::Phantom, tok::Overbrace,
                 tok::Underbrace, tok::Arrow, tok::Sqrt, tok::Integral, tok::Lim, tok::Space, tok::Style, tok::Big,
                 tok::Over, tok::Under, tok::Operator, tok::BigOp, tok::Number, tok::Function, tok::OperatorName,
                 tok::Text, tok::Command, tok::Ignored, tok::Limits, tok::Whitespace, tok::Wrap, tok::Enclose,
                 tok::Infix, tok::Skip, tok::Switch>;

struct TexToken : TexTokenVariant {
    using TexTokenVariant::TexTokenVariant;
    const TexTokenVariant& base() const { return *this; }
    friend bool operator==(const TexToken& a, const TexToken& b) { return a.base() == b.base(); }
};

// Name of the token's variant ("EOF", "Paren", ...).
std::string_view token_name(const TexToken& token);
// Display form used in error messages: Paren('('), Command("foo"), Space(1, 6).
std::string token_display(const TexToken& token);

// The token for a command name (without its backslash): the fixed keywords,
// then the symbol table's command names (as Operator), else Command.
TexToken match_tex_command(std::string_view name);

}  // namespace veltro::math
