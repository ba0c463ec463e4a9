/*
 * Rewrites a node tree so that an operator with limits and the node after it sit together in a
 * two-node Row. One recursive walk rebuilds the children of a node first and then pairs up the
 * list that holds them, so operands are already grouped when they are taken. Plain lists and fence
 * items have separate pairing passes with different rules about what counts as an operator with
 * limits. Both passes run from right to left and track how deep the nested pairs have become,
 * because a run of operators nests one level per operator.
 */
#include "mather/writers/omml/grouping.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace veltro::math {

namespace {

// Walks stop descending below this depth, and operand chains stop growing
// there, so the grouped tree stays as shallow as the writers can walk.
constexpr std::size_t kMaxGroupDepth = 4 * kMaxNestingDepth;

MathNode group(MathNode node, std::size_t depth);

MathNodes group_list(MathNodes nodes, std::size_t depth);

// An empty box stays empty.
void group_child(Box<MathNode>& child, std::size_t depth) {
    if (child.get()) child = group(std::move(*child), depth);
}

// The base must be an Operator node itself: a big operator wrapped in a Row does not count.
bool big_operator_base(const Box<MathNode>& base) {
    const auto* op = base.get() ? std::get_if<Operator>(base.get()) : nullptr;
    return op && is_big_operator_text(op->text);
}

MathNode pair(MathNode op, MathNode operand) {
    // Filled with push_back because an initializer list would copy both nodes instead of moving
    // them.
    MathNodes nodes;
    nodes.reserve(2);
    nodes.push_back(std::move(op));
    nodes.push_back(std::move(operand));
    return Row{std::move(nodes)};
}

// `reversed` holds the grouped rest of the list, its first node last; each
// entry carries the length of the operand chain it heads.
struct Rest {
    std::vector<MathNode> nodes;
    // Kept parallel to nodes: the two are pushed and popped together.
    std::vector<std::size_t> chain;
};

// Goes from the last node to the first, so that an operator finds its finished operand at the back
// of rest. For [S1, S2, x], with S1 and S2 as sums with limits, x is stored with chain 0, S2 takes
// it and forms a pair with chain 1, and S1 takes that pair and reaches chain 2, which leaves one
// node in the list.
MathNodes row_at(MathNodes nodes, std::size_t depth) {
    Rest rest;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        MathNode node = std::move(*it);
        auto* under = std::get_if<Under>(&node);
        const bool limited = (under && big_operator_base(under->base)) ||
                             (std::holds_alternative<SubSup>(node) && big_operator_base(std::get<SubSup>(node).base)) ||
                             (std::holds_alternative<UnderOver>(node) && big_operator_base(std::get<UnderOver>(node).base));
        const std::size_t operand_chain = rest.chain.empty() ? 0 : rest.chain.back();
        // At the depth limit the operator is stored unpaired with chain 0, so the next operator to
        // its left starts a new chain instead of nesting deeper.
        if (!limited || depth + operand_chain + 1 > kMaxGroupDepth) {
            rest.nodes.push_back(std::move(node));
            rest.chain.push_back(0);
            continue;
        }
        std::optional<MathNode> op;
        // A lower limit alone becomes an UnderOver with an empty Row on top. The writer builds
        // n-ary elements from SubSup and UnderOver and hides a limit that is an empty row.
        if (under) op = UnderOver{std::move(under->base), std::move(under->under), Row{}, under->implicit_limits};
        else op = std::move(node);
        // An operator at the end of the list keeps this empty Row as its operand, so the pair
        // still has two nodes.
        MathNode operand = Row{};
        if (!rest.nodes.empty()) {
            operand = std::move(rest.nodes.back());
            rest.nodes.pop_back();
            rest.chain.pop_back();
        }
        rest.nodes.push_back(pair(std::move(*op), std::move(operand)));
        rest.chain.push_back(operand_chain + 1);
    }
    std::reverse(rest.nodes.begin(), rest.nodes.end());
    // A member of a local is not moved implicitly on return, so without std::move the whole list
    // would be copied.
    return std::move(rest.nodes);
}

