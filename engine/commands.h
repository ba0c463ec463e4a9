// The command runner: one engine run from argument vector to output.
#pragma once

#include <string>
#include <vector>

namespace veltro {

// Runs the command of the argument vector (program-name slot first);
// throws veltro::Error with a message on any failure.
void run_command(const std::vector<std::string>& args);

}  // namespace veltro
