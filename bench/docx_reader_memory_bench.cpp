// What the DOCX reader holds: bytes of memory per byte of document text
// (one run holding a long text) and per run (a paragraph of many empty
// runs, and of many runs of one letter), once the package is read
// (`package`) and at its peak while reading (`peak`). Both the whole-package
// read and the streamed body read of read-format are measured. Every
// allocation of the process is counted, so the figures include the
// reader's working room.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "docx/reader/reader.h"
#include "zip/writer.h"

namespace {

// Live and peak bytes of the heap, counted by the operators below.
std::size_t g_live = 0;
std::size_t g_peak = 0;

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_live += malloc_usable_size(p);
    if (g_live > g_peak) g_peak = g_live;
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using namespace veltro;

const std::string kWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A package whose body is one paragraph with the given content.
std::string package(const std::string& paragraph_content) {
    const std::string content_types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    const std::string document =
        "<w:document xmlns:w=\"" + kWord + "\"><w:body><w:p>" + paragraph_content + "</w:p></w:body></w:document>";
    const std::vector<zip::WriteEntry> entries = {
        {"[Content_Types].xml", {content_types}},
        {"_rels/.rels", {rels}},
        {"word/document.xml", {document}},
    };
    return zip::archive_bytes(entries);
}

std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

struct Case {
    const char* name;
    std::string content;
    std::size_t units;  // text bytes or runs
};

Case make_case(int which) {
    constexpr std::size_t kText = 8u << 20;
    constexpr std::size_t kRuns = 500000;
    switch (which) {
        case 0: return {"text", "<w:r><w:t>" + std::string(kText, 'x') + "</w:t></w:r>", kText};
        case 1: return {"words", "<w:r><w:t>" + repeat("lorem ipsum ", kText / 12) + "</w:t></w:r>", kText / 12 * 12};
        case 2: return {"empty runs", repeat("<w:r/>", kRuns), kRuns};
        default: return {"one-letter runs", repeat("<w:r><w:t>a</w:t></w:r>", kRuns), kRuns};
    }
}

// Held: what the package keeps once read; peak: the most the read needed
// at once. Both beyond what was live before (the package bytes). `read`
// reads the package and calls `hold()` where what is live counts as held.
template <typename Read>
void measure(benchmark::State& state, Read&& read) {
    const Case c = make_case(static_cast<int>(state.range(0)));
    const std::string bytes = package(c.content);
    std::size_t held = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = g_live;
        g_peak = g_live;
        read(bytes, [&] { held = g_live - before; });
        peak = g_peak - before;
    }
    state.SetLabel(c.name);
    state.counters["held_per_unit"] = static_cast<double>(held) / static_cast<double>(c.units);
    state.counters["peak_per_unit"] = static_cast<double>(peak) / static_cast<double>(c.units);
}

void BM_WholePackage(benchmark::State& state) {
    measure(state, [](const std::string& bytes, const auto& hold) {
        docx::DocxPackage read = docx::parse_docx_package(bytes);
        hold();
        benchmark::DoNotOptimize(read);
    });
}
BENCHMARK(BM_WholePackage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The body read a child at a time (read-format's road for big documents):
// held is what is live when the paragraph reaches the sink.
void BM_StreamedBody(benchmark::State& state) {
    measure(state, [](const std::string& bytes, const auto& hold) {
        docx::PackageReader reader(bytes, docx::ReaderLimits{});
        const docx::DocxPackage parts = reader.read_parts();
        reader.read_body([&](docx::DocumentChild& child) {
            hold();
            benchmark::DoNotOptimize(child);
        });
    });
}
BENCHMARK(BM_StreamedBody)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
