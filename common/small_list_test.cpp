/*
 * Checks both ways the list stores its elements: in the object itself while the capacity is 1, and
 * in a heap block beyond that. A plain vector serves as the expected sequence, and held_in_place
 * tells the two states apart by address. Copies, moves and assignments run over an empty list, a
 * list of one and a list of three, so that each state is a source.
 */
#include "common/small_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veltro {
namespace {

using List = SmallList<std::string>;

std::vector<std::string> elements_of(const List& list) { return {list.begin(), list.end()}; }

// Tests whether the first element's address falls within the bytes of the list object. A string's
// own characters may still be on the heap.
bool held_in_place(const List& list) {
    const auto* self = reinterpret_cast<const char*>(&list);
    const auto* data = reinterpret_cast<const char*>(list.data());
    return data >= self && data < self + sizeof(List);
}

TEST(SmallList, KeepsOneElementInPlaceAndMoreOnTheHeap) {
    List list;
    EXPECT_TRUE(list.empty());
    list.emplace_back("a long text that does not fit a short string");
    EXPECT_TRUE(held_in_place(list));
    EXPECT_EQ(list.capacity(), 1u);

    std::vector<std::string> expected = {list[0]};
    // The list ends with 81 elements. Pushing front() meets a full list only at size 1; the later
    // moves, at sizes 2, 4, 8 and on to 64, fall on the emplace_back.
    for (int i = 0; i < 40; ++i) {
        // An element of the list itself, while the list moves to new room.
        list.push_back(list.front());
        expected.push_back(expected.front());
        list.emplace_back(std::to_string(i));
        expected.push_back(std::to_string(i));
    }
    EXPECT_FALSE(held_in_place(list));
    EXPECT_EQ(elements_of(list), expected);
    EXPECT_EQ(list.back(), "39");
    EXPECT_EQ(list.at(1), expected[1]);
    EXPECT_THROW(list.at(expected.size()), std::out_of_range);

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

TEST(SmallList, CopiesAndMovesInPlaceAndOnTheHeap) {
    for (const List& source : {List{}, List{"one"}, List{"one", "two", "three"}}) {
        SCOPED_TRACE(source.size());
        const std::vector<std::string> expected = elements_of(source);
        List copy = source;
        EXPECT_EQ(copy, source);
        if (!copy.empty()) copy.front() = "changed";
        EXPECT_EQ(elements_of(source), expected) << "copies are deep";

        List from = source;
        List moved = std::move(from);
        EXPECT_EQ(elements_of(moved), expected);
        EXPECT_TRUE(from.empty());
        from.push_back("usable");  // a moved-from list takes elements again
        EXPECT_EQ(from.size(), 1u);

        List assigned{"x", "y"};
        assigned = std::move(moved);
        EXPECT_EQ(elements_of(assigned), expected);
        assigned = assigned;
        EXPECT_EQ(elements_of(assigned), expected);
        // Assigning gives up the heap block of the three-element case and sets the capacity back
        // to 1, so the single element is in place again.
        assigned = {"z"};
        EXPECT_EQ(elements_of(assigned), std::vector<std::string>{"z"});
        EXPECT_TRUE(held_in_place(assigned));
    }
    // The first elements are equal, so the difference in length alone must make the lists unequal.
    EXPECT_NE(List{"a"}, (List{"a", "b"}));
}

}  // namespace
}  // namespace veltro
