// The telemetry exports: their argument rules in this process, and a host
// that loads libveltro.so with dlopen (telemetry_client.c) for what only a
// separate process shows: the statistics of its runs in its events, the
// opt-out of another process, and no network use without an endpoint.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "engine/last_error.h"
#include "engine/test_support.h"
#include "engine/veltro.h"
#include "telemetry/document_stats.h"
#include "telemetry/test_http_server.h"
#include "telemetry/test_support.h"

extern char** environ;

namespace veltro {
namespace {

using namespace std::chrono_literals;
using testing::event_name;
using testing::TelemetryTest;
using testing::TestHttpServer;

const std::string kLibrary = VELTRO_BINARY_DIR "/engine/libveltro.so";
const std::string kClient = VELTRO_BINARY_DIR "/engine/telemetry_client";

// telemetry_client in a child process, driven a line at a time.
class Client {
public:
    // The wrapper's words go before the client's path, so {"strace", "-f"} runs as strace -f
    // telemetry_client libveltro.so. The pipes then reach the client through the wrapper's own
    // standard streams.
    explicit Client(std::vector<std::string> wrapper = {}) {
        int in[2];
        int out[2];
        // Close-on-exec keeps these pipe ends out of children that other threads spawn at the same
        // time. A stray copy of a write end would keep end of file from being seen. The copies
        // made on 0 and 1 by adddup2 lose the flag and stay open in the child.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
        std::vector<std::string> args = std::move(wrapper);
        args.push_back(kClient);
        args.push_back(kLibrary);
        std::vector<char*> argv;
        // argv points into the strings of args, so args must be complete by now and stay unchanged
        // until the spawn.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // posix_spawnp looks argv[0] up in PATH, which a bare wrapper name needs. A failed spawn
        // shows only through started(), so tests ask that before the first send.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed in this process by now, so a child that dies gives end of
        // file on from_ instead of a read that waits for good.
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }

    ~Client() {
        // A test that called finish itself has left pid_ at -1, so the child is not waited for
        // twice.
        if (pid_ > 0) finish();
    }

    bool started() const { return pid_ > 0; }

    // Sends one command (fields joined by tabs) and returns its answer line.
    std::string send(const std::vector<std::string>& fields) {
        std::string line;
        // An empty field would vanish on the way, since the client splits with strtok, which takes
        // a run of tabs as one separator. A null text is sent as "-".
        for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
        std::fprintf(to_, "%s\n", line.c_str());
        std::fflush(to_);
        char answer[256] = {0};
        // The client answers after the call has returned, so waiting here keeps the commands in
        // step. "(closed)" is no answer the client gives and fails any comparison with an expected
        // one.
        if (std::fgets(answer, sizeof answer, from_) == nullptr) return "(closed)";
        std::string result(answer);
        if (!result.empty() && result.back() == '\n') result.pop_back();
        return result;
    }

