#include "citer/csl/document.h"

#include <unordered_map>
#include <unordered_set>

namespace veltro::citer::csl {

RenderedCitation to_rendered_citation(const Node& citation) { return to_rendered(citation); }

RenderedReferences to_rendered_references(const BibliographyOutput& bib) {
    RenderedReferences refs;
    refs.hanging_indent = bib.hanging_indent;
    for (const auto& e : bib.entries) {
        RenderedEntry entry;
        if (!e.leaf && e.children.size() == 2 && e.children[0].display == Display::LeftMargin &&
            e.children[1].display == Display::RightInline) {
            // The first field apart (second-field-align); the entry's own
            // decorations apply to both.
            Node first = e.children[0];
            Node rest = e.children[1];
            first.display = rest.display = Display::None;
            Node first_group = Node::wrap(std::move(first));
            first_group.decorations = e.decorations;
            Node rest_group = Node::wrap(std::move(rest));
            rest_group.decorations = e.decorations;
            ElementNode field;
            field.children = to_rendered(first_group);
            entry.first_field = RenderedElement(std::move(field));
            entry.content = to_rendered(rest_group);
        } else {
            entry.content = to_rendered(e);
        }
        refs.entries.push_back(std::move(entry));
    }
    return refs;
}

FormattedDocument format_document(const Style& style, const std::vector<Item>& items,
                                  const std::vector<Cluster>& clusters, const ProcessorOptions& options) {
    std::unordered_map<std::string_view, const Item*> by_id;
    for (const auto& it : items) by_id[it.id] = &it;  // a later item with the same id wins
    std::vector<Item> registry;
    std::unordered_set<std::string_view> taken;
    for (const auto& c : clusters)
        for (const auto& cite : c.items) {
            const auto found = by_id.find(cite.id);
            if (found != by_id.end() && taken.insert(found->first).second) registry.push_back(*found->second);
        }
    Processor processor(style, std::move(registry), options);
    FormattedDocument doc;
    for (const auto& node : processor.cite(clusters)) doc.citations.push_back(to_rendered_citation(node));
    doc.references = to_rendered_references(processor.bibliography());
    return doc;
}

}  // namespace veltro::citer::csl
