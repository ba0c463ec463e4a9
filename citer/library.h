// The bibliography files beside a document ("references.bib",
// "references.json") read into one library of entries.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "citer/entry.h"

namespace veltro::citer {

struct Library {
    // By entry key; a later entry with the same key replaces the earlier one.
    std::unordered_map<std::string, Entry> entries;
    // Citation key -> entry key, from CSL-JSON items whose citation-key
    // differs from their id; a later alias replaces the earlier one.
    std::map<std::string, std::string> citation_key_aliases;
    // When set, the keys whose entries are kept: the others are read (a
    // fault in any of them still fails the file) but not kept. Reading a file
    // adds the ids its aliases name for kept citation keys, so that a lookup
    // of a kept key finds what it would find in the whole library.
    std::optional<std::unordered_set<std::string>> kept_keys;
};

// Reads one file, UTF-8, by its extension: "bib" (BibTeX or BibLaTeX) or
// "json" (CSL-JSON), compared exactly. Its entries, in file order, then its
// aliases go into the library. When the file cannot be used, the library is
// unchanged and the problem is returned:
//   "Cannot read bibliography file: {system error}" (also for a file that is
//     no regular file, and "stream did not contain valid UTF-8"),
//   "Unsupported bibliography format: .{ext}. Use .json (CSL JSON) or .bib (BibTeX)",
//   "Cannot parse BibTeX file: [{error}, {error}, ...]",
//   "Failed to parse CSL JSON: {reason} at line {} column {}".
std::optional<std::string> add_bibliography_file(Library& library, const std::filesystem::path& path);

// The entry a citation key names: through its alias when it has one, else
// by the key itself. Null when the library holds none.
const Entry* find_cited_entry(const Library& library, const std::string& citation_id);
Entry* find_cited_entry(Library& library, const std::string& citation_id);

}  // namespace veltro::citer
