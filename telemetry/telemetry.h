// Usage telemetry: one-time set-up, the opt-out switch and tracking events.
// Events are queued on disk and uploaded in the background (upload.h).
// Nothing here reports a failure or throws.
//
// The telemetry folder is telemetry_data_dir() (LOCALAPPDATA in tests); the
// endpoint and key come from settings.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "telemetry/envelope.h"
#include "telemetry/upload.h"

namespace veltro {

inline constexpr std::size_t kMaxEnvelopeBytes = 65536;
inline constexpr std::size_t kMaxErrorChars = 1024;
inline constexpr std::size_t kMaxDroppedEventNameChars = 64;

// One per process, set by telemetry_init.
struct TelemetryState {
    std::string client;
    std::string version;       // normalised, four numbers
    std::string telemetry_id;  // empty when telemetry was off at set-up
    std::uint64_t install_time = 0;
    bool enabled = false;
};

// Set-up with the client name and version; later calls do nothing. Tracks
// "app_installed" when a new installation id is made.
void telemetry_init(std::string_view client, std::string_view version);

// Queues one event with the calling thread's run context, unless telemetry
// is off here or the opt-out marker exists; then asks for an upload.
void telemetry_track(std::string_view event, EventProperties properties = {});

// True when the opt-out marker does not exist.
bool telemetry_is_enabled();

// Switches telemetry on or off for this and every process sharing the
// folder. Switching off offers what is queued (and "telemetry_disabled")
// to the service first, then removes the queue.
void telemetry_set_enabled(bool enabled);

// The file half of the switch: removes or writes the marker (off also
// removes the queue and the batch).
void persist_telemetry_enabled(bool enabled);

// A copy of the state; none before telemetry_init.
std::optional<TelemetryState> telemetry_state();

// Forgets the state, after waiting for the upload thread (tests only).
void reset_telemetry_for_testing();

// ---- Parts, exposed for tests ----------------------------------------------

struct TelemetryId {
    std::string id;
    std::uint64_t install_time = 0;
};

// The id file: the id, a line feed, the install time in decimal.
std::optional<TelemetryId> parse_telemetry_id_file(std::string_view bytes);

// The id from "telemetry_id", or a new one written there (`created` set).
TelemetryId load_telemetry_id(bool& created);

// A random version-4 UUID in lower-case 8-4-4-4-12 form.
std::string new_telemetry_id();

// "{}.{}.{}.{}" of the first four "+", "-" or "."-separated numbers.
std::string normalize_version(std::string_view version);

// The queue line of an event: properties merged with the run context (when
// given) and the defaults of the state, as envelope text; none when it
// cannot be written.
std::optional<std::string> telemetry_event_line(const TelemetryState& state, std::string_view event,
                                                EventProperties properties, RunTelemetryContext context,
                                                std::string_view instrumentation_key,
                                                std::chrono::system_clock::time_point now);

// The engine's messages that end with a path the user gave, up to the path
// (which may have any form: "Acme Merger Plans" too).
inline constexpr std::string_view kMessagesEndingInUserPath[] = {
    messages::kInputFolderMissing.substr(0, messages::kInputFolderMissing.find("{}")),
    messages::kInputNotFolder.substr(0, messages::kInputNotFolder.find("{}")),
};

// A failure text with file paths replaced by "<path>": the rest of the text
// after one of kMessagesEndingInUserPath, wherever it stands, and
// elsewhere absolute paths and words that look like file names.
std::string redact_paths(std::string_view text);

}  // namespace veltro
