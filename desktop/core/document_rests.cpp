/*
 * Parks texts under counted tokens in a short queue, guarded by one mutex, until each is taken or
 * pushed out.
 */
#include "desktop/core/document_rests.h"

namespace veltro::desktop {

std::string DocumentRests::hold(std::string rest) {
    const std::lock_guard lock(mutex_);
    std::string token = "rest-" + std::to_string(++next_);
    // With four held, a fifth drops the oldest, whose token then finds nothing.
    if (rests_.size() >= kKept) rests_.pop_front();
    rests_.emplace_back(token, std::move(rest));
    return token;
}

std::optional<std::string> DocumentRests::take(std::string_view token) {
    const std::lock_guard lock(mutex_);
    for (auto it = rests_.begin(); it != rests_.end(); ++it) {
        if (it->first != token) continue;
        std::string rest = std::move(it->second);
        rests_.erase(it);
        return rest;
    }
    return std::nullopt;
}

}  // namespace veltro::desktop
