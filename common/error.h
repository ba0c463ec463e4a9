// The engine's failure: a human-readable message that unwinds to the
// boundary (the C exports or a guarded desktop call).
#pragma once

#include <stdexcept>
#include <string>

namespace veltro {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace veltro
