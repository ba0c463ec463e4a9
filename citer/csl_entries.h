// Bibliography entries from the items of one CSL-JSON file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "citer/csl_json.h"
#include "citer/entry.h"

namespace veltro::citer {

struct CslJsonEntries {
    // One entry per item, in item order.
    std::vector<Entry> entries;
    // citation-key -> id, for every item whose citation-key differs from its
    // id; a later item wins for the same citation-key.
    std::map<std::string, std::string> citation_key_aliases;

    friend bool operator==(const CslJsonEntries&, const CslJsonEntries&) = default;
};

// The entry kind of a CSL item type (compared exactly; an absent type is an
// "article", an unknown one miscellaneous).
EntryKind csl_entry_kind(const std::optional<std::string>& type);

// Converts the items of one file. Never fails: a value that does not convert
// (a URL or language that does not parse, a date whose year does not read)
// is left out of its entry. Keys are the item ids; a container title becomes
// a parent entry "_parent_{id}", and a collection title beside it that
// parent's own parent "_grandparent_{id}".
CslJsonEntries map_csl_type(std::vector<CslJsonItem> items);

// The entry of one item, as map_csl_type makes it (the item's values are
// moved out).
Entry csl_json_entry(CslJsonItem& item);

}  // namespace veltro::citer
