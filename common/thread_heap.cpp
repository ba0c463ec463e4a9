// prepare_thread_heap (common/heap.h).
#include "common/heap.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace veltro {
namespace {

constexpr std::uintptr_t kHuge = kHugePage;
constexpr std::uintptr_t kHeader = kMallocChunkHeader;
constexpr std::uintptr_t kAdvised = kThreadHeapAdvised;

// The block before the first huge page, held while the thread lives.
struct Filler {
    void* block = nullptr;
    ~Filler() { std::free(block); }
};
thread_local Filler filler;

}  // namespace

void prepare_thread_heap() {
    if (filler.block != nullptr) return;
    // Where the arena's free top begins: right after a first small block
    // (of the smallest size, 32 bytes with its header).
    void* first = std::malloc(1);
    if (first == nullptr) return;
    const auto top = reinterpret_cast<std::uintptr_t>(first) - kHeader + 32;
    // A block from there to one header short of a 2 MiB boundary: the top
    // header the allocator writes after it stays below the boundary, and
    // the blocks that follow start there. Its own pages are never touched.
    const std::uintptr_t boundary = (top + 4096 + kHuge - 1) & ~(kHuge - 1);
    void* fill = std::malloc(boundary - kHeader - top - 8);
    std::free(first);
    if (fill == nullptr) return;
    if (reinterpret_cast<std::uintptr_t>(fill) != top + kHeader) {
        std::free(fill);  // not from the top of a fresh arena: nothing to arrange
        return;
    }
    filler.block = fill;
    // Nothing past the boundary has been touched: it can be huge pages,
    // the first one faulted in now.
    void* const start = reinterpret_cast<void*>(boundary);
    if (::madvise(start, kAdvised, MADV_HUGEPAGE) == 0) ::madvise(start, kHuge, MADV_POPULATE_WRITE);
}

}  // namespace veltro
