// A few helper threads that share one batch of independent tasks at a time
// with the thread that hands it over. Tasks are taken in small chunks by
// whichever thread is free, so a helper that starts late (or a caller busy
// with work of its own) only takes fewer chunks; nothing waits for a thread
// that has not begun. The helpers live as long as the pool.
//
//   TaskPool pool(2);
//   std::vector<std::string> texts(items.size());
//   pool.run(items.size(), [&](std::size_t i, std::size_t worker) { texts[i] = render(items[i]); });
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltro {

class TaskPool {
public:
    // task(index, worker): worker 0 is the calling thread, 1 to helpers()
    // the helpers; one worker runs one task at a time.
    using Task = std::function<void(std::size_t index, std::size_t worker)>;

    // Starts up to `helpers` threads (fewer when the system has none to
    // spare).
    explicit TaskPool(std::size_t helpers);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The helper threads that started.
    std::size_t helpers() const { return threads_.size(); }

    // Runs task(i, worker) once for each i of [0, n) and returns when all
    // have run. With `first`, the calling thread runs it before it joins in
    // the tasks (the helpers start on them at once). After a failure (of a
    // task or of `first`) the tasks not yet begun are dropped and the first
    // failure is rethrown.
    void run(std::size_t n, const Task& task, const std::function<void()>& first = nullptr);

private:
    void helper(std::size_t worker);
    // Takes chunks of the current batch until none is left.
    void work(const Task& task, std::size_t n, std::size_t chunk, std::size_t worker);
    void fail(std::exception_ptr failure);

    std::mutex mutex_;
    std::condition_variable wake_;  // helpers: a batch or the end
    std::condition_variable idle_;  // run: the helpers have left the batch
    bool stop_ = false;
    std::uint64_t batch_ = 0;   // counts the batches handed over
    const Task* task_ = nullptr;  // the current batch; null between batches
    std::size_t n_ = 0;
    std::size_t chunk_ = 1;
    std::size_t busy_ = 0;  // helpers working on the current batch
    std::atomic<std::size_t> next_{0};  // the first task not yet taken
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// pool->run(n, task), or all the tasks on the calling thread (as worker 0)
// without a pool.
inline void run_tasks(TaskPool* pool, std::size_t n, const TaskPool::Task& task) {
    if (pool) {
        pool->run(n, task);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) task(i, 0);
}

}  // namespace veltro
