#include "citer/csl/document.h"

#include <optional>
#include <unordered_map>

namespace veltro::citer::csl {

RenderedCitation to_rendered_citation(Node citation) { return to_rendered(std::move(citation)); }

RenderedEntry to_rendered_entry(Node e) {
    RenderedEntry entry;
    if (!e.leaf && e.children.size() == 2 && e.children[0].display == Display::LeftMargin &&
        e.children[1].display == Display::RightInline) {
        // The first field apart (second-field-align); the entry's own
        // decorations apply to both.
        Node first = std::move(e.children[0]);
        Node rest = std::move(e.children[1]);
        first.display = rest.display = Display::None;
        Node first_group = Node::wrap(std::move(first));
        first_group.decorations = e.decorations;
        Node rest_group = Node::wrap(std::move(rest));
        rest_group.decorations = e.decorations;
        ElementNode field;
        field.children = to_rendered(std::move(first_group));
        entry.first_field = RenderedElement(std::move(field));
        entry.content = to_rendered(std::move(rest_group));
    } else {
        entry.content = to_rendered(std::move(e));
    }
    return entry;
}

RenderedReferences to_rendered_references(const BibliographyOutput& bib) {
    RenderedReferences refs;
    refs.hanging_indent = bib.hanging_indent;
    for (const auto& e : bib.entries) refs.entries.push_back(to_rendered_entry(e));
    return refs;
}

FormattedDocument format_document(Style style, std::vector<Item> items, const std::vector<Cluster>& clusters,
                                  const ProcessorOptions& options) {
    std::unordered_map<std::string_view, std::size_t> by_id;
    for (std::size_t i = 0; i < items.size(); ++i) by_id[items[i].id] = i;  // a later item with the same id wins
    // The cited items, moved out in the order of their first cite.
    std::vector<std::size_t> cited;
    std::vector<bool> taken(items.size(), false);
    for (const auto& c : clusters)
        for (const auto& cite : c.items) {
            const auto found = by_id.find(cite.id);
            if (found != by_id.end() && !taken[found->second]) {
                taken[found->second] = true;
                cited.push_back(found->second);
            }
        }
    by_id.clear();  // its keys view the ids about to move
    std::vector<Item> registry;
    registry.reserve(cited.size());
    for (const std::size_t i : cited) registry.push_back(std::move(items[i]));
    std::vector<Item>().swap(items);  // what is left of them (the uncited items) goes now
    Processor processor(std::move(style), std::move(registry), options);
    // Each citation and entry is turned into its rendered form as soon as it
    // is made, so that the finished trees are never all held at once.
    // Entries may come from other threads, out of order: each has its place.
    FormattedDocument doc;
    doc.citations.reserve(clusters.size());
    std::vector<std::optional<RenderedEntry>> entries(processor.bibliography_size());
    const BibliographyOutput bib = processor.cite_and_bibliography(
        clusters, [&](Node citation) { doc.citations.push_back(to_rendered_citation(std::move(citation))); },
        [&](std::size_t position, Node entry) { entries[position] = to_rendered_entry(std::move(entry)); });
    doc.references.entries.reserve(entries.size());
    for (auto& entry : entries)
        if (entry) doc.references.entries.push_back(std::move(*entry));
    doc.references.hanging_indent = bib.hanging_indent;
    return doc;
}

}  // namespace veltro::citer::csl
