#include "common/xml_prefix_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace veltro::xml {
namespace {

TEST(PrefixIndex, AgreesWithAMapOfStacksThroughNestedScopes) {
    // Bindings pushed and popped as elements open and close, many prefixes
    // sharing slots (a small table grows, runs of slots are cut by removals):
    // every prefix finds its innermost binding, as a map of stacks says.
    std::mt19937 random(7);
    std::vector<std::string> stack;
    std::vector<std::size_t> shadowed;
    std::vector<std::size_t> marks;
    std::map<std::string, std::vector<std::size_t>> expected;
    PrefixIndex index;
    const auto prefix_of = [&](std::size_t i) -> const std::string& { return stack[i]; };
    for (int step = 0; step < 20000; ++step) {
        if (marks.empty() || (marks.size() < 40 && random() % 2 == 0)) {
            marks.push_back(stack.size());
            for (unsigned n = random() % 4; n > 0; --n) {
                stack.push_back("p" + std::to_string(random() % 300));
                expected[stack.back()].push_back(stack.size() - 1);
                shadowed.push_back(index.bind(stack.back(), stack.size() - 1, prefix_of));
            }
        } else {
            while (stack.size() > marks.back()) {
                index.restore(stack.back(), shadowed.back(), prefix_of);
                expected[stack.back()].pop_back();
                stack.pop_back();
                shadowed.pop_back();
            }
            marks.pop_back();
        }
        if (step % 7 == 0) {
            for (const auto& [prefix, positions] : expected) {
                const std::size_t want = positions.empty() ? PrefixIndex::npos : positions.back();
                ASSERT_EQ(index.find(prefix, prefix_of), want) << prefix << " at step " << step;
            }
        }
    }
    EXPECT_EQ(index.find("unbound", prefix_of), PrefixIndex::npos);
}

TEST(PrefixIndex, UnbindingInAnyOrderKeepsTheRestFound) {
    // Prefixes unbound in an order unlike the order they were bound in
    // (slots in the middle of a run of taken slots empty out).
    std::vector<std::string> prefixes;
    for (int i = 0; i < 2000; ++i) prefixes.push_back("p" + std::to_string(i));
    const auto prefix_of = [&](std::size_t i) -> const std::string& { return prefixes[i]; };
    PrefixIndex index;
    for (std::size_t i = 0; i < prefixes.size(); ++i) index.bind(prefixes[i], i, prefix_of);
    std::vector<std::size_t> order(prefixes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (std::size_t n = 0; n < order.size(); ++n) {
        index.restore(prefixes[order[n]], PrefixIndex::npos, prefix_of);
        if (n % 50 != 0) continue;
        for (std::size_t m = 0; m < order.size(); ++m) {
            const std::size_t want = m <= n ? PrefixIndex::npos : order[m];
            ASSERT_EQ(index.find(prefixes[order[m]], prefix_of), want) << n << " " << m;
        }
    }
}

}  // namespace
}  // namespace veltro::xml
