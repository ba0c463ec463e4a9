/*
 * Runs patterns through Regex, or through unicode_pattern alone, and checks matches, rewritten
 * text, replacements and thrown errors. Non-ASCII input is spelled as UTF-8 bytes, with a literal
 * split where the next letter would be read as part of a hex escape. The find test passes one
 * group array to successive calls, so what it expects there belongs to the latest one.
 */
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
    // A ] right after [ is a literal, so the class is still open at \s, whose ranges go in without
    // brackets of their own.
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

TEST(Regex, FindGivesGroupsAndResumes) {
    // The explicit space class: U+00A0, U+0085 and U+3000 are white space, "x" is not.
    const Regex re(std::string(R"(@(\w+)(?:)") + std::string(kUnicodeSpaceClass) + R"(*\[([^\]]*)\])?)");
    EXPECT_EQ(re.group_count(), 2);
    std::string_view g[3];
    for (const char* space : {"\xC2\xA0", "\xC2\x85", "\xE3\x80\x80", "\t\n "}) {
        const std::string text = std::string("@a") + space + "[p\n4]";
        ASSERT_TRUE(re.find(text, 0, g)) << text;
        EXPECT_EQ(g[0], text);
        EXPECT_EQ(g[2], "p\n4");  // a negated class crosses line feeds
    }
    const std::string text = "@a x[1] @b";
    ASSERT_TRUE(re.find(text, 0, g));
    // The x between the space and the [ makes the optional tail fail, so the match ends after the
    // name.
    EXPECT_EQ(g[0], "@a");
    EXPECT_EQ(g[2].data(), nullptr);  // unmatched group
    ASSERT_TRUE(re.find(text, 2, g));
    EXPECT_EQ(g[1], "b");
    EXPECT_EQ(g[0].data() - text.data(), 8);
    // The last @ is at offset 8, so a search from 9 sees only the b; 99 lies past the 10 bytes of
    // text.
    EXPECT_FALSE(re.find(text, 9, g));
    EXPECT_FALSE(re.find(text, 99, g));
}

TEST(Regex, BadPatternIsAnError) { EXPECT_THROW(Regex("(unclosed"), Error); }

}  // namespace
}  // namespace veltro
