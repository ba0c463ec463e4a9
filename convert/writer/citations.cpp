/*
 * Prepares the citations of all input documents before writing: it runs the citation walk over
 * each tree, gathers the bibliography files beside the documents and renders everything in one
 * call. The walk comes first and works on the documents' own trees, so the rendering and the later
 * writing both see its result.
 */
#include <system_error>

#include "citer/parse.h"
#include "convert/writer/bibliography.h"
#include "convert/writer/writer.h"

namespace fs = std::filesystem;

namespace veltro::convert {
namespace {

// The bibliography files of a folder that exist and are not listed yet.
void add_bibliography_files(const fs::path& folder, std::vector<fs::path>& files) {
    for (const char* name : {"references.bib", "references.json"}) {
        // Paths are compared as written, not resolved: "docs" and "docs/" give the same entry, but
        // "docs" and "./docs" give two.
        fs::path path = folder / name;
        std::error_code ec;
        if (!fs::exists(path, ec) || ec) continue;  // a failed query counts as absent
        bool listed = false;
        for (const fs::path& file : files) listed = listed || file == path;  // component by component
        if (!listed) files.push_back(std::move(path));
    }
}

}  // namespace

RenderedBibliography render_document_citations(std::span<SourceDocument> documents,
                                               const std::optional<std::string>& citation_style,
                                               citer::CitationThreads* threads) {
    // Without a style the trees aren't walked and no file is looked for.
    if (!citation_style) return {};
    std::vector<fs::path> files;
    for (SourceDocument& source : documents) {
        citer::walk_citations(source.document.blocks);
        add_bibliography_files(source.source_dir, files);
    }
    if (documents.size() == 1) {
        return render_bibliography(documents.front().document.blocks, files, "Heading1", "MissingCitation",
                                          *citation_style, threads);
    }
    // Several documents are copied into one list, in input order, so that one call sees all their
    // citations. It has to be a copy, as the trees themselves are still to be written.
    Blocks all;
    for (const SourceDocument& source : documents)
        all.insert(all.end(), source.document.blocks.begin(), source.document.blocks.end());
    return render_bibliography(all, files, "Heading1", "MissingCitation", *citation_style, threads);
}

}  // namespace veltro::convert
