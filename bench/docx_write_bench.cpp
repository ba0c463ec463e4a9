// Throughput of the DOCX writer: build_docx_parts (all parts serialised) and
// pack_docx (stored ZIP written through a temporary file) on a large
// generated package. Reported bytes are bytes of XML produced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "docx/package_writer.h"
#include "docx/serialise.h"

namespace {

using namespace veltro::docx;

// Adds ten body children per section: a heading, eight paragraphs and a 4 by 3 table. With 2000
// sections that makes 20000 children, 16000 of them body paragraphs, and 2000 footnotes.
DocxPackage large_package(std::size_t sections) {
    DocxPackage package = new_docx_package();
    Styles styles;
    for (const char* id : {"Normal", "Heading1", "Heading2", "FootnoteText", "FootnoteReference", "Hyperlink"}) {
        Style s = new_style(id, StyleType::Paragraph);
        s.name = id;
        styles.styles.push_back(s);
    }
    package = set_styles(std::move(package), styles);
    std::vector<Footnote> notes;
    // A reference into `package` itself, so the package must not be moved from until the loop has
    // filled the body; that is why the styles go in before it and the footnotes after.
    auto& body = package.document.children;
    for (std::size_t i = 0; i < sections; ++i) {
        // The ampersand and angle brackets cannot stand as they are in XML text, so each heading
        // makes the writer escape.
        body.emplace_back(set_paragraph_style(
            add_run(Paragraph{}, add_text(Run{}, "Section " + std::to_string(i) + " & its <title>")), "Heading1"));
        for (int k = 0; k < 8; ++k) {
            Paragraph p;
            Run plain = add_text(Run{}, "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                        "tempor incididunt ut labore et dolore magna aliqua. ");
            Run strong = add_text(Run{}, "Ut enim ad minim veniam");
            strong.property->bold = true;
            strong.property->style = "Strong";
            Run emph = add_text(Run{}, ", quis nostrud \"exercitation\" ullamco laboris nisi ut aliquip.");
            emph.property->italic = true;
            p = add_run(std::move(p), std::move(plain));
            p = add_run(std::move(p), std::move(strong));
            Hyperlink link = new_hyperlink({add_text(Run{}, "a link")});
            // The target changes with the section, not the paragraph: the eight links of section 7
            // all end in id=7, giving 16000 links over 2000 addresses.
            link.address->target = "https://example.com/page?id=" + std::to_string(i);
            p = add_hyperlink(std::move(p), std::move(link));
            p = add_run(std::move(p), std::move(emph));
            if (k == 3) {
                // The id is taken before the note is added and the reference after, so both get
                // the same number: in section 0 the id is 0 + 1 and the size is then 1. Swapping
                // the two statements would leave the reference one behind.
                notes.push_back(Footnote{notes.size() + 1, {add_run(Paragraph{}, add_text(Run{}, "A note."))}});
                p = add_run(std::move(p), add_footnote_reference(Run{}, notes.size()));
            }
            if (k == 5) {
                p.property.numbering_property = NumberingProperty{1, 0};
                p.property.indent = Indent{480, std::nullopt, std::nullopt, SpecialIndent(Hanging{480})};
            }
            body.emplace_back(std::move(p));
        }
        std::vector<TableRow> rows;
        for (int r = 0; r < 4; ++r) {
            std::vector<TableCell> cells;
            for (int c = 0; c < 3; ++c) {
                TableCell cell;
                // Cells are numbered 0 to 11 across the rows; r = 2, c = 1 gives "cell 7".
                cell.children.emplace_back(add_run(Paragraph{}, add_text(Run{}, "cell " + std::to_string(r * 3 + c))));
                cells.push_back(std::move(cell));
            }
            rows.push_back(new_table_row(std::move(cells)));
        }
        body.emplace_back(new_table(std::move(rows)));
    }
    return set_footnotes(std::move(package), std::move(notes));
}

// Sums sizes in memory, before any ZIP framing. The document part comes as several pieces and the
// footnote relationships may be absent. A part added to DocxParts has to be added here too, or the
// reported throughput leaves it out.
std::size_t xml_bytes(const DocxParts& parts) {
    std::size_t n = parts.content_types.size() + parts.package_rels.size() + parts.app.size() + parts.core.size() +
                    parts.styles.size() + parts.comments.size() + parts.document_rels.size() +
                    parts.settings.size() + parts.font_table.size() + parts.numberings.size() +
                    parts.footnotes.size() + parts.endnotes.size();
    if (parts.footnote_rels) n += parts.footnote_rels->size();
    for (const std::string& piece : parts.document) n += piece.size();
    return n;
}

void BM_BuildDocxParts(benchmark::State& state) {
    // Built outside the timed loop, so only the serialising is measured.
    DocxPackage package = large_package(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        DocxParts parts = build_docx_parts(package);
        bytes = xml_bytes(parts);
        benchmark::DoNotOptimize(parts);
    }
    // `bytes` holds the last iteration's size; multiplying works because each iteration serialises
    // the same package.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BuildDocxParts)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_BuildAndPackDocx(benchmark::State& state) {
    DocxPackage package = large_package(static_cast<std::size_t>(state.range(0)));
    // The process id keeps benchmark processes running side by side from writing to the same file.
    const auto target = std::filesystem::temp_directory_path() / ("docx_write_bench_" + std::to_string(::getpid()) + ".docx");
    std::size_t bytes = 0;
    for (auto _ : state) {
        DocxParts parts = build_docx_parts(package);
        // Has to come before pack_docx, which is handed the parts by move.
        bytes = xml_bytes(parts);
        pack_docx(std::move(parts), target);
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["xml_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BuildAndPackDocx)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// Times the main document part alone, made as one string, so comparing it with BM_BuildDocxParts
// shows roughly what the other parts cost.
void BM_BuildDocumentPart(benchmark::State& state) {
    DocxPackage package = large_package(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string xml = build_document(package.document);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_BuildDocumentPart)->Arg(2000)->Unit(benchmark::kMillisecond);
}  // namespace
