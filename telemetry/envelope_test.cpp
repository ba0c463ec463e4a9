/*
 * Tests envelopes from the property map to the queued line. The first tests call
 * telemetry_event_line with a fixed state and time, so that its text can be compared exactly or
 * parsed back and looked into. The parser tests feed parse_event_properties accepted and refused
 * texts. The Tracking fixture starts telemetry and follows events through telemetry_track into the
 * queue, with the thread's run context as the state they share: a tracked event takes the values
 * recorded before it.
 */
#include "telemetry/envelope.h"

#include <gtest/gtest.h>

#include "telemetry/test_support.h"

namespace veltro {
namespace {

using namespace std::chrono;
using testing::event_name;
using testing::TelemetryTest;

// The dashes matter: the golden line shows the key without them in the envelope's name and with
// them in iKey.
const char* const kKey = "12345678-9abc-def0-1234-56789abcdef0";

TelemetryState fixed_state() {
    TelemetryState state;
    state.client = "host";
    state.version = "4.8.3.0";
    state.telemetry_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
    // In seconds since 1970. The golden line's time is 1709643845, which makes its tenure_secs
    // 643845.
    state.install_time = 1709000000;
    state.enabled = true;
    return state;
}

TEST(Envelope, GoldenLine) {
    EventProperties properties;
    properties.emplace("b", true);
    properties.emplace("n", 5);
    properties.emplace("s", "5");
    properties.emplace("z", nullptr);
    properties.emplace("a", nlohmann::json::array({1}));
    properties.emplace("q", "say \"hi\"\n\xC3\xA9");
    RunTelemetryContext context;
    context.emplace("encoding", "utf-8");
    context.emplace("b_blocks", 3);
    context.emplace("s", "from the run");  // the caller's value wins
    // The extra 999 microseconds show that the time is cut to .678 and not rounded up to .679.
    const auto now = sys_days{2024y / 3 / 5} + 13h + 4min + 5s + 678ms + 999us;

    const auto line = telemetry_event_line(fixed_state(), "converted", properties, context, kKey, now);
    ASSERT_TRUE(line);
    // Keys come out sorted, not in the order of insertion. client, platform and tenure_secs were
    // given by neither map; telemetry_event_line adds them. The number 5 becomes the measurement
    // 5.0, while the string "5" stays a property.
    EXPECT_EQ(*line,
              "{\"name\":\"Microsoft.ApplicationInsights.123456789abcdef0123456789abcdef0.Event\","
              "\"time\":\"2024-03-05T13:04:05.678Z\",\"iKey\":\"12345678-9abc-def0-1234-56789abcdef0\","
              "\"tags\":{\"ai.user.id\":\"0f0e0d0c-0b0a-4908-8706-050403020100\",\"ai.application.ver\":\"4.8.3.0\","
              "\"ai.device.os\":\"linux\"},"
              "\"data\":{\"baseType\":\"EventData\",\"baseData\":{\"ver\":2,\"name\":\"converted\","
              "\"properties\":{\"a\":\"[1]\",\"b\":\"true\",\"client\":\"host\",\"encoding\":\"utf-8\","
              "\"platform\":\"linux\",\"q\":\"say \\\"hi\\\"\\n\xC3\xA9\",\"s\":\"5\",\"z\":\"null\"},"
              "\"measurements\":{\"b_blocks\":3.0,\"n\":5.0,\"tenure_secs\":643845.0}}}}");
}

TEST(Envelope, DefaultsGiveWayToCallerValues) {
    EventProperties properties;
    properties.emplace("platform", "other");
    properties.emplace("client", "desktop-shell");
    // The text replaces the default number, and as no other number is left, the measurements
    // member disappears from the line.
    properties.emplace("tenure_secs", "unknown");  // not a number: no measurement at all
    const auto line = telemetry_event_line(fixed_state(), "e", properties, {}, kKey, sys_days{2024y / 1 / 1});
    const auto data = nlohmann::json::parse(*line)["data"]["baseData"];
    EXPECT_EQ(data["properties"]["platform"], "other");
    EXPECT_EQ(data["properties"]["client"], "desktop-shell");
    EXPECT_EQ(data["properties"]["tenure_secs"], "unknown");
    EXPECT_FALSE(data.contains("measurements"));
}

TEST(Envelope, TimeAndTenureBeforeTheEpochOrTheInstall) {
    EXPECT_EQ(format_envelope_time(system_clock::time_point(-5s)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(format_envelope_time(sys_days{2000y / 2 / 29} + 23h + 59min + 59s + 9ms), "2000-02-29T23:59:59.009Z");
    // The event lies years before the install time, so the plain difference would be negative; the
    // tenure stops at 0.
    const auto line = telemetry_event_line(fixed_state(), "e", {}, {}, kKey, sys_days{2001y / 1 / 1});
    EXPECT_EQ(nlohmann::json::parse(*line)["data"]["baseData"]["measurements"]["tenure_secs"], 0.0);
}

TEST(Envelope, InvalidUtf8IsNotWritten) {
    EventProperties properties;
    properties.emplace("bad", "\xFF");
    EXPECT_FALSE(telemetry_event_line(fixed_state(), "e", properties, {}, kKey, sys_days{2024y / 1 / 1}));
    properties.clear();
    // Inside an array the bad byte is met earlier, when the value is dumped and nlohmann throws,
    // while the plain string above reaches the check of the finished line. Both must end as no
    // line, without an exception.
    properties.emplace("bad", nlohmann::json::array({"\xFF"}));
    EXPECT_FALSE(telemetry_event_line(fixed_state(), "e", properties, {}, kKey, sys_days{2024y / 1 / 1}));
}

TEST(ParseEventProperties, OneObjectOnly) {
    struct Case {
        std::string text;
        bool ok;
        std::size_t size;
    };
    // Strict JSON: a trailing comma, single quotes, a byte order mark or anything after the object
    // refuses the whole text. The repeated key gives size 1.
    const Case cases[] = {
        {"{}", true, 0},
        {" \t\r\n{\"a\":1,\"b\":{\"c\":[true,null]}}\n ", true, 2},
        {"{\"a\":1,\"a\":2}", true, 1},
        {"[1]", false, 0},
        {"{\"a\":1},", false, 0},
        {"{\"a\":1} {}", false, 0},
        {"", false, 0},
        {"\xEF\xBB\xBF{}", false, 0},
        {"{\"a\":1,}", false, 0},
        {"{'a':1}", false, 0},
        {"\"text\"", false, 0},
        {"{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", true, 1},
        {"{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}", false, 0},
        // 128 levels in all, the object's own included, and one more.
        {"{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", true, 1},
        {"{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}", false, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_event_properties(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed->size(), c.size) << c.text;
        }
    }
    // The last value wins even when its type differs from the first.
    EXPECT_EQ(parse_event_properties("{\"a\":1,\"a\":\"x\"}")->at("a"), "x");
    // The first number is the largest 64-bit unsigned value, which neither a signed integer nor a
    // double could hold exactly.
    const auto numbers = *parse_event_properties("{\"u\":18446744073709551615,\"n\":-3,\"f\":1.5}");
    EXPECT_TRUE(numbers.at("u").is_number_unsigned());
    EXPECT_EQ(numbers.at("n"), -3);
    EXPECT_EQ(numbers.at("f"), 1.5);
}

class Tracking : public TelemetryTest {
protected:
    void SetUp() override {
        // This override hides the base fixture's SetUp, which GoogleTest then does not call by
        // itself.
        TelemetryTest::SetUp();
        write_file(kTelemetryIdFile, "id\n1");
        telemetry_init("host", "1.0");
    }
};

TEST_F(Tracking, TrackTakesTheRunContextOfItsThread) {
    record_run_value("encoding", "utf-8");
    record_run_value("b_blocks", 2);
    EventProperties properties;
    properties.emplace("b_blocks", 7);
    // Takes the run context with it: the caller's 7 wins over the recorded 2, encoding is added,
    // and the second event finds nothing left.
    telemetry_track("first", properties);
    telemetry_track("second");
    EXPECT_TRUE(run_telemetry_snapshot().empty());
    const auto events = queued_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["data"]["baseData"]["properties"]["encoding"], "utf-8");
    EXPECT_EQ(events[0]["data"]["baseData"]["measurements"]["b_blocks"], 7.0);
    EXPECT_FALSE(events[1]["data"]["baseData"]["properties"].contains("encoding"));
}

TEST_F(Tracking, EnvelopeCapAt65536Bytes) {
    EventProperties probe;
    probe.emplace("pad", "");
    // A fixed tenure keeps the line's length independent of the clock. The time stamp always has
    // the same width, so base holds for the later calls too.
    probe.emplace("tenure_secs", 7);
    const std::size_t base = telemetry_event_line(*telemetry_state(), "big", probe, {},
                                                  telemetry_instrumentation_key(), system_clock::now())
                                 ->size();
    EventProperties exact = probe;
    // Each x adds one byte, so the line comes to exactly the cap, which must still pass.
    exact["pad"] = std::string(kMaxEnvelopeBytes - base, 'x');
    telemetry_track("big", exact);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].size(), kMaxEnvelopeBytes);

