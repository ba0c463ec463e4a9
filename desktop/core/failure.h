// How the open, paste and save commands fail: the technical text for
// telemetry, the text for the user, and the error category.
#pragma once

#include <string>
#include <string_view>

namespace veltro::desktop {

struct CommandFailure {
    std::string detail;    // the failure's own text; goes to telemetry
    std::string message;   // shown to the user
    std::string category;  // classify_error's category name
    // Shown under the message when the message alone does not say what
    // failed (a failed conversion without a support address to name): the
    // failure's own text. Empty otherwise.
    std::string reason;
};

// What a failing command rejects with: the failure without its detail.
struct CommandError {
    std::string message;
    std::string category;
    std::string reason = {};  // empty: none
    friend bool operator==(const CommandError&, const CommandError&) = default;
};

CommandError to_command_error(CommandFailure failure);

// {"message":...,"category":...}, with "reason" after them when there is one.
std::string command_error_json(const CommandError& error);

// A failure the pipelines find themselves: the user sees its own text.
CommandFailure failure_from_message(std::string message);

// The text a user sees for a failed conversion; it names the support
// address when there is one.
std::string support_message(std::string_view support_address);

// The address the build names (empty by default).
std::string_view built_in_support_address();

}  // namespace veltro::desktop
