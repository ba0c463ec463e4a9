// Recording what a run learns: counts and texts by key, kept in the calling
// thread's run context until the next telemetry event tracked on the same
// thread carries them. Nothing here makes or reads JSON: the context's
// values as JSON are for the places that build events (run_context.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltro {

inline constexpr std::size_t kMaxRunTelemetryKeys = 50;
inline constexpr std::size_t kMaxRunPropertyChars = 256;

// Empties the calling thread's context.
void reset_run_telemetry();

// Sets key to the count. Like every value: a new key is dropped once the
// context holds 50 keys.
void record_run_count(std::string_view key, std::uint64_t count);

// Sets key to the text, cut to its first 256 characters.
void record_run_property(std::string_view key, std::string_view value);

// Adds count to the key's non-negative integer (saturating); any other
// value, or none, is replaced by count.
void add_run_count(std::string_view key, std::uint64_t count);

// Longest prefix of text holding at most max_chars characters.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

}  // namespace veltro
