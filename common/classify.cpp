/*
 * Finds the category by searching the message for known substrings, one group after another. The
 * first group with a hit decides, so the order of the checks is part of the result. The search is
 * case-sensitive.
 */
#include "common/classify.h"

#include "common/messages.h"

namespace veltro {
namespace {

bool contains_any(std::string_view message, const auto& needles) {
    for (const std::string_view needle : needles) {
        if (message.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

// Whether needle occurs somewhere in message other than as part of a
// broken-pipe error, which has the same number (32) on Linux.
bool contains_outside_broken_pipe(std::string_view message, std::string_view needle) {
    using namespace messages;
    // Moves on by one after a broken-pipe hit, since a later occurrence may still be a real lock
    // error.
    for (std::size_t at = message.find(needle); at != std::string_view::npos; at = message.find(needle, at + 1)) {
        // The size test must come first: the unsigned subtraction would wrap round for a needle
        // near the start.
        const bool display_epipe = at >= kBrokenPipeDisplayPrefix.size() &&
                                   message.substr(at - kBrokenPipeDisplayPrefix.size(), kBrokenPipeDisplayPrefix.size()) ==
                                       kBrokenPipeDisplayPrefix;
        const bool structured_epipe =
            message.substr(at + needle.size()).starts_with(kBrokenPipeStructuredSuffix);
        if (!display_epipe && !structured_epipe) return true;
    }
    return false;
}

bool is_file_locked(std::string_view message) {
    using namespace messages;
    for (const std::string_view needle : kFileLockedNeedles) {
        // Just these two needles carry the ambiguous number; the others count wherever they occur.
        const bool hit = (needle == kOsError32 || needle == kCode32)
                             ? contains_outside_broken_pipe(message, needle)
                             : message.find(needle) != std::string_view::npos;
        if (hit) return true;
    }
    return false;
}

}  // namespace

std::string_view classify_error(std::string_view message) {
    using namespace messages;
    // A message may fit several groups: "Failed to parse DOCX: x (os error 32)" is a locked file,
    // not an invalid document.
    if (is_file_locked(message)) return kFileLocked;
    if (message.find(kNotValidMarkdown) != std::string_view::npos) return kInvalidMarkdown;
    if (contains_any(message, kInvalidDocxNeedles)) return kInvalidDocx;
    if (contains_any(message, kFileNotFoundNeedles)) return kFileNotFound;
    if (contains_any(message, kPermissionDeniedNeedles)) return kPermissionDenied;
    return kUnknown;
}

}  // namespace veltro
