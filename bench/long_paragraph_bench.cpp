// `read` (Pandoc JSON) against `read-format` (Markdown) through the host
// program, on a generated document of one very long paragraph: wall and
// processor time of each, the one over the other, and peak memory per byte
// of text. Shapes: one run holding all the text, and runs of a sentence each
// (every seventh bold, every eleventh italic); sizes in MB of text, e.g.
//   build/bench/long_paragraph_bench --benchmark_filter='/100$'
// The two commands run one after the other in every iteration, so that both
// meet the same machine. The host is $VELTRO_BIN when set (to measure
// another build), else the build's own; outputs go to a scratch folder and
// are removed after each run.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "docx/reader/test_zip.h"

namespace {

namespace fs = std::filesystem;
using veltro::bench::ProcessRun;
using veltro::bench::run_process;
namespace zt = veltro::docx::testing;

constexpr double kMB = 1024.0 * 1024.0;

std::string host() {
    if (const char* bin = std::getenv("VELTRO_BIN")) return bin;
    return VELTRO_HOST;
}

// The folder of the inputs and outputs, removed at exit.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("veltro-long-paragraph-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

const fs::path& scratch() {
    static const Scratch made;
    return made.dir;
}

// Deflates what it is given into one ZIP entry as it comes, so that the
// document part is never held whole (a child's peak memory starts from
// this process's).
class DeflatedEntry {
public:
    explicit DeflatedEntry(std::string name) {
        entry_.name = std::move(name);
        entry_.precompressed = true;
        entry_.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
        deflateInit2(&zs_, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    }

    void add(std::string_view bytes) { deflate_piece(bytes, Z_NO_FLUSH); }

    zt::ZipEntry finish() {
        deflate_piece({}, Z_FINISH);
        deflateEnd(&zs_);
        return std::move(entry_);
    }

private:
    void deflate_piece(std::string_view bytes, int flush) {
        if (!bytes.empty()) {
            entry_.crc = static_cast<std::uint32_t>(
                crc32(entry_.crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        }
        entry_.size += static_cast<std::uint32_t>(bytes.size());
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        zs_.avail_in = static_cast<uInt>(bytes.size());
        char buffer[1 << 16];
        do {
            zs_.next_out = reinterpret_cast<Bytef*>(buffer);
            zs_.avail_out = sizeof buffer;
            ::deflate(&zs_, flush);
            entry_.data.append(buffer, sizeof buffer - zs_.avail_out);
        } while (zs_.avail_out == 0 || (flush == Z_FINISH && zs_.avail_in > 0));
    }

    zt::ZipEntry entry_;
    z_stream zs_{};
};

enum Shape : std::int64_t { kOneRun, kManyRuns };

// A package whose body is one paragraph of about `text_bytes` bytes of
// text; returns its path, made on first use.
const fs::path& long_paragraph_docx(Shape shape, std::size_t text_bytes) {
    static std::map<std::pair<Shape, std::size_t>, fs::path> made;
    const auto key = std::make_pair(shape, text_bytes);
    if (const auto it = made.find(key); it != made.end()) return it->second;
    const std::string empty = zt::document_xml("");
    const std::size_t body_end = empty.find("</w:body>");
    DeflatedEntry document("word/document.xml");
    document.add(empty.substr(0, body_end));
    document.add("<w:p>");
    std::string batch;
    const auto flush = [&](bool last) {
        if (last || batch.size() >= (1u << 20)) {
            document.add(batch);
            batch.clear();
        }
    };
    if (shape == kOneRun) {
        const std::string words = "lorem ipsum dolor sit amet ";
        batch = "<w:r><w:t xml:space=\"preserve\">";
        for (std::size_t text = 0; text < text_bytes; text += words.size()) {
            batch += words;
            flush(false);
        }
        batch += "</w:t></w:r>";
    } else {
        const std::string sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing el ";
        for (std::size_t i = 0, text = 0; text < text_bytes; ++i) {
            batch += "<w:r>";
            if (i % 7 == 3) {
                batch += "<w:rPr><w:b/></w:rPr>";
            } else if (i % 11 == 5) {
                batch += "<w:rPr><w:i/></w:rPr>";
            }
            batch += "<w:t xml:space=\"preserve\">" + sentence + std::to_string(i % 10) + " </w:t></w:r>";
            text += sentence.size() + 2;
            flush(false);
        }
    }
    batch += "</w:p>";
    flush(true);
    document.add(empty.substr(body_end));
    std::vector<zt::ZipEntry> entries = zt::package_entries("");
    entries[2] = document.finish();
    const fs::path path = scratch() / ((shape == kOneRun ? "one-run-" : "many-runs-") +
                                       std::to_string(text_bytes >> 20) + "MB.docx");
    std::ofstream(path, std::ios::binary) << zt::make_zip(entries);
    return made.emplace(key, path).first->second;
}

// One command on the file; the output is removed afterwards.
ProcessRun run_command(const std::string& command, const fs::path& docx) {
    const fs::path work = scratch() / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    const ProcessRun run = run_process({host(), command, docx.string(), (work / "out").string(), work.string()});
    fs::remove_all(work);
    return run;
}

void BM_LongParagraph(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const auto text_bytes = static_cast<std::size_t>(state.range(1)) << 20;
    const fs::path& docx = long_paragraph_docx(shape, text_bytes);
    ProcessRun read, read_format;
    for (auto _ : state) {
        read_format = run_command("read-format", docx);
        read = run_command("read", docx);
    }
    if (!read.ok || !read_format.ok) state.SkipWithError("a command failed");
    const double text = static_cast<double>(text_bytes);
    state.counters["read_s"] = read.seconds;
    state.counters["read_format_s"] = read_format.seconds;
    state.counters["read_over_read_format"] = read.seconds / read_format.seconds;
    state.counters["read_cpu_s"] = read.cpu_seconds;
    state.counters["read_format_cpu_s"] = read_format.cpu_seconds;
    state.counters["read_peak_MB"] = read.peak_mb;
    state.counters["read_format_peak_MB"] = read_format.peak_mb;
    state.counters["read_peak_per_text_byte"] = read.peak_mb * kMB / text;
    state.counters["read_format_peak_per_text_byte"] = read_format.peak_mb * kMB / text;
    state.SetLabel(std::string(shape == kOneRun ? "one run" : "many runs") + ", " +
                   std::to_string(state.range(1)) + " MB of text");
}
BENCHMARK(BM_LongParagraph)
    ->ArgsProduct({{kOneRun, kManyRuns}, {10, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
