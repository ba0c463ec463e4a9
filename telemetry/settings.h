// Where events go: the ingestion endpoint and the instrumentation key.
// Both are settings, empty unless the build or the environment gives them;
// an empty endpoint means nothing is ever sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltro {

// Environment variables that override the build's values when set (also
// when set to the empty text).
inline constexpr const char* kTelemetryEndpointVariable = "PENLOFT_TELEMETRY_ENDPOINT";
inline constexpr const char* kTelemetryKeyVariable = "PENLOFT_TELEMETRY_KEY";

std::string telemetry_endpoint();
std::string telemetry_instrumentation_key();

// The address an upload posts to: the endpoint (without trailing slashes)
// and "/v2/track". Only https, or plain http to this machine's loopback
// address, is used; anything else (the empty endpoint included) gives none.
std::optional<std::string> telemetry_upload_url(std::string_view endpoint);

}  // namespace veltro
