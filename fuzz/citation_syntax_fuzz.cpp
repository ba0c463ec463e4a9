// Random text as a paragraph's citation syntax: what walk_citations makes of
// it, what for_each_text_citation visits and what TextCitationScan finds in
// slices must be the same citations, in the same order. The first byte cuts
// words into pieces of Str and sets the slice length.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "citer/parse.h"

namespace {

using namespace veltro;

Inlines inlines_of(std::string_view text, std::size_t piece) {
    Inlines out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ') continue;
        std::string_view word = text.substr(start, i - start);
        // Long words come as several Str, as readers sometimes give them.
        while (word.size() > piece) {
            out.emplace_back(Str{std::string(word.substr(0, piece))});
            word.remove_prefix(piece);
        }
        if (!word.empty()) out.emplace_back(Str{std::string(word)});
        if (i < text.size()) out.emplace_back(Space{});
        start = i + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::size_t slice = 1 + data[0] / 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Inlines inlines = inlines_of(text, piece);

    Blocks walked{Para{inlines}};
    citer::walk_citations(walked);
    std::vector<Citation> made;
    for (const citer::CitationGroup& group : citer::collect_citation_ids(walked))
        made.insert(made.end(), group.begin(), group.end());

    std::vector<Citation> visited;
    const Blocks original{Para{inlines}};
    citer::for_each_text_citation(original, [&](const Citation& c) { visited.push_back(c); });

    std::vector<Citation> scanned;
    const citer::CitationVisitor take = [&](const Citation& c) { scanned.push_back(c); };
    citer::TextCitationScan scan(take);
    const std::span<const Inline> all(inlines);
    for (std::size_t at = 0; at < all.size(); at += slice) scan.add(all.subspan(at, std::min(slice, all.size() - at)));
    scan.finish();

    if (visited != made || scanned != made) __builtin_trap();
    return 0;
}
