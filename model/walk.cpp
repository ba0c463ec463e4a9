/*
 * Walks a document tree in place, depth first, handing inlines to a visitor that may change them
 * and may refuse their children. The public functions build a short-lived InlineWalk and enter it
 * at the matching kind of node; its methods then call one another as the tree leads from metadata
 * to blocks, to inlines, and back to blocks through notes. All of them share one depth counter, so
 * nesting of different kinds adds up towards a single cap.
 */
#include "model/walk.h"

#include <type_traits>
#include <variant>

namespace veltro {
namespace {

class InlineWalk {
public:
    explicit InlineWalk(const InlineVisitor& visit) : visit_(visit) {}

    void meta(MetaValue& value) {
        const Level level(depth_);
        if (level.too_deep()) return;
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Alternatives without a branch here, such as MetaString, hold no inlines and end
                // the descent.
                if constexpr (std::is_same_v<T, MetaMap>) {
                    for (auto& [key, item] : v.entries) meta(item);
                } else if constexpr (std::is_same_v<T, MetaList>) {
                    for (MetaValue& item : v.items) meta(item);
                } else if constexpr (std::is_same_v<T, MetaInlines>) {
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, MetaBlocks>) {
                    blocks(v.content);
                }
            },
            value.variant());
    }

    void blocks(Blocks& list) {
        for (Block& b : list) block(b);
    }

    void block(Block& b) {
        // The block takes one level until the method returns; the list that holds it takes none.
        const Level level(depth_);
        if (level.too_deep()) return;
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para> || std::is_same_v<T, Header>) {
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, LineBlock>) {
                    for (Inlines& line : v.lines) inlines(line);
                } else if constexpr (std::is_same_v<T, BlockQuote> || std::is_same_v<T, Div>) {
                    blocks(v.content);
                } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
                    for (Blocks& item : v.items) blocks(item);
                } else if constexpr (std::is_same_v<T, DefinitionList>) {
                    for (DefinitionItem& item : v.items) {
                        inlines(item.term);
                        for (Blocks& definition : item.definitions) blocks(definition);
                    }
                } else if constexpr (std::is_same_v<T, Table>) {
                    inlines(v.caption);
                    for (Blocks& cell : v.header) blocks(cell);
                    for (TableRow& row : v.rows) {
                        for (Blocks& cell : row) blocks(cell);
                    }
                }
            },
            b.variant());
    }

    // At the depth of a top-level block's own inlines.
    void block_inlines(Inlines& list) {
        // Takes the level that block() would take, so the inlines of list are at depth 2 here too
        // and the cap cuts at the same place.
        const Level level(depth_);
        inlines(list);
    }

private:
    // Scope guard for the depth counter: the destructor lowers it on early returns and when the
    // visitor throws. It cannot be copied, as a copy would lower the count a second time.
    struct Level {
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        bool too_deep() const { return depth_ > kMaxWalkDepth; }
        int& depth_;
    };

    void inlines(Inlines& list) {
        for (Inline& i : list) inline_(i);
    }

    void inline_(Inline& item) {
        const Level level(depth_);
        // The depth is tested first, so the visitor is not called past the cap. The item is
        // matched after the call, so changes the visitor made to it are what the descent sees.
        if (level.too_deep() || !visit_(item)) return;
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Cite>) {
                    for (Citation& c : *v.citations) {
                        inlines(c.prefix);
                        inlines(c.suffix);
                    }
                    inlines(v.content);
                } else if constexpr (std::is_same_v<T, Note>) {
                    // Must come before the branch below: a note has content too, but it holds
                    // blocks.
                    blocks(v.content);
                } else if constexpr (requires { v.content; }) {
                    // Takes the remaining kinds that have a content member; those without one,
                    // such as Str, are leaves.
                    inlines(v.content);
                }
            },
            item.variant());
    }

    // Kept by reference, so the visitor must outlive the walk.
    const InlineVisitor& visit_;
    int depth_ = 0;
};

}  // namespace

void walk_inlines(Blocks& blocks, const InlineVisitor& visit) { InlineWalk(visit).blocks(blocks); }

void walk_inlines(Block& block, const InlineVisitor& visit) { InlineWalk(visit).block(block); }

void walk_paragraph_inlines(Inlines& inlines, const InlineVisitor& visit) { InlineWalk(visit).block_inlines(inlines); }

void walk_inlines(Pandoc& document, const InlineVisitor& visit) {
    InlineWalk walk(visit);
    for (auto& [key, value] : document.meta) walk.meta(value);
    walk.blocks(document.blocks);
}

}  // namespace veltro
