// The GTK main thread: every GTK and WebKit call runs there. Other threads
// hand work to it; it never waits for them.
#pragma once

#include <functional>

namespace veltro::desktop::shell {

// True on the thread that owns the default main context (the one running
// the GTK loop).
bool on_main_thread();

// Stops the program when called off the main thread: replying to the page
// or calling GTK from a worker races silently.
void assert_main_thread(const char* what);

// Runs `task` on the main thread at default priority (above redraws, so a
// reply is not held up by drawing). Callable from any thread; from the main
// thread it runs on a later turn of the loop, never inside the caller.
void post_to_main(std::function<void()> task);

}  // namespace veltro::desktop::shell
