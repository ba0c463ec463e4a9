// Citation throughput: finding citations in the pandoc manual repeated ten
// times (its "@" stand almost all in code) and in generated paragraphs dense
// in citations, and reading a generated CSL-JSON file of 10,000 items.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include <filesystem>
#include <fstream>

#include "citer/bibtex.h"
#include "citer/bibtex_entries.h"
#include "citer/csl_json.h"
#include "citer/parse.h"
#include "convert/writer/bibliography.h"
#include "markdown/reader.h"

namespace veltro {
namespace {

using bench::manual;

// Parses the text once, then gives each iteration its own copy of the blocks, so every walk starts
// from a tree that has not been walked. The copying, counting and freeing around the walk stay
// outside the timer.
void run_walk(benchmark::State& state, const std::string& text) {
    const Blocks blocks = read_markdown(text, false).blocks;
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Blocks copy = blocks;
        state.ResumeTiming();
        citer::walk_citations(copy);
        state.PauseTiming();
        groups = citer::collect_citation_ids(copy).size();
        // Frees the tree while the timer is paused. Left to the end of the scope, its destruction
        // would run after ResumeTiming and count as walking time.
        copy = Blocks{};
        state.ResumeTiming();
    }
    // The count from the last iteration stands for the run, as each one walks the same blocks.
    state.counters["cites"] = static_cast<double>(groups);
    // The rate is in bytes of Markdown source, although parsing that source is not timed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WalkCitationsManualX10(benchmark::State& state) {
    if (manual().empty()) {
        state.SkipWithError("corpus not found (set VELTRO_CORPUS_DIR)");
        return;
    }
    std::string text;
    // The blank line ends the last paragraph of one copy, so it cannot merge with the start of the
    // next.
    for (int i = 0; i < 10; ++i) text += manual() + "\n\n";
    run_walk(state, text);
}

// Paragraphs dense in bracket groups, bare keys with locators and guarded
// "@" (addresses), about the size of the manual repeated ten times.
void BM_WalkCitationsDense(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        // For i = 7 the paragraph opens with "As @doe7 [p. 7] shows". The bracket group after it
        // holds a prefix, a page range and a key with its author suppressed. The address, the link
        // target and "[12]" look similar but are not citations.
        text += "As @doe" + n + " [p. " + n + "] shows, and *others* agree [see @smith" + n +
                ", pp. 33-35; -@jones]. Write to user" + n + "@example.org or see [the list](x@y) at [12].\n\n";
    }
    run_walk(state, text);
}

// Items in the shape reference managers export: names, dates, container,
// identifiers, an abstract, and keys the reader skips.
const std::string& csl_json_10k() {
    // The static is filled by the lambda on the first call only. The benchmark makes that call
    // before its loop, so building the text is not timed.
    static const std::string text = [] {
        std::string s = "[\n";
        for (int i = 0; i < 10000; ++i) {
            const std::string n = std::to_string(i);
            // The comma goes before each item except the first, which leaves no trailing comma for
            // JSON to reject.
            if (i > 0) s += ",\n";
            s += R"(  {
    "id": "item)" + n + R"(",
    "type": ")" + std::string(i % 3 == 0 ? "article-journal" : i % 3 == 1 ? "book" : "chapter") + R"(",
    "title": "On the \u00e9tude of item )" + n + R"(: a <i>study</i> in \"quotes\"",
    "author": [{"family": "M\u00fcller", "given": "Anna )" + n + R"("}, {"family": "Beethoven", "given": "Ludwig",
      "non-dropping-particle": "van"}, {"literal": "Working Group )" + n + R"("}],
    "editor": [{"family": "Editor", "given": "E."}],
    "issued": {"date-parts": [[)" + std::to_string(1950 + i % 70) + R"(, )" + std::to_string(1 + i % 12) + R"(, 15]]},
    "accessed": {"date-parts": [[2024, 1, 2]]},
    "container-title": "Journal of Generated Studies",
    "container-title-short": "J. Gen. Stud.",
    "publisher": "Example Press", "publisher-place": "Berlin",
    "volume": )" + std::to_string(i % 40) + R"(, "issue": ")" + std::to_string(i % 4 + 1) + R"(",
    "page": ")" + std::to_string(i) + "-" + std::to_string(i + 12) + R"(",
    "DOI": "10.1000/gen.)" + n + R"(", "URL": "https://example.org/items/)" + n + R"(",
    "ISSN": "1234-5678", "language": "en-US",
    "abstract": "This abstract describes item )" + n + R"( at some length, so that the text fields carry the weight they carry in real libraries: methods, results and a conclusion.",
    "keyword": ["generated", "benchmark"], "source": "Generator", "citation-key": "key)" + n + R"("
  })";
        }
        s += "\n]\n";
        return s;
    }();
    return text;
}

