/*
 * Runs pools of several sizes through successive batches and checks that tasks run exactly once,
 * that the caller does its own work, and that a failure reaches the caller without spoiling the
 * pool.
 */
#include "common/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltro {
namespace {

TEST(TaskPool, RunsEachTaskOnceOverManyBatches) {
    // With 0 helpers the caller does everything; with 3, n = 5 gives chunks of one task and n =
    // 1000 chunks of 31.
    for (const std::size_t helpers : {0, 1, 3}) {
        SCOPED_TRACE(helpers);
        TaskPool pool(helpers);
        EXPECT_LE(pool.helpers(), helpers);
        for (const std::size_t n : {0, 1, 5, 1000}) {
            std::vector<std::atomic<int>> runs(n);
            std::atomic<bool> worker_in_range{true};
            pool.run(n, [&](std::size_t i, std::size_t worker) {
                ++runs[i];
                if (worker > pool.helpers()) worker_in_range = false;
            });
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i], 1) << i;
            EXPECT_TRUE(worker_in_range);
        }
    }
}

TEST(TaskPool, CallerRunsItsOwnWorkFirstAndTheHelpersTakeTheTasks) {
    TaskPool pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id first_on;
    // Plain ints suffice, as each element is written by one task only.
    std::vector<int> done(200, 0);
    pool.run(
        done.size(), [&](std::size_t i, std::size_t) { done[i] = 1; },
        [&] { first_on = std::this_thread::get_id(); });
    EXPECT_EQ(first_on, caller);
    EXPECT_EQ(std::count(done.begin(), done.end(), 1), 200);
}

TEST(TaskPool, AFailureIsRethrownAndThePoolGoesOn) {
    TaskPool pool(2);
    EXPECT_THROW(pool.run(100,
                          [](std::size_t i, std::size_t) {
                              // For 100 tasks and two helpers the chunk is 100 / 24 = 4, so task
                              // 42 fails in chunk 40 to 43 and 43 does not run.
                              if (i == 42) throw std::runtime_error("task 42");
                          }),
                 std::runtime_error);
    // A different exception type shows that the failure of the batch before was cleared.
    EXPECT_THROW(pool.run(
                     10, [](std::size_t, std::size_t) {}, [] { throw std::logic_error("first"); }),
                 std::logic_error);
    std::atomic<int> count{0};
    pool.run(50, [&](std::size_t, std::size_t) { ++count; });
    EXPECT_EQ(count, 50);
}

}  // namespace
}  // namespace veltro
