// The per-thread run context as JSON values: taken by the telemetry event
// that carries them, and looked at by tests. What a run records goes
// through run_values.h.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "telemetry/run_values.h"

namespace veltro {

// Keys in ascending byte order.
using RunTelemetryContext = std::map<std::string, nlohmann::json, std::less<>>;

// Sets key to value; a new key is dropped once the context holds 50 keys.
void record_run_value(std::string_view key, nlohmann::json value);

// Moves the whole context out, leaving it empty.
RunTelemetryContext take_run_telemetry();

// A copy of the calling thread's context (for inspection).
RunTelemetryContext run_telemetry_snapshot();

}  // namespace veltro
