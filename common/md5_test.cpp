/*
 * Compares hex_digest with known digests for inputs from zero to 1000 bytes.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace veltro::md5 {
namespace {

// Padding adds one marker byte and an eight-byte length: 55 + 9 = 64 fills one block exactly,
// while 56 + 9 = 65 needs a second.
TEST(Md5, KnownDigests) {
    // RFC 1321 test suite, plus lengths around the 56- and 64-byte padding edges.
    const struct {
        // A std::string keeps its length, so the input of 1000 NUL bytes is hashed whole.
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {std::string(1000, '\0'), "ede3d3b685b4e137ba4cb2521329a75e"},
    };
    // Reports the size, since the long inputs would be unreadable in a failure message.
    for (const auto& c : cases) EXPECT_EQ(hex_digest(c.input), c.hex) << c.input.size() << " bytes";
}

}  // namespace
}  // namespace veltro::md5
