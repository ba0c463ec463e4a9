// The on-disk event queue ("telemetry.jsonl", one envelope a line) and the
// batch an upload takes from it ("telemetry.jsonl.sending"), and the lock
// file ("telemetry.lock") on which uploads take turns.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

inline constexpr std::size_t kMaxQueueBytes = 1000000;

// Appends the line and a line feed with one write, unless the queue would
// pass kMaxQueueBytes (the line is then dropped, which counts as success).
// False when the folder or the file cannot be written; a write cut short
// (a full disk) is taken back, so the queue keeps whole lines only.
bool append_telemetry_line(std::string_view line);

// The non-blank lines of a file, without line ends; none when the file
// cannot be read or is not valid UTF-8.
std::vector<std::string> read_queue_lines(const std::filesystem::path& path);

// The lines to upload, left in the batch file: a batch that is still there
// first, else the queue moved to the batch name. Empty files are removed.
std::vector<std::string> take_telemetry_batch();

// Removes the batch file, ignoring errors.
void delete_telemetry_batch();

// The uploads' turn, shared by every process using the folder: an
// exclusive flock on the lock file, held from taking a batch until it is
// deleted or kept, so that no batch is taken, replaced or deleted by two
// uploads at once. Released when destroyed.
class UploadTurn {
public:
    explicit UploadTurn(int fd) : fd_(fd) {}
    UploadTurn(UploadTurn&& other) noexcept;
    UploadTurn(const UploadTurn&) = delete;
    UploadTurn& operator=(const UploadTurn&) = delete;
    UploadTurn& operator=(UploadTurn&&) = delete;
    ~UploadTurn();

private:
    int fd_;
};

// Waits for the turn until `deadline`, or until `stop` says so; none then,
// and none when the folder does not exist (nothing is queued).
std::optional<UploadTurn> wait_for_upload_turn(std::chrono::steady_clock::time_point deadline,
                                               const std::function<bool()>& stop);

// Removes the queue and the batch file, ignoring errors.
void remove_telemetry_queue_files();

}  // namespace veltro
