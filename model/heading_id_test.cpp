/*
 * Checks filtering and counting together by running a table of texts through one shared map.
 */
#include <gtest/gtest.h>

#include "model/heading_id.h"

namespace veltro {
namespace {

TEST(HeadingIdentifier, FiltersAndCounts) {
    struct Case {
        std::string text;
        std::string id;
    };
    const std::vector<Case> cases = {
        {"Intro", "intro"},
        {"Intro", "intro-1"},
        {" Intro\t", "intro-2"},
        {"Q&A: Part 2", "qa-part-2"},
        {"a  b", "a--b"},
        {"Über Straße", "über-straße"},
        {"ÀB_c-d ٣", "àb_c-d-٣"},
        {"!!!", ""},
        {"", "-1"},
    };
    // The order of the cases matters: the three spellings of Intro meet in this map and come out
    // as intro, intro-1 and intro-2.
    std::map<std::string, std::uint32_t> ids;
    for (const auto& c : cases) EXPECT_EQ(heading_identifier(c.text, ids), c.id) << c.text;
}

}  // namespace
}  // namespace veltro
