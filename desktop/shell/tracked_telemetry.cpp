/*
 * Forwards the core's telemetry calls to the process-wide functions in telemetry/ and keeps no
 * state of its own.
 */
#include "desktop/shell/tracked_telemetry.h"

#include "telemetry/document_stats.h"
#include "telemetry/telemetry.h"

namespace veltro::desktop::shell {

void TrackedTelemetry::track(std::string_view event, EventProperties properties) {
    telemetry_track(event, veltro::EventProperties(std::make_move_iterator(properties.begin()),
                                                   std::make_move_iterator(properties.end())));
}

// The veltro:: qualifier is needed: without it the name finds this member, which would call itself
// for ever.
void TrackedTelemetry::collect_document_stats(const Pandoc& document) { veltro::collect_document_stats(document); }

bool TrackedTelemetry::is_enabled() { return telemetry_is_enabled(); }

void TrackedTelemetry::set_enabled(bool enabled) { telemetry_set_enabled(enabled); }

}  // namespace veltro::desktop::shell
