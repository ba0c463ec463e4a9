// Name lists of BibTeX fields (author, editor, translator) as persons.
#pragma once

#include <string_view>
#include <vector>

#include "citer/entry.h"

namespace veltro::citer {

struct BibtexPersons {
    std::vector<Person> persons;
    // The list ends in "others" ("Doe, Jane and others"): it goes on beyond
    // the persons given.
    bool others = false;

    friend bool operator==(const BibtexPersons&, const BibtexPersons&) = default;
};

// Splits a name list at the word "and" outside braces and reads each name
// in BibTeX's three forms: "First von Last", "von Last, First" and
// "von Last, Jr, First" (the "von" part is the words that start in lower
// case). A name wholly in braces ("{World Health Organization}") is a
// literal name. "others" is no person: as the last name (after at least one
// person) it marks the list as going on, elsewhere it is dropped. The parts
// are decoded from LaTeX to plain text.
BibtexPersons bibtex_persons(std::string_view latex);

}  // namespace veltro::citer
