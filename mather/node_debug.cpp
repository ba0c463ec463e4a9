/*
 * Renders a math node tree as one line of constructor-like text, for example Sup(Letter("x"),
 * Number("2")). The two debug_string overloads start an empty string and hand it to write or
 * write_list, which call each other down the tree and append to that same string. A depth counter
 * travels along and cuts off very deep trees.
 */
#include "mather/node_debug.h"

namespace veltro::math {

namespace {

// Declared ahead because write_list and write are mutually recursive.
void write(std::string& out, const MathNode& node, std::size_t depth);

// Passes depth on unchanged: a list is not a level of its own, and callers inside write have
// already added one for the node that holds it. An empty list gives [].
void write_list(std::string& out, const MathNodes& nodes, std::size_t depth) {
    out += '[';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i) out += ", ";
        write(out, nodes[i], depth);
    }
    out += ']';
}

// The text goes in byte for byte, without escaping.
void quoted(std::string& out, std::string_view name, std::string_view text) {
    out += name;
    out += "(\"";
    out += text;
    out += "\")";
}

std::string_view align_name(ColumnAlign a) {
    switch (a) {
        case ColumnAlign::Left: return "Left";
        case ColumnAlign::Center: return "Center";
        case ColumnAlign::Right: return "Right";
    }
    // Only a value that is no enumerator gets here.
    return "Center";
}

