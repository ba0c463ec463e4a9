// The host program: runs one veltro command with this process's arguments,
// reports a failure (message, then category) on standard error and exits
// with the run's return value.
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/heap.h"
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
    veltro::prepare_process_heap();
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
