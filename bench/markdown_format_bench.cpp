// Markdown reading and writing throughput on a large real document (the
// pandoc manual from the test corpus).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "markdown/formatter.h"
#include "markdown/reader.h"
#include "markdown/reformat.h"

namespace veltro {
namespace {

using bench::manual;

bool have_manual(benchmark::State& state) {
    if (!manual().empty()) return true;
    state.SkipWithError("corpus not found (set VELTRO_CORPUS_DIR)");
    return false;
}

void BM_ReadMarkdown(benchmark::State& state) {
    if (!have_manual(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(read_markdown(manual(), false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manual().size()));
}

void BM_FormatMarkdown(benchmark::State& state) {
    if (!have_manual(state)) return;
    const Pandoc doc = read_markdown(manual(), false);
    const FormatOptions options{state.range(0) != 0, false, false, false};
    for (auto _ : state) benchmark::DoNotOptimize(format_markdown(doc, options));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manual().size()));
}

// What `reformat` does: the figure the target speaks of.
void BM_ReadAndFormat(benchmark::State& state) {
    if (!have_manual(state)) return;
    const FormatOptions options{state.range(0) != 0, false, false, false};
    for (auto _ : state) benchmark::DoNotOptimize(format_markdown(read_markdown(manual(), false), options));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manual().size()));
}

// The same, block by block without either tree held whole.
void BM_Reformat(benchmark::State& state) {
    if (!have_manual(state)) return;
    const FormatOptions options{state.range(0) != 0, false, false, false};
    for (auto _ : state) benchmark::DoNotOptimize(reformat_markdown(manual(), false, options));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manual().size()));
}

BENCHMARK(BM_ReadMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatMarkdown)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndFormat)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reformat)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro
