// An item's variables by name, for the many lookups of a rendering: a small
// hash table over the item's three maps, with one entry per name. Made once
// per item and kept beside it; it views the item, which must not change
// while the index is used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "citer/csl/item.h"

namespace veltro::citer::csl {

class ItemIndex {
public:
    explicit ItemIndex(const Item& item);

    // The item's values as Item::find_text, find_names and find_date give
    // them (nullptr when absent or empty).
    const std::string* text(std::string_view name) const {
        const Entry* e = find(name);
        return e ? e->text : nullptr;
    }
    const std::vector<Name>* names(std::string_view name) const {
        const Entry* e = find(name);
        return e ? e->names : nullptr;
    }
    const DateValue* date(std::string_view name) const {
        const Entry* e = find(name);
        return e ? e->date : nullptr;
    }
    // Whether the variable has a value of any kind.
    bool holds(std::string_view name) const {
        const Entry* e = find(name);
        return e && (e->text || e->names || e->date);
    }

private:
    struct Entry {
        std::string_view name;  // empty: a free slot
        const std::string* text = nullptr;
        const std::vector<Name>* names = nullptr;
        const DateValue* date = nullptr;
    };

    // Variable names are short and differ in length and at the ends.
    static std::size_t hash(std::string_view name) {
        if (name.empty()) return 0;
        return name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 +
               static_cast<unsigned char>(name[name.size() / 2]) * 3 + static_cast<unsigned char>(name.back());
    }
    // Names are short: compared in place rather than by a call to memcmp.
    static bool same(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    const Entry* find(std::string_view name) const {
        if (name.empty()) return &unnamed_;
        if (slots_.empty()) return nullptr;
        for (std::size_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
            const Entry& e = slots_[at];
            if (e.name.empty()) return nullptr;
            if (same(e.name, name)) return &e;
        }
    }
    Entry& slot(std::string_view name);

    std::vector<Entry> slots_;  // open addressing, a power of two, at most half full
    std::size_t mask_ = 0;
    Entry unnamed_;  // a variable named "" (an empty name marks a free slot)
};

}  // namespace veltro::citer::csl
