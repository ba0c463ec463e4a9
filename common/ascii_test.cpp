#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace veltro::ascii {
namespace {

// Every length up to the short limit, with the byte looked for (or one
// beyond ASCII) at each place, and without: the two words overlap or fall
// short differently at each length.
TEST(Ascii, ShortTextTests) {
    for (std::size_t n = 0; n <= kShortText; ++n) {
        const std::string plain(n, 'a');
        EXPECT_TRUE(short_is_ascii(plain)) << n;
        EXPECT_FALSE(short_has_byte(plain, '@')) << n;
        EXPECT_FALSE(short_has_byte(plain, 'A')) << n;   // 'a' ^ 0x20: no borrow tricks
        EXPECT_FALSE(short_has_byte(plain, '\x7F')) << n;
        EXPECT_FALSE(short_has_byte(std::string(n, '\x41'), '\x40')) << n;  // the byte just above
        EXPECT_FALSE(short_has_byte(std::string(n, '\xFF'), '\x01')) << n;  // filler: 0x00 for 0x01
        for (std::size_t at = 0; at < n; ++at) {
            std::string with = plain;
            with[at] = '@';
            EXPECT_TRUE(short_has_byte(with, '@')) << n << " at " << at;
            EXPECT_TRUE(short_is_ascii(with)) << n << " at " << at;
            with[at] = '\xC3';
            EXPECT_FALSE(short_is_ascii(with)) << n << " at " << at;
            EXPECT_FALSE(short_has_byte(with, '@')) << n << " at " << at;
            EXPECT_TRUE(short_has_byte(with, '\xC3')) << n << " at " << at;
        }
    }
}

}  // namespace
}  // namespace veltro::ascii
