// The innermost binding of each namespace prefix among a stack of bindings.
//
// The table holds positions in the caller's stack only; the prefix of a
// position is read back through `prefix_of(position)`. Binding a prefix
// therefore allocates nothing, and the table stays small and flat however
// many declarations one element carries (open addressing, linear probing,
// deletion by shifting back).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace veltro::xml {

class PrefixIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The position bound to `prefix`, or npos.
    template <typename PrefixOf>
    std::size_t find(std::string_view prefix, const PrefixOf& prefix_of) const {
        if (used_ == 0) return npos;
        return slots_[locate(prefix, hash(prefix), prefix_of)].position;
    }

    // Binds `prefix` to `position`; returns the position it had, or npos.
    template <typename PrefixOf>
    std::size_t bind(std::string_view prefix, std::size_t position, const PrefixOf& prefix_of) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::size_t h = hash(prefix);
        Slot& slot = slots_[locate(prefix, h, prefix_of)];
        if (slot.position == npos) {
            slot.hash = h;
            ++used_;
        }
        return std::exchange(slot.position, position);
    }

    // Binds `prefix` to `position` again, or unbinds it when that is npos.
    template <typename PrefixOf>
    void restore(std::string_view prefix, std::size_t position, const PrefixOf& prefix_of) {
        if (used_ == 0) return;
        std::size_t i = locate(prefix, hash(prefix), prefix_of);
        if (slots_[i].position == npos) return;
        if (position != npos) {
            slots_[i].position = position;
            return;
        }
        // Later slots of the same run move back so that none is cut off
        // from where its probe starts.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t j = (i + 1) & mask; slots_[j].position != npos; j = (j + 1) & mask) {
            const std::size_t home = slots_[j].hash & mask;
            const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!between) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].position = npos;
        --used_;
    }

    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = npos;
    };

    static std::size_t hash(std::string_view prefix) { return std::hash<std::string_view>{}(prefix); }

    // The slot holding `prefix`, or the empty slot where it would go.
    template <typename PrefixOf>
    std::size_t locate(std::string_view prefix, std::size_t h, const PrefixOf& prefix_of) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position == npos) return i;
            if (slot.hash == h && std::string_view(prefix_of(slot.position)) == prefix) return i;
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.position == npos) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].position != npos) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half used
    std::size_t used_ = 0;
};

}  // namespace veltro::xml
