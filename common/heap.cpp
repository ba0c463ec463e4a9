#include "common/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace veltro {
namespace {

bool limited(int resource) {
    rlimit limit{};
    return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

void prepare_process_heap() {
    if (limited(RLIMIT_AS) || limited(RLIMIT_DATA)) return;
    mallopt(M_TOP_PAD, static_cast<int>(kHeapTopPad));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapReserve - 1));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * kHeapReserve - 1));  // the probe comes from the heap
    // Grows the heap by the probe and the pad. The probe claims the first
    // GiB, as heap grown past the advised range later gets small pages
    // again and a big document would pay for every 4 KiB beyond it (where
    // memory is short, it claims less). The probe is large for a second
    // reason: the allocator writes a header at its end before the advice is
    // given, and the 2 MiB block holding that header can no longer become a
    // huge page; behind a large probe that block is one a run seldom
    // reaches (a small probe spoilt the very block the first allocations
    // fill).
    std::size_t size = kHeapReserve;
    void* probe = std::malloc(size);
    while (probe == nullptr && size > kHeapTopPad) {
        size /= 2;
        probe = std::malloc(size);
    }
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHostMmapThreshold));
    if (probe == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    const auto begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
    // Only when the block came from the program break (not under a sanitizer's allocator).
    const bool from_break = end > begin && end - begin <= size + 2 * kHeapTopPad;
    if (from_break) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::free(probe);
    if (!from_break) return;
    // The rest of the block the heap starts in cannot become a huge page:
    // an allocation that is kept and never touched fills it, so that what
    // the run allocates from here on starts at the first advised block.
    [[maybe_unused]] static void* volatile filler;
    filler = std::malloc(begin - start);
}

void keep_heap_top_pad() { ::mallopt(M_TOP_PAD, static_cast<int>(kHeapTopPad)); }

void give_back_free_heap() { ::malloc_trim(0); }

}  // namespace veltro
