#include "citer/csl/item_index.h"

#include <gtest/gtest.h>

namespace veltro::citer::csl {
namespace {

// The index answers as the item's own lookups do, for names it holds (with
// empty values, which count as absent), names it does not, the empty name,
// and enough variables to fill several rounds of the table.
TEST(CslItemIndex, AnswersAsTheItem) {
    Item item;
    item.text["title"] = "A Title";
    item.text["note"] = "";
    item.text[""] = "unnamed";
    item.text["author"] = "also a text";
    for (int i = 0; i < 40; ++i) item.text["v" + std::to_string(i)] = "x" + std::to_string(i);
    Name doe;
    doe.family = "Doe";
    item.names["author"] = {doe};
    item.names["editor"] = {};
    DateValue issued;
    issued.start.year = 2001;
    issued.start.has_year = true;
    item.dates["issued"] = issued;
    item.dates["accessed"] = DateValue{};
    DateValue original;
    original.literal = "circa 1900";
    item.dates["original-date"] = original;

    const ItemIndex index(item);
    std::vector<std::string> asked = {"title", "note", "", "author", "editor", "issued", "accessed", "original-date",
                                      "titles", "URL", "v", "v40", "container-title"};
    for (int i = 0; i < 40; ++i) asked.push_back("v" + std::to_string(i));
    for (const std::string& name : asked) {
        SCOPED_TRACE(name);
        EXPECT_EQ(index.text(name), item.find_text(name));
        EXPECT_EQ(index.names(name), item.find_names(name));
        EXPECT_EQ(index.date(name), item.find_date(name));
        EXPECT_EQ(index.holds(name), item.find_text(name) || item.find_names(name) || item.find_date(name));
    }

    const ItemIndex empty{Item{}};
    EXPECT_FALSE(empty.holds("title"));
    EXPECT_FALSE(empty.holds(""));
}

}  // namespace
}  // namespace veltro::citer::csl
