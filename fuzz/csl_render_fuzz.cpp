// Random CSL-JSON through every built-in style: items are read, each is cited
// on its own and all together (with the item's own "locator"/"label" fields
// as cite locators), the bibliography is made, and both are written as HTML
// and as rendered output. Anything but a clean result or a CslJsonError /
// json::Error on unreadable input is a failure.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "citer/csl/archive.h"
#include "citer/csl/csl_json.h"
#include "citer/csl/document.h"
#include "citer/csl/processor.h"

namespace {

using namespace veltro::citer::csl;

const std::vector<Style>& styles() {
    static const std::vector<Style> all = [] {
        std::vector<Style> s;
        for (const auto name : builtin_style_names()) s.push_back(builtin_style(name));
        return s;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;  // enough for a dozen items; keeps runs fast
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Item> items;
    try {
        items = read_items(veltro::json::parse(text));
    } catch (const veltro::json::Error&) {
        return 0;
    } catch (const CslJsonError&) {
        return 0;
    }
    if (items.size() > 16) items.resize(16);
    std::vector<Cluster> clusters;
    Cluster all;
    for (const auto& it : items) {
        CiteItem c;
        c.id = it.id;
        if (const std::string* l = it.find_text("locator")) c.locator = *l;
        if (const std::string* l = it.find_text("label")) c.label = *l;
        if (const std::string* p = it.find_text("prefix")) c.prefix = *p;
        c.author_in_text = it.find_text("author-in-text") != nullptr;
        c.suppress_author = it.find_text("suppress-author") != nullptr;
        clusters.push_back(Cluster{{c}, static_cast<int>(clusters.size() % 3)});
        all.items.push_back(c);
    }
    clusters.push_back(all);
    for (const Style& style : styles()) {
        Processor p(style, items);
        for (const auto& node : p.cite(clusters)) {
            (void)to_html(node);
            (void)to_rendered(node);
        }
        const BibliographyOutput bib = p.bibliography();
        for (const auto& e : bib.entries) (void)to_html(e);
        (void)to_rendered_references(bib);
    }
    return 0;
}
