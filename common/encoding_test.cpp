/*
 * Checks one label per kind of input, including marks with nothing after them and cut-off
 * sequences, and the count of replacement characters.
 */
#include "common/encoding.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

using namespace std::string_literals;

TEST(DetectTextEncoding, Labels) {
    struct Case {
        std::string bytes;
        std::string_view label;
    };
    // The s suffix keeps NULs inside a literal, which would otherwise end the string. A literal is
    // split after a mark where the next letter, such as "a", would be read as another hex digit of
    // the escape.
    const Case cases[] = {
        {"", "utf-8"},
        {"plain text", "utf-8"},
        {"\xEF\xBB\xBF", "utf-8-bom"},
        {"\xEF\xBB\xBF" "a\0"s, "utf-8-bom"},
        {"\xFF\xFE\x00\x00"s, "utf-32-le"},
        {"\x00\x00\xFE\xFF"s, "utf-32-be"},
        {"\xFF\xFE", "utf-16-le"},
        {"\xFF\xFE" "a\0"s, "utf-16-le"},
        {"\xFE\xFF", "utf-16-be"},
        {"\0"s, "utf-16-no-bom"},
        {"abc\0"s, "utf-16-no-bom"},
        {"PK\x03\x04\0\0"s, "utf-16-no-bom"},
        {"a\xE9z", "non-utf8-legacy"},
        {"ab \xEF\xBB\xBF", "utf-8"},  // a mark is only looked for at the start
        {"\xEF\xBB", "non-utf8-legacy"},
        {"\xEF\xBF\xBD\xEF\xBF\xBD", "utf-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_text_encoding(c.bytes), c.label) << ::testing::PrintToString(c.bytes);
}

TEST(CountReplacementChars, CountsEveryReplacementCharacter) {
    EXPECT_EQ(count_replacement_chars(""), 0u);
    EXPECT_EQ(count_replacement_chars("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"), 2u);
    // Adjacent characters check that the search resumes right after each match.
    EXPECT_EQ(count_replacement_chars("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"), 3u);
}

}  // namespace
}  // namespace veltro
