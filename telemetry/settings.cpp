/*
 * Reads the telemetry endpoint and key, with an environment variable winning over the compiled-in
 * value, and turns an endpoint into the upload address only if it passes the scheme, host and
 * character checks.
 */
#include "telemetry/settings.h"

#include <cstdlib>

#include "common/unicode_space.h"
#include "common/utf8.h"

#ifndef VELTRO_TELEMETRY_ENDPOINT
#define VELTRO_TELEMETRY_ENDPOINT ""
#endif
#ifndef VELTRO_TELEMETRY_KEY
#define VELTRO_TELEMETRY_KEY ""
#endif

namespace veltro {
namespace {

std::string setting(const char* variable, const char* built_in) {
    const char* value = std::getenv(variable);
    // Only an unset variable falls back to built_in; one that is set but empty, or not valid
    // UTF-8, gives an empty string.
    if (value == nullptr) return built_in;
    return utf8::is_valid(value) ? std::string(trim_unicode_space(value)) : std::string();
}

bool is_loopback_host(std::string_view rest) {
    // rest: what follows "http://", up to the path.
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (authority.find('@') != std::string_view::npos) return false;
    // This form holds colons itself, so it is tested before that cut.
    if (authority.starts_with("[::1]")) return authority.size() == 5 || authority[5] == ':';
    const std::string_view host = authority.substr(0, authority.find(':'));
    return host == "127.0.0.1" || host == "localhost";
}

}  // namespace

std::string telemetry_endpoint() { return setting(kTelemetryEndpointVariable, VELTRO_TELEMETRY_ENDPOINT); }

std::string telemetry_instrumentation_key() { return setting(kTelemetryKeyVariable, VELTRO_TELEMETRY_KEY); }

std::optional<std::string> telemetry_upload_url(std::string_view endpoint) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    constexpr std::string_view kHttps = "https://";
    constexpr std::string_view kHttp = "http://";
    if (endpoint.starts_with(kHttps)) {
        if (endpoint.size() == kHttps.size()) return std::nullopt;
    } else if (!endpoint.starts_with(kHttp) || !is_loopback_host(endpoint.substr(kHttp.size()))) {
        return std::nullopt;
    }
    for (const char c : endpoint) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed, which
        // would refuse them here.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    return std::string(endpoint) + "/v2/track";
}

}  // namespace veltro
