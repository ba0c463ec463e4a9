#include "common/unicode_space.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace veltro {
namespace {

TEST(UnicodeSpace, IsTheWhiteSpaceProperty) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(is_unicode_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(UnicodeSpace, TrimBothEnds) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {" \t ", ""},
        {"\u3000 a b\u00A0\n", "a b"},
        {"\u2028x\u205F\u0085", "x"},
        {"a\u200B", "a\u200B"},            // zero width space is no white space
        {"\x85" "a\xA0", "\x85" "a\xA0"},  // lone bytes, not U+0085 or U+00A0
        {"a \xC2", "a \xC2"},              // a cut sequence stays
        {"\xE3\x80\x80", ""},              // U+3000 alone
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace veltro
