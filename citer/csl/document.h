// Formatting a whole document's citations and references in one call, into
// the rendered-output model (rendered.h) that the DOCX side turns into runs.
#pragma once

#include <vector>

#include "citer/csl/item.h"
#include "citer/csl/processor.h"
#include "citer/csl/style.h"
#include "citer/rendered.h"

namespace veltro::citer::csl {

struct FormattedDocument {
    std::vector<RenderedCitation> citations;  // one per cluster, in order
    RenderedReferences references;            // the cited items in bibliography order
};

// Formats every cluster (in document order) and the bibliography of the
// cited items. Items are registered in the order they are first cited
// (that is the citation-number order of unsorted numeric styles); items no
// cluster cites are left out. An AuthorInText cite gives the prose form.
FormattedDocument format_document(Style style, std::vector<Item> items, const std::vector<Cluster>& clusters,
                                  const ProcessorOptions& options = {});

// The rendered-output form of a formatted citation or bibliography, and of
// one finished bibliography entry (a node handed over is taken apart).
RenderedCitation to_rendered_citation(Node citation);
RenderedReferences to_rendered_references(const BibliographyOutput& bibliography);
RenderedEntry to_rendered_entry(Node entry);

}  // namespace veltro::citer::csl
