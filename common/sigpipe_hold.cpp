/*
 * Blocks SIGPIPE for the thread, notes whether one was already pending, and at destruction
 * consumes one that has appeared since before restoring the mask.
 */
#include "common/sigpipe_hold.h"

#include <pthread.h>

#include <cerrno>

namespace veltro {
namespace {

sigset_t only_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipe_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeHold::SigpipeHold() noexcept {
    const sigset_t pipe_only = only_sigpipe();
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
    was_pending_ = sigpipe_pending();
}

SigpipeHold::~SigpipeHold() {
    // The calls below may change errno, which the caller still needs after a failed write.
    const int saved_errno = errno;
    // Must come before the mask is restored, since unblocking would deliver the pending signal.
    if (!was_pending_ && sigpipe_pending()) {
        const sigset_t pipe_only = only_sigpipe();
        const timespec no_wait{0, 0};
        while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved_errno;
}

}  // namespace veltro