void BM_ParseCslJson10k(benchmark::State& state) {
    const std::string& text = csl_json_10k();
    for (auto _ : state) {
        auto result = citer::parse_csl_json(text);
        // The parser returns either the items or an error. An error ends the benchmark with the
        // parser's own message, so a failed parse is not reported as a fast one.
        if (!std::holds_alternative<std::vector<citer::CslJsonItem>>(result)) {
            state.SkipWithError(std::get<citer::CslJsonError>(result).message.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A document with 500 citations of mixed forms beside a 2,000-item CSL-JSON
// file, rendered with apa: the citation part of `veltro write
// --citation-style apa` on the input of the row with citations in
// bench/compare.
void BM_RenderBibliography500Of2000(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "veltro-citer-bench";
    std::filesystem::create_directories(dir);
    const std::filesystem::path json = dir / "references.json";
    {
        // The stream lives in this inner scope so that it is flushed and closed before the file is
        // used below.
        std::ofstream out(json, std::ios::binary);
        out << "[\n";
        const char* types[] = {"article-journal", "book", "chapter", "paper-conference", "report"};
        const char* families[] = {"Smith", "Jones", "Garcia", "M\u00fcller", "Rossi", "Nguyen", "Tanaka", "Silva"};
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            if (i > 0) out << ",\n";
            // The first author changes with every item and the second with every eighth: item 10
            // has Garcia and Jones. The pairs repeat every 64 items, so many references share both
            // family names.
            out << R"({"id": "ref)" << n << R"(", "type": ")" << types[i % 5] << R"(", "title": "Study of model )" << n
                << R"( in theory and practice", "author": [{"family": ")" << families[i % 8] << R"(", "given": "Anna"}, )"
                << R"({"family": ")" << families[(i / 8) % 8] << R"(", "given": "Ben"}], "issued": {"date-parts": [[)"
                << 1950 + i % 70 << ", " << 1 + i % 12 << R"(]]}, "container-title": "Journal of Things", "volume": )"
                << i % 40 << R"(, "issue": 2, "page": ")" << i << "-" << i + 12 << R"(", "publisher": "Wiley"})";
        }
        out << "\n]\n";
    }
    std::string markdown = "# Results\n\n";
    for (int i = 0; i < 500; ++i) {
        // Neither 37 nor 53 shares a factor with 2000, so each sequence spreads over the file
        // without repeating within the 500 steps. The remainder stays below 2000, so each key
        // names an item written above. For i = 64, a is 368 and b is 1392.
        const std::string a = std::to_string(i * 37 % 2000), b = std::to_string(i * 53 % 2000);
        switch (i % 5) {
        case 0: markdown += "Text [@ref" + a + "]. "; break;
        // Here b serves as a page number, not as a key; only the default case cites two items in
        // one group.
        case 1: markdown += "Text [see @ref" + a + ", p. " + b + "]. "; break;
        case 2: markdown += "As @ref" + a + " [p. 4] says. "; break;
        case 3: markdown += "Text [-@ref" + a + "]. "; break;
        default: markdown += "Text [@ref" + a + "; @ref" + b + "]. "; break;
        }
        // Ends a paragraph after every ten citations, which gives 50 paragraphs.
        if (i % 10 == 9) markdown += "\n\n";
    }
    Blocks blocks = read_markdown(markdown, false).blocks;
    // Reading the Markdown and walking its citations happen once, before the loop, so only the
    // rendering is timed.
    citer::walk_citations(blocks);
    const std::vector<std::filesystem::path> paths = {json};
    for (auto _ : state) {
        // The call gets the path and not parsed items, so the JSON file must stay in place until
        // the loop has ended.
        auto result = convert::render_bibliography(blocks, paths, "Heading1", "MissingCitation", "apa");
        benchmark::DoNotOptimize(result);
    }
    std::filesystem::remove_all(dir);
}

// A BibTeX file of 2,000 entries with macros, accents and braces, read and
// turned into entries.
void BM_ReadBibtex2000(benchmark::State& state) {
    // The macro must stand before the entries that use it. Each journal field joins it to itself
    // around a space with #, so the value needs both expansion and concatenation.
    std::string text = "@string{jt = {Journal of {T}hings}}\n";
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        // The authors cover an accent written as a TeX command, a lower-case particle and a braced
        // name that must stay whole. Entry 12 gets volume 12 and pages 12--21.
        text += "@article{key" + n + ",\n  author = {M{\\\"u}ller, Anna and van der Berg, Ben and {ACME Corp.}},\n"
                "  title = {On the {DNA} of item " + n + " --- a \\emph{study}},\n  journal = jt # \" \" # jt,\n"
                "  volume = " + std::to_string(i % 40) + ", number = 2, pages = {" + n + "--" + std::to_string(i + 9) +
                "},\n  year = 2001, month = may, doi = {10.1000/" + n + "},\n}\n\n";
    }
    for (auto _ : state) {
        const citer::BibtexFile file = citer::parse_bibtex(text);
        // Both steps are timed: parsing the text, then turning the raw entries into the final
        // ones.
        auto entries = citer::bibtex_entries(file.entries);
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Without UseRealTime the iteration count and the byte rate follow the CPU time of the main
// thread.
BENCHMARK(BM_WalkCitationsManualX10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkCitationsDense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCslJson10k)->Unit(benchmark::kMillisecond);
// Timed by the clock: helper threads share the work.
BENCHMARK(BM_RenderBibliography500Of2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBibtex2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro
