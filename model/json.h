// The Pandoc JSON form of the document tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/ast.h"

namespace veltro {

// Deepest array/object nesting the writer produces. Trees that would need
// more fail with "serialization failed: recursion limit exceeded" instead of
// exhausting the stack. (The reader accepts at most 127 levels.)
inline constexpr std::size_t kMaxJsonWriteDepth = 1000;

// Compact JSON text of the document: no white space, members in fixed order.
std::string pandoc_to_json(const Pandoc& doc);

// Reads a document from JSON text, checking its top level and its API
// version (1.17 to 1.20). Throws veltro::Error with the failure message.
Pandoc pandoc_from_json(std::string_view json);

namespace detail {
// The two ways pandoc_from_json reads, before its version check: straight
// from the text (strict about shape: returns false on anything unusual,
// duplicate or unknown keys included), and through the generic JSON value,
// which accepts every valid form and gives each failure its exact message.
// Exposed for tests and fuzzing.
bool pandoc_from_json_direct(std::string_view json, Pandoc& out);
Pandoc pandoc_from_json_generic(std::string_view json);
}  // namespace detail

}  // namespace veltro
