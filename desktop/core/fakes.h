// Stand-ins for the shell's ports, for tests: scripted dialogs, a recorded
// event sink and telemetry, and settings kept in memory. All are safe to
// use from several threads.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/ports.h"
#include "desktop/core/telemetry_port.h"
#include "telemetry/run_context.h"

namespace veltro::desktop::fakes {

// Answers dialogs from a queue (an empty queue cancels) and remembers what
// each was asked.
class ScriptedDialogs final : public Dialogs {
public:
    // One dialog as it was requested. For an open dialog file_name stays empty; for a save dialog
    // filters holds the single filter given.
    struct Asked {
        bool save = false;
        std::string file_name;             // save dialogs
        std::vector<FileFilter> filters;   // in order
    };

    // Queues the reply to one future dialog, first in, first out. An empty entry is a scripted
    // cancel and uses up its turn like any other reply.
    void answer(std::optional<DialogEntry> entry) {
        const std::lock_guard lock(mutex_);
        answers_.push_back(std::move(entry));
    }
    void answer_path(std::string path) { answer(DialogEntry{ChosenPath{std::move(path)}}); }
    void cancel() { answer(std::nullopt); }

    std::vector<Asked> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

    std::optional<DialogEntry> choose_file_to_open(std::span<const FileFilter> filters) override {
        // The filters are copied out of the span, since the caller's array may be gone by the time
        // a test reads asked().
        return next(Asked{false, {}, {filters.begin(), filters.end()}});
    }
    std::optional<DialogEntry> choose_file_to_save(std::string_view file_name, const FileFilter& filter) override {
        return next(Asked{true, std::string(file_name), {filter}});
    }

private:
    // Both kinds of dialog draw on the same queue, so a test must queue its answers in the order
    // the dialogs will open, whether they open or save.
    std::optional<DialogEntry> next(Asked asked) {
        const std::lock_guard lock(mutex_);
        // Recorded before the queue is looked at, so a cancelled dialog is remembered too.
        asked_.push_back(std::move(asked));
        if (answers_.empty()) return std::nullopt;
        std::optional<DialogEntry> entry = std::move(answers_.front());
        answers_.pop_front();
        return entry;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::deque<std::optional<DialogEntry>> answers_;
    std::vector<Asked> asked_;
};

class RecordingEvents final : public EventSink {
public:
    struct Event {
        std::string name;
        std::string payload;
        friend bool operator==(const Event&, const Event&) = default;
    };
    // Payloads are kept as the text they arrive in, so tests compare the exact JSON.
    void emit(std::string_view name, std::string payload_json) override {
        const std::lock_guard lock(mutex_);
        events_.push_back(Event{std::string(name), std::move(payload_json)});
    }
    // Returns a copy made under the lock; events emitted later do not show up in it.
    std::vector<Event> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Values in memory; `fail_with` makes the next writes fail with that text.
class MemorySettings final : public SettingsBackend {
public:
    std::optional<std::map<std::string, std::string>> read_values() override {
        const std::lock_guard lock(mutex_);
        return values_;
    }
    // Merges the given values into the store: names not mentioned keep their old value. Returns
    // the failure text, or nothing on success.
    std::optional<std::string> write_values(std::span<const std::pair<std::string_view, std::string>> values) override {
        const std::lock_guard lock(mutex_);
        // Counted before the failure check, so writes() gives attempts, including those that
        // failed.
        ++writes_;
        // A failing write leaves the values untouched. The failure stays in force until fail_with
        // is called with nothing.
        if (failure_) return failure_;
        // Even a write of no values creates the store, so read_values then gives an empty map
        // instead of nothing.
        if (!values_) values_.emplace();
        for (const auto& [name, value] : values) (*values_)[std::string(name)] = value;
        return std::nullopt;
    }

    // Prepares the store for a test: it is not counted in writes() and succeeds even while a
    // failure is set.
    void set(std::string name, std::string value) {
        const std::lock_guard lock(mutex_);
        if (!values_) values_.emplace();
        (*values_)[std::move(name)] = std::move(value);
    }
    void fail_with(std::optional<std::string> failure) {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    // What the store holds now, for checks that should not go through the port's own read.
    std::optional<std::map<std::string, std::string>> stored() const {
        const std::lock_guard lock(mutex_);
        return values_;
    }
    int writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::map<std::string, std::string>> values_;  // nothing: no store at all
    std::optional<std::string> failure_;
    int writes_ = 0;
};

// Records each event with the run context it takes, as the tracker does;
// the document statistics leave a marker key ("test_stats_blocks").
class RecordingTelemetry final : public Telemetry {
public:
    struct Event {
        std::string name;
        EventProperties properties;
        RunTelemetryContext context;
    };

    void track(std::string_view name, EventProperties properties) override {
        // Taken on the calling thread before the lock, which then covers only the list itself.
        RunTelemetryContext context = take_run_telemetry();
        const std::lock_guard lock(mutex_);
        // Recorded whether or not telemetry is enabled: enabled_ is only stored and reported, so a
        // test sees whatever the caller chose to track.
        events_.push_back(Event{std::string(name), std::move(properties), std::move(context)});
    }
    void collect_document_stats(const Pandoc& document) override {
        // Counts top-level blocks only; a list with ten items adds one.
        record_run_value("test_stats_blocks", document.blocks.size());
    }
    bool is_enabled() override {
        const std::lock_guard lock(mutex_);
        return enabled_;
    }
    void set_enabled(bool enabled) override {
        const std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }

    std::vector<Event> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    // Forgets the events but leaves the enabled flag as it was.
    void clear() {
        const std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    bool enabled_ = true;
};

}  // namespace veltro::desktop::fakes
