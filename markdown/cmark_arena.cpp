/*
 * Gives cmark-gfm its memory through three C functions that find the current arena in a
 * thread-local binding. Ordinary blocks are cut from the top of a chunk and large ones get their
 * own malloc; the word in front of a block tells release and reallocate which kind it is. After
 * the parse, seal, mark and release_through run in that order to free memory in stages, and the
 * destructor frees what is left. A failure is stored in the binding, and the parse is then left by
 * longjmp.
 */
#include "markdown/cmark_arena.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/heap.h"

namespace veltro::md {
namespace {

// Every block is preceded by one word holding its size (a multiple of 8);
// the low bit marks a large block, which has a chunk of its own and in front
// of the size word the links of the list of large blocks.
constexpr std::size_t kWord = kArenaAlignment;
static_assert(kWord == sizeof(std::size_t), "the size word is a block's header");
constexpr std::size_t kLargeFlag = 1;
constexpr std::size_t kLargeFrom = std::size_t{16} << 10;
constexpr std::size_t kChunk = kArenaChunk;  // from the heap, not mapped

std::size_t& size_word(void* block) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kWord); }

[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

std::size_t rounded_size(std::size_t size) {
    // The bound leaves room for the rounding and the headers added later, so those sums cannot
    // overflow. Sizes round up to a multiple of 8: 13 becomes 16, and 0 becomes 8, which leaves
    // each block room for a free-list link.
    if (size > (SIZE_MAX >> 2)) out_of_memory();
    return size <= kWord ? kWord : (size + kWord - 1) & ~(kWord - 1);
}

thread_local ArenaBinding* bound_binding = nullptr;

ArenaBinding& bound() {
    if (bound_binding == nullptr) std::abort();  // cmark-gfm called outside a parse
    return *bound_binding;
}

void* arena_calloc(std::size_t count, std::size_t size) {
    return for_cmark([&] {
        // The product is checked by division first, since a wrapped one would yield a block that
        // is too small.
        if (size != 0 && count > SIZE_MAX / size) out_of_memory();
        return bound().arena().allocate(count * size);
    });
}

void* arena_realloc(void* block, std::size_t size) {
    return for_cmark([&] { return bound().arena().reallocate(block, size); });
}

// Needs no for_cmark, because releasing a block allocates nothing and throws nothing.
void arena_free(void* block) { bound().arena().release(block); }

cmark_mem arena_functions{arena_calloc, arena_realloc, arena_free};

}  // namespace

// The size must stay the last member: it then lies directly before the block, where size_word
// looks for it in both kinds of block. The pad brings the header to a multiple of 16 bytes, so the
// block keeps the alignment malloc gave.
struct CmarkArena::LargeHeader {
    LargeHeader* prev;
    LargeHeader* next;
    std::size_t pad;
    std::size_t size;  // block size | kLargeFlag
};
static_assert(sizeof(CmarkArena::LargeHeader) % 16 == 0);

namespace {
CmarkArena::LargeHeader* large_header(void* block) { return static_cast<CmarkArena::LargeHeader*>(block) - 1; }
}  // namespace

CmarkArena::~CmarkArena() {
    for (void* chunk : chunks_) std::free(chunk);
    for (LargeHeader* h = large_; h != nullptr;) {
        LargeHeader* next = h->next;
        std::free(h);
        h = next;
    }
}

void CmarkArena::new_chunk(std::size_t at_least) {
    const std::size_t size = at_least > kChunk ? at_least : kChunk;
    chunks_.push_back(nullptr);  // room first: a chunk taken is never lost
    void* chunk = std::malloc(size);
    if (chunk == nullptr) {
        chunks_.pop_back();
        out_of_memory();
    }
    chunks_.back() = chunk;
    reserved_ += size;
    top_ = static_cast<char*>(chunk);
    end_ = top_ + size;
    last_ = nullptr;
}

