#include "common/thread_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace veltro {
namespace {

// As the host program sets it: blocks of a few MiB come from the arena.
TEST(ThreadHeap, AThreadsNextBlocksStartAtAHugePageBoundary) {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    std::uintptr_t next = 1;
    std::thread([&] {
        prepare_thread_heap();
        prepare_thread_heap();  // once a thread
        void* block = std::malloc(64);
        next = reinterpret_cast<std::uintptr_t>(block);
        // The memory works as any other.
        std::vector<void*> blocks;
        for (int i = 0; i < 20000; ++i) blocks.push_back(std::memset(std::malloc(100), i & 0xFF, 100));
        for (void* b : blocks) std::free(b);
        std::free(block);
    }).join();
    EXPECT_EQ(next % (std::uintptr_t{2} << 20), 0u);
}

// With the default threshold the large block is mapped on its own: nothing
// is arranged and allocating goes on as before.
TEST(ThreadHeap, WithoutALargeThresholdNothingChanges) {
    std::thread([] {
        prepare_thread_heap();
        void* block = std::malloc(64);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, 64);
        std::free(block);
    }).join();
}

}  // namespace
}  // namespace veltro
