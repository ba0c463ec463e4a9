// The telemetry exports of libveltro. No exception crosses this boundary.
#include <cstring>
#include <string_view>
#include <utility>

#include "common/utf8.h"
#include "engine/veltro.h"
#include "telemetry/telemetry.h"

namespace {

// Null is tested before is_valid reads the text. The view returned points into the caller's
// buffer, so it holds only while that buffer does.
std::string_view text_or(const char* text, std::string_view fallback) {
    return text != nullptr && veltro::utf8::is_valid(text) ? std::string_view(text) : fallback;
}

}  // namespace

extern "C" void veltro_telemetry_init(const char* client, const char* version) {
    try {
        veltro::telemetry_init(text_or(client, "unknown"), text_or(version, "0.0"));
    } catch (...) {
    }
}

extern "C" void veltro_telemetry_track(const char* event, const char* properties_json, const char* error) {
    try {
        if (event == nullptr || *event == '\0' || !veltro::utf8::is_valid(event)) return;
        veltro::EventProperties properties;
        // Text that yields no properties, such as "[1]", leaves the map empty, and the event is
        // still tracked.
        if (auto parsed = veltro::parse_event_properties(text_or(properties_json, "{}"))) properties = std::move(*parsed);
        // insert_or_assign lets this argument replace an "error" key from the JSON; a null, empty
        // or malformed one leaves that key as it was.
        if (error != nullptr && *error != '\0' && veltro::utf8::is_valid(error))
            properties.insert_or_assign("error", veltro::truncate_chars(error, veltro::kMaxErrorChars));
        veltro::telemetry_track(event, std::move(properties));
    } catch (...) {
    }
}

extern "C" void veltro_telemetry_flush(void) {
    try {
        veltro::telemetry_flush();
    } catch (...) {
    }
}

extern "C" bool veltro_telemetry_is_enabled(void) {
    try {
        return veltro::telemetry_is_enabled();
    } catch (...) {
        return false;
    }
}

extern "C" void veltro_telemetry_set_enabled(bool enabled) {
    // Any non-zero byte means on, whatever the caller's bool holds.
    unsigned char byte = 0;
    // The byte is copied out because the compiler may take a bool to be 0 or 1, so testing one
    // that holds 2 directly could go wrong.
    std::memcpy(&byte, &enabled, 1);
    try {
        veltro::telemetry_set_enabled(byte != 0);
    } catch (...) {
    }
}
