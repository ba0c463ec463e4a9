#include "telemetry/queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "common/unicode_space.h"
#include "common/utf8.h"
#include "telemetry/folder.h"

namespace fs = std::filesystem;

// Appenders hold an exclusive lock on the queue file while they write and
// check that the file they opened is still the one named "telemetry.jsonl";
// an upload moves the queue aside and then takes the same lock once, so a
// line written into the moved file is always in it before it is read, and
// the cap holds exactly. The lock also works between processes.
//
// Uploads take turns on a lock file of their own: the queue file is moved
// away by every upload, and appenders lock it only for their short writes,
// which must never wait for a request to the network.

namespace veltro {
namespace {

enum class Append { Written, Dropped, Moved, Failed };

Append append_to_open_queue(int fd, const fs::path& queue, std::string_view bytes) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return Append::Failed;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) return Append::Failed;
    if (::stat(queue.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
        return Append::Moved;
    const auto size = static_cast<std::size_t>(opened.st_size);
    if (size > kMaxQueueBytes || bytes.size() > kMaxQueueBytes - size) return Append::Dropped;
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes.size())) return Append::Written;
    // Cut short (a full disk): no part of the line may stay, or the next one
    // would be glued to it.
    (void)::ftruncate(fd, opened.st_size);
    return Append::Failed;
}

constexpr std::chrono::milliseconds kTurnPoll{10};

bool same_file(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
           named.st_dev == opened.st_dev;
}

// Waits until no appender writes into the file any more.
void wait_for_appenders(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

bool append_telemetry_line(std::string_view line) {
    const fs::path dir = telemetry_data_dir();
    const fs::path queue = dir / kTelemetryQueueFile;
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes += '\n';
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(queue.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT && create_private_dir(dir))
            fd = ::open(queue.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const Append result = append_to_open_queue(fd, queue, bytes);
        const bool closed = ::close(fd) == 0;
        if (result != Append::Moved) return closed && result != Append::Failed;
    }
    return false;
}

std::vector<std::string> read_queue_lines(const fs::path& path) {
    std::vector<std::string> lines;
    const auto bytes = read_private_file(path);
    if (!bytes || !utf8::is_valid(*bytes)) return lines;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!trim_unicode_space(line).empty()) lines.emplace_back(line);
    }
    return lines;
}

std::vector<std::string> take_telemetry_batch() {
    const fs::path dir = telemetry_data_dir();
    const fs::path batch = dir / kTelemetryBatchFile;
    const fs::path queue = dir / kTelemetryQueueFile;
    struct stat st {};
    if (::stat(batch.c_str(), &st) == 0) {
        std::vector<std::string> lines = read_queue_lines(batch);
        if (!lines.empty()) return lines;
        remove_file_quietly(batch);
    }
    if (::stat(queue.c_str(), &st) != 0) return {};
    if (std::rename(queue.c_str(), batch.c_str()) != 0) return {};
    wait_for_appenders(batch);
    std::vector<std::string> lines = read_queue_lines(batch);
    if (lines.empty()) remove_file_quietly(batch);
    return lines;
}

UploadTurn::UploadTurn(UploadTurn&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UploadTurn::~UploadTurn() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<UploadTurn> wait_for_upload_turn(std::chrono::steady_clock::time_point deadline,
                                               const std::function<bool()>& stop) {
    const fs::path path = telemetry_data_dir() / kTelemetryLockFile;
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::nullopt;
        UploadTurn turn(fd);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || stop()) return std::nullopt;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kTurnPoll, deadline - now));
        }
        // A lock file removed meanwhile would be a lock of its own.
        if (same_file(fd, path)) return turn;
        if (std::chrono::steady_clock::now() >= deadline || stop()) return std::nullopt;
    }
}

void delete_telemetry_batch() { remove_file_quietly(telemetry_data_dir() / kTelemetryBatchFile); }

void remove_telemetry_queue_files() {
    const fs::path dir = telemetry_data_dir();
    remove_file_quietly(dir / kTelemetryQueueFile);
    remove_file_quietly(dir / kTelemetryBatchFile);
}

}  // namespace veltro
