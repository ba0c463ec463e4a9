/*
 * Fills one hash table from the item's three maps in a single pass, storing pointers into that
 * item, so that later lookups only have to probe.
 */
#include "citer/csl/item_index.h"

namespace veltro::citer::csl {

ItemIndex::ItemIndex(const Item& item) {
    const std::size_t count = item.text.size() + item.names.size() + item.dates.size();
    if (count == 0) return;
    // Room for twice the names, rounded up to a power of two: 9 names give 32 slots. Probing for a
    // missing name therefore meets a free slot and ends.
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
    // The values that count as absent (Item::find_*) are left out.
    for (const auto& [name, value] : item.text)
        if (!value.empty()) slot(name).text = &value;
    for (const auto& [name, list] : item.names)
        if (!list.empty()) slot(name).names = &list;
    for (const auto& [name, date] : item.dates)
        if (date.has_parts() || !date.literal.empty()) slot(name).date = &date;
}

ItemIndex::Entry& ItemIndex::slot(std::string_view name) {
    if (name.empty()) return unnamed_;
    for (std::size_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
        Entry& e = slots_[at];
        if (e.name.empty()) e.name = name;
        if (e.name == name) return e;
    }
}

}  // namespace veltro::citer::csl