    record_run_value("lost", 1);
    EventProperties over = probe;
    const std::size_t lost_size = std::string(",\"lost\":1.0").size();  // the run value goes into the line too
    // The run value adds 11 bytes, so the pad is shortened by them and the line ends up one byte
    // over the cap.
    over["pad"] = std::string(kMaxEnvelopeBytes - base + 1 - lost_size, 'x');
    telemetry_track("big", over);
    // The run value is gone by now, which saves 11 bytes, but the name is 67 bytes longer than
    // "big", so this line is too large as well. Its name is cut to 64 characters in the report.
    telemetry_track(std::string(70, 'n'), over);
    const auto events = queued_events();
    ASSERT_EQ(events.size(), 3u);
    const auto data = events[1]["data"]["baseData"];
    EXPECT_EQ(data["name"], "event_dropped_oversize");
    EXPECT_EQ(data["properties"]["original_event"], "big");
    EXPECT_EQ(data["measurements"]["original_size_bytes"], static_cast<double>(kMaxEnvelopeBytes + 1));
    // The run values went with the oversized event: the replacement does not carry them, and they
    // do not wait for the next event either.
    EXPECT_FALSE(data["measurements"].contains("lost"));
    EXPECT_TRUE(run_telemetry_snapshot().empty());
    EXPECT_EQ(events[2]["data"]["baseData"]["properties"]["original_event"], std::string(64, 'n'));
}

TEST_F(Tracking, OffInMemoryLeavesTheRunContextAndStartsNothing) {
    telemetry_set_enabled(false);
    std::filesystem::remove(file(kTelemetryDisabledFile));  // only the flag is off now
    record_run_value("kept", 1);
    telemetry_track("dropped");
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    // With telemetry off, telemetry_track must return before it takes the run context, so the
    // recorded value is still there.
    EXPECT_EQ(run_telemetry_snapshot().size(), 1u);
}

}  // namespace
}  // namespace veltro
