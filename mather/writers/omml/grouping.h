// Pairs each big operator that carries limits with the node after it, the
// shape the OMML writer turns into an n-ary element.
#pragma once

#include <vector>

#include "mather/node.h"

namespace veltro::math {

// The node rebuilt with every list inside it grouped.
MathNode group_nary_operands(MathNode node);
// A grouped list: a limited big operator and its operand become Row[op, operand].
MathNodes group_nary_row(MathNodes nodes);
// The same over the items of a fence, where separators are never operands.
std::vector<FencedItem> group_nary_items(std::vector<FencedItem> items);
// A matrix cell: its nodes rebuilt, then the list grouped.
MathNodes group_cell(MathNodes cell);

// Whether the text is one of the nine big-operator characters.
bool is_big_operator_text(std::string_view text);

}  // namespace veltro::math
