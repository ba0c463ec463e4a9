#include "telemetry/upload.h"

#include <pthread.h>

#include <condition_variable>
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

// Process-wide and never destroyed: a detached upload thread may still run
// while the process exits.
struct UploadLock {
    std::mutex mutex;
    bool poisoned = false;
};

UploadLock& upload_lock() {
    static UploadLock* lock = new UploadLock;
    return *lock;
}

struct Uploader {
    std::mutex mutex;
    std::condition_variable idle;
    bool running = false;
    bool again = false;
};

Uploader& uploader() {
    static Uploader* u = new Uploader;
    return *u;
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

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
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    if (!telemetry_upload_url(telemetry_endpoint())) return;
    Uploader& u = uploader();
    std::lock_guard lock(u.mutex);
    if (u.running) {
        u.again = true;
        return;
    }
    try {
        std::thread thread(run_uploads);
        pthread_setname_np(thread.native_handle(), "telemetry-flush");
        thread.detach();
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
}

}  // namespace veltro