void* CmarkArena::take(std::size_t rounded) {
    // Before the first chunk both pointers are null, so the room is 0 and a chunk is made here.
    if (static_cast<std::size_t>(end_ - top_) < kWord + rounded) new_chunk(kWord + rounded);
    last_ = top_;
    *reinterpret_cast<std::size_t*>(top_) = rounded;
    void* block = top_ + kWord;
    top_ += kWord + rounded;
    return block;
}

void* CmarkArena::take_large(std::size_t rounded) {
    auto* h = static_cast<LargeHeader*>(std::malloc(sizeof(LargeHeader) + rounded));
    if (h == nullptr) out_of_memory();
    reserved_ += sizeof(LargeHeader) + rounded;
    h->prev = nullptr;
    h->next = large_;
    if (large_ != nullptr) large_->prev = h;
    large_ = h;
    h->size = rounded | kLargeFlag;
    return h + 1;
}

void* CmarkArena::allocate(std::size_t size) {
    const std::size_t rounded = rounded_size(size);
    // A request for 20 bytes rounds to 24 and is class 3. Each free list holds one exact size, so
    // its first block fits without a search.
    const std::size_t cls = rounded / kWord;
    void* block;
    if (cls <= kSmallClasses && free_[cls] != nullptr) {
        block = free_[cls];
        free_[cls] = *static_cast<void**>(block);
    } else if (rounded >= kLargeFrom) {
        block = take_large(rounded);
    } else {
        block = take(rounded);
    }
    // Chunks come from malloc and reused blocks hold old data, so every path needs the clearing.
    std::memset(block, 0, rounded);
    return block;
}

void* CmarkArena::reallocate(void* block, std::size_t size) {
    const std::size_t rounded = rounded_size(size);
    if (block == nullptr) return rounded >= kLargeFrom ? take_large(rounded) : take(rounded);
    const std::size_t word = size_word(block);
    if ((word & kLargeFlag) != 0) {
        LargeHeader* h = large_header(block);
        if (rounded <= (word & ~kLargeFlag)) return block;
        // If this fails, the old block is still valid and linked. On success the header may have
        // moved, so both neighbours, or the list head, must be pointed at the new address.
        auto* moved = static_cast<LargeHeader*>(std::realloc(h, sizeof(LargeHeader) + rounded));
        if (moved == nullptr) out_of_memory();
        reserved_ += rounded - (word & ~kLargeFlag);
        moved->size = rounded | kLargeFlag;
        if (moved->prev != nullptr) moved->prev->next = moved;
        else large_ = moved;
        if (moved->next != nullptr) moved->next->prev = moved;
        return moved + 1;
    }
    const std::size_t old = word;
    if (rounded <= old) return block;
    char* header = static_cast<char*>(block) - kWord;
    // The last block can grow by moving top_ alone: from 24 to 40 bytes, top_ advances by 16.
    if (header == last_ && rounded < kLargeFrom && static_cast<std::size_t>(end_ - static_cast<char*>(block)) >= rounded) {
        size_word(block) = rounded;
        top_ = static_cast<char*>(block) + rounded;
        return block;
    }
    void* moved = rounded >= kLargeFrom ? take_large(rounded) : take(rounded);
    // Copy before releasing, as release may write a free-list link over the first bytes of the old
    // block.
    std::memcpy(moved, block, old);
    release(block);
    return moved;
}

void CmarkArena::release(void* block) {
    if (block == nullptr) return;
    const std::size_t word = size_word(block);
    if ((word & kLargeFlag) != 0) {
        reserved_ -= sizeof(LargeHeader) + (word & ~kLargeFlag);
        free_large(large_header(block));
        return;
    }
    char* header = static_cast<char*>(block) - kWord;
    if (header == last_) {
        top_ = header;
        // The block before this one is not known, so a second release in a row goes to the free
        // lists instead of moving top_ back.
        last_ = nullptr;
        return;
    }
    const std::size_t cls = word / kWord;
    // Larger chunk blocks, from 264 bytes up, are not reused; their space comes back with the
    // chunk.
    if (cls <= kSmallClasses) {
        *static_cast<void**>(block) = free_[cls];
        free_[cls] = block;
    }
}

