// Display width of text and greedy line filling.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// Columns a character takes in a non-East-Asian context: 2 for wide and
// fullwidth characters, 0 for combining marks, format and control
// characters, 1 otherwise.
std::size_t char_display_width(char32_t c);

// Sum of the character widths of UTF-8 text.
std::size_t display_width(std::string_view text);

// Greedy fill of one line at `limit` columns. Words are split at every single
// space (a run of n spaces gives n-1 empty words); a word wider than the
// limit stands alone. An empty line gives one empty line.
std::vector<std::string> wrap_line(std::string_view line, std::size_t limit);

// The same, splitting only at the spaces whose offsets are not inside one of
// the sorted, disjoint [begin, end) ranges.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<std::string> wrap_line(std::string_view line, std::size_t limit, const std::vector<ByteRange>& unbreakable);

// Appends the filled lines to `out`, joined by line feeds. With
// `trim_breaks` the spaces left at the end of a line that was broken are
// dropped.
void append_wrapped(std::string& out, std::string_view line, std::size_t limit,
                    const std::vector<ByteRange>& unbreakable, bool trim_breaks);

}  // namespace veltro
