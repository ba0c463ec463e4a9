// A compact one-line text form of math nodes, for tests and diagnostics:
// Sub(Letter("x"), Number("2")), Row[Letter("a"), Operator("+")].
#pragma once

#include <string>

#include "mather/node.h"

namespace veltro::math {

std::string debug_string(const MathNode& node);
std::string debug_string(const MathNodes& nodes);

}  // namespace veltro::math
