// Writing to a pipe or socket whose reader is gone raises SIGPIPE, which
// ends the process unless it is handled. A library must not change how the
// process handles signals, so it holds SIGPIPE back on the writing thread
// only, while it writes: the write then fails with EPIPE.
#pragma once

#include <signal.h>

namespace veltro {

class SigpipeHold {
public:
    // Blocks SIGPIPE on the calling thread.
    SigpipeHold() noexcept;
    // Takes away a SIGPIPE that the writes raised (one pending before is
    // left alone) and restores the thread's signal mask. Must run on the
    // thread that made the hold.
    ~SigpipeHold();
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    sigset_t previous_;
    bool was_pending_ = false;
};

}  // namespace veltro
