/*
 * Turns an event into one line of JSON and reads callers' properties text into a map.
 * build_telemetry_envelope sorts the properties by type into texts and numbers, and
 * serialize_envelope then writes the finished struct by hand in a fixed member order.
 * parse_event_properties works the other way, from text through the json reader to the nlohmann
 * values that the builder takes. Text that is not valid UTF-8 can stop an event at two points:
 * while a nested value is dumped, or at the check of the finished line.
 */
#include "telemetry/envelope.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "common/json_reader.h"
#include "common/utf8.h"

namespace veltro {
namespace {

std::string without_dashes(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (const char c : key)
        if (c != '-') out += c;
    return out;
}

// Compact JSON text of a property value that is not a number.
std::string property_text(const nlohmann::json& value) {
    // A string is taken as it is, since dump() would put quotes around it: "5" stays 5, while the
    // array [1] becomes the text [1].
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return value.dump();  // null, array, object; throws on invalid UTF-8
}

// Empties the value it is given: the handlers take references into its storage and move the
// strings out. It recurses once per level, so the depth limit passed to the parser also bounds the
// stack used here.
nlohmann::json to_nlohmann(json::Value&& value) {
    struct Convert {
        nlohmann::json operator()(std::nullptr_t) const { return nullptr; }
        nlohmann::json operator()(bool b) const { return b; }
        // Unsigned and signed integers stay apart, so 18446744073709551615 keeps its exact value.
        nlohmann::json operator()(std::uint64_t n) const { return n; }
        nlohmann::json operator()(std::int64_t n) const { return n; }
        nlohmann::json operator()(double d) const { return d; }
        nlohmann::json operator()(std::string& s) const { return std::move(s); }
        nlohmann::json operator()(json::Array& a) const {
            nlohmann::json out = nlohmann::json::array();
            for (json::Value& item : a) out.push_back(to_nlohmann(std::move(item)));
            return out;
        }
        nlohmann::json operator()(json::Object& o) const {
            nlohmann::json out = nlohmann::json::object();
            // Assignment makes the last of several equal keys win in nested objects too.
            for (auto& [key, item] : o) out[key] = to_nlohmann(std::move(item));
            return out;
        }
    };
    return std::visit(Convert{}, value.storage());
}

void append_member(std::string& out, std::string_view key, std::string_view text) {
    json::append_string(out, key);
    out += ':';
    json::append_string(out, text);
}

}  // namespace

std::string format_envelope_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    // Clamping before the division keeps the remainder below from going negative. Microseconds are
    // cut off, not rounded: 5.678999 s gives 5678 ms.
    const std::int64_t ms = since.count() < 0 ? 0 : duration_cast<milliseconds>(since).count();
    const year_month_day date{floor<days>(sys_days{} + milliseconds(ms))};
    // Milliseconds since midnight; 13:04:05.678 is 47045678, from which the divisions below give
    // 13, 784 % 60 = 4, 47045 % 60 = 5 and 678.
    const std::int64_t in_day = ms % (24LL * 3600 * 1000);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u" "T%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
                  static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
    return buffer;
}

// The envelope copies the views of source into its own strings, so it may outlive them. An array
// or object holding invalid UTF-8 makes property_text throw out of this function; a plain string
// with such bytes passes and is left to serialize_envelope.
TelemetryEnvelope build_telemetry_envelope(const EnvelopeSource& source, std::string_view event_name,
                                           const EventProperties& properties) {
    TelemetryEnvelope envelope;
    envelope.name = "Microsoft.ApplicationInsights." + without_dashes(source.instrumentation_key) + ".Event";
    envelope.time = format_envelope_time(source.time);
    envelope.ikey = source.instrumentation_key;
    envelope.user_id = source.telemetry_id;
    envelope.application_version = source.version;
    envelope.device_os = kTelemetryPlatform;
    envelope.data.name = event_name;
    for (const auto& [key, value] : properties) {
        if (value.is_number()) {
            // Integers beyond 2^53 may lose their last digits as doubles.
            envelope.data.measurements.emplace(key, value.get<double>());
        } else {
            envelope.data.properties.emplace(key, property_text(value));
        }
    }
    return envelope;
}

std::optional<std::string> serialize_envelope(const TelemetryEnvelope& e) {
    std::string out;
    out.reserve(128);
    out += '{';
    append_member(out, "name", e.name);
    out += ',';
    append_member(out, "time", e.time);
    out += ',';
    append_member(out, "iKey", e.ikey);
    out += ",\"tags\":{";
    append_member(out, "ai.user.id", e.user_id);
    out += ',';
    append_member(out, "ai.application.ver", e.application_version);
    out += ',';
    append_member(out, "ai.device.os", e.device_os);
    out += "},\"data\":{\"baseType\":\"EventData\",\"baseData\":{\"ver\":2,";
    append_member(out, "name", e.data.name);
    out += ",\"properties\":{";
    bool first = true;
    // The map iterates in key order, so equal properties give the same text. An empty map still
    // leaves "properties":{} in the line, unlike measurements.
    for (const auto& [key, text] : e.data.properties) {
        if (!first) out += ',';
        first = false;
        append_member(out, key, text);
    }
    out += '}';
    if (!e.data.measurements.empty()) {
        out += ",\"measurements\":{";
        first = true;
        for (const auto& [key, number] : e.data.measurements) {
            if (!first) out += ',';
            first = false;
            json::append_string(out, key);
            out += ':';
            json::append_double(out, number);
        }
        out += '}';
    }
    // Closes baseData, data and the envelope itself.
    out += "}}}";
    // One check over the finished line covers names, keys, tags and values alike.
    if (!utf8::is_valid(out)) return std::nullopt;
    return out;
}

std::optional<EventProperties> parse_event_properties(std::string_view text) {
    try {
        // The outer object uses one level, so 127 arrays nested in a member still parse and 128 do
        // not. Exceeding the limit ends in the same catch as a syntax error.
        json::Value value = json::parse(text, kMaxPropertiesDepth);
        json::Object* object = value.if_object();
        if (object == nullptr) return std::nullopt;
        EventProperties properties;
        for (auto& [key, item] : *object) properties.insert_or_assign(key, to_nlohmann(std::move(item)));
        return properties;
    } catch (const json::Error&) {
        return std::nullopt;
    }
}

}  // namespace veltro
