/*
 * Runs opens on a worker pool and keeps their futures by path, so that a later take can wait for
 * the result.
 */
#include "desktop/core/early_opens.h"

#include <memory>

namespace veltro::desktop {

void EarlyOpens::begin(std::string path, std::function<OpenOutcome()> open, WorkerPool& workers) {
    auto task = std::make_shared<std::packaged_task<OpenOutcome()>>(std::move(open));
    {
        // Stored before the task is posted, so a take that follows begin finds the future however
        // late the worker starts.
        const std::lock_guard lock(mutex_);
        opens_[std::move(path)] = task->get_future();
    }
    workers.post([task] { (*task)(); });
}

std::optional<OpenOutcome> EarlyOpens::take(std::string_view path) {
    std::future<OpenOutcome> outcome;
    {
        const std::lock_guard lock(mutex_);
        const auto found = opens_.find(path);
        if (found == opens_.end()) return std::nullopt;
        outcome = std::move(found->second);
        opens_.erase(found);
    }
    // Waits without the lock, so a slow open does not hold up begin or other takes; an exception
    // from the open is rethrown here.
    return outcome.get();
}

}  // namespace veltro::desktop