// Works like row_at but picks its operators differently: any SubSup or UnderOver qualifies
// whatever its base, and an Under is left alone. A pair whose base is not an Operator does no harm
// to the output, as the writer then writes it as an ordinary row.
std::vector<FencedItem> items_at(std::vector<FencedItem> items, std::size_t depth) {
    std::vector<FencedItem> rest;  // reversed
    std::vector<std::size_t> chain;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        FencedItem item = std::move(*it);
        auto* node = std::get_if<MathNode>(&item);
        const bool scripted = node && (std::holds_alternative<SubSup>(*node) || std::holds_alternative<UnderOver>(*node));
        // A separator at the back of rest blocks pairing, so in [sum, |, x] the sum gets an empty
        // operand and x stays on the far side.
        const bool operand_available = !rest.empty() && std::holds_alternative<MathNode>(rest.back());
        const std::size_t operand_chain = operand_available ? chain.back() : 0;
        if (!scripted || depth + operand_chain + 1 > kMaxGroupDepth) {
            rest.push_back(std::move(item));
            chain.push_back(0);
            continue;
        }
        MathNode operand = Row{};
        if (operand_available) {
            operand = std::move(std::get<MathNode>(rest.back()));
            rest.pop_back();
            chain.pop_back();
        }
        rest.emplace_back(pair(std::move(*node), std::move(operand)));
        chain.push_back(operand_chain + 1);
    }
    std::reverse(rest.begin(), rest.end());
    return rest;
}

MathNodes group_list(MathNodes nodes, std::size_t depth) {
    // The nodes are rebuilt before they are paired; the other way round, the new pair Rows would
    // be walked again and paired a second time.
    for (auto& n : nodes) n = group(std::move(n), depth);
    return row_at(std::move(nodes), depth);
}

MathNode group(MathNode node, std::size_t depth) {
    // Below the limit the subtree is returned as it came, ungrouped but complete.
    if (depth > kMaxGroupDepth) return node;
    const std::size_t d = depth + 1;
    // Changes the node in place. Types without a branch here, such as letters and numbers, pass
    // through unchanged.
    std::visit(
        [&](auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Row> || std::is_same_v<T, Styled>) {
                n.nodes = group_list(std::move(n.nodes), d);
            } else if constexpr (std::is_same_v<T, Fenced>) {
                for (auto& item : n.items)
                    if (auto* child = std::get_if<MathNode>(&item)) *child = group(std::move(*child), d);
                n.items = items_at(std::move(n.items), d);
            } else if constexpr (std::is_same_v<T, Matrix>) {
                for (auto& row : n.rows)
                    for (auto& cell : row) cell = group_list(std::move(cell), d);
            } else if constexpr (std::is_same_v<T, Sub>) {
                group_child(n.base, d);
                group_child(n.subscript, d);
            } else if constexpr (std::is_same_v<T, Sup>) {
                group_child(n.base, d);
                group_child(n.superscript, d);
            } else if constexpr (std::is_same_v<T, SubSup>) {
                group_child(n.base, d);
                group_child(n.subscript, d);
                group_child(n.superscript, d);
            } else if constexpr (std::is_same_v<T, Over>) {
                group_child(n.base, d);
                group_child(n.over, d);
            } else if constexpr (std::is_same_v<T, Under>) {
                group_child(n.base, d);
                group_child(n.under, d);
            } else if constexpr (std::is_same_v<T, UnderOver>) {
                group_child(n.base, d);
                group_child(n.under, d);
                group_child(n.over, d);
            } else if constexpr (std::is_same_v<T, Phantom> || std::is_same_v<T, Boxed>) {
                group_child(n.body, d);
            } else if constexpr (std::is_same_v<T, Frac>) {
                group_child(n.numerator, d);
                group_child(n.denominator, d);
            } else if constexpr (std::is_same_v<T, Root>) {
                group_child(n.degree, d);
                group_child(n.radicand, d);
            } else if constexpr (std::is_same_v<T, Sqrt>) {
                group_child(n.radicand, d);
            } else if constexpr (std::is_same_v<T, SizedDelimiter>) {
                group_child(n.delimiter, d);
            }
        },
        node.base());
    return node;
}

}  // namespace

// Compares the whole text, so a big operator followed by another character does not match.
bool is_big_operator_text(std::string_view text) {
    static constexpr std::string_view kOperators[] = {
        "\u222B", "\u222C", "\u222D", "\u222E", "\u222F", "\u2230", "\u220F", "\u2210", "\u2211",
    };
    return std::find(std::begin(kOperators), std::end(kOperators), text) != std::end(kOperators);
}

MathNode group_nary_operands(MathNode node) { return group(std::move(node), 0); }

// Pairs this list alone and does not look inside its nodes; a caller that needs the inner lists
// grouped must run group_nary_operands on them first.
MathNodes group_nary_row(MathNodes nodes) { return row_at(std::move(nodes), 0); }

std::vector<FencedItem> group_nary_items(std::vector<FencedItem> items) { return items_at(std::move(items), 0); }

MathNodes group_cell(MathNodes cell) { return group_list(std::move(cell), 0); }

}  // namespace veltro::math
