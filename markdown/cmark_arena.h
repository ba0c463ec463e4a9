// A bump allocator for the nodes and buffers of one cmark-gfm parse. The
// library frees node by node and grows its buffers with realloc; here a
// block is only a few instructions, freed small blocks are reused by size,
// and the whole tree goes at once when the arena is dropped.
#pragma once

#include <cstddef>
#include <vector>

struct cmark_mem;

namespace veltro::md {

class CmarkArena {
public:
    CmarkArena() = default;
    CmarkArena(const CmarkArena&) = delete;
    CmarkArena& operator=(const CmarkArena&) = delete;
    ~CmarkArena();

    // Zeroed memory, aligned for any cmark-gfm structure (8 bytes).
    void* allocate(std::size_t size);
    // Grows in place when the block is the last one handed out.
    void* reallocate(void* block, std::size_t size);
    void release(void* block);

    // Bytes taken from the system so far.
    std::size_t reserved() const { return reserved_; }

    struct LargeHeader;

private:
    static constexpr std::size_t kSmallClasses = 32;  // free lists for blocks up to 256 bytes

    void* take(std::size_t rounded);
    void* take_large(std::size_t rounded);
    void new_chunk(std::size_t at_least);

    std::vector<void*> chunks_;
    char* top_ = nullptr;    // next free byte of the current chunk
    char* end_ = nullptr;    // end of the current chunk
    char* last_ = nullptr;   // header of the block handed out last
    std::size_t reserved_ = 0;
    void* free_[kSmallClasses + 1] = {};  // freed small blocks by size / 8
    LargeHeader* large_ = nullptr;         // blocks with a chunk of their own
};

// The cmark_mem whose functions allocate from the arena bound on this thread.
cmark_mem* arena_mem();

// Binds an arena to this thread for the life of the scope.
class ArenaBinding {
public:
    explicit ArenaBinding(CmarkArena& arena);
    ~ArenaBinding();
    ArenaBinding(const ArenaBinding&) = delete;
    ArenaBinding& operator=(const ArenaBinding&) = delete;

private:
    CmarkArena* previous_;
};

}  // namespace veltro::md
