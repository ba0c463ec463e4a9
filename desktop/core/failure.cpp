/*
 * Builds the failure values that commands return and turns them into JSON. A CommandFailure
 * carries the telemetry text, and to_command_error drops it before the rest goes out.
 */
#include "desktop/core/failure.h"

#include "common/json_reader.h"
#include "engine/classify.h"

#ifndef PENLOFT_SUPPORT_ADDRESS
// A build may define this itself; otherwise it is empty and support_message leaves out the contact
// clause.
#define PENLOFT_SUPPORT_ADDRESS ""
#endif

namespace veltro::desktop {

CommandError to_command_error(CommandFailure failure) {
    return CommandError{std::move(failure.message), std::move(failure.category), std::move(failure.reason)};
}

std::string command_error_json(const CommandError& error) {
    std::string out = "{\"message\":";
    json::append_string(out, error.message);
    out += ",\"category\":";
    json::append_string(out, error.category);
    // The key is left out rather than written empty, so its presence alone says there is a reason.
    if (!error.reason.empty()) {
        out += ",\"reason\":";
        json::append_string(out, error.reason);
    }
    out += '}';
    return out;
}

CommandFailure failure_from_message(std::string message) {
    std::string category(classify_error(message));
    // Copied, and the category taken, before message is moved from in the return.
    std::string detail = message;
    return CommandFailure{std::move(detail), std::move(message), std::move(category), {}};
}

std::string support_message(std::string_view support_address) {
    // Without an address the sentence ends before the contact clause.
    if (support_address.empty()) return "Something went wrong.";
    return "Something went wrong. Please contact us via website or email " + std::string(support_address) + ".";
}

std::string_view built_in_support_address() { return PENLOFT_SUPPORT_ADDRESS; }

}  // namespace veltro::desktop
