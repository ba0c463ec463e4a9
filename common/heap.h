// How the programs tune glibc's allocator, all in one place. A conversion
// makes very many small allocations in a short run; what it costs beyond the
// work is the kernel's: a page fault for every 4 KiB of fresh memory (each
// one expensive on a virtual machine) and memory handed back and taken again
// as the heap shrinks and grows. So the heap grows in large steps, keeps what
// it took, and asks for huge pages where it can. All of it is a hint: where
// the kernel has no huge pages, or a sanitizer brings its own allocator,
// nothing changes but the numbers below.
//
// Who uses what:
// - the host program `veltro`, once before the run: prepare_process_heap();
// - penloft, once at start-up before any thread: keep_heap_top_pad(); after
//   handing a document to its page: give_back_free_heap();
// - each helper thread of a TaskPool, before its first work:
//   prepare_thread_heap();
// - the cmark-gfm arena (markdown/cmark_arena): kArenaChunk, kArenaAlignment.
#pragma once

#include <cstddef>

namespace veltro {

// A transparent huge page of x86_64.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// The room the heap keeps at its top (M_TOP_PAD): it grows by at least this
// much at a time and gives back nothing below it. Without it, a thread's
// arena gives memory back and takes it again step by step while a big
// document is converted, which doubles the time of a desktop open.
inline constexpr std::size_t kHeapTopPad = std::size_t{64} << 20;
// The address space the host's probe claims for the heap at start-up (only
// address space: pages are touched as the run uses them); halved while the
// system refuses it, down to kHeapTopPad.
inline constexpr std::size_t kHeapReserve = std::size_t{1} << 30;
// The host's mapping threshold once the probe is done: blocks below it come
// from the (huge-page) heap, larger ones are mapped.
inline constexpr std::size_t kHostMmapThreshold = 4 * kHeapTopPad;
// The header glibc writes before each chunk.
inline constexpr std::size_t kMallocChunkHeader = 16;
// The part of a helper thread's arena advised as huge pages.
inline constexpr std::size_t kThreadHeapAdvised = std::size_t{8} << 20;
// The chunks the cmark-gfm arena allocates in: below malloc's default
// mapping threshold (128 KiB), so that they come from the heap and go back to
// it instead of being mapped and faulted in anew for every parse; 64 bytes
// short of 64 KiB leaves room for malloc's header.
inline constexpr std::size_t kArenaChunk = (std::size_t{64} << 10) - 64;
// The alignment of the arena's blocks: one machine word, which every
// cmark-gfm structure needs at most (and its size word fills).
inline constexpr std::size_t kArenaAlignment = sizeof(std::size_t);

// For a short process that runs one conversion (the host program), before
// anything else: the heap grows by kHeapTopPad at a time and never shrinks,
// and its first kHeapReserve is claimed and advised as huge pages. Under a
// limit on address space or data the heap is left as it is: what the
// reservation took would be missing for the libraries and mappings the run
// needs.
void prepare_process_heap();

// For a long-lived process, before any thread starts: the heap keeps
// kHeapTopPad of room at its top (memory that was freed stays with the
// process up to that amount).
void keep_heap_top_pad();

// Gives the free memory of every arena back to the system, the top pad
// included: for a long-lived process after a piece of work that freed much
// at once (a document's conversion); the next one pays the page faults again.
void give_back_free_heap();

// Arranges for the calling thread's arena to continue in huge pages and
// faults the first one in now, so that work handed to the thread later finds
// its memory ready; for a thread started ahead of its work. A thread's first
// allocation gives it an arena of its own: fresh memory. Takes effect where
// the arena grows from its own heap (allocations below the mapping
// threshold, which the host program raises), and otherwise changes nothing.
// Keeps about 2 MiB of address space (not memory) for the thread.
void prepare_thread_heap();

}  // namespace veltro
