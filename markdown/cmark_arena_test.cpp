#include "markdown/cmark_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace veltro::md {
namespace {

// Fills a block with a pattern that tells blocks apart.
void fill(void* block, std::size_t size, char seed) {
    auto* bytes = static_cast<char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 13);
}

bool holds(const void* block, std::size_t size, char seed) {
    const auto* bytes = static_cast<const char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<char>(seed + i % 13)) return false;
    return true;
}

TEST(CmarkArena, GrownBlocksKeepTheirContent) {
    // Growth in place (last block), by copy (not last), across the large-block
    // size and within large blocks.
    CmarkArena arena;
    void* a = arena.reallocate(nullptr, 24);
    fill(a, 24, 'a');
    a = arena.reallocate(a, 100);  // last: in place
    EXPECT_TRUE(holds(a, 24, 'a'));
    fill(a, 100, 'a');
    void* b = arena.allocate(40);
    fill(b, 40, 'b');
    a = arena.reallocate(a, 1000);  // no longer last: copied
    EXPECT_TRUE(holds(a, 100, 'a'));
    EXPECT_TRUE(holds(b, 40, 'b'));
    fill(a, 1000, 'a');
    a = arena.reallocate(a, 100'000);  // becomes a large block
    EXPECT_TRUE(holds(a, 1000, 'a'));
    fill(a, 100'000, 'a');
    a = arena.reallocate(a, 3'000'000);
    EXPECT_TRUE(holds(a, 100'000, 'a'));
    EXPECT_TRUE(holds(b, 40, 'b'));
    arena.release(a);
    arena.release(b);
}

TEST(CmarkArena, ReusedMemoryComesBackZeroed) {
    CmarkArena arena;
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) {
        void* p = arena.allocate(168);
        fill(p, 168, 'x');
        blocks.push_back(p);
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2) arena.release(blocks[i]);
    void* last = arena.allocate(168);
    fill(last, 168, 'y');
    arena.release(last);  // the last block: handed out again at once
    const std::string zeros(168, '\0');
    for (int i = 0; i < 600; ++i) {
        void* p = arena.allocate(168);
        ASSERT_EQ(std::memcmp(p, zeros.data(), zeros.size()), 0) << i;
        fill(p, 168, 'z');
    }
    for (std::size_t i = 1; i < blocks.size(); i += 2) EXPECT_TRUE(holds(blocks[i], 168, 'x')) << i;
}

}  // namespace
}  // namespace veltro::md
