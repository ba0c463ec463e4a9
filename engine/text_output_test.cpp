/*
 * Checks the line-end conversion and the joining of lines against exact expected strings. Each
 * conversion case runs twice, once per way to_crlf can work, and both must give the same text.
 */
#include "engine/text_output.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(TextOutput, CrLfLineEnds) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"no break", "no break"},
        {"\n", "\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\nb"},  // already converted: no second CR
        {"a\rb\n", "a\rb\r\n"},
        {"a\r\n\nb", "a\r\n\r\nb"},
        {"\r\n\n\r\nab\ncd\r\r\n\n", "\r\n\r\n\r\nab\r\ncd\r\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // Without room to spare, and with room for the CRs to go in place.
        std::string roomy(c.text);
        // A text gains at most one CR per byte, so twice its size is room enough for the in-place
        // path.
        roomy.reserve(2 * c.text.size() + 16);
        EXPECT_EQ(to_crlf(std::string(c.text)), c.expected) << ::testing::PrintToString(std::string(c.text));
        // Moved, not copied, because a copy need not keep the reserved capacity.
        EXPECT_EQ(to_crlf(std::move(roomy)), c.expected) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(TextOutput, JoinLines) {
    EXPECT_EQ(join_lines({}), "");
    EXPECT_EQ(join_lines({""}), "");
    EXPECT_EQ(join_lines({"a"}), "a");
    // An empty line in the middle still gets its separator, hence two line feeds in a row.
    EXPECT_EQ(join_lines({"media/a.png", "", "b.png"}), "media/a.png\n\nb.png");
}

}  // namespace
}  // namespace veltro
