// The CSL processor over a document of 2,000 items cited in 1,000 clusters:
// registering, citing (positions, disambiguation, collapsing) and the
// bibliography, with apa (author-date) and ieee (numeric); apa also with two
// helper threads sharing the renderings (timed by the clock: the helpers'
// time is not the caller's).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "citer/csl/archive.h"
#include "citer/csl/processor.h"
#include "common/task_pool.h"

namespace {

using namespace veltro::citer::csl;

// Builds the same items on every call, because the seed is fixed. Runs with different styles or
// helpers therefore work on equal data.
std::vector<Item> make_items(std::size_t count) {
    static const char* families[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
                                     "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson",
                                     "Thomas", "Taylor", "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson",
                                     "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson"};
    static const char* givens[] = {"James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda",
                                   "William", "Elizabeth", "David", "Barbara", "Richard", "Susan", "Joseph"};
    static const char* types[] = {"article-journal", "book", "chapter", "report", "paper-conference", "thesis"};
    std::vector<Item> items;
    items.reserve(count);
    unsigned seed = 12345;
    const auto next = [&] {
        // A linear congruential generator that relies on unsigned wrap-around. The low bits of
        // such a generator repeat quickly, so the result is taken from bit 16 upwards and lies in
        // 0 to 32767. The first draw is 21468, and 21468 % 6 = 0 makes item 0 an article-journal.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // All fields draw from one sequence, so adding, removing or moving a call to next() changes
    // everything generated after it.
    for (std::size_t i = 0; i < count; ++i) {
        Item it;
        it.id = "item-" + std::to_string(i);
        it.type = types[next() % 6];
        std::vector<Name> authors;
        const unsigned n = 1 + next() % 6;
        for (unsigned a = 0; a < n; ++a) {
            Name name;
            // There are only 450 pairs of family and given name for at least 2,000 authors, so
            // names must recur and the processor has ambiguous ones to tell apart.
            name.family = families[next() % 30];
            name.given = givens[next() % 15];
            authors.push_back(name);
        }
        it.names["author"] = std::move(authors);
        if (it.type == "chapter") {
            Name editor;
            editor.family = "Editor";
            editor.given = "Ed";
            it.names["editor"] = {editor};
        }
        it.text["title"] = "A study of topic number " + std::to_string(i) + ": methods and results";
        it.text["container-title"] = "Journal of Studies " + std::to_string(next() % 50);
        it.text["publisher"] = "Example Press";
        it.text["publisher-place"] = "London";
        it.text["volume"] = std::to_string(1 + next() % 60);
        it.text["issue"] = std::to_string(1 + next() % 12);
        const unsigned first_page = 1 + next() % 900;
        // The range ends 5 to 34 pages after its start: a first page of 100 with a draw of 31
        // gives 100-106.
        it.text["page"] = std::to_string(first_page) + "-" + std::to_string(first_page + 5 + next() % 30);
        it.text["DOI"] = "10.1000/example." + std::to_string(i);
        DateValue d;
        d.start.year = 1990 + static_cast<int>(next() % 33);
        // The year, from 1990 to 2022, is flagged as present by hand; no day is set.
        d.start.has_year = true;
        d.start.month = static_cast<std::uint8_t>(1 + next() % 12);
        it.dates["issued"] = d;
        items.push_back(std::move(it));
    }
    return items;
}

// Deals the items out in turn, so each is cited once. With 2,000 items and 1,000 clusters, cluster
// 5 holds item-5 and item-1005. The count of clusters must not be zero, as it is the divisor
// below.
std::vector<Cluster> make_clusters(std::size_t items, std::size_t clusters) {
    std::vector<Cluster> out(clusters);
    for (std::size_t i = 0; i < items; ++i) {
        CiteItem c;
        // The id must be spelled as in make_items, since it is what ties a cite to its item.
        c.id = "item-" + std::to_string(i);
        // Every seventh item gets a locator between 10 and 99; item 105 gets 25.
        if (i % 7 == 0) c.locator = std::to_string(10 + i % 90);
        out[i % clusters].items.push_back(std::move(c));
    }
    return out;
}

void format_document_with(benchmark::State& state, const char* style_name) {
    const Style style = builtin_style(style_name);
    const auto items = make_items(2000);
    const auto clusters = make_clusters(2000, 1000);
    for (auto _ : state) {
        // A new processor for each iteration puts registering the items inside the measured time
        // and carries no state over from the previous run.
        Processor p(style, items);
        auto citations = p.cite(clusters);
        auto bib = p.bibliography();
        benchmark::DoNotOptimize(citations);
        benchmark::DoNotOptimize(bib);
    }
}

void BM_CslApa2000Items(benchmark::State& state) { format_document_with(state, "apa"); }

void BM_CslApa2000ItemsTwoHelpers(benchmark::State& state) {
    const Style style = builtin_style("apa");
    const auto items = make_items(2000);
    const auto clusters = make_clusters(2000, 1000);
    // Created before the loop, so starting the threads is not timed. The options hold only a
    // pointer to the pool, which therefore has to outlive each processor.
    veltro::TaskPool helpers(2);
    ProcessorOptions options;
    options.helpers = &helpers;
    for (auto _ : state) {
        Processor p(style, items, options);
        std::vector<Node> citations;
        // Sized in advance because the callback below stores each entry by its position and does
        // not append; citations are appended in the order they are delivered.
        std::vector<Node> entries(p.bibliography_size());
        p.cite_and_bibliography(
            clusters, [&](Node citation) { citations.push_back(std::move(citation)); },
            [&](std::size_t position, Node entry) { entries[position] = std::move(entry); });
        benchmark::DoNotOptimize(citations);
        benchmark::DoNotOptimize(entries);
    }
}
// Uses the same items and clusters as the apa run, so the two differ only in style.
void BM_CslIeee2000Items(benchmark::State& state) { format_document_with(state, "ieee"); }

BENCHMARK(BM_CslApa2000Items)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CslApa2000ItemsTwoHelpers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CslIeee2000Items)->Unit(benchmark::kMillisecond);

}  // namespace
