#include "telemetry/upload.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "telemetry/curl_api.h"
#include "telemetry/queue.h"
#include "telemetry/settings.h"
#include "telemetry/telemetry.h"

namespace veltro {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Process-wide and never destroyed: the upload thread may still run while
// the process exits.
struct UploadLock {
    std::timed_mutex mutex;
    bool poisoned = false;
};

UploadLock& upload_lock() {
    static UploadLock* lock = new UploadLock;
    return *lock;
}

// The upload thread: at most one, started on demand, ending when nothing
// more was asked of it.
struct Uploader {
    std::mutex mutex;
    std::condition_variable idle;
    std::thread thread;  // the last one started; joined before the next
    bool running = false;
    bool again = false;
};

// Set when the process exits: no upload starts any more, and a request in
// flight is abandoned (its batch stays for a later process) unless its
// answer comes within kExitGrace: an answer read is a batch not sent twice.
std::atomic<bool> closing{false};
std::atomic<SteadyClock::rep> abandon_at{SteadyClock::time_point::max().time_since_epoch().count()};

constexpr std::chrono::seconds kExitWait{2};
constexpr std::chrono::seconds kExitGrace{1};

Uploader& uploader() {
    static Uploader* u = new Uploader;
    return *u;
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int abort_when_closing(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return SteadyClock::now().time_since_epoch().count() >= abandon_at.load() ? 1 : 0;
}

// At exit, before the TLS library cleans up after itself: the upload thread
// is stopped and joined, or left after a short wait.
void stop_uploads() {
    abandon_at = (SteadyClock::now() + kExitGrace).time_since_epoch().count();
    closing = true;
    Uploader& u = uploader();
    std::unique_lock lock(u.mutex);
    u.idle.wait_for(lock, kExitWait, [&] { return !u.running; });
    if (!u.running && u.thread.joinable()) u.thread.join();
}

// Once per process: libcurl is loaded and initialised; the exit handler is
// registered after the TLS library's, so that it runs first.
const CurlApi* global_init() {
    static const CurlApi* const curl = [] {
        const CurlApi* loaded = curl_api();
        std::atexit(stop_uploads);
        return loaded;
    }();
    return curl;
}

// One batch, within the time left until the deadline: the wait for the
// turn of this folder's uploads counts against it.
void upload_once(const std::string& url, SteadyClock::time_point deadline) {
    if (!telemetry_is_enabled()) {
        remove_telemetry_queue_files();
        return;
    }
    const auto turn = wait_for_upload_turn(deadline, [] { return closing.load(); });
    if (!turn) return;
    const std::vector<std::string> lines = take_telemetry_batch();
    if (lines.empty()) return;
    std::string body;
    for (const std::string& line : lines) {
        if (!body.empty()) body += '\n';
        body += line;
    }
    // The user may have opted out while the batch was taken.
    if (!telemetry_is_enabled()) {
        remove_telemetry_queue_files();
        return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return;
    if (!keeps_batch(post_telemetry_batch(global_init(), url, body, left))) delete_telemetry_batch();
}

void run_uploads() {
    Uploader& u = uploader();
    for (;;) {
        telemetry_flush();
        std::lock_guard lock(u.mutex);
        if (!u.again) {
            u.running = false;
            u.idle.notify_all();
            return;
        }
        u.again = false;
    }
}

}  // namespace

UploadOutcome post_telemetry_batch(const CurlApi* curl, const std::string& url, std::string_view body,
                                   std::chrono::milliseconds time_limit) {
    if (curl == nullptr || closing) return {};
    CURL* handle = curl->easy_init();
    if (handle == nullptr) return {};
    curl_slist* headers = curl->slist_append(nullptr, "Content-Type: application/json");
    if (headers != nullptr) headers = curl->slist_append(headers, "Expect:");
    const auto set = curl->easy_setopt;
    set(handle, CURLOPT_URL, url.c_str());
    set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    set(handle, CURLOPT_POST, 1L);
    set(handle, CURLOPT_POSTFIELDS, body.data());
    set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(handle, CURLOPT_HTTPHEADER, headers);
    set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    set(handle, CURLOPT_NOSIGNAL, 1L);
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    set(handle, CURLOPT_WRITEFUNCTION, discard_body);
    set(handle, CURLOPT_XFERINFOFUNCTION, abort_when_closing);
    set(handle, CURLOPT_NOPROGRESS, 0L);
    UploadOutcome outcome;
    if (curl->easy_perform(handle) == CURLE_OK) {
        long status = 0;
        if (curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) outcome.status = status;
    }
    curl->slist_free_all(headers);
    curl->easy_cleanup(handle);
    return outcome;
}

bool keeps_batch(const UploadOutcome& outcome) {
    if (!outcome.status) return true;
    const long status = *outcome.status;
    return status >= 500 || status == 408 || status == 429;
}

void telemetry_flush() {
    const auto url = telemetry_upload_url(telemetry_endpoint());
    if (!url || closing) return;
    // One limit for the whole call, waits for other uploads included.
    const auto deadline = SteadyClock::now() + kUploadTimeLimit;
    UploadLock& lock = upload_lock();
    std::unique_lock guard(lock.mutex, deadline);
    if (!guard.owns_lock() || lock.poisoned) return;
    try {
        upload_once(*url, deadline);
    } catch (...) {
        lock.poisoned = true;
    }
}

void request_telemetry_upload() {
    if (closing || !telemetry_upload_url(telemetry_endpoint())) return;
    Uploader& u = uploader();
    std::lock_guard lock(u.mutex);
    if (u.running) {
        u.again = true;
        return;
    }
    try {
        if (u.thread.joinable()) u.thread.join();  // it has finished: running is false
        u.thread = std::thread(run_uploads);
        pthread_setname_np(u.thread.native_handle(), "telemetry-flush");
        u.running = true;
        u.again = false;
    } catch (...) {
        // No thread: the queue waits for a later upload.
    }
}

void telemetry_wait_for_uploads() {
    Uploader& u = uploader();
    std::unique_lock lock(u.mutex);
    u.idle.wait(lock, [&] { return !u.running; });
    if (u.thread.joinable()) u.thread.join();
}

}  // namespace veltro
