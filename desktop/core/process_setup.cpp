#include "desktop/core/process_setup.h"

#include <malloc.h>

namespace veltro::desktop {

void tune_allocator_for_documents() { ::mallopt(M_TOP_PAD, 64 << 20); }

}  // namespace veltro::desktop
