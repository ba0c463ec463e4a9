// Uploading the queued events: one batch per flush, posted to the
// ingestion endpoint; at most one background upload thread per process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veltro {

inline constexpr std::chrono::milliseconds kUploadTimeLimit{5000};

// The answer to a post: the HTTP status, or none when no response came
// (connection, name, TLS failure or the time limit).
struct UploadOutcome {
    std::optional<long> status;
};

struct CurlApi;

// POSTs body to url with "Content-Type: application/json", certificate
// checks on, redirects not followed, within time_limit, through curl (the
// uploads use curl_api(), loaded on the first upload). Without libcurl
// nothing is sent and no response comes, as when the network fails.
UploadOutcome post_telemetry_batch(const CurlApi* curl, const std::string& url, std::string_view body,
                                   std::chrono::milliseconds time_limit = kUploadTimeLimit);

// Whether the batch stays for a later upload: no response, 5xx, 408, 429.
bool keeps_batch(const UploadOutcome& outcome);

// Uploads at most one batch on the calling thread, within
// kUploadTimeLimit in all: waiting for other uploads (of this process or
// of any other sharing the folder) counts against it. Does nothing without
// an endpoint; when the user has opted out it removes the queue and the
// batch instead.
void telemetry_flush();

// Runs telemetry_flush on the upload thread ("telemetry-flush"), starting
// it when none runs; a request made while it uploads gives one more flush
// afterwards. Without an endpoint nothing starts. When the process exits,
// a request in flight that gets no answer within a second is abandoned
// (its batch stays).
void request_telemetry_upload();

// Waits until the upload thread has finished (tests and orderly exits).
void telemetry_wait_for_uploads();

}  // namespace veltro
