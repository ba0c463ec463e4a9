#include "telemetry/upload.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "telemetry/folder.h"
#include "telemetry/queue.h"
#include "telemetry/settings.h"
#include "telemetry/telemetry.h"

namespace veltro {
namespace {

// Process-wide and never destroyed: the upload thread may still run while
// the process exits.
struct UploadLock {
    std::mutex mutex;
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

// Set when the process exits: a request in flight is abandoned (its batch
// stays for a later process) and no upload starts any more.
std::atomic<bool> closing{false};

constexpr std::chrono::seconds kExitWait{2};

Uploader& uploader() {
    static Uploader* u = new Uploader;
    return *u;
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int abort_when_closing(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return closing.load() ? 1 : 0; }

// At exit, before the TLS library cleans up after itself: the upload thread
// is stopped and joined, or left after a short wait.
void stop_uploads() {
    closing = true;
    Uploader& u = uploader();
    std::unique_lock lock(u.mutex);
    u.idle.wait_for(lock, kExitWait, [&] { return !u.running; });
    if (!u.running && u.thread.joinable()) u.thread.join();
}

// Once per process. The exit handler is registered after the TLS library's,
// so that it runs first.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::atexit(stop_uploads);
    });
}

void remove_queue_files() {
    const auto dir = telemetry_data_dir();
    remove_file_quietly(dir / kTelemetryQueueFile);
    remove_file_quietly(dir / kTelemetryBatchFile);
}

void upload_once(const std::string& url) {
    if (!telemetry_is_enabled()) {
        remove_queue_files();
        return;
    }
    const std::vector<std::string> lines = take_telemetry_batch();
    if (lines.empty()) return;
    std::string body;
    for (const std::string& line : lines) {
        if (!body.empty()) body += '\n';
        body += line;
    }
    // The user may have opted out while the batch was taken.
    if (!telemetry_is_enabled()) {
        remove_queue_files();
        return;
    }
    if (!keeps_batch(post_telemetry_batch(url, body))) delete_telemetry_batch();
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

UploadOutcome post_telemetry_batch(const std::string& url, std::string_view body) {
    global_init();
    if (closing) return {};
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return {};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (headers != nullptr) headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kUploadTimeLimit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_closing);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    UploadOutcome outcome;
    if (curl_easy_perform(curl) == CURLE_OK) {
        long status = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) outcome.status = status;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return outcome;
}

bool keeps_batch(const UploadOutcome& outcome) {
    if (!outcome.status) return true;
    const long status = *outcome.status;
    return status >= 500 || status == 408 || status == 429;
}

void telemetry_flush() {
    const auto url = telemetry_upload_url(telemetry_endpoint());
    if (!url) return;
    UploadLock& lock = upload_lock();
    std::lock_guard guard(lock.mutex);
    if (lock.poisoned) return;
    try {
        upload_once(*url);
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
