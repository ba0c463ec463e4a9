// Process settings the program makes once at start-up, before any thread.
#pragma once

namespace veltro::desktop {

// Documents are built from very many small allocations on the worker
// threads: their allocator arenas keep room at their top instead of giving
// memory back and taking it again (keep_heap_top_pad, common/heap.h).
void tune_allocator_for_documents();

}  // namespace veltro::desktop
