/*
 * Forwards the core's telemetry port to the process-wide tracker functions, holding no state
 * itself.
 */
#include "desktop/core/telemetry_port.h"
#include "telemetry/document_stats.h"
#include "telemetry/telemetry.h"

namespace veltro::desktop {

void TrackerTelemetry::track(std::string_view event, EventProperties properties) {
    telemetry_track(event, std::move(properties));
}

// The qualifier selects the free function; unqualified, the name would find this method and
// recurse.
void TrackerTelemetry::collect_document_stats(const Pandoc& document) { veltro::collect_document_stats(document); }

bool TrackerTelemetry::is_enabled() { return telemetry_is_enabled(); }

void TrackerTelemetry::set_enabled(bool enabled) { telemetry_set_enabled(enabled); }

}  // namespace veltro::desktop
