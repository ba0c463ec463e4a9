// A small pool of threads for the commands that may block (dialogs, file
// reading, conversions). Tasks run in the order posted, each wholly on one
// thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltro::desktop {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    // Runs what is still queued, then joins the threads: only once
    // finish_tasks has found none left (a task stuck for good would hold
    // the destructor for ever).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // `must_finish`: the task is waited for at the end (a save the user
    // asked for); others may be dropped or left behind.
    void post(std::function<void()> task, bool must_finish = false);

    // Tasks that must finish are queued or running.
    bool must_finish_pending();

    // The end of the program: drops the queued tasks that need not finish
    // (and those posted from now on), then waits until every task that must
    // finish has ended and the others have too or `grace` has passed. Calls
    // `stop_waiting` every few milliseconds; when it returns true the wait
    // ends at once. True when no task is left, queued or running.
    bool finish_tasks(std::chrono::milliseconds grace, const std::function<bool()>& stop_waiting = {});

private:
    struct Task {
        std::function<void()> run;
        bool must_finish = false;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable ended_;  // a task ended
    std::deque<Task> tasks_;
    std::size_t running_ = 0;
    std::size_t running_must_finish_ = 0;
    bool stopping_ = false;
    bool finishing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace veltro::desktop
