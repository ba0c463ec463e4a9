// Test hook: with PENLOFT_TEST_PROBE naming a file, the program writes what
// the page shows there (headings, formulas, tables, pictures, open dialogs,
// the buttons with their places on the screen, when the preview was first
// painted, whether fonts and animations have settled) as one JSON object, rewritten whenever it changes.
// The page is read from a script world of its own; the page cannot see it.
#pragma once

#include <memory>
#include <string>

#include "desktop/shell/app_window.h"

namespace veltro::desktop::shell {

inline constexpr const char* kProbeVariable = "PENLOFT_TEST_PROBE";

class PageProbe {
public:
    // A probe when the variable names a file; none otherwise.
    static std::unique_ptr<PageProbe> from_environment(AppWindow& window);

    PageProbe(AppWindow& window, std::string file);
    ~PageProbe();
    PageProbe(const PageProbe&) = delete;
    PageProbe& operator=(const PageProbe&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
    guint timer_ = 0;
};

}  // namespace veltro::desktop::shell
