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

// Runs work with the calling thread's context set aside, and returns what
// work recorded; the values held before are back afterwards. Should work
// throw, what it recorded is recorded after them and the failure goes on.
RunTelemetryContext record_run_telemetry_aside(const std::function<void()>& work);

// Records each value with record_run_value, in key order.
void record_run_values(RunTelemetryContext values);

// A copy of the calling thread's context (for inspection).
RunTelemetryContext run_telemetry_snapshot();

}  // namespace veltro
