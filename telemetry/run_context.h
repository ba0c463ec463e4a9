// The per-thread run context: values a conversion learns while it runs,
// carried by the next telemetry event tracked on the same thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veltro {

// Keys in ascending byte order.
using RunTelemetryContext = std::map<std::string, nlohmann::json, std::less<>>;

inline constexpr std::size_t kMaxRunTelemetryKeys = 50;
inline constexpr std::size_t kMaxRunPropertyChars = 256;

// Empties the calling thread's context.
void reset_run_telemetry();

// Sets key to value; a new key is dropped once the context holds 50 keys.
void record_run_value(std::string_view key, nlohmann::json value);

// Records the text (cut to its first 256 characters) as a JSON string.
void record_run_property(std::string_view key, std::string_view value);

// Adds count to the key's non-negative integer (saturating); any other
// value, or none, is replaced by count.
void add_run_count(std::string_view key, std::uint64_t count);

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

// Longest prefix of text holding at most max_chars characters.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

}  // namespace veltro
