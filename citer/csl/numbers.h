// Numbers in variable values: the is-numeric test, plurals, page ranges,
// ordinals and roman numerals.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "citer/csl/style.h"

namespace veltro::citer::csl {

// CSL's is-numeric: numbers (with letter affixes such as "2b" or "L2d")
// joined by commas, hyphens or ampersands.
bool is_numeric(std::string_view text);

// Whether the value holds more than one number ("1-3", "2, 4", "2 & 4",
// "2 and 4" with the locale's word for "and").
bool is_plural_value(std::string_view text, std::string_view and_word = "and");

// A value split into numbers and what stands between them.
struct NumberPart {
    std::string text;       // a number with its affixes, or separator text
    bool number = false;
    std::optional<long> value;  // a plain decimal number
};
std::vector<NumberPart> split_numbers(std::string_view text);

// Reformats ranges ("321-28") by the page-range format and joins them with
// `delimiter`; "\-" is an escaped hyphen that stays a hyphen. Without a
// format, hyphens between numbers just become the delimiter.
std::string format_ranges(std::string_view text, PageRangeFormat format, std::string_view delimiter);

std::string roman_lower(long n);

// The value with "\-" unescaped.
std::string unescape_hyphens(std::string_view text);

// The leading integer of a text ("12", "12b" -> 12), if any.
std::optional<long> leading_integer(std::string_view text);

}  // namespace veltro::citer::csl
