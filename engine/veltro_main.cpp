// The host program: runs one veltro command with this process's arguments,
// reports a failure (message, then category) on standard error and exits
// with the run's return value.
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/veltro.h"

namespace {

std::vector<char> copy_slot(size_t (*copy)(char*, size_t)) {
    std::vector<char> buf(4096);
    for (;;) {
        const size_t n = copy(buf.data(), buf.size());
        if (n + 1 < buf.size() - 3) {  // not cut: a cut leaves at most 3 bytes unused
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

bool limited(int resource) {
    rlimit limit{};
    return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// One short run: the heap grows in large steps, is never handed back, and
// asks for huge pages, so a conversion does not pay a page fault for every
// 4 KiB it touches. Only a hint: without huge pages nothing changes.
// Under a limit on address space or data the heap is left as it is: what
// the reservation took (and the pad every growth adds) would be missing
// for the libraries and mappings the run needs.
void prepare_heap() {
    if (limited(RLIMIT_AS) || limited(RLIMIT_DATA)) return;
    constexpr std::size_t kPad = std::size_t{64} << 20;
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    constexpr std::size_t kReserve = std::size_t{1} << 30;
    mallopt(M_TOP_PAD, static_cast<int>(kPad));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kReserve - 1));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * kReserve - 1));  // the probe comes from the heap
    // Grows the heap by the probe and the pad. The probe claims the first
    // GiB (address space only: pages are touched as the run uses them), as
    // heap grown past the advised range later gets small pages again and a
    // big document would pay for every 4 KiB beyond it (where memory is
    // short, it claims less). The probe is large for a second reason: the
    // allocator writes a header at its end before the advice is given, and
    // the 2 MiB block holding that header can no longer become a huge page;
    // behind a large probe that block is one a run seldom reaches (a small
    // probe spoilt the very block the first allocations fill).
    std::size_t size = kReserve;
    void* probe = std::malloc(size);
    while (probe == nullptr && size > kPad) {
        size /= 2;
        probe = std::malloc(size);
    }
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(4 * kPad));
    if (probe == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    const auto begin = (start + kHuge - 1) & ~(kHuge - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
    // Only when the block came from the program break (not under a sanitizer's allocator).
    const bool from_break = end > begin && end - begin <= size + 2 * kPad;
    if (from_break) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::free(probe);
    if (!from_break) return;
    // The rest of the block the heap starts in cannot become a huge page:
    // an allocation that is kept and never touched fills it, so that what
    // the run allocates from here on starts at the first advised block.
    [[maybe_unused]] static void* volatile filler;
    filler = std::malloc(begin - start);
}

// Maps the library's code and constants (already in the page cache after the
// first run) in one call: a run otherwise takes dozens of page faults on
// them, one small window at a time. Only a hint: a kernel without
// MADV_POPULATE_READ refuses it and nothing changes.
void map_library_code() {
    Dl_info library{};
    if (dladdr(reinterpret_cast<void*>(&veltro_run), &library) == 0 || library.dli_fbase == nullptr) return;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* base) {
            if (reinterpret_cast<void*>(info->dlpi_addr) != base) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
                const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                const std::uintptr_t begin = start & ~(page - 1);
                madvise(reinterpret_cast<void*>(begin), start + segment.p_memsz - begin, MADV_POPULATE_READ);
            }
            return 1;
        },
        library.dli_fbase);
}

}  // namespace

int main(int argc, char** argv) {
    prepare_heap();
    map_library_code();
    const int32_t status = veltro_run(argv, static_cast<int32_t>(argc));
    if (status != 0) {
        const std::vector<char> message = copy_slot(veltro_last_error);
        const std::vector<char> category = copy_slot(veltro_last_error_category);
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
        std::fwrite(category.data(), 1, category.size(), stderr);
        std::fputc('\n', stderr);
    }
    return status;
}
