/*
 * Compares crc32_update with zlib's crc32 over the same bytes, whole and in two pieces, so that
 * the folded path, the zlib path and the handover between them must all agree.
 */
#include "zip/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace veltro::zip {
namespace {

std::uint32_t zlib_crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

TEST(ZipChecksum, MatchesZlibForEveryLengthOffsetAndSplit) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string_view all = bytes;
    EXPECT_EQ(crc32_update(0, "123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, all), zlib_crc(all));
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t size = 0; size <= 300; ++size) {
            const std::string_view piece = all.substr(offset, size);
            ASSERT_EQ(crc32_update(0, piece), zlib_crc(piece)) << offset << " " << size;
            // Continued over two pieces, each side of the 64-byte threshold.
            const std::size_t cut = size / 3;
            // With size 150 the cut is 50: the first piece is below 64 and goes to zlib alone,
            // while the other 100 bytes can fold 96 and leave 4 to zlib.
            ASSERT_EQ(crc32_update(crc32_update(0, piece.substr(0, cut)), piece.substr(cut)), zlib_crc(piece))
                << offset << " " << size;
        }
    }
}

}  // namespace
}  // namespace veltro::zip
