// The ports' tracker adapter: a command's event reaches the telemetry queue
// with the command's properties, its run values and the document statistics.
#include <gtest/gtest.h>

#include "desktop/core/invoke.h"
#include "desktop/core/test_harness.h"
#include "telemetry/test_support.h"

namespace veltro::desktop {
namespace {

namespace fs = std::filesystem;

// Supplies root_ and queued_events(), which the test uses for its scratch file and for reading
// back what was tracked.
class TrackerTelemetryTest : public veltro::testing::TelemetryTest {};

TEST_F(TrackerTelemetryTest, CommandEventsReachTheQueue) {
    telemetry_init("desktop", "4.8.3.0");
    const testing::ScopedEnv no_force("PENLOFT_FORCE_ERROR", nullptr);
    const fs::path doc = root_ / "notes.md";
    testing::spit(doc, "# Notes\n\n## Part\n\n- [ ] task\n");

    // The fakes and the adapter are declared before the core that uses them, so they are destroyed
    // after it.
    fakes::ScriptedDialogs dialogs;
    fakes::RecordingEvents events;
    fakes::MemorySettings settings;
    TrackerTelemetry telemetry;
    Core core(Ports{dialogs, events, settings, telemetry}, CoreConfig{});
    // The path is handed out with the core's grants before the command asks to open it, as for a
    // file from the command line.
    core.pending.queue_or_emit_open_file(doc.string(), events, core.grants);
    std::promise<CommandReply> reply;
    invoke_handler(core, "open_file_path", "{\"path\":" + nlohmann::json(doc.string()).dump() + "}",
                   [&](CommandReply r) { reply.set_value(std::move(r)); });
    // Waits for the reply, so the queue is read only after the command has answered.
    ASSERT_TRUE(reply.get_future().get().resolved);

    // Stays null unless a "markdown_opened" event is queued, which the assertion after the loop
    // checks.
    nlohmann::json opened;
    for (const nlohmann::json& envelope : queued_events()) {
        if (veltro::testing::event_name(envelope) == "markdown_opened") opened = envelope["data"]["baseData"];
    }
    ASSERT_FALSE(opened.is_null());
    EXPECT_EQ(opened["properties"]["file_extension"], "md");
    EXPECT_EQ(opened["properties"]["source"], "external");
    EXPECT_EQ(opened["properties"]["encoding"], "utf-8");
    EXPECT_EQ(opened["properties"]["client"], "desktop");
    EXPECT_EQ(opened["measurements"]["input_size_bytes"], fs::file_size(doc));
    // The counts come from the text written above: one "- [ ]" item, and two headings, "# Notes"
    // and "## Part".
    EXPECT_EQ(opened["measurements"]["b_task_list"], 1);
    EXPECT_EQ(opened["measurements"]["b_headings"], 2);

    EXPECT_TRUE(telemetry.is_enabled());
    telemetry.set_enabled(false);
    // Asks the tracker directly, to show that the switch went through the adapter.
    EXPECT_FALSE(telemetry_is_enabled());
}

}  // namespace
}  // namespace veltro::desktop
