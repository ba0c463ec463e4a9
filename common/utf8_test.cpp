#include "common/utf8.h"

#include <gtest/gtest.h>

namespace veltro::utf8 {
namespace {

TEST(Utf8, FirstInvalidByte) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> invalid;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"plain ascii", std::nullopt},
        {"\xC3\xA9\xE2\x98\x90\xF0\x9F\x98\x80", std::nullopt},  // é ☐ 😀
        {"ab\xFF", 2},
        {"a\xC0\xAF", 1},              // overlong slash
        {"a\xED\xA0\x80", 1},          // surrogate
        {"\xF4\x90\x80\x80", 0},       // above U+10FFFF
        {"ok\xE2\x98", 2},             // truncated at the end
        {"x\x80", 1},                  // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(first_invalid(c.bytes), c.invalid) << c.bytes;
    // Long ASCII runs (read a word at a time) with a fault or a valid
    // sequence at every offset, the end included.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string text(40, 'a');
        EXPECT_EQ(first_invalid(text.substr(0, at) + "\xFF" + text), at) << at;
        EXPECT_EQ(first_invalid(text.substr(0, at) + "\xC3\xA9" + text.substr(0, at)), std::nullopt) << at;
        EXPECT_EQ(first_invalid(text.substr(0, at) + "\xE2\x98"), at) << at;
    }
}

TEST(Utf8, AsciiEnd) {
    // The first byte beyond ASCII inside and after the eight-byte words.
    for (std::size_t at = 0; at <= 17; ++at) {
        std::string text(17, 'a');
        text.insert(at, "\xC3\xA9");
        for (std::size_t from = 0; from <= at; ++from) EXPECT_EQ(ascii_end(text, from), at) << at << ' ' << from;
    }
    EXPECT_EQ(ascii_end(std::string(19, 'a')), 19u);
    EXPECT_EQ(ascii_end(""), 0u);
}

TEST(Utf8, LossyDecodingCountsReplacements) {
    const auto out = decode_lossy("a\xFF" "b\xE2\x98" "c\xE2\x98\x90");
    EXPECT_EQ(out.text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xE2\x98\x90");
    EXPECT_EQ(out.replacements, 2u);
    EXPECT_EQ(decode_lossy("\xF0\x9F\x98\x80").replacements, 0u);
}

TEST(Utf8, CountsAndCuts) {
    const std::string s = "a\xC3\xA9\xE2\x98\x90";  // a é ☐: 1 + 2 + 3 bytes
    EXPECT_EQ(char_count(s), 3u);
    EXPECT_EQ(cut_bytes(s, 2), "a");
    EXPECT_EQ(cut_bytes(s, 3), "a\xC3\xA9");
    EXPECT_EQ(cut_bytes(s, 5), "a\xC3\xA9");
    EXPECT_EQ(cut_bytes(s, 100), s);
    EXPECT_EQ(cut_chars(s, 2), "a\xC3\xA9");
    EXPECT_EQ(cut_chars(s, 0), "");
    EXPECT_EQ(cut_chars(s, 9), s);
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
    for (const char32_t cp : {U'a', U'\u00E9', U'\u2610', U'\U0001F600'}) {
        std::string s;
        append(s, cp);
        const auto d = decode_at(s, 0);
        EXPECT_EQ(d.cp, cp);
        EXPECT_EQ(d.len, s.size());
    }
}

}  // namespace
}  // namespace veltro::utf8
