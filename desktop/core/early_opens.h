// Opens begun before the page asks for them. The file named on the command
// line is converted while the window and its page are still loading (a big
// document takes seconds); when the page then asks for that path, it gets
// the outcome of the open already under way instead of starting another.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/results.h"
#include "desktop/core/worker_pool.h"

namespace veltro::desktop {

class EarlyOpens {
public:
    // Runs `open` for `path` on a worker of `workers`.
    void begin(std::string path, std::function<OpenOutcome()> open, WorkerPool& workers);
    // The outcome of the open begun for `path`, waited for and taken out
    // (each is handed over once); nothing when none was begun.
    std::optional<OpenOutcome> take(std::string_view path);

private:
    std::mutex mutex_;
    std::map<std::string, std::future<OpenOutcome>, std::less<>> opens_;
};

}  // namespace veltro::desktop
