/*
 * Worker threads take tasks from one queue, and a single mutex guards the queue, the running
 * counts and the two end flags. post wakes a worker through ready_; a worker reports each ended
 * task through ended_, which finish_tasks waits on. At shutdown finish_tasks comes first and the
 * destructor second, since the destructor joins without a time limit.
 */
#include "desktop/core/worker_pool.h"

#include <pthread.h>

#include <algorithm>

namespace veltro::desktop {

WorkerPool::WorkerPool(std::size_t threads) {
    // With no thread at all, posted tasks would never run.
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
        ::pthread_setname_np(threads_.back().native_handle(), "penloft-worker");
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so a worker cannot miss it between testing its condition and going
        // to sleep.
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task, bool must_finish) {
    {
        const std::lock_guard lock(mutex_);
        if (finishing_ && !must_finish) return;
        tasks_.push_back(Task{std::move(task), must_finish});
    }
    ready_.notify_one();
}

bool WorkerPool::must_finish_pending() {
    const std::lock_guard lock(mutex_);
    return running_must_finish_ > 0 ||
           std::any_of(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.must_finish; });
}

bool WorkerPool::finish_tasks(std::chrono::milliseconds grace, const std::function<bool()>& stop_waiting) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + grace;
    std::deque<Task> dropped;  // released outside the lock
    std::unique_lock lock(mutex_);
    finishing_ = true;
    // Keeps the order of the tasks that stay: with A and C required and B not, A, B, C becomes A,
    // C and B is dropped.
    const auto droppable = std::stable_partition(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.must_finish; });
    std::move(droppable, tasks_.end(), std::back_inserter(dropped));
    tasks_.erase(droppable, tasks_.end());
    for (;;) {
        if (tasks_.empty() && running_ == 0) return true;
        // Whatever is queued here must finish, because post refuses other tasks once finishing_ is
        // set. Such work outlasts the grace time.
        const bool must_finish_left = !tasks_.empty() || running_must_finish_ > 0;
        if (!must_finish_left && Clock::now() >= deadline) return false;
        // The callback runs unlocked, so it may call the pool and does not hold up workers.
        lock.unlock();
        if (stop_waiting && stop_waiting()) return false;
        lock.lock();
        // The short timeout keeps stop_waiting polled while a long task runs, and covers a
        // notification sent while the mutex was free.
        ended_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void WorkerPool::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // An empty queue here means stopping_ is set; until then queued tasks are still run.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            // Counted under the lock that removed it, so the task is never seen as neither queued
            // nor running.
            ++running_;
            running_must_finish_ += task.must_finish;
        }
        task.run();
        task.run = nullptr;  // what it holds goes before it counts as ended
        {
            const std::lock_guard lock(mutex_);
            --running_;
            running_must_finish_ -= task.must_finish;
        }
        ended_.notify_all();
    }
}

}  // namespace veltro::desktop
