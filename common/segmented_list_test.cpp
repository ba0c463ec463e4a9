/*
 * Checks that a list cut into blocks behaves as one sequence, using strings that spell their own
 * index so that a lost or misplaced element shows. Sizes are chosen around kBlock, where an
 * element passes from one block to the next. The tests grow a list or hand it a whole vector, edit
 * it at either end, and compare it with a plain vector read out through the iterators.
 */
#include "common/segmented_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace veltro {
namespace {

using List = SegmentedList<std::string>;
constexpr std::size_t kBlock = List::kBlock;

std::vector<std::string> numbers(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
    return out;
}

std::vector<std::string> elements_of(const List& list) { return {list.begin(), list.end()}; }

TEST(SegmentedList, ReadsAsTheSequenceItWasGiven) {
    // Across the first block, a full block, a part block; grown one by one
    // and handed in whole (one first block of any size).
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 7}) {
        SCOPED_TRACE(n);
        const std::vector<std::string> expected = numbers(n);
        List grown;
        for (const std::string& s : expected) grown.push_back(s);
        // Copies the vector into the first block whatever its size, while `grown` starts a new
        // block after each 256 elements.
        const List whole(expected);
        EXPECT_EQ(grown.size(), n);
        EXPECT_EQ(grown.empty(), n == 0);
        EXPECT_EQ(elements_of(grown), expected);
        EXPECT_EQ(elements_of(whole), expected);
        EXPECT_EQ(grown, whole) << "equal elements, blocks cut differently";
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(grown[i], expected[i]);
        EXPECT_THROW(grown.at(n), std::out_of_range);
        if (n > 0) {
            EXPECT_EQ(grown.front(), expected.front());
            EXPECT_EQ(grown.back(), expected.back());
        }
        grown.shrink_to_fit();
        // Only the last block can have spare room: the ones before it are full at exactly kBlock,
        // so shrinking that one is enough.
        EXPECT_EQ(grown.capacity(), n) << "shrunk to its elements";

        List copy = grown;
        if (n > 0) copy[n - 1] = "changed";
        EXPECT_EQ(elements_of(grown), expected) << "copies are deep";
    }
}

TEST(SegmentedList, GrowsWithoutMovingWhatItHolds) {
    List list;
    for (std::size_t i = 0; i < kBlock; ++i) list.emplace_back("x");
    // The first block is full at 256, so this element opens the next one. Later growth may move
    // the block headers, but not the buffers that hold the elements.
    const std::string* first_of_second_block = &list.emplace_back("y");
    for (std::size_t i = 0; i < 4 * kBlock; ++i) list.emplace_back("z");
    EXPECT_EQ(first_of_second_block, &list[kBlock]);
    EXPECT_EQ(*first_of_second_block, "y");
}

TEST(SegmentedList, EditsAtTheFront) {
    List list(numbers(kBlock));
    list.push_back("last");  // starts a second block
    // Goes into the first block, which now holds 257. Indexing takes off that block's real size,
    // not kBlock, so list[257] is offset 0 of the second block.
    list.push_front("first");
    EXPECT_EQ(list.size(), kBlock + 2);
    EXPECT_EQ(list[0], "first");
    EXPECT_EQ(list[1], "0");
    EXPECT_EQ(list[kBlock + 1], "last");
    list.pop_front();
    list.pop_front();
    EXPECT_EQ(list.front(), "1");
    EXPECT_EQ(list.back(), "last");
    EXPECT_EQ(elements_of(list).size(), kBlock);

    for (std::string& s : list) s += "!";
    EXPECT_EQ(list[kBlock - 1], "last!");
    list = {"a", "b"};
    EXPECT_EQ(elements_of(list), (std::vector<std::string>{"a", "b"}));
}

TEST(SegmentedList, TakesBackWhatWasAddedLast) {
    // Back over a block boundary and into the first block; growing again
    // after that keeps the order.
    List list;
    for (const std::string& s : numbers(2 * kBlock + 1)) list.push_back(s);
    // The 513 elements lie in blocks of 256, 256 and 1. Taking off 258 empties the last two, which
    // are dropped, and removes one from the first, so that the next push_back fills the first
    // block again.
    for (std::size_t i = 0; i < kBlock + 2; ++i) list.pop_back();
    EXPECT_EQ(list.size(), kBlock - 1);
    EXPECT_EQ(list.back(), std::to_string(kBlock - 2));
    for (std::size_t i = kBlock - 1; i < 3 * kBlock; ++i) list.push_back(std::to_string(i));
    EXPECT_EQ(elements_of(list), numbers(3 * kBlock));
}

}  // namespace
}  // namespace veltro
