// Throughput of the Pandoc JSON writer and reader on a large generated
// document (about 10 MB of JSON).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "common/json_reader.h"
#include "model/json.h"

namespace veltro {
namespace {

// A document shaped like real prose: sections of paragraphs with styled
// words, links, notes and math, lists, tables, code and metadata.
class ProseGen {
public:
    explicit ProseGen(std::uint32_t seed) : rng_(seed) {}

    // The size is estimated at 24000 bytes of JSON a section, not measured: a target of 10,000,000
    // stops after 417 sections (416 give 9,984,000). Changing what a section holds calls for a new
    // estimate. A target of 0 leaves only the metadata.
    Pandoc doc(std::size_t target_bytes) {
        Pandoc d;
        d.meta["title"] = MetaInlines{words(4)};
        d.meta["author"] = MetaList{{MetaInlines{words(2)}, MetaInlines{words(2)}}};
        d.meta["lang"] = MetaString{"en-GB"};
        std::size_t approx = 0;
        int section = 0;
        while (approx < target_bytes) {
            ++section;
            // Levels run from 1 to 3, and the running number keeps the identifiers distinct.
            d.blocks.push_back(Header{1 + pick(3), Attributes{"section-" + std::to_string(section), {}, {}}, words(4)});
            for (int i = 0; i < 6; ++i) d.blocks.push_back(Para{sentence(60)});
            d.blocks.push_back(list());
            d.blocks.push_back(table());
            d.blocks.push_back(CodeBlock{Attributes{"", {"cpp"}, {}}, "for (int i = 0; i < n; ++i) {\n    sum += \"x\\t\";\n}"});
            d.blocks.push_back(BlockQuote{{Para{sentence(30)}}});
            approx = static_cast<std::size_t>(section) * 24000;
        }
        return d;
    }

private:
    // Gives 0 to n - 1; n must be above 0. The plain remainder picks the same values with any
    // standard library, which std::uniform_int_distribution does not promise.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

    std::string word() {
        static const char* const kWords[] = {"the", "document", "converter", "reads", "Markdown", "and", "writes",
                                             "DOCX", "files", "with", "tables,", "notes", "café", "naïve", "“quoted”",
                                             "a", "of", "to", "in", "is", "model", "tree", "JSON", "paragraph."};
        return kWords[pick(static_cast<int>(std::size(kWords)))];
    }

    // Puts a Space between words but none at the ends: n = 3 gives five inlines, n = 0 gives none.
    Inlines words(int n) {
        Inlines out;
        for (int i = 0; i < n; ++i) {
            if (i) out.push_back(Space{});
            out.push_back(Str{word()});
        }
        return out;
    }

    // Six of the 40 picks give a styled or nested inline, so a sentence of 60 has about nine of
    // them among plain words. Nested content comes from words(), not sentence(), so notes and
    // links never nest in one another.
    Inlines sentence(int n) {
        Inlines out;
        for (int i = 0; i < n; ++i) {
            // Both branches are converted to Inline because the conditional operator needs one
            // common type.
            if (i) out.push_back(pick(10) == 0 ? Inline(SoftBreak{}) : Inline(Space{}));
            switch (pick(40)) {
            case 0: out.push_back(Emph{words(2)}); break;
            case 1: out.push_back(Strong{words(1)}); break;
            case 2: out.push_back(Code{{}, "x = y + 1"}); break;
            case 3: out.push_back(Link{{}, words(2), {"https://example.org/page?id=" + std::to_string(i), ""}}); break;
            case 4: out.push_back(Math{MathType::InlineMath, "\\frac{a}{b} + x^2"}); break;
            case 5: out.push_back(Note{{Para{words(8)}}}); break;
            default: out.push_back(Str{word()});
            }
        }
        return out;
    }

    Block list() {
        BulletList l;
        for (int i = 0; i < 5; ++i) l.items.push_back({Plain{sentence(8)}});
        return l;
    }

    // The alignments, widths, header cells and the cells of each row all count three and must
    // change together; the widths add up to 1.
    Block table() {
        Table t;
        t.caption = words(3);
        t.aligns = {Alignment::AlignLeft, Alignment::AlignCenter, Alignment::AlignDefault};
        t.widths = {0.25, 0.5, 0.25};
        for (int c = 0; c < 3; ++c) t.header.push_back({Plain{words(1)}});
        for (int r = 0; r < 4; ++r) {
            TableRow row;
            for (int c = 0; c < 3; ++c) row.push_back({Plain{words(3)}});
            t.rows.push_back(std::move(row));
        }
        return t;
    }

    // Every pick advances this one generator, so an added or reordered call changes all the
    // content generated after it.
    std::mt19937 rng_;
};

// Generated once, on first use, from a fixed seed, so runs measure the same document.
const Pandoc& big_doc() {
    static const Pandoc doc = ProseGen(42).doc(10'000'000);
    return doc;
}

// The writer's own output, so BM_PandocFromJson gets the shape its direct path takes. The first
// call also builds the document.
const std::string& big_json() {
    static const std::string json = pandoc_to_json(big_doc());
    return json;
}

void BM_PandocToJson(benchmark::State& state) {
    const Pandoc& doc = big_doc();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string json = pandoc_to_json(doc);
        // Counts the JSON produced, as the input here is a tree without a byte size of its own.
        bytes += json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // The size of one document, next to the rate. A first call to big_json() writes the JSON once
    // more, here outside the timed loop.
    state.counters["json_bytes"] = static_cast<double>(big_json().size());
}
BENCHMARK(BM_PandocToJson)->Unit(benchmark::kMillisecond);

void BM_PandocFromJson(benchmark::State& state) {
    // Fetched before the loop, so that generating and writing the document is not timed.
    const std::string& json = big_json();
    for (auto _ : state) {
        // Declared inside the loop, so freeing the tree counts in each iteration.
        Pandoc doc = pandoc_from_json(json);
        benchmark::DoNotOptimize(doc.blocks.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_PandocFromJson)->Unit(benchmark::kMillisecond);

// Reading through the generic value, the path taken for input in another
// shape than the writer's (and for every failure).
void BM_PandocFromJsonGeneric(benchmark::State& state) {
    // The same text as in BM_PandocFromJson, so the two times compare directly.
    const std::string& json = big_json();
    for (auto _ : state) {
        Pandoc doc = detail::pandoc_from_json_generic(json);
        benchmark::DoNotOptimize(doc.blocks.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_PandocFromJsonGeneric)->Unit(benchmark::kMillisecond);

// The generic-value stage of reading alone.
void BM_JsonParse(benchmark::State& state) {
    const std::string& json = big_json();
    for (auto _ : state) {
        // The local string does not hide the namespace: a name before :: is looked up only among
        // namespaces, types and templates.
        json::Value v = json::parse(json);
        benchmark::DoNotOptimize(&v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro
