/*
 * Answers lookups by character with binary searches over the two constant tables, and lookups by
 * name with a hash map made by inverting the symbol table. The searches rely on ascending code
 * points, and the map relies on that same order to settle shared names.
 */
#include "mather/symbols/symbols.h"

#include <algorithm>
#include <array>

namespace veltro::math {

namespace {

// lower_bound stops at the first entry not below the code point, which may be a later character or
// the end, so both are tested before use. Null means absent.
const MathSymbol* find_symbol(char32_t code_point) {
    const auto table = math_symbol_table();
    const auto it = std::lower_bound(table.begin(), table.end(), code_point,
                                     [](const MathSymbol& s, char32_t c) { return s.code_point < c; });
    if (it == table.end() || it->code_point != code_point) return nullptr;
    return &*it;
}

}  // namespace

MathClass symbol_class(char32_t code_point) {
    const MathSymbol* s = find_symbol(code_point);
    return s ? s->math_class : math_class::kNotInTable;
}

// Empty both for an absent character and for an entry without names, such as U+002D.
std::optional<std::string> symbol_command(char32_t code_point) {
    const MathSymbol* s = find_symbol(code_point);
    if (!s || s->name_count == 0) return std::nullopt;
    return std::string(symbol_name(s->name_offset));
}

std::optional<std::pair<MathVariant, char32_t>> styled_letter_base(char32_t code_point) {
    const auto table = styled_letter_table();
    const auto it = std::lower_bound(table.begin(), table.end(), code_point,
                                     [](const StyledLetter& s, char32_t c) { return s.code_point < c; });
    if (it == table.end() || it->code_point != code_point) return std::nullopt;
    return std::make_pair(it->variant, it->base);
}

bool is_math_function_name(std::string_view name) {
    static constexpr std::array<std::string_view, 32> kNames = {
        "arccos", "arcsin", "arctan", "arg", "cos", "cosh",   "cot",    "coth", "csc", "deg", "det",
        "dim",    "exp",    "gcd",    "hom", "inf", "ker",    "lg",     "lim",  "liminf", "limsup",
        "ln",     "log",    "max",    "min", "Pr",  "sec",    "sin",    "sinh", "sup", "tan", "tanh"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

CommandSymbolMap build_symbol_name_map() {
    CommandSymbolMap map;
    const auto table = math_symbol_table();
    // Walks from the highest code point down so that the last write wins: \langle is stored for
    // U+3008, then U+27E8, and ends as U+2329.
    for (auto entry = table.rbegin(); entry != table.rend(); ++entry) {
        for (std::size_t i = entry->name_count; i-- > 0;) {
            const std::string_view name = symbol_name(std::size_t{entry->name_offset} + i);
            // Literal spellings such as "*" are skipped. The rest of the name is kept whole, so
            // \mathrm{A} becomes the key "mathrm{A}".
            if (!name.empty() && name.front() == '\\') map[std::string(name.substr(1))] = entry->code_point;
        }
    }
    return map;
}

const CommandSymbolMap& command_symbol_map() {
    // One map per thread needs no locking, but the returned reference dies with its thread.
    thread_local const CommandSymbolMap map = build_symbol_name_map();
    return map;
}

std::optional<char32_t> command_symbol(std::string_view name) {
    const auto& map = command_symbol_map();
    const auto it = map.find(std::string(name));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace veltro::math