    // Returns the exit status of the spawned program, which is the wrapper's if there is one, or
    // -1 if a signal ended it. Nothing may be sent afterwards, as both streams are closed.
    int finish() {
        send({"quit"});
        std::fclose(to_);
        std::fclose(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// Every envelope the server received, in order.
std::vector<nlohmann::json> received(const TestHttpServer& server) {
    std::vector<nlohmann::json> out;
    for (const auto& request : server.requests()) {
        // A request body holds one JSON envelope per line. A line that is not JSON makes parse
        // throw, which fails the test.
        std::istringstream lines(request.body);
        for (std::string line; std::getline(lines, line);) out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

// The result points into events. A temporary vector will do for a comparison with nullptr in the
// same expression, but not for a pointer that is kept.
const nlohmann::json* find_event(const std::vector<nlohmann::json>& events, std::string_view name) {
    for (const auto& e : events)
        if (event_name(e) == name) return &e;
    return nullptr;
}

class TelemetryExports : public TelemetryTest {
protected:
    void SetUp() override {
        TelemetryTest::SetUp();
        work_ = root_ / "work";
        std::filesystem::create_directories(work_);
    }
    void TearDown() override {
        // A test may leave the server stalling, so it is set to answer before the base class tears
        // down.
        server_.answer(200);
        TelemetryTest::TearDown();
    }
    std::string work(const std::string& name) const { return (work_ / name).string(); }
    void init_here() {
        // With an ID file in place before init, no app_installed event is queued, so tests can
        // compare the whole queue with their own events.
        write_file(kTelemetryIdFile, "id\n1");
        veltro_telemetry_init("host", "1.0");
    }

    std::filesystem::path work_;
    TestHttpServer server_;
};

TEST_F(TelemetryExports, InitTurnsTextsThatAreNotUtf8IntoDefaults) {
    veltro_telemetry_init("\xFF", "\xC3");
    EXPECT_EQ(telemetry_state()->client, "unknown");
    EXPECT_EQ(telemetry_state()->version, "0.0.0.0");
}

TEST_F(TelemetryExports, TrackArgumentRules) {
    init_here();
    // Set beforehand so that the check after the calls shows that neither the accepted nor the
    // rejected ones touch it.
    set_last_error("kept");
    veltro_telemetry_track("array", "[1]", nullptr);
    veltro_telemetry_track("comma", "{\"a\":1},", "");
    veltro_telemetry_track("bad-utf8", "{\"a\":\"\xFF\"}", nullptr);
    veltro_telemetry_track("null", nullptr, nullptr);
    // This call and the next are dropped for their names, one empty and one not UTF-8. Eight calls
    // therefore leave six events.
    veltro_telemetry_track("", "{}", nullptr);
    veltro_telemetry_track("\xFF", "{}", nullptr);
    // The JSON has its own "error" and "platform". The error argument wins over the first, while
    // the second replaces the default "linux".
    veltro_telemetry_track("error", "{\"error\":\"theirs\",\"platform\":\"linux-arm\",\"n\":5}",
                           (std::string(1020, 'e') + " /home/ann/secret.md").c_str());
    veltro_telemetry_track("long-error", nullptr, std::string(1025, 'x').c_str());
    EXPECT_EQ(last_error(), "kept");

    const auto events = queued_events();
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(event_name(e));
    EXPECT_EQ(names, (std::vector<std::string>{"array", "comma", "bad-utf8", "null", "error", "long-error"}));
    // The first four events had properties that were an array, malformed, not UTF-8 or null. None
    // of that costs the event itself, only its properties.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto properties = events[i]["data"]["baseData"]["properties"];
        EXPECT_EQ(properties.size(), 2u) << names[i];  // client and platform only
        EXPECT_EQ(properties["platform"], "linux");
    }
    const auto error = events[4]["data"]["baseData"];
    // The cut comes before the path is replaced. The text has 1040 characters; cutting it to 1024
    // leaves the 1020 letters and " /ho", and that stub of a path still becomes "<path>". The
    // result may thus be longer than the limit, here 1027.
    EXPECT_EQ(error["properties"]["error"], std::string(1020, 'e') + " <path>");
    EXPECT_EQ(error["properties"]["platform"], "linux-arm");
    EXPECT_EQ(error["measurements"]["n"], 5.0);
    EXPECT_EQ(events[5]["data"]["baseData"]["properties"]["error"], std::string(1024, 'x'));
}

TEST_F(TelemetryExports, AFailedRunsMessageTrackedAsErrorLosesTheUsersPath) {
    init_here();
    // The first input is a relative name with spaces and no slash, the second an absolute path to
    // a file that exists. They fail with different messages, and the name must go from both.
    for (const std::string& folder : {std::string("Acme Merger Plans"), work("in.md")}) {
        if (folder.ends_with(".md")) testing::spit(folder, "# x\n");
        // This argv has no null at its end; the count of 5 passed to veltro_run bounds it.
        const char* argv[] = {"veltro", "import-folder", folder.c_str(), "out.docx", "."};
        ASSERT_EQ(veltro_run(argv, 5), 1);
        veltro_telemetry_track("import_failed", nullptr, std::string(last_error()).c_str());
    }
    const auto events = queued_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["data"]["baseData"]["properties"]["error"], "Input folder does not exist: <path>");
    EXPECT_EQ(events[1]["data"]["baseData"]["properties"]["error"], "Input path is not a directory: <path>");
}

TEST_F(TelemetryExports, SwitchReadsAnyNonZeroByteAsOn) {
    // Starting from off makes the later EXPECT_TRUE prove that the byte 2 switched it on.
    veltro_telemetry_set_enabled(false);
    EXPECT_FALSE(veltro_telemetry_is_enabled());
    bool two;
    const unsigned char byte = 2;
    // An assignment would turn 2 into true, stored as 1, so the byte is copied in to get a bool no
    // conversion could make.
    std::memcpy(&two, &byte, 1);
    veltro_telemetry_set_enabled(two);
    EXPECT_TRUE(veltro_telemetry_is_enabled());
}

TEST_F(TelemetryExports, AHostSeesTheStatisticsOfItsRunInTheNextEvent) {
    use_endpoint(server_.endpoint());
    testing::spit(work("in.md"),
                  "# Title\n\nText with $x$, a note[^1] and ![img](missing.png).\n\n[^1]: Note.\n\n- a\n- b\n\n"
                  "| h |\n|---|\n| c |\n\n```mermaid\nsequenceDiagram\n```\n");
    Client client;
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.send({"set", "1"}), "ok");
    EXPECT_EQ(client.send({"enabled"}), "1");
    EXPECT_EQ(client.send({"init", "host-test", "1.2.3"}), "ok");
    // The client calls run and track from the same thread. That matters, because a run's values go
    // only with the next event tracked on its own thread.
    EXPECT_EQ(client.send({"run", "write", work("in.md"), work("out.docx"), work_.string()}), "0");
    EXPECT_EQ(client.send({"track", "converted", "{\"k\":\"v\"}", "-"}), "ok");
    EXPECT_EQ(client.send({"flush"}), "ok");
    EXPECT_EQ(client.finish(), 0);

    const auto events = received(server_);
    // No ID file was written here, so this client counts as a new installation and announces
    // itself.
    ASSERT_NE(find_event(events, "app_installed"), nullptr);
    const nlohmann::json* converted = find_event(events, "converted");
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ((*converted)["tags"]["ai.application.ver"], "1.2.3.0");
    const auto data = (*converted)["data"]["baseData"];
    EXPECT_EQ(data["properties"]["k"], "v");
    EXPECT_EQ(data["properties"]["client"], "host-test");
    EXPECT_EQ(data["properties"]["encoding"], "utf-8");
    const auto m = data["measurements"];
    // Counters that stayed at zero must be sent too, so presence is checked for each key apart
    // from its value.
    for (const StatsCounter& counter : kStatsCounters) EXPECT_TRUE(m.contains(counter.key)) << counter.key;
    const std::pair<const char*, double> expected[] = {
        {"b_headings", 1}, {"b_lists", 1},  {"b_tables", 1},  {"i_math", 1},    {"i_footnotes", 1},
        {"i_images", 1},   {"b_code", 1},   {"b_mermaid", 1}, {"b_mermaid_sequence", 1},
        {"b_blocks", 10},  {"b_meta", 0},   {"c_rtl", 0},
    };
    // The fallback of -1 tells a missing key from a counted zero, which b_meta and c_rtl expect.
    for (const auto& [key, value] : expected) EXPECT_EQ(m.value(key, -1.0), value) << key;
}

TEST_F(TelemetryExports, AnOptOutInOneProcessStopsTheOtherAtOnce) {
    use_endpoint(server_.endpoint());
    write_file(kTelemetryIdFile, "shared-id\n1");
    Client other;
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.send({"init", "host", "1"}), "ok");
    EXPECT_EQ(other.send({"track", "before", "-", "-"}), "ok");
    EXPECT_EQ(other.send({"flush"}), "ok");
    // Proves that the other process can deliver before the opt-out, so its later silence means
    // something.
    ASSERT_NE(find_event(received(server_), "before"), nullptr);

    telemetry_init("desktop", "4.8.3");
    telemetry_set_enabled(false);
    // The count includes telemetry_disabled, the event the opt-out itself still sends. Any
    // envelope arriving later makes the final comparison fail.
    const std::size_t sent = received(server_).size();
    ASSERT_NE(find_event(received(server_), "telemetry_disabled"), nullptr);

    // The other process was neither restarted nor told, so it must pick up the switch from the
    // shared folder.
    EXPECT_EQ(other.send({"enabled"}), "0");
    EXPECT_EQ(other.send({"track", "after", "-", "-"}), "ok");
    // The "ok" above says only that the call returned. The absent queue file is what shows that
    // the event was dropped.
    EXPECT_FALSE(exists(kTelemetryQueueFile));
    write_file(kTelemetryQueueFile, "{\"left\":\"behind\"}\n");  // as if appended in the same instant
    EXPECT_EQ(other.send({"flush"}), "ok");
    EXPECT_EQ(other.finish(), 0);
    // The flush has to delete the leftover line without sending it, so the server's count stands
    // still and the file is gone.
    EXPECT_EQ(received(server_).size(), sent);
    EXPECT_FALSE(exists(kTelemetryQueueFile));
}

TEST_F(TelemetryExports, ExitingDuringAStalledUploadIsQuickAndKeepsTheBatch) {
    use_endpoint(server_.endpoint());
    // The stall is much longer than the time allowed for the exit below, so a client that waited
    // for its answer would fail the test.
    server_.stall(6s);
    Client client;
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.send({"init", "host", "1"}), "ok");
    // Init alone causes this upload. Waiting for the request makes sure that the exit happens in
    // the middle of it and not before it starts.
    ASSERT_TRUE(server_.wait_for_requests(1, 5s));  // the upload thread waits for an answer now
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.finish(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    // The batch got no answer, so its file must stay for a later upload.
    EXPECT_TRUE(exists(kTelemetryBatchFile));
}

// Twenty hosts share the queue: each tracks ten events and flushes while
// the endpoint first stalls (holding each request, then closing it without
// an answer) and then answers; what is left is flushed at the end. Every
// event is in exactly one answered request, round after round.
TEST_F(TelemetryExports, HostsSharingTheQueueDeliverEveryEventExactlyOnce) {
    use_endpoint(server_.endpoint());
    // Without this file a host could add an app_installed event, which has no round, host or i to
    // count by.
    write_file(kTelemetryIdFile, "shared-id\n1");
    constexpr int kRounds = 3;
    constexpr int kHosts = 20;
    constexpr int kEvents = 10;
    for (int round = 0; round < kRounds; ++round) {
        server_.stall(100ms);
        std::vector<std::thread> hosts;
        for (int host = 0; host < kHosts; ++host) {
            // round and host are captured by value, since the loop variable moves on while the
            // threads run.
            hosts.emplace_back([round, host] {
                Client client;
                // A failed assertion returns from this lambda only. The other hosts carry on, and
                // the missing events are counted as lost at the end.
                ASSERT_TRUE(client.started());
                client.send({"init", "host", "1"});
                for (int i = 0; i < kEvents; ++i) {
                    const std::string properties = "{\"round\":" + std::to_string(round) +
                                                   ",\"host\":" + std::to_string(host) + ",\"i\":" + std::to_string(i) + "}";
                    client.send({"track", "shared", properties, "-"});
                }
                client.send({"flush"});
                EXPECT_EQ(client.finish(), 0);
            });
        }
        // 300 ms covers several stalls of 100 ms, leaving time for uploads to fail and be retried
        // before the server begins to answer.
        std::this_thread::sleep_for(300ms);
        server_.answer(200);
        for (std::thread& host : hosts) host.join();
        // This process delivers what the hosts left behind. The limit of 20 attempts turns an
        // upload that never succeeds into failed checks below instead of an endless loop.
        for (int i = 0; i < 20 && (exists(kTelemetryQueueFile) || exists(kTelemetryBatchFile)); ++i) telemetry_flush();
        EXPECT_FALSE(exists(kTelemetryQueueFile));
        EXPECT_FALSE(exists(kTelemetryBatchFile));
    }

    std::map<std::tuple<int, int, int>, int> delivered;
    for (const auto& request : server_.requests()) {
        // An envelope in a request closed without an answer is rightly sent again, so only
        // requests answered with 200 count as delivery.
        if (request.status != 200) continue;
        std::istringstream lines(request.body);
        for (std::string line; std::getline(lines, line);) {
            const auto m = nlohmann::json::parse(line)["data"]["baseData"]["measurements"];
            ++delivered[{m["round"].get<int>(), m["host"].get<int>(), m["i"].get<int>()}];
        }
    }
    int lost = 0;
    int repeated = 0;
    for (int round = 0; round < kRounds; ++round)
        for (int host = 0; host < kHosts; ++host)
            for (int i = 0; i < kEvents; ++i) {
                // operator[] adds a missing key with the count 0, which is how a lost event is
                // found.
                const int copies = delivered[{round, host, i}];
                lost += copies == 0;
                // Only the surplus counts: three copies of an event add 2.
                repeated += copies > 1 ? copies - 1 : 0;
            }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(repeated, 0);
    // The loops above have added every expected key, so the size is at least 3 * 20 * 10 = 600. A
    // larger size means an event with numbers outside the ranges.
    EXPECT_EQ(delivered.size(), static_cast<std::size_t>(kRounds * kHosts * kEvents));
}

// strace -f of a host that converts, tracks and flushes: the calls it
// makes to the network, and the files it opens (libraries among them).
std::string network_calls(const std::string& strace_log, const std::vector<std::vector<std::string>>& script) {
    // -f follows the client's threads as well, without which a socket opened by a background
    // upload would not be logged.
    Client client({"strace", "-f", "-e", "trace=network,open,openat", "-o", strace_log});
    if (!client.started()) return "(no strace)";
    for (const auto& command : script) client.send(command);
    // finish waits for strace to exit, so the log is complete before it is read.
    client.finish();
    std::ifstream in(strace_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(TelemetryExports, NoSocketWithoutAnEndpoint) {
    // A trial run finds out whether strace is installed and allowed to trace; either failing skips
    // the test.
    if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
    testing::spit(work("in.md"), "# Title\n\ntext\n");
    const std::vector<std::vector<std::string>> script = {
        {"init", "host", "1"},
        {"run", "write", work("in.md"), work("out.docx"), work_.string()},
        {"track", "converted", "-", "-"},
        {"flush"},
    };
    const std::string without = network_calls(work("strace-without.log"), script);
    EXPECT_EQ(without.find("socket("), std::string::npos) << without;
    EXPECT_EQ(without.find("libcurl"), std::string::npos) << without;  // not even loaded
    // Shows that the script did track its event, so the missing socket is not due to a client that
    // did nothing.
    EXPECT_TRUE(exists(kTelemetryQueueFile));  // queued, never sent

    use_endpoint(server_.endpoint());
    const std::string with = network_calls(work("strace-with.log"), script);
    EXPECT_NE(with.find("socket("), std::string::npos) << with;  // the check can see a socket
    EXPECT_NE(with.find("libcurl.so.4"), std::string::npos) << with;  // loaded by the upload
}

}  // namespace
}  // namespace veltro
