// Task items: list items marked by a ballot-box glyph in front of their first
// paragraph ("☐" unchecked, "☒" checked), and a textual count of task-list
// lines in Markdown source.
#pragma once

#include <cstddef>
#include <string_view>

#include "model/ast.h"

namespace veltro {

inline constexpr std::string_view kTaskUncheckedGlyph = "\u2610";  // ☐
inline constexpr std::string_view kTaskCheckedGlyph = "\u2612";    // ☒

enum class TaskState { None, Unchecked, Checked };

// The task state of one list item (its blocks). A Space after the glyph is
// not required.
TaskState task_item_state(const Blocks& item);

// A copy of the item's blocks without the first inline of the first Plain or
// Para; with also_space a Space that then leads the block goes too. Items whose
// first block is of another kind or holds no inlines come back unchanged.
Blocks strip_task_checkbox(const Blocks& item, bool also_space);

// Number of lines that look like task-list items, found textually (code
// blocks and list structure are not considered).
std::size_t count_task_list_items(std::string_view source);

}  // namespace veltro
