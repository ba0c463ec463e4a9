// What tracking an event costs the caller's thread: the merge with a run
// context of a conversion's size, the envelope and the append to the queue
// file. The upload runs on its own thread; with an endpoint that never
// answers it stays busy there, and the caller still pays only the above.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "telemetry/document_stats.h"
#include "telemetry/folder.h"
#include "telemetry/settings.h"
#include "telemetry/telemetry.h"

namespace {

namespace fs = std::filesystem;

// A listening socket that never accepts: requests to it wait until their
// time limit.
std::string silent_endpoint() {
    static int listener = -1;
    static int port = 0;
    if (listener < 0) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

// A conversion's run values: the sixteen counters and a few more.
void record_conversion() {
    veltro::DocumentStats stats;
    stats.b_blocks = 1775;
    stats.b_headings = 254;
    stats.mermaid_kinds["flowchart"] = 2;
    veltro::report_document_stats(stats);
    veltro::record_run_property("encoding", "utf-8");
    veltro::record_run_value("replacement_char_count", 0);
    veltro::record_run_value("b_task_list", 2);
    veltro::add_run_count("e_images", 3);
}

void track(benchmark::State& state, bool with_endpoint) {
    std::string root = (fs::temp_directory_path() / "telemetry-bench-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("LOCALAPPDATA", root.c_str(), 1);
    ::setenv(veltro::kTelemetryEndpointVariable, with_endpoint ? silent_endpoint().c_str() : "", 1);
    ::setenv(veltro::kTelemetryKeyVariable, "12345678-9abc-def0-1234-56789abcdef0", 1);
    veltro::reset_telemetry_for_testing();
    veltro::telemetry_init("bench", "4.8.3");
    const fs::path queue = veltro::telemetry_data_dir() / veltro::kTelemetryQueueFile;
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        record_conversion();
        if (++n % 256 == 0) veltro::remove_file_quietly(queue);  // stay below the cap: every line is written
        veltro::EventProperties properties;
        properties.emplace("input_size_bytes", 123456);
        properties.emplace("format", "docx");
        state.ResumeTiming();
        veltro::telemetry_track("markdown_saved", std::move(properties));
    }
    ::setenv(veltro::kTelemetryEndpointVariable, "", 1);
    std::error_code ec;
    fs::remove_all(root, ec);
}

void BM_TrackNoEndpoint(benchmark::State& state) { track(state, false); }
void BM_TrackWhileUploadStalls(benchmark::State& state) { track(state, true); }

}  // namespace

BENCHMARK(BM_TrackNoEndpoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackWhileUploadStalls)->Unit(benchmark::kMicrosecond);
