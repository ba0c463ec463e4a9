// The heap of a helper thread. A thread's first allocation gives it an
// allocator arena of its own: fresh memory, which costs a page fault for
// every 4 KiB it first touches (each one expensive on a virtual machine).
#pragma once

namespace veltro {

// Arranges for the calling thread's arena to continue in huge pages and
// faults the first one in now, so that work handed to the thread later finds
// its memory ready; for a thread started ahead of its work. Only a hint: it
// takes effect where the arena grows from its own heap (allocations below
// the mmap threshold, which the host program raises), and otherwise changes
// nothing. Keeps about 2 MiB of address space (not memory) for the thread.
void prepare_thread_heap();

}  // namespace veltro
