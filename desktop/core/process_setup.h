// Process settings the program makes once at start-up, before any thread.
#pragma once

namespace veltro::desktop {

// Documents are built from very many small allocations on the worker
// threads. Their allocator arenas otherwise give memory back and take it
// again step by step while a big document is converted, which doubles the
// time of an open; keeping 64 MiB of room at the top of each arena avoids
// that (memory that was freed stays with the process up to that amount).
void tune_allocator_for_documents();

}  // namespace veltro::desktop
