/*
 * Checks when a DefaultBox allocates a value of its own, that a copy shares nothing with its
 * source, and which constructor an argument selects.
 */
#include "common/default_box.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace veltro {
namespace {

struct Pair {
    std::string first;
    std::string second;
    friend bool operator==(const Pair&, const Pair&) = default;
};

TEST(DefaultBox, HoldsNothingAtTheDefault) {
    DefaultBox<Pair> box;
    EXPECT_TRUE(box.is_default());
    // as_const selects the const operator->; on the non-const box a plain box->first would
    // allocate a Pair and the next check would fail.
    EXPECT_EQ(std::as_const(box)->first, "");
    EXPECT_TRUE(box.is_default()) << "a read gives the box no value of its own";

    box = Pair{};
    EXPECT_TRUE(box.is_default()) << "a value equal to the default is not kept";
    box = Pair{"a", ""};
    EXPECT_FALSE(box.is_default());

    DefaultBox<Pair> written;
    written->second = "b";
    EXPECT_FALSE(written.is_default());
    EXPECT_EQ(written->second, "b");
}

TEST(DefaultBox, CopiesDeeplyAndComparesValues) {
    DefaultBox<Pair> a{"x", "y"};  // made from the value's braced form
    DefaultBox<Pair> b = a;
    b->first = "z";
    EXPECT_EQ(a->first, "x");
    EXPECT_NE(a, b);
    b->first = "x";
    EXPECT_EQ(a, b);

    // A box given the default value through a write equals an empty one.
    DefaultBox<Pair> touched;
    *touched;
    EXPECT_FALSE(touched.is_default());
    EXPECT_EQ(touched, DefaultBox<Pair>{});

    DefaultBox<Pair> moved = std::move(a);
    EXPECT_EQ(moved->second, "y");
}

TEST(DefaultBox, TakesWhatTheValueIsMadeFrom) {
    const DefaultBox<std::string> text = "html";
    EXPECT_EQ(*text, "html");
    // A Pair is not the boxed type, so the braced-form constructor builds a vector with this one
    // element.
    const DefaultBox<std::vector<Pair>> one{Pair{"k", ""}};
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].first, "k");
    // Here the argument is exactly the boxed type, which the braced-form constructor excludes; the
    // empty vector equals the default and is dropped.
    const DefaultBox<std::vector<Pair>> none{std::vector<Pair>{}};
    EXPECT_TRUE(none.is_default());
}

}  // namespace
}  // namespace veltro
