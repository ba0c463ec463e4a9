// Application Insights event envelopes: built from an event's properties,
// written as one line of compact JSON, and the properties text of the C
// interface read into a map.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/run_context.h"

namespace veltro {

// Event properties as given by callers: any JSON values. Numbers become
// measurements, everything else a property text.
using EventProperties = RunTelemetryContext;

inline constexpr std::string_view kTelemetryPlatform = "linux";

struct EventData {
    std::string name;
    std::map<std::string, std::string> properties;
    std::map<std::string, double> measurements;  // left out of the text when empty
};

struct TelemetryEnvelope {
    std::string name;  // "Microsoft.ApplicationInsights.{key without dashes}.Event"
    std::string time;  // UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string ikey;
    // tags
    std::string user_id;
    std::string application_version;
    std::string device_os;
    EventData data;
};

// What an envelope takes besides the event.
struct EnvelopeSource {
    std::string_view instrumentation_key;
    std::string_view telemetry_id;
    std::string_view version;
    std::chrono::system_clock::time_point time;
};

TelemetryEnvelope build_telemetry_envelope(const EnvelopeSource& source, std::string_view event_name,
                                           const EventProperties& properties);

// The compact JSON text, members in a fixed order; none when a text is not
// valid UTF-8.
std::optional<std::string> serialize_envelope(const TelemetryEnvelope& envelope);

// The envelope time form; moments before 1970 count as 1970-01-01T00:00:00.000Z.
std::string format_envelope_time(std::chrono::system_clock::time_point time);

// Levels of arrays and objects a properties text may open, its own object
// included.
inline constexpr std::size_t kMaxPropertiesDepth = 128;

// Exactly one JSON object, white space around it allowed; a repeated key
// keeps its last value. None for anything else, or nested deeper than
// kMaxPropertiesDepth.
std::optional<EventProperties> parse_event_properties(std::string_view text);

}  // namespace veltro
