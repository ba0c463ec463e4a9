// Markdown reading throughput: the pandoc manual from the test corpus (whole
// read and the source rewrites alone) and a generated text dense in math,
// inline notes and footnotes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "markdown/md_scan.h"
#include "markdown/reader.h"

namespace veltro {
namespace {

using bench::manual;

// Built on the first call and kept, so later calls return the same text. The round's number goes
// into the footnote label, which pairs the 2000 references and definitions one to one: round 7
// writes the reference [^7] and, after the display math, its definition.
const std::string& math_and_notes() {
    static const std::string text = [] {
        std::string s;
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            s += "Paragraph " + n + " with $x_" + n + "^2$ and \\(a+b\\), a note^[inline *note* $y$] and a ref[^" +
                 n + "].\n\n$$\n\\sum_{k=0}^{" + n + "} k\n$$\n\n[^" + n + "]: Footnote " + n + " with `code`.\n\n";
        }
        return s;
    }();
    return text;
}

// An empty text is reported and ends the run before the timing loop starts.
void run_read(benchmark::State& state, const std::string& text) {
    if (text.empty()) {
        state.SkipWithError("corpus not found (set VELTRO_CORPUS_DIR)");
        return;
    }
    // The result is a temporary that dies in the same statement, so freeing the tree is timed
    // along with building it.
    for (auto _ : state) benchmark::DoNotOptimize(read_markdown(text, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadManual(benchmark::State& state) { run_read(state, manual()); }

void BM_ReadMathAndNotes(benchmark::State& state) { run_read(state, math_and_notes()); }

// Does not go through run_read, so it checks for the empty text itself; it counts the same source
// bytes, which makes its rate comparable with BM_ReadManual.
void BM_NormalizeManual(benchmark::State& state) {
    if (manual().empty()) {
        state.SkipWithError("corpus not found (set VELTRO_CORPUS_DIR)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(md::normalized_markdown_source(manual()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manual().size()));
}

BENCHMARK(BM_ReadManual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMathAndNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeManual)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltro
