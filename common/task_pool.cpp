/*
 * Shares a batch of indexed tasks between the calling thread and waiting helpers. run publishes
 * the batch under the mutex and raises its number; helpers that wake copy its details, count
 * themselves busy and take index ranges from a shared atomic counter, as the caller does. run
 * returns only after the busy count is back to zero, so the task reference stays valid while a
 * helper uses it. The fields hold a single batch, so calls of run must not overlap.
 */
#include "common/task_pool.h"

#include "common/heap.h"

#include <algorithm>
#include <system_error>

namespace veltro {

TaskPool::TaskPool(std::size_t helpers) {
    threads_.reserve(helpers);
    for (std::size_t k = 0; k < helpers; ++k) {
        try {
            threads_.emplace_back(&TaskPool::helper, this, k + 1);
        } catch (const std::system_error&) {
            break;  // the caller works with the helpers it has
        }
    }
}

TaskPool::~TaskPool() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that a helper between its check and its sleep cannot miss the
        // wake-up.
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::helper(std::size_t worker) {
    prepare_thread_heap();  // while no batch is handed over yet
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || batch_ != seen; });
        if (stop_) return;
        // A helper that slept through batches joins only the latest: with seen at 3 and batch_ at
        // 5 it goes straight to 5.
        seen = batch_;
        if (task_ == nullptr) continue;  // woke after the batch was done
        const Task* task = task_;
        const std::size_t n = n_;
        const std::size_t chunk = chunk_;
        // Raised in the same locked stretch that read task_, so run cannot see zero and return in
        // between.
        ++busy_;
        lock.unlock();
        work(*task, n, chunk, worker);
        lock.lock();
        if (--busy_ == 0) idle_.notify_all();
    }
}

void TaskPool::work(const Task& task, std::size_t n, std::size_t chunk, std::size_t worker) {
    while (!failed_.load(std::memory_order_relaxed)) {
        // Relaxed order is enough to hand out distinct ranges; the mutex around busy_ makes the
        // helpers' results visible to the caller. With n 1000 and chunk 31, the last range is 992
        // to 1000.
        const std::size_t begin = next_.fetch_add(chunk, std::memory_order_relaxed);
        if (begin >= n) return;
        const std::size_t end = std::min(n, begin + chunk);
        try {
            for (std::size_t i = begin; i < end; ++i) task(i, worker);
        } catch (...) {
            // The rest of this chunk is dropped too; other workers finish the chunk they hold
            // before they see failed_.
            fail(std::current_exception());
        }
    }
}

void TaskPool::fail(std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    failed_ = true;
}

void TaskPool::run(std::size_t n, const Task& task, const std::function<void()>& first) {
    // Small chunks: a few per worker, so that the load evens out.
    const std::size_t chunk = std::max<std::size_t>(1, n / ((threads_.size() + 1) * 8));
    {
        const std::lock_guard lock(mutex_);
        task_ = &task;
        n_ = n;
        chunk_ = chunk;
        next_ = 0;
        failed_ = false;
        failure_ = nullptr;
        ++batch_;
    }
    if (!threads_.empty()) wake_.notify_all();
    if (first) {
        try {
            first();
        } catch (...) {
            // The exception must not leave run here, as helpers may still be using task.
            fail(std::current_exception());
        }
    }
    // The caller goes on until no range is left, so the batch completes even if no helper wakes.
    work(task, n, chunk, 0);
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return busy_ == 0; });
        // Cleared under the lock, so a helper that wakes late skips the finished batch.
        task_ = nullptr;
        failure = std::move(failure_);
        failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace veltro
