// Rendering one cite or one bibliography entry: the style's elements
// evaluated against an item, into an output tree.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "citer/csl/item.h"
#include "citer/csl/item_index.h"
#include "citer/csl/locale.h"
#include "citer/csl/output.h"
#include "citer/csl/style.h"

namespace veltro::citer::csl {

// Where a cite stands relative to earlier cites of the same item.
struct Position {
    bool first = true;
    bool subsequent = false;
    bool ibid = false;
    bool ibid_with_locator = false;
    bool near_note = false;
};

// How far a name is expanded for disambiguation: as the style says, with
// initials, or with the full given name.
enum class GivenLevel : std::uint8_t { Style = 0, Initials = 1, Full = 2 };

// What disambiguation decided for one item.
struct Disambiguation {
    int names_shown = 0;  // 0: as the style says; otherwise at least this many names
    // (names variable, index) -> expansion of that name in this item's cites
    std::map<std::pair<std::string, int>, GivenLevel> given;
    int condition = 0;  // how many disambiguate="true" conditions hold, in rendering order
    int year_suffix = 0;     // 0: none; 1 is "a"
};

// Document-wide name expansion (the all-names rules): each name of the
// processor's items that is expanded -> its expansion (names written alike
// get the same).
using GlobalNameLevels = std::unordered_map<const Name*, GivenLevel>;

enum class RenderMode : std::uint8_t { Citation, Bibliography };

// The overrides a sort key puts on names (names-min, names-use-first,
// names-use-last).
struct SortNameOverrides {
    std::optional<int> min;
    std::optional<int> use_first;
    std::optional<bool> use_last;
};

// Name options resolved once and kept for the renderings of one processor:
// the style's under the citation's or bibliography's (by mode), and those of
// each cs:name over them.
struct NameOptionsCache {
    std::optional<NameOptions> inherited[2];
    std::unordered_map<const NameElement*, NameOptions> resolved[2];
};

struct RenderRequest {
    const Style* style = nullptr;
    const Terms* terms = nullptr;
    const Item* item = nullptr;
    // The item's variables indexed (none: the rendering indexes them itself).
    const ItemIndex* index = nullptr;
    const CiteItem* cite = nullptr;  // the cite in citations (locator, label)
    RenderMode mode = RenderMode::Citation;
    Position position;
    const Disambiguation* disambiguation = nullptr;
    const GlobalNameLevels* global_names = nullptr;
    int citation_number = 0;
    int first_reference_note = 0;
    // Sort keys: names inverted without et-al term or labels, dates and
    // numbers in sortable form.
    bool sort_key = false;
    SortNameOverrides sort_names;
    // Disambiguation probes: render every name list in full (add-names).
    bool all_names = false;
    // Rendering the text that decides whether cites are ambiguous: the
    // accessed date does not tell works apart.
    bool ambiguity_key = false;
    // Where resolved name options are kept between renderings (none: each
    // rendering resolves its own).
    NameOptionsCache* name_options = nullptr;
};

// Renders the layout (citation or bibliography) for one item. The layout's
// own affixes and delimiter are not applied (the caller joins cites).
// Renderings may run on several threads at once as long as each thread's
// requests have a name-options cache of their own (or none): the processor
// shares its work out so.
Node render_item(const RenderRequest& request);
// The same; `key_rule_used` tells whether the request's ambiguity_key left
// anything out (without it, the output is that of a request without the
// flag).
Node render_item(const RenderRequest& request, bool& key_rule_used);

// Renders a macro for a sort key, as plain text.
std::string render_macro_key(const RenderRequest& request, std::size_t macro);
// The sort key of a variable (names inverted, dates as YYYYMMDD, numbers
// zero-padded), as plain text.
std::string variable_key(const RenderRequest& request, const std::string& variable);

// The year-suffix letters for a number from 1 ("a", ..., "z", "aa", ...).
std::string year_suffix_letters(int n);

// Whether the text of an item is English for title case.
bool is_english(const Style& style, const Item& item);

}  // namespace veltro::citer::csl
