/*
 * Runs the uploader against a local HTTP server and checks both ends: the requests that arrived
 * and the queue and batch files left on disk. A test puts lines on disk, by writing the files or
 * by tracking events, then uploads them with telemetry_flush on its own thread or through the
 * background thread. Lines move from the queue to the batch, and the batch goes away once an
 * answer settles it. Tests that use the background thread wait for it before they check that files
 * are gone.
 */
#include "telemetry/upload.h"

#include "telemetry/curl_api.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "telemetry/test_http_server.h"
#include "telemetry/test_support.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using testing::TelemetryTest;
using testing::TestHttpServer;

// Threads of this process with the given name.
int threads_named(std::string_view name) {
    int count = 0;
    // Linux lists one directory per thread here. Its comm file holds the name and a newline, which
    // is cut off before comparing. Names there are limited to 15 characters, and "telemetry-flush"
    // has exactly 15. A thread whose comm cannot be read is not counted.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto comm = read_private_file(task.path() / "comm");
        if (comm && std::string_view(*comm).substr(0, comm->find('\n')) == name) ++count;
    }
    return count;
}

TEST(UploadUrl, OnlyHttpsOrLoopbackHttp) {
    const std::pair<const char*, const char*> cases[] = {
        {"", nullptr},
        {"https://dc.example.com", "https://dc.example.com/v2/track"},
        {"https://dc.example.com//", "https://dc.example.com/v2/track"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v2/track"},
        {"http://localhost", "http://localhost/v2/track"},
        {"http://[::1]:9/", "http://[::1]:9/v2/track"},
        {"http://example.com", nullptr},
        {"http://127.0.0.1.example.com", nullptr},
        {"http://user@127.0.0.1", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"https://", nullptr},
        {"https://a b", nullptr},
    };
    for (const auto& [endpoint, url] : cases) {
        const auto got = telemetry_upload_url(endpoint);
        if (url == nullptr) {
            EXPECT_FALSE(got) << endpoint;
        } else {
            EXPECT_EQ(got.value_or("(none)"), url) << endpoint;
        }
    }
}

// The server is a member, so it exists before SetUp asks for its endpoint and outlives TearDown.
// The base SetUp must run first, because it clears the endpoint that this one then sets.
class Upload : public TelemetryTest {
protected:
    void SetUp() override {
        TelemetryTest::SetUp();
        use_endpoint(server.endpoint());
    }
    void TearDown() override {
        // Must precede the base TearDown: an upload still held by a stall gets its answer before
        // telemetry is reset and the folder removed.
        server.answer(200);  // ends any hold
        TelemetryTest::TearDown();
    }
    TestHttpServer server;
};

TEST_F(Upload, StatusDecidesWhetherTheBatchStays) {
    const std::pair<int, bool> cases[] = {{200, false}, {204, false}, {400, false}, {404, false},
                                          {408, true},  {429, true},  {500, true},  {503, true}};
    std::size_t sent = 0;
    for (const auto& [status, kept] : cases) {
        // A batch kept by the case before (408, 429 or 5xx) would be sent ahead of the new queue,
        // and the body check would see old lines.
        delete_telemetry_batch();
        // The blank line and the carriage return must not reach the body, which joins the lines
        // with single newlines and has none at the end.
        write_file(kTelemetryQueueFile, "{\"a\":1}\n\n{\"b\":2}\r\n");
        server.answer(status);
        telemetry_flush();
        const auto requests = server.requests();
        // Exactly one more request per status: a flush does not retry by itself, even when the
        // batch is kept.
        ASSERT_EQ(requests.size(), ++sent) << status;
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_EQ(requests.back().target, "/v2/track");
        EXPECT_EQ(requests.back().content_type, "application/json");
        EXPECT_EQ(requests.back().body, "{\"a\":1}\n{\"b\":2}");
        EXPECT_EQ(exists(kTelemetryBatchFile), kept) << status;
        EXPECT_FALSE(exists(kTelemetryQueueFile));
    }
}

TEST_F(Upload, AStalledServerIsGivenUpAfterFiveSecondsAndTheBatchSentAgain) {
    write_file(kTelemetryQueueFile, "{\"a\":1}\n");
    // The stall outlasts the 5 s limit, so the flush ends by its own timeout. The upper bound of
    // 5.9 s tells that apart from an answer after 6 s; the lower bound leaves 100 ms for rounding.
    server.stall(6s);
    const auto start = std::chrono::steady_clock::now();
    telemetry_flush();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 5900ms);
    EXPECT_TRUE(exists(kTelemetryBatchFile));

    append_telemetry_line("{\"new\":1}");  // new events collect in the queue meanwhile
    server.answer(200);
    // A flush sends one batch at most, and a kept batch goes first, alone. The new line therefore
    // needs the next flush, which makes three requests: the one timed out, its repeat, and the new
    // line.
    telemetry_flush();
    EXPECT_EQ(server.requests().back().body, "{\"a\":1}");
    EXPECT_FALSE(exists(kTelemetryBatchFile));
    telemetry_flush();
    EXPECT_EQ(server.requests().back().body, "{\"new\":1}");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(Upload, AFlushWaitsAtMostTheTimeLimitInAllWhileTheUploadThreadHoldsTheBatch) {
    write_file(kTelemetryIdFile, "id\n1");
    telemetry_init("host", "1");
    server.stall(8s);
    telemetry_track("first");
    ASSERT_TRUE(server.wait_for_requests(1, 5s));  // the upload thread waits for an answer now
    const auto start = std::chrono::steady_clock::now();
    // The upload thread holds the upload lock during its post, so this flush spends its time
    // waiting for the lock. The deadline is set once, before that wait, and a post would get only
    // what is left of it. A fresh 5 s after the wait could take the call to about 10 s.
    telemetry_flush();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5200ms);
    EXPECT_TRUE(exists(kTelemetryBatchFile));
}