// Appends one node and, through child and write_list, everything below it. Each step from a node
// to a node inside it adds exactly one to depth, whichever field holds it.
void write(std::string& out, const MathNode& node, std::size_t depth) {
    // With kMaxNestingDepth at 256 the limit is 2048, eight times what readers build, so trees
    // somewhat deeper than a reader allows still print in full. A node at depth 2049 becomes "..."
    // and its children are not visited, which bounds the recursion.
    if (depth > kMaxNestingDepth * 8) {
        out += "...";
        return;
    }
    const std::size_t d = depth + 1;
    // A moved-from Box holds no node, and dereferencing it would be undefined, so it prints as
    // null.
    auto child = [&](const Box<MathNode>& b) {
        if (b.get()) write(out, *b, d);
        else out += "null";
    };
    auto flag = [&](bool b) { out += b ? "true" : "false"; };
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            // The chain picks its branch at compile time and has no final else: a new alternative
            // of MathNodeVariant without a branch here would compile and print nothing.
            if constexpr (std::is_same_v<T, Number>) quoted(out, "Number", n.text);
            else if constexpr (std::is_same_v<T, Row>) { out += "Row"; write_list(out, n.nodes, d); }
            else if constexpr (std::is_same_v<T, Fenced>) {
                // Items are either separators or nodes, printed in order in one list: a fence
                // around a, a bar and b gives Fenced("(", ")", [Letter("a"), Middle("|"),
                // Letter("b")]).
                out += "Fenced(\"" + n.open + "\", \"" + n.close + "\", [";
                for (std::size_t i = 0; i < n.items.size(); ++i) {
                    if (i) out += ", ";
                    if (const auto* m = std::get_if<Middle>(&n.items[i])) quoted(out, "Middle", m->text);
                    else write(out, std::get<MathNode>(n.items[i]), d);
                }
                out += "])";
            }
            else if constexpr (std::is_same_v<T, Letter>) quoted(out, "Letter", n.text);
            else if constexpr (std::is_same_v<T, Function>) quoted(out, "Function", n.name);
            else if constexpr (std::is_same_v<T, Operator>) quoted(out, "Operator", n.text);
            else if constexpr (std::is_same_v<T, AccentMark>) quoted(out, "AccentMark", n.mark);
            else if constexpr (std::is_same_v<T, OverMark>) quoted(out, "OverMark", n.mark);
            else if constexpr (std::is_same_v<T, UnderMark>) quoted(out, "UnderMark", n.mark);
            else if constexpr (std::is_same_v<T, Space>)
                out += "Space(" + std::to_string(n.numerator) + ", " + std::to_string(n.denominator) + ")";
            else if constexpr (std::is_same_v<T, Sub>) { out += "Sub("; child(n.base); out += ", "; child(n.subscript); out += ')'; }
            else if constexpr (std::is_same_v<T, Sup>) { out += "Sup("; child(n.base); out += ", "; child(n.superscript); out += ')'; }
            else if constexpr (std::is_same_v<T, SubSup>) {
                out += "SubSup("; child(n.base); out += ", "; child(n.subscript); out += ", "; child(n.superscript); out += ')';
            }
            else if constexpr (std::is_same_v<T, Over>) {
                // The trailing true or false is implicit_limits. It takes part in equality, so two
                // trees that differ only there also print differently.
                out += "Over("; child(n.base); out += ", "; child(n.over); out += ", "; flag(n.implicit_limits); out += ')';
            }
            else if constexpr (std::is_same_v<T, Under>) {
                out += "Under("; child(n.base); out += ", "; child(n.under); out += ", "; flag(n.implicit_limits); out += ')';
            }
            else if constexpr (std::is_same_v<T, UnderOver>) {
                out += "UnderOver("; child(n.base); out += ", "; child(n.under); out += ", "; child(n.over);
                out += ", "; flag(n.implicit_limits); out += ')';
            }
            else if constexpr (std::is_same_v<T, Phantom>) { out += "Phantom("; child(n.body); out += ')'; }
            else if constexpr (std::is_same_v<T, Boxed>) { out += "Boxed("; child(n.body); out += ')'; }
            else if constexpr (std::is_same_v<T, Frac>) {
                out += "Frac("; child(n.numerator); out += ", "; child(n.denominator); out += ", ";
                out += frac_kind_name(n.kind); out += ')';
            }
            else if constexpr (std::is_same_v<T, Root>) { out += "Root("; child(n.degree); out += ", "; child(n.radicand); out += ')'; }
            else if constexpr (std::is_same_v<T, Sqrt>) { out += "Sqrt("; child(n.radicand); out += ')'; }
            else if constexpr (std::is_same_v<T, SizedDelimiter>) {
                out += "SizedDelimiter("; child(n.delimiter);
                out += ", " + std::to_string(n.numerator) + ", " + std::to_string(n.denominator) + ")";
            }
            else if constexpr (std::is_same_v<T, Matrix>) {
                // Alignments and rows are written independently, since their counts need not
                // agree. The brackets nest as rows, row, cell: one left-aligned row with cells a
                // and b gives Matrix([Left], [[[Letter("a")], [Letter("b")]]]).
                out += "Matrix([";
                for (std::size_t i = 0; i < n.column_aligns.size(); ++i) {
                    if (i) out += ", ";
                    out += align_name(n.column_aligns[i]);
                }
                out += "], [";
                for (std::size_t r = 0; r < n.rows.size(); ++r) {
                    if (r) out += ", ";
                    out += '[';
                    for (std::size_t c = 0; c < n.rows[r].size(); ++c) {
                        if (c) out += ", ";
                        // A cell is itself a node list, so an empty cell still shows as [] and
                        // keeps its place in the row.
                        write_list(out, n.rows[r][c], d);
                    }
                    out += ']';
                }
                out += "])";
            }
            else if constexpr (std::is_same_v<T, Text>) {
                out += "Text(\"" + n.text + "\", ";
                out += variant_name(n.variant);
                out += ')';
            }
            else if constexpr (std::is_same_v<T, Styled>) {
                out += "Styled(";
                out += variant_name(n.variant);
                out += ", ";
                write_list(out, n.nodes, d);
                out += ')';
            }
        },
        node.base());
}

}  // namespace

std::string debug_string(const MathNode& node) {
    std::string out;
    write(out, node, 0);
    return out;
}

// A bare list prints in brackets without the "Row" prefix, so it can be told from a single Row
// node with the same content.
std::string debug_string(const MathNodes& nodes) {
    std::string out;
    write_list(out, nodes, 0);
    return out;
}

}  // namespace veltro::math
