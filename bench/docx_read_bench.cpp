// Throughput of parse_docx_package in MB of part XML per second: the
// largest files of the shared corpus (skipped when it is absent) and a large
// generated document.
//
// Each read builds a model several times the size of its XML. With the C
// library's default settings that memory goes back to the system after
// every read and is faulted in again by the next one, as in a process that
// reads one file; the "warm" runs keep it (as in a long-running process that
// has read a document before) and so show the reader's own speed. They run
// last because the allocator setting stays for the rest of the process.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/bench_support.h"
#include "docx/reader/reader.h"
#include "docx/reader/test_zip.h"
#include "docx/reader/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace veltro::docx;

using veltro::bench::read_file;

// Uncompressed bytes of the XML parts the reader parses.
std::size_t xml_bytes(const std::string& docx) {
    reader::ZipArchive zip(docx, {});
    std::size_t total = 0;
    for (const char* part : {"word/document.xml", "word/styles.xml", "word/numbering.xml", "word/footnotes.xml",
                             "word/endnotes.xml", "word/_rels/document.xml.rels", "_rels/.rels",
                             "[Content_Types].xml"}) {
        if (auto bytes = zip.read_if_present(part)) total += bytes->size();
    }
    return total;
}

void keep_freed_memory() {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
}

void run(benchmark::State& state, const std::vector<std::string>& files) {
    if (state.range(0) != 0) keep_freed_memory();
    std::size_t bytes = 0;
    for (const auto& f : files) bytes += xml_bytes(f);
    for (auto _ : state) {
        for (const auto& f : files) benchmark::DoNotOptimize(parse_docx_package(f));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["xml_bytes"] = static_cast<double>(bytes);
}

void BM_ReadCorpusLargest(benchmark::State& state) {
    const fs::path dir = veltro::bench::corpus_dir() / "docx";
    if (!fs::is_directory(dir)) {
        state.SkipWithError("corpus not found");
        return;
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".docx") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
    paths.resize(std::min<std::size_t>(paths.size(), 10));
    std::vector<std::string> files;
    for (const auto& p : paths) files.push_back(read_file(p));
    run(state, files);
}
BENCHMARK(BM_ReadCorpusLargest)->ArgName("warm")->Arg(0)->Unit(benchmark::kMillisecond);

// A body of `paragraphs` formatted paragraphs with a table every 50.
std::string generated(std::size_t paragraphs) {
    std::string body;
    for (std::size_t i = 0; i < paragraphs; ++i) {
        body += "<w:p w:rsidR=\"00A1B2C3\"><w:pPr><w:pStyle w:val=\"BodyText\"/><w:spacing w:before=\"120\" "
                "w:after=\"120\"/><w:jc w:val=\"both\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"Calibri\" "
                "w:hAnsi=\"Calibri\"/><w:b/><w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">Paragraph " +
                std::to_string(i) +
                " with some bold text, </w:t></w:r><w:r><w:t>and a plain run that is a little longer to look like "
                "ordinary prose in a report.</w:t></w:r><w:hyperlink w:anchor=\"a\"><w:r><w:rPr><w:i/></w:rPr>"
                "<w:t>link</w:t></w:r></w:hyperlink></w:p>";
        if (i % 50 == 49) {
            body += "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr><w:tblGrid><w:gridCol "
                    "w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>";
            for (int r = 0; r < 5; ++r) {
                body += "<w:tr>";
                for (int c = 0; c < 2; ++c) {
                    body += "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>cell</w:t>"
                            "</w:r></w:p></w:tc>";
                }
                body += "</w:tr>";
            }
            body += "</w:tbl>";
        }
    }
    return veltro::docx::testing::make_package(body);
}

void BM_ReadGenerated(benchmark::State& state) {
    const std::vector<std::string> files = {generated(50000)};
    run(state, files);
}
BENCHMARK(BM_ReadGenerated)->ArgName("warm")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCorpusLargest)->ArgName("warm")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGenerated)->ArgName("warm")->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
