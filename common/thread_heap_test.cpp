#include "common/heap.h"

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
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHostMmapThreshold));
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
    mallopt(M_MMAP_THRESHOLD, 128 << 10);  // the default again, for the tests after
    EXPECT_EQ(next % (std::uintptr_t{2} << 20), 0u);
}

// With the default threshold the large block is mapped on its own: nothing
// is kept, and the thread's blocks go on where they were.
TEST(ThreadHeap, WithoutALargeThresholdNothingChanges) {
    std::uintptr_t before = 0, after = 0;
    std::thread([&] {
        void* first = std::malloc(64);
        prepare_thread_heap();
        void* second = std::malloc(64);
        before = reinterpret_cast<std::uintptr_t>(first);
        after = reinterpret_cast<std::uintptr_t>(second);
        std::free(second);
        std::free(first);
    }).join();
    EXPECT_LT(after > before ? after - before : before - after, std::uintptr_t{64} << 10);
}

}  // namespace
}  // namespace veltro
