// A bump allocator for the nodes and buffers of one cmark-gfm parse. The
// library frees node by node and grows its buffers with realloc; here a
// block is only a few instructions, freed small blocks are reused by size,
// and the whole tree goes at once when the arena is dropped.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

struct cmark_mem;

namespace veltro::md {

class CmarkArena {
public:
    CmarkArena() = default;
    CmarkArena(const CmarkArena&) = delete;
    CmarkArena& operator=(const CmarkArena&) = delete;
    ~CmarkArena();

    // Zeroed memory, aligned for any cmark-gfm structure (kArenaAlignment,
    // common/heap.h). Both throw std::bad_alloc when the system has no more
    // memory to give.
    void* allocate(std::size_t size);
    // Grows in place when the block is the last one handed out.
    void* reallocate(void* block, std::size_t size);
    void release(void* block);

    // Bytes held from the system, before any staged release.
    std::size_t reserved() const { return reserved_; }

    // Freeing by stage, once nothing is allocated any more: every address
    // still to be read is marked with the last stage that reads it; chunks
    // and large blocks holding only unmarked memory go at the first release.
    void seal();
    void mark(const void* address, std::uint32_t last_stage);
    // Frees the memory that no stage after `stage` reads.
    void release_through(std::uint32_t stage);

    struct LargeHeader;

private:
    // A chunk or a large block, once sealed.
    struct Region {
        const char* begin;
        const char* end;
        std::size_t chunk;      // index in chunks_; unused for a large block
        LargeHeader* large;
        std::uint32_t needed;   // last stage reading it, plus one; 0 when none does
    };

    void free_region(Region& region);
    // Unlinks a large block and gives it back to the system.
    void free_large(LargeHeader* h);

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
    std::vector<Region> regions_;          // by address, after seal()
    std::vector<std::size_t> release_order_;  // regions_ by `needed`
    std::size_t released_ = 0;             // entries of release_order_ freed
    // The region of the last mark and the addresses it stands for.
    struct Hint {
        Region* region = nullptr;
        std::uintptr_t begin = 0;
        std::uintptr_t size = 0;  // none: no address matches
    } hint_;
};

// The cmark_mem whose functions allocate from the arena bound on this thread.
cmark_mem* arena_mem();

// Inside a catch handler in code that cmark-gfm called: keeps the failure
// for the binding of this thread (see ArenaBinding).
void keep_parse_failure(std::exception_ptr failure) noexcept;
// Then, outside the handler: jumps back to the binding's escape.
[[noreturn]] void leave_parse() noexcept;

// Binds an arena to this thread for the life of the scope, with the point
// a failed parse jumps back to. cmark-gfm is C and cannot be unwound, and it
// has no way to report a failure (its own allocator aborts): a failure in
// code it calls (the arena running out of memory, a syntax extension) is
// kept here and the parse is left with longjmp to `escape`, which must be
// set with setjmp in a frame that outlives the parse. Nothing the parser
// made is lost that way: it all lives in the arena. Only frames of C code
// and C++ frames without objects to destroy may stand between.
class ArenaBinding {
public:
    ArenaBinding(CmarkArena& arena, std::jmp_buf& escape);
    ~ArenaBinding();
    ArenaBinding(const ArenaBinding&) = delete;
    ArenaBinding& operator=(const ArenaBinding&) = delete;

    CmarkArena& arena() const { return arena_; }
    // The failure that ended the parse through the escape.
    std::exception_ptr failure() const { return failure_; }

private:
    friend void keep_parse_failure(std::exception_ptr failure) noexcept;
    friend void leave_parse() noexcept;

    CmarkArena& arena_;
    std::jmp_buf& escape_;
    std::exception_ptr failure_;
    ArenaBinding* previous_;
};

// Runs `body` in code that cmark-gfm calls: a failure it raises leaves the
// parse (see ArenaBinding). `body` may hold no objects with destructors
// while it calls into cmark-gfm.
template <class Body>
auto for_cmark(Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        keep_parse_failure(std::current_exception());
    }
    leave_parse();
}

}  // namespace veltro::md
