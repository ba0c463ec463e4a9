// Markdown reading and writing throughput on a large real document (the
// pandoc manual from the test corpus).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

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

// One block of a million inlines, the shapes a hostile DOCX gives: words
// (Str and Space), one-letter texts the writer merges, a text full of
// character references, and a heading of hard-broken lines. Time per inline
// should stay flat as the block grows.
Block long_block(std::int64_t shape, std::size_t n) {
    Inlines inlines;
    inlines.reserve(2 * n);
    switch (shape) {
        case 0:
            for (std::size_t i = 0; i < n; ++i) {
                inlines.emplace_back(Str{"word"});
                inlines.emplace_back(Space{});
            }
            return Para{std::move(inlines)};
        case 1:
            for (std::size_t i = 0; i < n; ++i) inlines.emplace_back(Str{"a"});
            return Para{std::move(inlines)};
        case 2: {
            std::string text;
            for (std::size_t i = 0; i < n; ++i) text += "-&amp;";
            inlines.emplace_back(Str{std::move(text)});
            return Para{std::move(inlines)};
        }
        default:
            for (std::size_t i = 0; i < n; ++i) {
                inlines.emplace_back(Str{"a"});
                inlines.emplace_back(LineBreak{});
            }
            return Header{1, {}, std::move(inlines)};
    }
}

void BM_FormatLongBlock(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(1));
    Pandoc doc;
    doc.blocks.push_back(long_block(state.range(0), n));
    for (auto _ : state) benchmark::DoNotOptimize(format_markdown(doc, {}));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

BENCHMARK(BM_ReadMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatMarkdown)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndFormat)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reformat)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatLongBlock)
    ->ArgNames({"shape", "n"})
    ->ArgsProduct({{0, 1, 2, 3}, {1 << 18, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro
