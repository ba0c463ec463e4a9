/*
 * Pins down which nodes the grouping pairs up, by comparing the debug text of the result with a
 * literal. The list and fence tests feed one flat sequence each, as the two follow different rules
 * for what takes an operand. The later tests check which entry points reach into nested lists and
 * that a very long run of operators is broken up. Small builders keep the input trees readable,
 * and the expected strings depend on the exact format of debug_string.
 */
#include "mather/writers/omml/grouping.h"

#include <gtest/gtest.h>

#include "mather/node_debug.h"

namespace veltro::math {
namespace {

MathNode op(std::string t) { return Operator{std::move(t)}; }
MathNode letter(std::string t) { return Letter{std::move(t)}; }
MathNode num(std::string t) { return Number{std::move(t)}; }
const std::string kInt = "\u222B";
const std::string kSum = "\u2211";

std::string grouped(MathNodes nodes) { return debug_string(group_nary_row(std::move(nodes))); }
std::string grouped_items(std::vector<FencedItem> items) {
    // The items are grouped first and put in a Fenced afterwards just to have something printable.
    return debug_string(MathNode(Fenced{"(", ")", group_nary_items(std::move(items))}));
}

TEST(NaryGrouping, Lists) {
    // The operand is the single node after the operator: f is taken, while the bracketed x stays
    // outside the pair.
    EXPECT_EQ(grouped({SubSup{op(kInt), num("0"), num("1")}, letter("f"), op("("), letter("x"), op(")")}),
              "[Row[SubSup(Operator(\"∫\"), Number(\"0\"), Number(\"1\")), Letter(\"f\")], Operator(\"(\"), "
              "Letter(\"x\"), Operator(\")\")]");
    // With nothing after the operator the operand is an empty Row.
    EXPECT_EQ(grouped({SubSup{op(kInt), num("0"), num("1")}}),
              "[Row[SubSup(Operator(\"∫\"), Number(\"0\"), Number(\"1\")), Row[]]]");
    // A lone lower limit is promoted to UnderOver with an empty upper limit, and the
    // implicit-limits flag is carried over.
    EXPECT_EQ(grouped({Under{op(kSum), letter("i"), true}, letter("x")}),
              "[Row[UnderOver(Operator(\"∑\"), Letter(\"i\"), Row[], true), Letter(\"x\")]]");
    // A Sub does not count as an operator with limits in a list, nor does the Over in the next
    // check, so both stay unpaired.
    EXPECT_EQ(grouped({Sub{op(kInt), letter("a")}, letter("f")}),
              "[Sub(Operator(\"∫\"), Letter(\"a\")), Letter(\"f\")]");
    EXPECT_EQ(grouped({Over{op(kSum), letter("n"), false}, letter("x")}),
              "[Over(Operator(\"∑\"), Letter(\"n\"), false), Letter(\"x\")]");
    // Both limits are present, but "+" is not a big operator.
    EXPECT_EQ(grouped({SubSup{op("+"), num("1"), num("2")}, letter("x")}),
              "[SubSup(Operator(\"+\"), Number(\"1\"), Number(\"2\")), Letter(\"x\")]");
    // The operator text has to match as a whole.
    EXPECT_EQ(grouped({SubSup{op(kInt + "x"), num("1"), num("2")}, letter("x")}),
              "[SubSup(Operator(\"∫x\"), Number(\"1\"), Number(\"2\")), Letter(\"x\")]");
    // A big operator inside a Row is not recognised as the base.
    EXPECT_EQ(grouped({SubSup{Row{{op(kInt)}}, num("1"), num("2")}, letter("x")}),
              "[SubSup(Row[Operator(\"∫\")], Number(\"1\"), Number(\"2\")), Letter(\"x\")]");
    // Two operators with limits then x chain into nested pairs.
    EXPECT_EQ(grouped({UnderOver{op(kSum), letter("a"), letter("b"), true},
                       UnderOver{op(kSum), letter("c"), letter("d"), true}, letter("x")}),
              "[Row[UnderOver(Operator(\"∑\"), Letter(\"a\"), Letter(\"b\"), true), "
              "Row[UnderOver(Operator(\"∑\"), Letter(\"c\"), Letter(\"d\"), true), Letter(\"x\")]]]");
}

TEST(NaryGrouping, FenceItems) {
    // Within a fence the base does not matter, so "+" pairs here although it did not in the plain
    // list above.
    EXPECT_EQ(grouped_items({MathNode(SubSup{op("+"), num("1"), num("2")}), MathNode(letter("x"))}),
              "Fenced(\"(\", \")\", [Row[SubSup(Operator(\"+\"), Number(\"1\"), Number(\"2\")), Letter(\"x\")]])");
    // The reverse case: an Under pairs in a plain list but not among fence items.
    EXPECT_EQ(grouped_items({MathNode(Under{op(kSum), letter("i"), true}), MathNode(letter("x"))}),
              "Fenced(\"(\", \")\", [Under(Operator(\"∑\"), Letter(\"i\"), true), Letter(\"x\")])");
    // The separator cannot be an operand and also shields the x behind it, so the sum ends up with
    // an empty Row.
    EXPECT_EQ(grouped_items({MathNode(UnderOver{op(kSum), letter("i"), letter("n"), true}), Middle{"|"},
                             MathNode(letter("x"))}),
              "Fenced(\"(\", \")\", [Row[UnderOver(Operator(\"∑\"), Letter(\"i\"), Letter(\"n\"), true), Row[]], "
              "Middle(\"|\"), Letter(\"x\")])");
    // Even a letter with both scripts takes the next item.
    EXPECT_EQ(grouped_items({MathNode(SubSup{letter("a"), num("1"), num("2")}), MathNode(letter("b"))}),
              "Fenced(\"(\", \")\", [Row[SubSup(Letter(\"a\"), Number(\"1\"), Number(\"2\")), Letter(\"b\")]])");
}

TEST(NaryGrouping, NestedListsGroupedOnTheirOwn) {
    MathNode frac = Frac{Row{{SubSup{op(kInt), num("0"), num("1")}, letter("f")}}, letter("g"), FracKind::Normal};
    // group_nary_row pairs the outer list alone, so the integral inside the numerator is left as
    // it was.
    EXPECT_EQ(debug_string(group_nary_row({frac, letter("y")})),
              "[Frac(Row[SubSup(Operator(\"∫\"), Number(\"0\"), Number(\"1\")), Letter(\"f\")], Letter(\"g\"), "
              "Normal), Letter(\"y\")]");
    // The outer Row is the numerator itself and the inner one is the new pair.
    EXPECT_EQ(debug_string(group_nary_operands(frac)),
              "Frac(Row[Row[SubSup(Operator(\"∫\"), Number(\"0\"), Number(\"1\")), Letter(\"f\")]], Letter(\"g\"), "
              "Normal)");
    MathNode matrix = Matrix{{}, {{{Under{op(kSum), letter("i"), true}, letter("x")}}}};
    // A matrix cell is a list of its own and gets paired like a row.
    EXPECT_EQ(debug_string(group_nary_operands(matrix)),
              "Matrix([], [[[Row[UnderOver(Operator(\"∑\"), Letter(\"i\"), Row[], true), Letter(\"x\")]]]])");
    MathNode styled = Styled{MathVariant::Bold, {SubSup{op(kInt), num("0"), num("1")}, letter("f")}};
    EXPECT_EQ(debug_string(group_nary_operands(styled)),
              "Styled(Bold, [Row[SubSup(Operator(\"∫\"), Number(\"0\"), Number(\"1\")), Letter(\"f\")]])");
}

TEST(NaryGrouping, LongOperatorChainsStayBounded) {
    MathNodes nodes;
    // Without a limit, all 20001 nodes would fold into one pair nested 20000 levels deep, and
    // recursive code such as the writer would have to follow it down.
    for (int i = 0; i < 20000; ++i) nodes.push_back(UnderOver{op(kSum), letter("a"), letter("b"), true});
    nodes.push_back(letter("x"));
    const MathNodes grouped = group_nary_row(std::move(nodes));
    EXPECT_GT(grouped.size(), 1u);  // chains break before they get too deep
}

}  // namespace
}  // namespace veltro::math
