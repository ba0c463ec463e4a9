// A fixture for telemetry tests: a fresh telemetry folder (LOCALAPPDATA)
// per test, no endpoint unless the test sets one, no state, an empty run
// context.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "telemetry/folder.h"
#include "telemetry/queue.h"
#include "telemetry/run_context.h"
#include "telemetry/settings.h"
#include "telemetry/telemetry.h"

namespace veltro::testing {

// Tests share one process environment, and the variables set here stay set after a test until the
// next SetUp overwrites them, so tests using this fixture must not run in parallel within a
// process.
class TelemetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "telemetry-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern names the created folder afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("LOCALAPPDATA", root_.c_str(), 1);
        ::setenv(kTelemetryEndpointVariable, "", 1);
        ::setenv(kTelemetryKeyVariable, "12345678-9abc-def0-1234-56789abcdef0", 1);
        // Reset only after the variables are set, so that state loaded from here on belongs to
        // this test's folder.
        reset_telemetry_for_testing();
        reset_run_telemetry();
    }

    void TearDown() override {
        reset_telemetry_for_testing();
        reset_run_telemetry();
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing out of
        // TearDown.
        std::filesystem::remove_all(root_, ec);
    }

    // Call it after SetUp, which sets the endpoint to empty.
    void use_endpoint(const std::string& endpoint) { ::setenv(kTelemetryEndpointVariable, endpoint.c_str(), 1); }

    std::filesystem::path folder() const { return root_ / "Penloft"; }
    std::filesystem::path file(std::string_view name) const { return folder() / name; }
    bool exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

    std::vector<std::string> queued() const { return read_queue_lines(file(kTelemetryQueueFile)); }
    std::vector<std::string> batched() const { return read_queue_lines(file(kTelemetryBatchFile)); }

    // The envelopes queued, parsed.
    std::vector<nlohmann::json> queued_events() const {
        std::vector<nlohmann::json> out;
        for (const std::string& line : queued()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    void write_file(std::string_view name, std::string_view bytes) const {
        std::filesystem::create_directories(folder());
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE(replace_private_file(file(name), bytes));
    }

    std::filesystem::path root_;
};

inline std::string event_name(const nlohmann::json& envelope) {
    // On a const json, operator[] cannot insert a missing key, so the envelope must hold the whole
    // path.
    return envelope["data"]["baseData"]["name"].get<std::string>();
}

}  // namespace veltro::testing
