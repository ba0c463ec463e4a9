// read-format (package reading, tree conversion, Markdown writing) against
// `pandoc -f docx -t gfm` on the same files. The counter "x_pandoc" is how
// many times faster the conversion is than one pandoc run on the file.
// Files: DOCX written by pandoc from the shared corpus Markdown (when pandoc
// is installed) and the shared DOCX corpus as one batch (the files pandoc
// reads).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "bench/bench_support.h"
#include "convert/reader/reader.h"
#include "docx/reader/reader.h"
#include "markdown/formatter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = veltro::bench::corpus_dir();

using veltro::bench::read_file;

bool run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool pandoc_reads(const fs::path& file) {
    return run_program({"pandoc", "-f", "docx", "-t", "gfm", "-o", "/dev/null", file.string()});
}

// Seconds of the fastest of three pandoc runs over the files, or 0 when
// pandoc cannot convert them. Measured once per set of files.
double pandoc_seconds(const std::vector<fs::path>& files) {
    static std::map<std::vector<fs::path>, double> measured;
    if (const auto it = measured.find(files); it != measured.end()) return it->second;
    double& best = measured[files];
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& f : files) {
            if (!pandoc_reads(f)) return best = 0;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = round == 0 ? s : std::min(best, s);
    }
    return best;
}

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("veltro-read-format-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void read_format(benchmark::State& state, std::vector<fs::path> files) {
    std::vector<std::string> bytes;
    std::size_t total = 0;
    for (const auto& f : files) {
        bytes.push_back(read_file(f));
        total += bytes.back().size();
    }
    const fs::path out = scratch() / "out";
    for (auto _ : state) {
        for (const auto& b : bytes) {
            try {
                // As the host's read-format does it: each block written once read.
                veltro::MarkdownStream markdown({});
                veltro::convert::ReadOptions options;
                options.directory = out;
                options.media = "media";
                options.blocks = [&](veltro::Block&& block) { markdown.add(block); };
                veltro::convert::read_docx(veltro::docx::parse_docx_package(b), options);
                benchmark::DoNotOptimize(markdown.finish());
            } catch (const veltro::Error&) {
                // broken packages fail as quickly as they can
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    const double pandoc = pandoc_seconds(files);
    if (pandoc > 0) {
        state.counters["x_pandoc"] =
            benchmark::Counter(pandoc * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}

std::vector<fs::path> corpus_docx() {
    std::vector<fs::path> files;
    const fs::path dir = kCorpus / "docx";
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".docx") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

int register_benchmarks() {
    const fs::path markdown = kCorpus / "markdown";
    if (fs::is_directory(markdown)) {
        std::vector<fs::path> sources;
        for (const auto& e : fs::directory_iterator(markdown)) {
            if (e.path().extension() == ".md") sources.push_back(e.path());
        }
        std::sort(sources.begin(), sources.end());
        for (const auto& md : sources) {
            const fs::path docx = scratch() / (md.stem().string() + ".docx");
            if (!run_program({"pandoc", "-f", "gfm", "-t", "docx", "-o", docx.string(), md.string()})) continue;
            benchmark::RegisterBenchmark(("read_format/" + md.stem().string()).c_str(), read_format,
                                         std::vector<fs::path>{docx})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // The corpus files pandoc can read (all of them without pandoc).
    auto files = corpus_docx();
    if (run_program({"pandoc", "--version"})) std::erase_if(files, [](const fs::path& f) { return !pandoc_reads(f); });
    if (!files.empty()) {
        benchmark::RegisterBenchmark("read_format/docx_corpus", read_format, files)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}

const int registered = register_benchmarks();

}  // namespace
