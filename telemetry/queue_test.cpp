#include "telemetry/queue.h"

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "telemetry/test_support.h"

namespace veltro {
namespace {

using testing::TelemetryTest;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// A disk that fills up after `bytes` more: writes past the file size limit
// stop part way (SIGXFSZ ignored).
class DiskFullAfter {
public:
    explicit DiskFullAfter(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~DiskFullAfter() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
};

TEST_F(TelemetryTest, QueueCapIsOneMillionBytes) {
    write_file(kTelemetryQueueFile, std::string(999989, 'x') + "\n");  // 999990 bytes
    EXPECT_TRUE(append_telemetry_line(std::string(10, 'a')));  // dropped: 1000001
    EXPECT_EQ(std::filesystem::file_size(file(kTelemetryQueueFile)), 999990u);
    EXPECT_TRUE(append_telemetry_line(std::string(9, 'b')));  // exactly 1000000
    EXPECT_EQ(std::filesystem::file_size(file(kTelemetryQueueFile)), 1000000u);
    EXPECT_EQ(queued().back(), std::string(9, 'b'));
}

TEST_F(TelemetryTest, AppendCreatesFolderAndQueue) {
    EXPECT_TRUE(append_telemetry_line("one"));
    EXPECT_TRUE(append_telemetry_line("two"));
    EXPECT_EQ(read_private_file(file(kTelemetryQueueFile)), "one\ntwo\n");
}

TEST_F(TelemetryTest, AWriteCutShortByAFullDiskIsTakenBack) {
    write_file(kTelemetryQueueFile, "{\"a\":1}\n");
    {
        DiskFullAfter full(8 + 7);  // the cut falls inside the two bytes of the e-acute
        EXPECT_FALSE(append_telemetry_line("{\"b\":\"\xC3\xA9\"}"));
    }
    EXPECT_EQ(read_private_file(file(kTelemetryQueueFile)), "{\"a\":1}\n");
    EXPECT_TRUE(append_telemetry_line("{\"c\":1}"));
    EXPECT_EQ(queued(), (Lines{"{\"a\":1}", "{\"c\":1}"}));
}

TEST_F(TelemetryTest, UploadsTakeTurnsOnThePrivateLockFile) {
    const auto soon = [] { return std::chrono::steady_clock::now() + 200ms; };
    const auto go_on = [] { return false; };
    EXPECT_FALSE(wait_for_upload_turn(soon(), go_on));  // no folder: nothing is queued
    EXPECT_FALSE(exists(kTelemetryLockFile));
    write_file(kTelemetryQueueFile, "q\n");
    {
        const auto turn = wait_for_upload_turn(soon(), go_on);
        ASSERT_TRUE(turn);
        EXPECT_EQ(std::filesystem::status(file(kTelemetryLockFile)).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // Another upload (an open file of its own, as in another process)
        // waits until its deadline, or stops when told to.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(wait_for_upload_turn(soon(), go_on));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
        EXPECT_FALSE(wait_for_upload_turn(std::chrono::steady_clock::now() + 60s, [] { return true; }));
    }
    EXPECT_TRUE(wait_for_upload_turn(soon(), go_on));  // released with the first
}

TEST_F(TelemetryTest, QueueLinesDropBlankOnes) {
    write_file(kTelemetryQueueFile, "a\n\n \t\nb\r\n\xE3\x80\x80\nc\r");
    EXPECT_EQ(queued(), (Lines{"a", "b", "c\r"}));
    write_file(kTelemetryQueueFile, "a\n\xFF\n");
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(read_queue_lines(file("missing")).empty());
}

TEST_F(TelemetryTest, TakingBatchesFollowsTheFourStates) {
    EXPECT_TRUE(take_telemetry_batch().empty());  // neither file

    write_file(kTelemetryQueueFile, "q1\nq2\n");
    EXPECT_EQ(take_telemetry_batch(), (Lines{"q1", "q2"}));
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    EXPECT_EQ(batched(), (Lines{"q1", "q2"}));

    write_file(kTelemetryQueueFile, "q3\n");  // both: the batch goes first
    EXPECT_EQ(take_telemetry_batch(), (Lines{"q1", "q2"}));
    EXPECT_EQ(queued(), (Lines{"q3"}));
    delete_telemetry_batch();
    EXPECT_EQ(take_telemetry_batch(), (Lines{"q3"}));
    delete_telemetry_batch();

    write_file(kTelemetryQueueFile, "\n\n");  // empty queue: moved, found empty, removed
    EXPECT_TRUE(take_telemetry_batch().empty());
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    EXPECT_FALSE(exists(kTelemetryBatchFile));

    write_file(kTelemetryBatchFile, "\xFF\n");  // unreadable batch: removed, the queue goes next
    write_file(kTelemetryQueueFile, "q4\n");
    EXPECT_EQ(take_telemetry_batch(), (Lines{"q4"}));
}

}  // namespace
}  // namespace veltro
