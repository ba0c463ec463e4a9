// Test support for the window: a private X server (Xvfb), keyboard and
// pointer input through XTest, closing a window as a window manager would,
// screenshots (ImageMagick's import), child processes, and running the GTK
// loop until something holds.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/scratch_testing.h"

namespace veltro::desktop::shell::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program found on PATH.
std::optional<fs::path> find_program(const std::string& name);

// Xvfb on a free display, 1280x1024 in 24 bits; stopped with the object.
class Xvfb {
public:
    // None when Xvfb is missing or does not come up.
    static std::unique_ptr<Xvfb> start();
    ~Xvfb();
    const std::string& display() const { return display_; }

private:
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_;
    std::string display_;
};

// A fresh folder below the system's temporary folder, removed with the
// object unless PENLOFT_KEEP_TEST_FILES is set.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// What a window test or a penloft run needs in its environment: the display,
// HOME and the XDG folders in `home`, telemetry below it, settings in
// memory for GTK, and no desktop bus.
std::vector<std::pair<std::string, std::string>> test_environment(const std::string& display, const fs::path& home);
// Sets them in this process.
void apply_environment(const std::vector<std::pair<std::string, std::string>>& env);

// Input and windows on one X display.
class XDisplay {
public:
    explicit XDisplay(const std::string& display);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return display_ != nullptr; }
    // Presses and releases a chord such as "ctrl+comma", "ctrl+shift+z" or
    // "Escape" (X keysym names joined by "+").
    void key(const std::string& chord);
    void move(int x, int y);
    void click(int x, int y);
    // Turns the mouse wheel at the point: `steps` down (up when negative).
    void wheel(int x, int y, int steps);
    // The top-level window with this title, if it is mapped.
    std::optional<unsigned long> find_window(const std::string& title);
    // How many top-level windows are mapped.
    int count_windows();
    // Asks the window to close (WM_DELETE_WINDOW), as a window manager does
    // for the close button.
    bool close_window(unsigned long window);
    // Geometry of a window on the screen: x, y, width, height.
    std::optional<std::array<int, 4>> geometry(unsigned long window);
    void resize(unsigned long window, int width, int height);

private:
    void* display_;  // Display*
};

// ImageMagick's import of the whole screen into `png`.
bool screenshot(const std::string& display, const fs::path& png);

// A child process with its own environment; stdout and stderr go to `log`.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
          const fs::path& log);
    ~Child();  // kills it if it still runs
    pid_t pid() const { return pid_; }
    // The exit status, once it has ended within the time; none otherwise.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Calls `check` between turns of the default main context until it holds
// or the time is up; true when it held.
bool run_until(const std::function<bool()>& check, std::chrono::milliseconds limit);
// Polls `check` (no main loop) until it holds or the time is up.
bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds limit);

using test_support::slurp;

}  // namespace veltro::desktop::shell::testing
