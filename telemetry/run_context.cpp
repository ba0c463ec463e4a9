/*
 * Keeps one map of values per thread, so the functions here need no lock. Single values enter
 * through record_run_value, which alone applies the key limit; taking the context and setting it
 * aside swap the whole map instead.
 */
#include "telemetry/run_context.h"

#include <limits>
#include <utility>

#include "common/utf8.h"

namespace veltro {
namespace {

RunTelemetryContext& context() {
    thread_local RunTelemetryContext values;
    return values;
}

}  // namespace

void reset_run_telemetry() { context().clear(); }

void record_run_value(std::string_view key, nlohmann::json value) {
    auto& values = context();
    // The lookup comes before the limit check, so a key already held can still be replaced when
    // the map is full.
    if (const auto it = values.find(key); it != values.end()) {
        it->second = std::move(value);
        return;
    }
    if (values.size() >= kMaxRunTelemetryKeys) return;
    values.emplace(std::string(key), std::move(value));
}

void record_run_property(std::string_view key, std::string_view value) {
    record_run_value(key, nlohmann::json(truncate_chars(value, kMaxRunPropertyChars)));
}

void add_run_count(std::string_view key, std::uint64_t count) {
    std::uint64_t total = count;
    const auto& values = context();
    if (const auto it = values.find(key); it != values.end()) {
        const nlohmann::json& old = it->second;
        std::uint64_t base = 0;
        bool numeric = false;
        // JSON integers may be stored signed or unsigned: a plain int 5 is signed. Both kinds are
        // accepted if not negative, and the total is stored unsigned.
        if (old.is_number_unsigned()) {
            base = old.get<std::uint64_t>();
            numeric = true;
        } else if (old.is_number_integer() && old.get<std::int64_t>() >= 0) {
            base = static_cast<std::uint64_t>(old.get<std::int64_t>());
            numeric = true;
        }
        if (numeric) {
            const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
            // Compared by subtraction because base + count could wrap: with base max - 1 and count
            // 5, base exceeds max - 5, so the total becomes max.
            total = base > max - count ? max : base + count;
        }
    }
    record_run_value(key, nlohmann::json(total));
}

RunTelemetryContext take_run_telemetry() { return std::exchange(context(), {}); }

RunTelemetryContext record_run_telemetry_aside(const std::function<void()>& work) {
    RunTelemetryContext before = take_run_telemetry();
    try {
        work();
    } catch (...) {
        // The earlier values go back first, so they keep their places under the limit: with 49
        // held, only one new key from work still fits. For a key in both, the value from work
        // wins.
        RunTelemetryContext recorded = std::exchange(context(), std::move(before));
        record_run_values(std::move(recorded));
        throw;
    }
    return std::exchange(context(), std::move(before));
}

void record_run_values(RunTelemetryContext values) {
    for (auto& [key, value] : values) record_run_value(key, std::move(value));
}

RunTelemetryContext run_telemetry_snapshot() { return context(); }

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
    return std::string(utf8::cut_chars(text, max_chars));
}

}  // namespace veltro
