// A host's event arguments on arbitrary bytes: the properties text and the
// failure text (split at the first NUL byte) become a queue line that is
// one JSON object, or no line; the failure text keeps no "/" after its
// paths are replaced.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "telemetry/telemetry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view properties_text = input.substr(0, nul);
    const std::string_view error = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    EventProperties properties = parse_event_properties(properties_text).value_or(EventProperties{});
    if (utf8::is_valid(error)) {
        const std::string redacted = redact_paths(error);
        if (redacted.find('/') != std::string::npos && redacted.find("://") == std::string::npos) {
            // Only a slash between capitals ("ZIP/DOCX") may stay.
            for (std::size_t at = redacted.find('/'); at != std::string::npos; at = redacted.find('/', at + 1)) {
                const bool capital_before = at > 0 && ((redacted[at - 1] >= 'A' && redacted[at - 1] <= 'Z') ||
                                                       (redacted[at - 1] >= '0' && redacted[at - 1] <= '9') ||
                                                       redacted[at - 1] == '/');
                if (!capital_before) __builtin_trap();
            }
        }
        properties.insert_or_assign("error", std::string(error));
    }
    TelemetryState state;
    state.client = "fuzz";
    state.version = "1.0.0.0";
    state.telemetry_id = "id";
    const auto line = telemetry_event_line(state, "event", std::move(properties), {}, "key",
                                           std::chrono::system_clock::time_point{});
    if (line && !nlohmann::json::accept(*line)) __builtin_trap();
    return 0;
}
