// Bibliography entries from the entries of a BibTeX or BibLaTeX file.
#pragma once

#include <string_view>
#include <vector>

#include "citer/bibtex.h"
#include "citer/entry.h"

namespace veltro::citer {

// One entry per BibTeX entry, in file order, keyed by the BibTeX key (the
// table in bibtex_entries.cpp says how types and fields map). A "crossref"
// to another entry of the list fills the fields the entry lacks (the other
// entry's title as its booktitle). Never fails: a value that does not read
// (a year that is no number, a URL that does not parse) is left out.
std::vector<Entry> bibtex_entries(const std::vector<BibtexEntry>& entries);

// One entry on its own (no crossref).
Entry bibtex_entry(const BibtexEntry& entry);

}  // namespace veltro::citer
