// The telemetry port of the core: events with their properties as JSON
// values, the document statistics and the opt-out switch. The shell gives
// the core the tracker of telemetry/; tests use the fake of
// desktop/core/fakes.h.
#pragma once

#include <string_view>

#include "model/ast.h"
#include "telemetry/run_context.h"

namespace veltro::desktop {

// Event properties: key to JSON value (texts, numbers, null), as the
// tracker takes them.
using EventProperties = RunTelemetryContext;

// Usage telemetry. track() takes the calling thread's run context into the
// event; nothing is ever reported back.
class Telemetry {
public:
    virtual ~Telemetry() = default;
    virtual void track(std::string_view event, EventProperties properties) = 0;
    // Records the document's feature counts in the calling thread's run
    // context.
    virtual void collect_document_stats(const Pandoc& document) = 0;
    virtual bool is_enabled() = 0;
    virtual void set_enabled(bool enabled) = 0;
};

// The usage tracker of telemetry/ (telemetry_init is the program's to call
// at start-up).
class TrackerTelemetry final : public Telemetry {
public:
    void track(std::string_view event, EventProperties properties) override;
    void collect_document_stats(const Pandoc& document) override;
    bool is_enabled() override;
    void set_enabled(bool enabled) override;
};

}  // namespace veltro::desktop
