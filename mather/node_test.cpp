/*
 * Checks that math nodes behave as plain values: fixed positions of alternatives in the variant,
 * deep copies, equality that looks into nested content, and the text names of enum values. Each
 * test builds its own nodes, so they share no state and can run in any order.
 */
#include "mather/node.h"

#include <gtest/gtest.h>

namespace veltro::math {
namespace {

// An alternative inserted before Styled shifts index 24 and fails here, even if the lower
// positions still match.
TEST(MathNode, VariantOrderMatchesIndex) {
    EXPECT_EQ(MathNode(Number{"1"}).index(), 0u);
    EXPECT_EQ(MathNode(Row{}).index(), 1u);
    EXPECT_EQ(MathNode(Space{1, 6}).index(), 9u);
    EXPECT_EQ(MathNode(UnderOver{Letter{"a"}, Letter{"b"}, Letter{"c"}}).index(), 15u);
    EXPECT_EQ(MathNode(Styled{}).index(), 24u);
}

TEST(MathNode, EmptyFenceAndMatrixSurviveCopy) {
    const MathNode fence = Fenced{"", "", {}};
    const MathNode copy = fence;
    EXPECT_EQ(copy, fence);
    const MathNode matrix = Matrix{};
    EXPECT_EQ(MathNode(matrix), matrix);
}

TEST(MathNode, CopyIsDeepAndIndependent) {
    MathNode source = Frac{Row{{Letter{"a"}, Operator{"+"}}}, Sup{Letter{"x"}, Number{"2"}}, FracKind::Display};
    MathNode copy = source;
    EXPECT_EQ(copy, source);
    auto& frac = std::get<Frac>(copy);
    // The copy's row grows to three nodes while the source must keep two, which children shared
    // between copies would break.
    std::get<Row>(*frac.numerator).nodes.push_back(Letter{"b"});
    std::get<Sup>(*frac.denominator).superscript = Number{"3"};
    EXPECT_NE(copy, source);
    const auto& original = std::get<Frac>(source);
    EXPECT_EQ(std::get<Row>(*original.numerator).nodes.size(), 2u);
    EXPECT_EQ(*std::get<Sup>(*original.denominator).superscript, MathNode(Number{"2"}));
}

TEST(MathNode, FencedItemsCompareByKind) {
    const Fenced a{"(", ")", {MathNode(Letter{"a"}), Middle{"|"}, MathNode(Letter{"b"})}};
    Fenced b = a;
    EXPECT_EQ(a, b);
    b.items[1] = Middle{","};
    EXPECT_NE(a, b);
}

TEST(MathNode, Names) {
    EXPECT_EQ(variant_name(MathVariant::SansSerifBoldItalic), "SansSerifBoldItalic");
    EXPECT_EQ(variant_name(MathVariant::DoubleStruck), "DoubleStruck");
    EXPECT_EQ(frac_kind_name(FracKind::NoLine), "NoLine");
}

}  // namespace
}  // namespace veltro::math
