/*
 * Checks the three task-item functions against literal block trees and Markdown snippets. The
 * reading and counting tests run through tables whose rows pair an input with its expected result,
 * while the stripping tests compare whole block lists, so a change anywhere in the item shows up.
 */
#include "markdown/task_items.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

// Owning strings, because the cases below join a glyph with other text using +.
const std::string kChecked(kTaskCheckedGlyph);
const std::string kUnchecked(kTaskUncheckedGlyph);

TEST(TaskItemState, ReadsTheGlyphOfTheFirstBlock) {
    struct Case {
        const char* name;
        Blocks item;
        TaskState expected;
    };
    // The glyph must be the entire text of the first Str, directly inside a leading Plain or Para.
    // Extra text in that Str, an inline before it, or a wrapper such as Emph or BlockQuote gives
    // None.
    const Case cases[] = {
        {"checked para with space", {Para{{Str{kChecked}, Space{}, Str{"done"}}}}, TaskState::Checked},
        {"unchecked plain", {Plain{{Str{kUnchecked}, Space{}, Str{"todo"}}}}, TaskState::Unchecked},
        {"glyph alone, no space", {Para{{Str{kChecked}}}}, TaskState::Checked},
        {"glyph followed by text in the same Str", {Para{{Str{kChecked + "x"}}}}, TaskState::None},
        {"other first character", {Para{{Str{"x" + kChecked}}}}, TaskState::None},
        {"space before glyph", {Para{{Space{}, Str{kChecked}}}}, TaskState::None},
        {"other single character", {Para{{Str{"\u2611"}}}}, TaskState::None},
        {"empty Str", {Para{{Str{""}}}}, TaskState::None},
        {"no blocks", {}, TaskState::None},
        {"para without inlines", {Para{}}, TaskState::None},
        {"code block first", {CodeBlock{{}, kChecked}}, TaskState::None},
        {"list first", {BulletList{{{Plain{{Str{kChecked}}}}}}}, TaskState::None},
        {"quote first", {BlockQuote{{Para{{Str{kChecked}}}}}}, TaskState::None},
        {"emphasised glyph", {Para{{Emph{{Str{kChecked}}}}}}, TaskState::None},
    };
    for (const auto& c : cases) EXPECT_EQ(task_item_state(c.item), c.expected) << c.name;
}

TEST(StripTaskCheckbox, RemovesGlyphAndOptionallyTheSpace) {
    const Blocks item{Plain{{Str{kUnchecked}, Space{}, Str{"text"}}}, Para{{Str{"second"}}}};
    // Glyph and Space both go, so three inlines become one; the second block stays.
    const Blocks with_space = strip_task_checkbox(item, true);
    EXPECT_EQ(with_space, (Blocks{Plain{{Str{"text"}}}, Para{{Str{"second"}}}}));
    const Blocks keep_space = strip_task_checkbox(item, false);
    EXPECT_EQ(keep_space, (Blocks{Plain{{Space{}, Str{"text"}}}, Para{{Str{"second"}}}}));
    // The input is untouched.
    EXPECT_EQ(task_item_state(item), TaskState::Unchecked);
}

TEST(StripTaskCheckbox, LeavesOtherItemsUnchanged) {
    // An empty first Plain ends the matter: the Para after it keeps its "x", since later blocks
    // are not searched.
    const Blocks cases[] = {
        {},
        {Para{}},
        {Plain{}, Para{{Str{"x"}}}},
        {CodeBlock{{}, "code"}},
        {BlockQuote{{Para{{Str{kChecked}}}}}},
    };
    for (const auto& item : cases) EXPECT_EQ(strip_task_checkbox(item, true), item);
}

TEST(CountTaskListItems, CountsTaskLines) {
    struct Case {
        const char* text;
        std::size_t expected;
    };
    // A blank or tab must follow the box on the same line, so "- [ ]" before a newline, a carriage
    // return or the end of the text counts 0. Two boxes on one line count once, because the second
    // does not begin a line.
    const Case cases[] = {
        {"", 0},
        {"- [ ] buy milk\n", 1},
        {"> 3) [X] quoted and numbered\n", 1},
        {"  >  > 12. [x]\tnested quotes, tab after the box\n", 1},
        {"-[ ] no blank between bullet and box\n", 0},
        {"- [ ]\n", 0},
        {"- [ ]", 0},
        {"- [ ]\r\n", 0},
        {"- [ ]x\n", 0},
        {"- [y] other mark\n", 0},
        {"text - [ ] after text\n", 0},
        {"- [ ] - [ ] two boxes on one line\n", 1},
        {"* [ ] a\n+ [x] b\n1. [X] c\n", 3},
        {"```\n- [ ] inside a fence\n```\n", 1},
        {"\u0663. [ ] Arabic-Indic digit\n", 1},
        {"[@a, p. 3] and [[y]\n- [x] a box after other brackets\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(count_task_list_items(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace veltro