void CmarkArena::seal() {
    regions_.clear();
    regions_.reserve(chunks_.size() + 8);
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const char* begin = static_cast<const char*>(chunks_[i]);
        // A chunk's size is only known as the current one's or at least kChunk;
        // blocks never straddle chunks, so the next chunk start bounds it.
        regions_.push_back(Region{begin, nullptr, i, nullptr, 0});
    }
    for (LargeHeader* h = large_; h != nullptr; h = h->next) {
        const char* begin = reinterpret_cast<const char*>(h + 1);
        regions_.push_back(Region{begin, begin + (h->size & ~kLargeFlag), SIZE_MAX, h, 0});
    }
    std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) { return a.begin < b.begin; });
    released_ = 0;
    release_order_.clear();
    // The hint points into regions_, which has just been rebuilt.
    hint_ = Hint{};
}

void CmarkArena::mark(const void* address, std::uint32_t last_stage) {
    const char* p = static_cast<const char*>(address);
    // The region that starts last at or before p holds it. Marks mostly come
    // in the order the memory was handed out: the last one's region first.
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // One unsigned comparison tests both ends: an address below begin wraps to a huge value, and
    // an empty hint with size 0 never matches.
    if (at - hint_.begin >= hint_.size) {
        const auto it = std::upper_bound(regions_.begin(), regions_.end(), p,
                                         [](const char* q, const Region& r) { return q < r.begin; });
        if (it == regions_.begin()) return;
        const auto begin = reinterpret_cast<std::uintptr_t>(it[-1].begin);
        const std::uintptr_t end = it == regions_.end() ? UINTPTR_MAX : reinterpret_cast<std::uintptr_t>(it->begin);
        hint_ = Hint{&it[-1], begin, end - begin};
    }
    Region& region = *hint_.region;
    // Past the end of a large block the address is not the arena's. Chunks have no such end here,
    // so a stray address can at worst keep a chunk longer.
    if (region.large != nullptr && p >= region.end) return;
    if (region.needed < last_stage + 1) region.needed = last_stage + 1;
}

void CmarkArena::release_through(std::uint32_t stage) {
    // The order is fixed at the first release, so all marks must be made before it.
    if (release_order_.empty() && !regions_.empty()) {
        release_order_.resize(regions_.size());
        for (std::size_t i = 0; i < regions_.size(); ++i) release_order_[i] = i;
        std::stable_sort(release_order_.begin(), release_order_.end(),
                         [&](std::size_t a, std::size_t b) { return regions_[a].needed < regions_[b].needed; });
    }
    // needed is the last stage plus one: stage 0 frees regions with 0 (unmarked) or 1, while one
    // last read in stage 1 holds 2 and waits.
    while (released_ < release_order_.size() && regions_[release_order_[released_]].needed <= stage + 1) {
        free_region(regions_[release_order_[released_]]);
        ++released_;
    }
}

void CmarkArena::free_large(LargeHeader* h) {
    if (h->prev != nullptr) h->prev->next = h->next;
    else large_ = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
    std::free(h);
}

void CmarkArena::free_region(Region& region) {
    if (region.large != nullptr) {
        free_large(region.large);
        region.large = nullptr;
    } else {
        std::free(chunks_[region.chunk]);
        // The destructor walks chunks_ again, and freeing null does nothing.
        chunks_[region.chunk] = nullptr;
    }
}

cmark_mem* arena_mem() { return &arena_functions; }

ArenaBinding::ArenaBinding(CmarkArena& arena, std::jmp_buf& escape)
    : arena_(arena), escape_(escape), previous_(bound_binding) {
    // Bindings nest: the destructor restores the previous one, so they must end in reverse order.
    bound_binding = this;
}

ArenaBinding::~ArenaBinding() { bound_binding = previous_; }

void keep_parse_failure(std::exception_ptr failure) noexcept { bound().failure_ = std::move(failure); }

// Control returns to the setjmp with value 1, and no destructors run on the way.
void leave_parse() noexcept { std::longjmp(bound().escape_, 1); }

}  // namespace veltro::md
