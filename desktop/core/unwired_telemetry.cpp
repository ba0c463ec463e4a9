#include "desktop/core/ports.h"
#include "telemetry/run_context.h"

namespace veltro::desktop {

void UnwiredTelemetry::track(std::string_view, EventProperties) {
    // The values gathered for this event leave with it.
    take_run_telemetry();
}

void UnwiredTelemetry::collect_document_stats(const Pandoc&) {
    // The statistics come with the tracker.
}

}  // namespace veltro::desktop
