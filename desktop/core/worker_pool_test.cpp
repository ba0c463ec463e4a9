#include "desktop/core/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "common/sys_error.h"

namespace veltro::desktop {
namespace {

// Lets the process map only `room` bytes more, so that starting a thread
// (which maps its stack) fails once the room is used up.
void limit_address_space(std::size_t room) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlimit limit{pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve the address space
#else
constexpr bool kSanitized = false;
#endif

// Each case runs in a fresh process (no stacks of ended threads to reuse).
class WorkerPoolStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "address space limits do not work under a sanitizer";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(WorkerPoolStart, RunsWithTheThreadsItCouldStart) {
    EXPECT_EXIT(
        {
            limit_address_space(64u << 20);
            std::atomic<int> ran = 0;
            {
                WorkerPool pool(1024);
                for (int i = 0; i < 8; ++i) pool.post([&ran] { ++ran; }, true);
                if (!pool.finish_tasks(std::chrono::seconds(30))) std::_Exit(3);
            }
            std::_Exit(ran == 8 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WorkerPoolStart, FailsSayingWhatWhenNoThreadStarts) {
    EXPECT_EXIT(
        {
            limit_address_space(1u << 20);
            try {
                const WorkerPool pool(4);
            } catch (const SysFailure& failure) {
                std::fputs(failure.what(), stderr);
                std::_Exit(0);
            }
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0),
        "^Failed to start a worker thread: Resource temporarily unavailable \\(os error 11\\)$");
}

}  // namespace
}  // namespace veltro::desktop
