#include "common/replace_all.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(ReplaceAll, Cases) {
    struct Case {
        std::string_view text, from, to, expected;
    };
    const Case cases[] = {
        {"", "a", "b", ""},
        {"xyz", "a", "b", "xyz"},
        {"a  \nb  \nc", "  \n", " ", "a b c"},
        {"aaa", "aa", "b", "ba"},           // left to right, no overlaps
        {"aa", "a", "aa", "aaaa"},          // the replacement is not searched again
        {"a-b-", "-", "", "ab"},
        {"abc", "", "x", "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << c.text;
}

}  // namespace
}  // namespace veltro
