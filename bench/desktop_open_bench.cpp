// Opening documents in penloft through its command surface: the pandoc
// manual ten times over as Markdown, and the DOCX written from it, each by
// `open_file_path` on a worker (read, convert, pictures, document JSON, the
// reply record), beside the host program's `veltro read` of the same DOCX.
// "tuned:1" runs after tune_allocator_for_documents, as the program does.
// Big documents (the manual 80 times over, 24 MB; 60,000 inline formulas;
// a DOCX of 200,000 paragraphs) run once each, after the others; the
// window's part of them is measured by penloft-measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/json_reader.h"
#include "convert/writer/writer.h"
#include "desktop/core/fakes.h"
#include "desktop/core/invoke.h"
#include "desktop/core/process_setup.h"
#include "docx/package_writer.h"
#include "markdown/reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace veltro;
using namespace veltro::desktop;

// The two inputs in a folder of their own, made once.
struct Inputs {
    fs::path folder;
    fs::path markdown;
    fs::path docx;
    bool ok = false;

    Inputs() {
        const std::string& manual = bench::manual();
        if (manual.empty()) return;
        folder = fs::temp_directory_path() / ("penloft-open-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        markdown = folder / "manual-x10.md";
        docx = folder / "manual-x10.docx";
        std::string text;
        for (int i = 0; i < 10; ++i) text += manual + "\n";
        std::ofstream(markdown, std::ios::binary) << text;
        docx::DocxPackage package =
            convert::write_docx(convert::SourceDocument{read_markdown(text, false), folder}, {});
        docx::pack_docx(docx::build_docx_parts(package), docx);
        ok = true;
    }
    ~Inputs() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

const Inputs& inputs() {
    static const Inputs made;
    return made;
}

// The big documents in a folder of their own, each made when first asked
// for.
class BigInputs {
public:
    BigInputs() {
        if (bench::manual().empty()) return;
        folder_ = fs::temp_directory_path() / ("penloft-open-bench-big-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    ~BigInputs() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }

    // The pandoc manual 80 times over: 24 MB of Markdown.
    fs::path manual_x80() const {
        return made("manual-x80.md", [](std::ofstream& out) {
            for (int i = 0; i < 80; ++i) out << bench::manual() << "\n";
        });
    }
    // 6,000 paragraphs of ten inline formulas each.
    fs::path formulas() const {
        return made("formulas-60k.md", [](std::ofstream& out) {
            out << "# Formulas\n\n";
            for (int p = 0, k = 0; p < 6000; ++p) {
                for (int j = 0; j < 10; ++j, ++k) {
                    out << (j ? " and " : "") << "term $x_{" << k << "}^2 + \\alpha_{" << j << "} = \\frac{" << k
                        << "}{" << j + 1 << "}$";
                }
                out << ".\n\n";
            }
        });
    }
    // A heading and 200,000 short paragraphs.
    fs::path paragraphs_docx() const {
        const fs::path path = folder_ / "paragraphs-200k.docx";
        if (folder_.empty() || fs::exists(path)) return path;
        std::string text = "# Paragraphs\n\n";
        for (int p = 0; p < 200000; ++p) text += "Paragraph " + std::to_string(p) + " with a little text in it.\n\n";
        docx::DocxPackage package =
            convert::write_docx(convert::SourceDocument{read_markdown(text, false), folder_}, {});
        docx::pack_docx(docx::build_docx_parts(package), path);
        return path;
    }

private:
    template <class Write>
    fs::path made(const char* name, Write write) const {
        if (folder_.empty()) return {};
        const fs::path path = folder_ / name;
        if (!fs::exists(path)) {
            std::ofstream out(path, std::ios::binary);
            write(out);
        }
        return path;
    }

    fs::path folder_;
};

const BigInputs& big_inputs() {
    static const BigInputs made;
    return made;
}

// The process's peak resident memory in MB since the last reset_peak().
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

void open_through_commands(benchmark::State& state, const fs::path& path) {
    if (path.empty()) return state.SkipWithError("corpus not found");
    // As the program does at start-up (state.range(0) == 0 measures without).
    if (state.range(0) != 0) tune_allocator_for_documents();
    fakes::ScriptedDialogs dialogs;
    fakes::RecordingEvents events;
    fakes::MemorySettings settings;
    TrackerTelemetry telemetry;  // not set up: statistics are collected, nothing is queued
    Core core(Ports{dialogs, events, settings, telemetry}, CoreConfig{});
    core.pending.queue_or_emit_open_file(path.string(), events, core.grants);
    std::string args = "{\"path\":";
    json::append_string(args, path.string());
    args += "}";
    std::size_t reply_bytes = 0;
    reset_peak();
    for (auto _ : state) {
        std::promise<CommandReply> reply;
        invoke_handler(core, "open_file_path", args, [&](CommandReply r) { reply.set_value(std::move(r)); });
        const CommandReply got = reply.get_future().get();
        if (!got.resolved) return state.SkipWithError(got.json.c_str());
        reply_bytes = got.json.size() + (got.document ? got.document->size() : 0);
    }
    state.counters["input_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
    state.counters["peak_MB"] = peak_mb();
}

void BM_OpenMarkdownManualX10(benchmark::State& state) {
    open_through_commands(state, inputs().ok ? inputs().markdown : fs::path());
}
void BM_OpenDocxManualX10(benchmark::State& state) {
    open_through_commands(state, inputs().ok ? inputs().docx : fs::path());
}
void BM_OpenMarkdownManualX80(benchmark::State& state) { open_through_commands(state, big_inputs().manual_x80()); }
void BM_OpenMarkdownFormulas60k(benchmark::State& state) { open_through_commands(state, big_inputs().formulas()); }
void BM_OpenDocxParagraphs200k(benchmark::State& state) { open_through_commands(state, big_inputs().paragraphs_docx()); }

// The host program on the same DOCX, for comparison: `veltro read` writes
// the document JSON to a file.
void BM_HostReadDocxManualX10(benchmark::State& state) {
    if (!inputs().ok) return state.SkipWithError("corpus not found");
    const std::string out = (inputs().folder / "read.json").string();
    const std::string folder = (inputs().folder / "host").string();
    std::vector<std::string> args = {VELTRO_HOST, "read", inputs().docx.string(), out, folder};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = 1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) return state.SkipWithError("veltro read failed");
    }
}

// The host runs first: the allocator setting stays for the rest of the
// process, so the runs without it come before those with it.
BENCHMARK(BM_HostReadDocxManualX10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMarkdownManualX10)->ArgName("tuned")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDocxManualX10)->ArgName("tuned")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMarkdownManualX10)->ArgName("tuned")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenDocxManualX10)->ArgName("tuned")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMarkdownManualX80)->ArgName("tuned")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenMarkdownFormulas60k)->ArgName("tuned")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpenDocxParagraphs200k)->ArgName("tuned")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
