/*
 * Forwards the start-up allocator setting to the shared heap helper.
 */
#include "desktop/core/process_setup.h"

#include "common/heap.h"

namespace veltro::desktop {

void tune_allocator_for_documents() { keep_heap_top_pad(); }

}  // namespace veltro::desktop
