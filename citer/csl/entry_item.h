// Bibliography entries (entry.h) as CSL items for the processor.
#pragma once

#include "citer/csl/item.h"
#include "citer/entry.h"

namespace veltro::citer::csl {

// The CSL type of an entry, by its kind and the kind of its parent.
std::string csl_type(const Entry& entry);

// The CSL item for an entry: its fields as CSL variables, its parent's and
// grandparent's titles as container and collection titles (see the table in
// entry_item.cpp).
Item item_from_entry(const Entry& entry);
// The same, with the entry's texts moved out.
Item item_from_entry(Entry&& entry);

}  // namespace veltro::citer::csl
