// The on-disk event queue ("telemetry.jsonl", one envelope a line) and the
// batch an upload takes from it ("telemetry.jsonl.sending").
#pragma once

#include <cstddef>
#include <filesystem>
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

// Removes the queue and the batch file, ignoring errors.
void remove_telemetry_queue_files();

}  // namespace veltro
