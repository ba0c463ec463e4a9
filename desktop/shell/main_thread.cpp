/*
 * Ties the main thread to GLib's default main context: the context's owner is the main thread, and
 * posted work becomes a one-shot source there.
 */
#include "desktop/shell/main_thread.h"

#include <cstdio>
#include <cstdlib>

#include <glib.h>

namespace veltro::desktop::shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void assert_main_thread(const char* what) {
    if (on_main_thread()) return;
    std::fprintf(stderr, "penloft: %s called off the main thread\n", what);
    std::abort();
}

void post_to_main(std::function<void()> task) {
    // The heap copy belongs to the source; its destroy notify deletes it after the single run.
    auto* closure = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        closure, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace veltro::desktop::shell
