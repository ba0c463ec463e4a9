// The citation processor: a style and the items of a document in, formatted
// citations and a formatted bibliography out.
//
//   Processor p(style, items, {});
//   std::vector<Node> citations = p.cite(clusters);   // all clusters at once
//   BibliographyOutput bib = p.bibliography();
//
// Clusters are handed over in document order; positions (ibid, subsequent),
// disambiguation, year suffixes, citation numbers and collapsing are worked
// out over the whole document.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "citer/csl/item.h"
#include "citer/csl/locale.h"
#include "citer/csl/output.h"
#include "citer/csl/render.h"
#include "citer/csl/style.h"

namespace veltro {
class TaskPool;
}

namespace veltro::citer::csl {

struct ProcessorOptions {
    // The language of terms and dates; "" takes the style's default-locale,
    // else en-US.
    std::string locale;
    // Where locale files come from; unset takes the built-in archive.
    LocaleSource locales;
    // Helper threads that share the renderings (the sort keys, the first
    // disambiguation pass, and in cite_and_bibliography the entries) with
    // the calling thread; none: all are made on the calling thread. Not
    // owned; one processor at a time may use it.
    TaskPool* helpers = nullptr;
};

struct BibliographyOutput {
    std::vector<std::string> ids;  // the item of each entry
    // Finished entries. With second-field-align, an entry's first child is
    // the first field (display left-margin) and its second the rest
    // (display right-inline).
    std::vector<Node> entries;
    bool hanging_indent = false;
    SecondFieldAlign second_field_align = SecondFieldAlign::None;
    int line_spacing = 1;
    int entry_spacing = 1;
};

class Processor {
public:
    // Items are the registry, in the order they were first cited (the order
    // citation numbers follow when the bibliography is not sorted). A later
    // item with the id of an earlier one replaces it.
    // The processor keeps its own style (moved in, or copied).
    Processor(Style style, std::vector<Item> items, ProcessorOptions options = {});
    ~Processor();
    Processor(Processor&&) noexcept;
    Processor& operator=(Processor&&) noexcept;

    // Formats every cluster of a document, in document order: one finished
    // node per cluster. Cites of unknown items are left out.
    std::vector<Node> cite(const std::vector<Cluster>& clusters);
    // The same, handing each cluster's node to `take` as soon as it is
    // made (so that they need not all be held at once).
    void cite(const std::vector<Cluster>& clusters, const std::function<void(Node)>& take);

    // The bibliography of all registered items (empty when the style has
    // none).
    BibliographyOutput bibliography();
    // The same, handing each entry and its item id to `take` as soon as it is
    // made; the result holds the bibliography's settings and no entries.
    BibliographyOutput bibliography(const std::function<void(const std::string& id, Node entry)>& take);

    // Both of the above at once: each cluster's node goes to `take_citation`
    // in order, on the calling thread; each bibliography entry goes to
    // `take_entry` with its position in bibliography_order(), in any order
    // and, with helpers, from several threads at once (for different
    // positions). An entry the style gives no text is not handed over. The
    // result holds the bibliography's settings and no entries.
    BibliographyOutput cite_and_bibliography(const std::vector<Cluster>& clusters,
                                             const std::function<void(Node)>& take_citation,
                                             const std::function<void(std::size_t position, Node entry)>& take_entry);

    // The ids of the registered items in bibliography order.
    std::vector<std::string> bibliography_order() const;
    // The number of registered items (the most entries a bibliography has).
    std::size_t bibliography_size() const;

    const Terms& terms() const;
    const Style& style() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The quotation marks of the locale.
QuoteTerms quote_terms(const Terms& terms);

}  // namespace veltro::citer::csl
