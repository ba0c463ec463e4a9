/*
 * Tests the run context through its public functions, mostly by recording values and then checking
 * a snapshot, which later calls do not change. The context belongs to the thread and outlives a
 * single test, so the fixture empties it before and after each one. Several tests first fill it
 * close to the key limit to see which keys still get in.
 */
#include "telemetry/run_context.h"

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace veltro {
namespace {

class RunContext : public ::testing::Test {
protected:
    void SetUp() override { reset_run_telemetry(); }
    void TearDown() override { reset_run_telemetry(); }
};

// Records k00, k01 and so on, each holding its own index. The zero padding makes byte order match
// number order for up to 100 keys.
void fill_keys(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%02zu", i);
        record_run_value(key, i);
    }
}

TEST_F(RunContext, RecordReplacesAndOrdersKeysByBytes) {
    record_run_value("b", 1);
    record_run_value("a", "x");
    record_run_value("b", 2);
    const auto values = run_telemetry_snapshot();
    ASSERT_EQ(values.size(), 2u);
    // "a" comes first although it was recorded second, since the map sorts its keys.
    EXPECT_EQ(values.begin()->first, "a");
    EXPECT_EQ(values.at("b"), 2);
}

// What is recorded aside comes back to be recorded later; on a failure it
// is recorded at once, after the values held before.
TEST_F(RunContext, RecordingAsideKeepsTheEarlierValuesFirst) {
    // 48 keys leave two places free, yet all three values recorded aside are kept, because work
    // starts with an empty context.
    fill_keys(48);
    const RunTelemetryContext aside = record_run_telemetry_aside([] {
        add_run_count("late1", 1);
        add_run_count("late2", 2);
        add_run_count("late3", 3);
    });
    EXPECT_EQ(aside.size(), 3u);
    EXPECT_EQ(run_telemetry_snapshot().size(), 48u);
    // This takes the 49th place, so of the values recorded next, in key order, late1 gets the 50th
    // and the rest find no room.
    record_run_value("first", 0);
    record_run_values(aside);
    auto values = run_telemetry_snapshot();
    EXPECT_EQ(values.size(), 50u);
    EXPECT_TRUE(values.contains("first"));
    EXPECT_EQ(values.at("late1"), 1);
    EXPECT_FALSE(values.contains("late3"));  // the 51st key

    reset_run_telemetry();
    // With 49 keys held, one place is left when work throws. Finding both k48 and late1 afterwards
    // shows that the earlier values were restored before the new ones were added.
    fill_keys(49);
    EXPECT_THROW(record_run_telemetry_aside([] {
                     add_run_count("late1", 1);
                     add_run_count("late2", 2);
                     throw std::runtime_error("failed");
                 }),
                 std::runtime_error);
    values = run_telemetry_snapshot();
    EXPECT_EQ(values.size(), 50u);
    EXPECT_TRUE(values.contains("k48"));
    EXPECT_TRUE(values.contains("late1"));
}

TEST_F(RunContext, FiftyKeyLimitDropsOnlyNewKeys) {
    fill_keys(50);
    // Each of the three ways to record is tried with a new key, as all of them must respect the
    // limit.
    record_run_value("zz", 1);
    add_run_count("zy", 3);
    record_run_property("zx", "text");
    auto values = run_telemetry_snapshot();
    EXPECT_EQ(values.size(), 50u);
    EXPECT_FALSE(values.contains("zz"));
    EXPECT_FALSE(values.contains("zy"));
    EXPECT_FALSE(values.contains("zx"));

    // Keys already held can still be changed in a full context, both by replacing and by adding.
    record_run_value("k00", "replaced");
    add_run_count("k01", 10);  // held 1
    values = run_telemetry_snapshot();
    EXPECT_EQ(values.at("k00"), "replaced");
    EXPECT_EQ(values.at("k01"), 11);
}

TEST_F(RunContext, AddRunCount) {
    struct Case {
        const char* name;
        // A null start is not recorded at all, so that case begins without the key.
        nlohmann::json start;  // null: key absent
        std::uint64_t add;
        std::uint64_t expected;
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"absent", nullptr, 4, 4},
        {"integer", 5, 4, 9},
        {"text", "x", 4, 4},
        {"negative", -3, 4, 4},
        {"fraction", 2.5, 4, 4},
        {"boolean", true, 4, 4},
        {"array", nlohmann::json::array({1}), 4, 4},
        {"saturates", max, 1, max},
        {"saturates-sum", max - 1, 5, max},
    };
    for (const auto& c : cases) {
        reset_run_telemetry();
        if (!c.start.is_null()) record_run_value("key", c.start);
        add_run_count("key", c.add);
        const auto values = run_telemetry_snapshot();
        EXPECT_EQ(values.at("key").get<std::uint64_t>(), c.expected) << c.name;
        // The total is stored unsigned even where the start value was a signed integer, such as
        // the 5 above.
        EXPECT_TRUE(values.at("key").is_number_unsigned()) << c.name;
    }
}

TEST_F(RunContext, PropertyIsCutTo256Characters) {
    std::string exact;
    // Each of these characters takes two bytes, so the text is 512 bytes long and a limit counted
    // in bytes would cut it in half.
    for (int i = 0; i < 256; ++i) exact += "\xC3\xA9";  // é
    record_run_property("exact", exact);
    record_run_property("long", exact + "z");
    const auto values = run_telemetry_snapshot();
    EXPECT_EQ(values.at("exact").get<std::string>(), exact);
    EXPECT_EQ(values.at("long").get<std::string>(), exact);
}

TEST(TruncateChars, Bounds) {
    EXPECT_EQ(truncate_chars("abc", 0), "");
    EXPECT_EQ(truncate_chars("abc", 10), "abc");
    // The three-byte character counts as one. The literal is split before "b" because b is a hex
    // digit and would otherwise be read as part of the escape.
    EXPECT_EQ(truncate_chars("a\xE2\x98\x90" "b", 2), "a\xE2\x98\x90");
}

TEST_F(RunContext, TakeEmptiesAndResetOnEmptyIsHarmless) {
    reset_run_telemetry();
    EXPECT_TRUE(run_telemetry_snapshot().empty());
    record_run_value("a", 1);
    const auto taken = take_run_telemetry();
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_TRUE(run_telemetry_snapshot().empty());
}

TEST_F(RunContext, ValuesArePerThread) {
    record_run_value("main", 1);
    RunTelemetryContext seen_by_other;
    std::thread other([&] {
        record_run_value("other", 2);
        seen_by_other = run_telemetry_snapshot();
    });
    // The join must come before seen_by_other is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(seen_by_other.size(), 1u);
    EXPECT_TRUE(seen_by_other.contains("other"));
    const auto mine = run_telemetry_snapshot();
    EXPECT_EQ(mine.size(), 1u);
    EXPECT_TRUE(mine.contains("main"));
}

}  // namespace
}  // namespace veltro
