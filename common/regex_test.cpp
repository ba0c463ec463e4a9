#include "common/regex.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace veltro {
namespace {

TEST(Regex, UnicodeClassesReplaceAsciiShorthands) {
    // U+00A0 and U+3000 are white space, U+0663 (Arabic-Indic three) a digit.
    EXPECT_TRUE(Regex(R"(^a\sb$)").search("a\xC2\xA0" "b"));
    EXPECT_TRUE(Regex(R"(^a[\s,]b$)").search("a\xE3\x80\x80" "b"));
    EXPECT_TRUE(Regex(R"(^\d$)").search("\xD9\xA3"));
    EXPECT_FALSE(Regex(R"(^\S$)").search("\xC2\xA0"));
    EXPECT_TRUE(Regex(R"(^\w+$)").search("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(unicode_pattern(R"(\\s)"), R"(\\s)");
    EXPECT_EQ(unicode_pattern(R"([]\s])"), R"([]\t\n\v\f\r\x{85}\p{Z}])");
    EXPECT_THROW(unicode_pattern(R"([\S])"), Error);
}

TEST(Regex, OptionsAndReplacement) {
    const Regex lines(R"(^x$)", {.multi_line = true});
    EXPECT_TRUE(lines.search("a\nx\nb"));
    EXPECT_FALSE(Regex(R"(^x$)").search("a\nx\nb"));
    EXPECT_TRUE(Regex("abc", {.case_insensitive = true}).search("xABCx"));

    std::string text = "a1 b2 c3";
    EXPECT_EQ(Regex(R"(([a-z])(\d))").replace_all(text, "\\2\\1"), 3);
    EXPECT_EQ(text, "1a 2b 3c");
    std::string first = "aaa";
    EXPECT_TRUE(Regex("a").replace_first(first, "b"));
    EXPECT_EQ(first, "baa");
    std::string lazy = "<1><2>";
    Regex("<.*?>").replace_first(lazy, "");
    EXPECT_EQ(lazy, "<2>");
}

TEST(Regex, BadPatternIsAnError) { EXPECT_THROW(Regex("(unclosed"), Error); }

}  // namespace
}  // namespace veltro