TEST_F(Upload, NoRequestWithoutLinesOrEndpoint) {
    telemetry_flush();
    // A queue with only a blank line yields an empty batch: the queue file is consumed but nothing
    // is posted.
    write_file(kTelemetryQueueFile, "\n");
    telemetry_flush();
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    use_endpoint("");
    write_file(kTelemetryQueueFile, "{}\n");
    telemetry_flush();
    EXPECT_TRUE(exists(kTelemetryQueueFile));  // not even moved
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Upload, WithoutLibcurlNothingIsSentAndTheBatchStays) {
    EXPECT_EQ(open_curl_api("libveltro-no-such-library.so.1"), nullptr);
    EXPECT_EQ(open_curl_api("libc.so.6"), nullptr);  // opens, but has no curl_easy_init
    // A null CurlApi gives an outcome without status, the same as a network failure, so
    // keeps_batch answers true.
    const UploadOutcome outcome = post_telemetry_batch(nullptr, server.endpoint() + "/v2/track", "{}");
    EXPECT_FALSE(outcome.status);
    EXPECT_TRUE(keeps_batch(outcome));
    EXPECT_TRUE(server.requests().empty());

    ASSERT_NE(curl_api(), nullptr);  // the real one, for the other tests
    EXPECT_EQ(post_telemetry_batch(curl_api(), server.endpoint() + "/v2/track", "{}").status, 200);
}

TEST_F(Upload, FlushBeforeSetUpSendsWhatEarlierProcessesLeft) {
    write_file(kTelemetryBatchFile, "{\"old\":1}\n");
    // telemetry_init has not been called: a flush needs only the endpoint and the files on disk.
    telemetry_flush();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "{\"old\":1}");
}

TEST_F(Upload, OptedOutFolderIsNeverSentAndItsQueueRemoved) {
    write_file(kTelemetryQueueFile, "{}\n");
    write_file(kTelemetryBatchFile, "{}\n");
    // An empty file is enough to opt out. The flush checks this before taking a batch and removes
    // both files instead of posting.
    write_file(kTelemetryDisabledFile, "");
    telemetry_flush();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    EXPECT_FALSE(exists(kTelemetryBatchFile));
}

TEST_F(Upload, TrackingUploadsInTheBackground) {
    write_file(kTelemetryIdFile, "id\n1");
    telemetry_init("host", "1");
    telemetry_track("hello");
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    // The request arriving is not the end of the upload: the batch is deleted only after the
    // answer is read, so the file checks must wait for the thread.
    telemetry_wait_for_uploads();
    EXPECT_NE(server.requests()[0].body.find("\"name\":\"hello\""), std::string::npos);
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    EXPECT_FALSE(exists(kTelemetryBatchFile));
}

