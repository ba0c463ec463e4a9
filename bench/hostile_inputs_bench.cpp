// The host program on small hostile files (bench/hostile-inputs makes them,
// once, twice and four times the size; pick sizes with --benchmark_filter,
// e.g. 'BM_HostileInput/[0-9]+/[12]$'): read-format on each DOCX file, write and
// write-images on the Markdown file that names one large image many times.
// Each run must finish, or fail with a classified error, within a second and
// 200 MB; from one size to the next, time and memory should grow no faster
// than the inflated size. Counters: wall time, peak memory, inflated size of
// the input and the outcome (the label: "ok" or the error category).
//
// The host is $VELTRO_BIN when set (to measure another build), else the
// build's own; runs are killed after 120 seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "zip/reader.h"

namespace {

namespace fs = std::filesystem;
using veltro::bench::ProcessRun;
using veltro::bench::read_file;
using veltro::bench::run_process;

constexpr double kLimitSeconds = 120;

struct Input {
    const char* file;
    const char* command;
};

const std::vector<Input> kInputs = {
    {"long-run.docx", "read-format"},       {"long-word.docx", "read-format"},
    {"empty-runs.docx", "read-format"},     {"many-runs.docx", "read-format"},
    {"many-attributes.docx", "read-format"}, {"many-namespaces.docx", "read-format"},
    {"long-attribute.docx", "read-format"}, {"shared-picture.docx", "read-format"},
    {"many-relationships.docx", "read-format"}, {"deep-formula.docx", "read-format"},
    {"shared-image.md", "write"},           {"shared-image.md", "write-images"},
};

std::string host() {
    if (const char* bin = std::getenv("VELTRO_BIN")) return bin;
    return VELTRO_HOST;
}

// The folder of the files at a scale, made on first use.
const fs::path& inputs(int scale) {
    static std::map<int, fs::path> made;
    auto found = made.find(scale);
    if (found != made.end()) return found->second;
    const fs::path dir = fs::temp_directory_path() /
                         ("veltro-hostile-" + std::to_string(::getpid()) + "-x" + std::to_string(scale));
    fs::create_directories(dir);
    const ProcessRun made_now =
        run_process({"python3", VELTRO_HOSTILE_INPUTS, dir.string(), "--scale", std::to_string(scale)});
    if (!made_now.ok) fs::remove_all(dir);
    return made.emplace(scale, dir).first->second;
}

// Bytes the input holds once inflated: a package's entries, or a Markdown
// file with the image it names.
double inflated_mb(const fs::path& file) {
    std::uint64_t bytes = 0;
    if (file.extension() == ".docx") {
        const std::string data = read_file(file);
        const veltro::zip::Archive archive(data);
        for (const auto& e : archive.entries()) bytes += e.size;
    } else {
        bytes = fs::file_size(file) + fs::file_size(file.parent_path() / "shared-image.png");
    }
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The category line the host prints last on failure.
std::string category(const fs::path& error_file) {
    std::string text = read_file(error_file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t line = text.rfind('\n');
    return line == std::string::npos ? text : text.substr(line + 1);
}

void BM_HostileInput(benchmark::State& state) {
    const Input& input = kInputs[static_cast<std::size_t>(state.range(0))];
    const int scale = static_cast<int>(state.range(1));
    const fs::path& dir = inputs(scale);
    const fs::path file = dir / input.file;
    if (!fs::exists(file)) return state.SkipWithError("bench/hostile-inputs did not run (python3 missing?)");
    const fs::path work = dir / ("work-" + std::to_string(state.range(0)));
    const fs::path errors = dir / "stderr.txt";
    ProcessRun run;
    for (auto _ : state) {
        fs::remove_all(work);
        fs::create_directories(work);
        const std::string output = (work / (std::string(input.command) == "write" ? "out.docx" : "out.txt")).string();
        run = run_process({host(), input.command, file.string(), output, std::string(input.command) == "read-format"
                                                                                ? work.string()
                                                                                : dir.string()},
                          errors.string(), kLimitSeconds);
    }
    fs::remove_all(work);
    state.counters["seconds"] = run.seconds;
    state.counters["peak_MB"] = run.peak_mb;
    state.counters["inflated_MB"] = inflated_mb(file);
    state.counters["on_disk_KB"] = static_cast<double>(fs::file_size(file)) / 1024.0;
    const std::string outcome = run.timed_out ? "timeout" : run.ok ? "ok" : category(errors);
    state.SetLabel(std::string(input.file) + " " + input.command + " x" + std::to_string(scale) + ": " + outcome);
}

void all_inputs(benchmark::internal::Benchmark* b) {
    for (int scale : {1, 2, 4}) {
        for (std::size_t i = 0; i < kInputs.size(); ++i) b->Args({static_cast<std::int64_t>(i), scale});
    }
}
BENCHMARK(BM_HostileInput)->Apply(all_inputs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
