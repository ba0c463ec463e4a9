// Constant Unicode math data: TeX spellings and math classes of characters,
// styled mathematical letters, and the TeX command name -> character map.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mather/node.h"

namespace veltro::math {

// TeX math class of a character, as a byte.
using MathClass = std::uint8_t;
namespace math_class {
inline constexpr MathClass kNormal = 0;
inline constexpr MathClass kLargeOperator = 1;
inline constexpr MathClass kBinary = 2;
inline constexpr MathClass kRelation = 3;
inline constexpr MathClass kOpening = 4;
inline constexpr MathClass kClosing = 5;
inline constexpr MathClass kPunctuation = 6;
inline constexpr MathClass kDiacritic = 7;
inline constexpr MathClass kFence = 8;
inline constexpr MathClass kOverBracket = 9;
inline constexpr MathClass kUnderBracket = 10;
inline constexpr MathClass kAlphabetic = 11;
inline constexpr MathClass kRadical = 13;
inline constexpr MathClass kNotInTable = 255;
}  // namespace math_class

// One entry of math_symbol_table. Names are TeX spellings, preferred first:
// commands begin with a backslash, the others are literal TeX.
struct MathSymbol {
    char32_t code_point;
    std::uint16_t name_offset;
    std::uint8_t name_count;
    MathClass math_class;
};

// One entry of styled_letter_table.
struct StyledLetter {
    char32_t code_point;
    MathVariant variant;
    char32_t base;
};

// Sorted by code point, strictly ascending.
std::span<const MathSymbol> math_symbol_table();
// Name `index` of the list all entries' names are slices of.
std::string_view symbol_name(std::size_t index);
// The names of one entry, preferred first.
struct SymbolNames {
    struct iterator {
        std::size_t index;
        std::string_view operator*() const { return symbol_name(index); }
        iterator& operator++() {
            ++index;
            return *this;
        }
        bool operator==(const iterator&) const = default;
    };
    std::size_t first;
    std::size_t last;
    iterator begin() const { return {first}; }
    iterator end() const { return {last}; }
};
inline SymbolNames symbol_names(const MathSymbol& symbol) {
    return {symbol.name_offset, std::size_t{symbol.name_offset} + symbol.name_count};
}
std::span<const StyledLetter> styled_letter_table();

// Class of the character's entry; math_class::kNotInTable when absent.
MathClass symbol_class(char32_t code_point);
// First TeX name of the character's entry (with its backslash, or literal).
std::optional<std::string> symbol_command(char32_t code_point);
// Math alphabet and base character of a styled mathematical letter or digit.
std::optional<std::pair<MathVariant, char32_t>> styled_letter_base(char32_t code_point);

// One of the 32 function names TeX writes with a plain backslash (\sin, \lim);
// compared exactly.
bool is_math_function_name(std::string_view name);

// Command name (without backslash) -> character; the lowest code point wins
// for a name several entries share, and the first name within one entry.
using CommandSymbolMap = std::unordered_map<std::string, char32_t>;
CommandSymbolMap build_symbol_name_map();
// The calling thread's map, built on the thread's first use.
const CommandSymbolMap& command_symbol_map();
// Looks a name up in the calling thread's map.
std::optional<char32_t> command_symbol(std::string_view name);

}  // namespace veltro::math
