// Markdown to DOCX: the whole write path in process, and the host program's
// `veltro write` against `pandoc -f gfm -t docx` on the same inputs, with
// the host's peak memory set against its budget (10 x input + 30 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "convert/writer/writer.h"
#include "docx/package_writer.h"
#include "markdown/reader.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = veltro::bench::corpus_dir() / "markdown";
const char* const kInputs[] = {"pandoc-manual.md", "testsuite.md", "tables.md"};

using veltro::bench::ProcessRun;
using veltro::bench::run_process;

// One iteration runs both programs once; the counters carry the comparison,
// by wall clock and by CPU time (the steadier figure on a busy machine).
// Registered first: a spawned child's peak memory starts from this
// process's size, which is small only before the in-process runs.
void BM_HostWriteVersusPandoc(benchmark::State& state) {
    const fs::path input = kCorpus / kInputs[state.range(0)];
    if (!fs::exists(input)) return state.SkipWithError("corpus file missing");
    const std::string tag = std::to_string(::getpid());
    const std::string ours = (fs::temp_directory_path() / ("veltro-bench-" + tag + ".docx")).string();
    const std::string theirs = (fs::temp_directory_path() / ("pandoc-bench-" + tag + ".docx")).string();
    double veltro_s = 0, pandoc_s = 0, veltro_cpu = 0, pandoc_cpu = 0, peak_mb = 0;
    for (auto _ : state) {
        const ProcessRun v = run_process({VELTRO_HOST, "write", input.string(), ours, input.parent_path().string()});
        const ProcessRun p = run_process({"pandoc", "-f", "gfm", "-t", "docx", "-o", theirs, input.string()});
        if (!v.ok) return state.SkipWithError("veltro write failed");
        if (!p.ok) return state.SkipWithError("pandoc failed or is not installed");
        veltro_s += v.seconds;
        pandoc_s += p.seconds;
        veltro_cpu += v.cpu_seconds;
        pandoc_cpu += p.cpu_seconds;
        peak_mb = std::max(peak_mb, v.peak_mb);
    }
    fs::remove(ours);
    fs::remove(theirs);
    const double n = static_cast<double>(state.iterations());
    const double input_mb = static_cast<double>(fs::file_size(input)) / (1024.0 * 1024.0);
    state.counters["veltro_ms"] = veltro_s / n * 1000;
    state.counters["pandoc_ms"] = pandoc_s / n * 1000;
    state.counters["speedup"] = pandoc_s / veltro_s;
    state.counters["veltro_cpu_ms"] = veltro_cpu / n * 1000;
    state.counters["pandoc_cpu_ms"] = pandoc_cpu / n * 1000;
    state.counters["cpu_speedup"] = pandoc_cpu / veltro_cpu;
    state.counters["peak_MB"] = peak_mb;
    state.counters["budget_MB"] = 10 * input_mb + 30;
    state.SetLabel(kInputs[state.range(0)]);
}
BENCHMARK(BM_HostWriteVersusPandoc)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host program on the manual repeated 1, 10 and 100 times (the larger
// inputs of the speed and memory targets): wall time and peak memory
// against the budget. Registered before the in-process runs, like the
// comparison above.
void BM_HostWriteRepeatedManual(benchmark::State& state) {
    const fs::path manual = kCorpus / kInputs[0];
    if (!fs::exists(manual)) return state.SkipWithError("corpus file missing");
    const std::string text = veltro::bench::read_file(manual);
    const std::string tag = std::to_string(::getpid());
    const fs::path input = fs::temp_directory_path() / ("veltro-bench-manual-" + tag + ".md");
    const fs::path out = fs::temp_directory_path() / ("veltro-bench-manual-" + tag + ".docx");
    {
        std::ofstream f(input, std::ios::binary);
        for (std::int64_t i = 0; i < state.range(0); ++i) f << (i == 0 ? "" : "\n\n") << text;
    }
    double seconds = 0, peak_mb = 0;
    for (auto _ : state) {
        const ProcessRun v = run_process({VELTRO_HOST, "write", input.string(), out.string(), manual.parent_path().string()});
        if (!v.ok) {
            fs::remove(input);
            return state.SkipWithError("veltro write failed");
        }
        seconds += v.seconds;
        peak_mb = std::max(peak_mb, v.peak_mb);
    }
    const double input_mb = static_cast<double>(fs::file_size(input)) / (1024.0 * 1024.0);
    fs::remove(input);
    fs::remove(out);
    state.counters["veltro_ms"] = seconds / static_cast<double>(state.iterations()) * 1000;
    state.counters["peak_MB"] = peak_mb;
    state.counters["budget_MB"] = 10 * input_mb + 30;
    state.SetLabel("manual x" + std::to_string(state.range(0)));
}
BENCHMARK(BM_HostWriteRepeatedManual)->Arg(1)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteInProcess(benchmark::State& state) {
    const fs::path input = kCorpus / kInputs[state.range(0)];
    if (!fs::exists(input)) return state.SkipWithError("corpus file missing");
    const std::string text = veltro::bench::read_file(input);
    const fs::path out = fs::temp_directory_path() / ("veltro-write-bench-" + std::to_string(::getpid()) + ".docx");
    for (auto _ : state) {
        std::vector<veltro::convert::SourceDocument> documents;
        documents.push_back({veltro::read_markdown(text, false), input.parent_path()});
        veltro::docx::BodyPartWriter body;
        veltro::convert::WriteOptions options;
        options.body = [&](std::vector<veltro::docx::DocumentChild>& batch) { body.add(batch); };
        veltro::docx::DocxPackage package = veltro::convert::write_docx(std::move(documents), options);
        veltro::docx::pack_docx(body.finish(package), out);
    }
    fs::remove(out);
    state.SetLabel(kInputs[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteInProcess)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
