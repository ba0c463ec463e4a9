// The core's telemetry port on the process's telemetry (telemetry/): events
// go to the on-disk queue with the calling thread's run context.
#pragma once

#include "desktop/core/ports.h"

namespace veltro::desktop::shell {

class TrackedTelemetry final : public Telemetry {
public:
    void track(std::string_view event, EventProperties properties) override;
    void collect_document_stats(const Pandoc& document) override;
    bool is_enabled() override;
    void set_enabled(bool enabled) override;
};

}  // namespace veltro::desktop::shell