TEST_F(Upload, SwitchingOffSendsTheOptOutEventThenRemovesTheQueue) {
    write_file(kTelemetryIdFile, "id\n1");
    server.answer(503);
    telemetry_init("host", "1");
    telemetry_track("before");
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    // Without this wait the answer could change to 200 before the 503 has been handled.
    telemetry_wait_for_uploads();  // kept by the 503
    server.answer(200);
    // Switching off makes one upload, and the batch kept by the 503 takes it. That is why the
    // second request carries "before".
    telemetry_set_enabled(false);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].body.find("\"name\":\"before\""), std::string::npos);  // the kept batch
    // The opt-out event waited in the queue behind the batch; the queue is gone now.
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    EXPECT_FALSE(exists(kTelemetryBatchFile));
    telemetry_track("after");
    telemetry_flush();
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Upload, ABurstWithAStalledServerUsesOneThreadAndLosesNoLine) {
    write_file(kTelemetryIdFile, "id\n1");
    telemetry_init("host", "1");
    server.stall(6s);
    const int threads_before = threads_named("telemetry-flush");
    int most = 0;
    for (int i = 0; i < 1000; ++i) {
        EventProperties properties;
        properties.emplace("i", i);
        telemetry_track("burst", std::move(properties));
        // Sampled after each event, since a second thread might live only briefly. Requests made
        // while the thread runs only set a flag for one more flush.
        most = std::max(most, threads_named("telemetry-flush"));
    }
    EXPECT_EQ(threads_before, 0);
    EXPECT_EQ(most, 1);

    // Every line is on disk: in the batch being sent or in the queue.
    std::set<int> on_disk;
    std::vector<std::string> lines = batched();
    for (const std::string& line : queued()) lines.push_back(line);
    for (const std::string& line : lines)
        on_disk.insert(nlohmann::json::parse(line)["data"]["baseData"]["measurements"]["i"].get<int>());
    // The two sizes check different things: 1000 lines means none lost or written twice, and 1000
    // distinct values of i means each event is there.
    EXPECT_EQ(lines.size(), 1000u);
    EXPECT_EQ(on_disk.size(), 1000u);

    // Ends the stall. The thread then deletes its batch and, because more uploads were requested
    // meanwhile, flushes again for the lines still queued.
    server.answer(200);
    telemetry_wait_for_uploads();
    // A set, because a batch whose answer came too late is sent again and its lines may arrive
    // twice.
    std::set<int> sent;
    for (const auto& request : server.requests()) {
        std::string_view body = request.body;
        while (!body.empty()) {
            // The last line has no newline after it: find gives npos, substr then takes the rest,
            // and the body becomes empty, which ends the loop.
            const std::size_t end = body.find('\n');
            sent.insert(nlohmann::json::parse(body.substr(0, end))["data"]["baseData"]["measurements"]["i"].get<int>());
            body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        }
    }
    EXPECT_EQ(sent.size(), 1000u);
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    EXPECT_FALSE(exists(kTelemetryBatchFile));
    EXPECT_EQ(threads_named("telemetry-flush"), 0);
}

TEST_F(Upload, ConcurrentTrackersKeepTheirOwnRunValues) {
    write_file(kTelemetryIdFile, "id\n1");
    telemetry_init("host", "1");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Each thread records its own number under the same key and sends it again as an
                // event property. If run values were shared between threads, "thread" and "from"
                // would differ in some events.
                record_run_value("thread", t);
                EventProperties properties;
                properties.emplace("from", t);
                telemetry_track("parallel", std::move(properties));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    telemetry_wait_for_uploads();
    // Picks up lines that the background thread may have left in the queue.
    telemetry_flush();
    std::size_t events = 0;
    for (const auto& request : server.requests()) {
        std::string_view body = request.body;
        while (!body.empty()) {
            const std::size_t end = body.find('\n');
            const auto m = nlohmann::json::parse(body.substr(0, end))["data"]["baseData"]["measurements"];
            EXPECT_EQ(m["thread"], m["from"]);
            ++events;
            body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        }
    }
    // 8 threads with 50 events each, every one sent exactly once.
    EXPECT_EQ(events, 400u);
}

}  // namespace
}  // namespace veltro
