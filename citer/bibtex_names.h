// Name lists of BibTeX fields (author, editor, translator) as persons.
#pragma once

#include <string_view>
#include <vector>

#include "citer/entry.h"

namespace veltro::citer {

// Splits a name list at the word "and" outside braces and reads each name
// in BibTeX's three forms: "First von Last", "von Last, First" and
// "von Last, Jr, First" (the "von" part is the words that start in lower
// case). A name wholly in braces ("{World Health Organization}") is a
// literal name. "others" (as in "and others") is dropped: the entry model
// has no place for it, and styles shorten long lists themselves. The parts
// are decoded from LaTeX to plain text.
std::vector<Person> bibtex_persons(std::string_view latex);

}  // namespace veltro::citer
