// The per-user telemetry folder and the private files in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltro {

inline constexpr std::string_view kTelemetryIdFile = "telemetry_id";
inline constexpr std::string_view kTelemetryDisabledFile = "telemetry_disabled";
inline constexpr std::string_view kTelemetryQueueFile = "telemetry.jsonl";
inline constexpr std::string_view kTelemetryBatchFile = "telemetry.jsonl.sending";
inline constexpr std::string_view kTelemetryLockFile = "telemetry.lock";

// "Penloft" below LOCALAPPDATA when it is set to valid UTF-8, else below
// $XDG_STATE_HOME (an absolute path) or ~/.local/state; the relative path
// "Penloft" when none of these is known. Computed afresh at every call.
std::filesystem::path telemetry_data_dir();

// The folder and its missing parents, created private (0700). False when
// it does not exist afterwards.
bool create_private_dir(const std::filesystem::path& dir);

// The whole file, or none when it cannot be read.
std::optional<std::string> read_private_file(const std::filesystem::path& path);

// Replaces the file with bytes (written aside and renamed over it), mode
// 0600. False on any failure; the old file then stays.
bool replace_private_file(const std::filesystem::path& path, std::string_view bytes);

// Removes the file; a missing file or any error is ignored.
void remove_file_quietly(const std::filesystem::path& path);

}  // namespace veltro
