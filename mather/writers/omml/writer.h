// The OMML writer: math nodes to an Office Math document (m:oMathPara).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mather/node.h"
#include "mather/writers/omml/element.h"

namespace veltro::math {

inline constexpr std::string_view kOmmlNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/math";

// The whole document text for a formula. Never fails.
std::string write_omml(const MathNodes& nodes);

// The elements of one node (after grouping).
std::vector<MathElement> write_omml_node(const MathNode& node);
// The elements of a node list.
std::vector<MathElement> omml_elements(const MathNodes& nodes);
// The elements of a list, or one blank run when it yields none.
std::vector<MathElement> write_omml_content(const MathNodes& nodes);
// The n-ary element of a big operator with limits and its operand; nothing
// when the base is not an Operator node. `limit_location`: "subSup" or "undOvr".
std::optional<MathElement> write_omml_nary(std::string_view limit_location, const MathNode& base,
                                           const MathNode& lower, const MathNode& upper, const MathNode& operand);

MathElement upright_run(std::string_view text);
// Gives an m:r element the run properties of a math alphabet; properties the
// run already has win over the new ones (one m:rPr per run). Other elements
// are returned unchanged.
MathElement style_run(MathElement element, MathVariant variant, bool is_text);
std::vector<MathElement> styled_omml_elements(const MathNodes& nodes, MathVariant variant);

// Cuts fence items at every separator: n separators give n + 1 segments.
std::vector<MathNodes> fenced_segments(const std::vector<FencedItem>& items);
std::vector<MathElement> matrix_row_elements(const std::vector<MatrixRow>& rows);
std::vector<MathElement> matrix_cell_elements(const MatrixRow& cells);
std::vector<MathElement> matrix_column_elements(const std::vector<ColumnAlign>& aligns);

// Other names of the same operations.
inline std::vector<MathElement> omml_cell_elements(const MathNodes& cell) { return write_omml_content(cell); }
inline MathElement style_omml_run(MathElement element, MathVariant variant, bool is_text) {
    return style_run(std::move(element), variant, is_text);
}

// The run text for a space of numerator/denominator em.
std::string space_text(std::int32_t numerator, std::int32_t denominator);

}  // namespace veltro::math
