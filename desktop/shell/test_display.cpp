/*
 * Drives a window from a test: starts a private X server, sends it keys and pointer events,
 * inspects its windows and runs helper processes. The server comes first, since test_environment
 * and XDisplay need its display name. Input calls flush their requests without waiting for the
 * program's reaction, so a test polls for the result: run_until also turns this process's GTK
 * loop, wait_until only sleeps.
 */
#include "desktop/shell/test_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <glib.h>

extern char** environ;

namespace veltro::desktop::shell::testing {

namespace {

Display* x(void* d) { return static_cast<Display*>(d); }

// Runs argv with `env` added to this process's environment; stdout and
// stderr to `log` (or inherited when empty). The child's own process group
// ends with it.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            const fs::path& log, int keep_fd = -1) {
    const pid_t pid = ::fork();
    // The parent gets the pid, or -1 when fork failed; everything below runs in the child, so
    // setenv leaves this process's environment alone.
    if (pid != 0) return pid;
    ::setpgid(0, 0);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!log.empty()) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    // Closes descriptors inherited from the parent, so the child doesn't hold its pipes or
    // connections open. `keep_fd` stays, because Xvfb writes its display number there.
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) ::close(fd);
    }
    // execvp wants a null-terminated array; the strings stay owned by argv. It returns only on
    // failure, and the child then exits with 127, as a shell does for an unknown command.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

}  // namespace

std::optional<fs::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::unique_ptr<Xvfb> Xvfb::start() {
    const std::optional<fs::path> program = find_program("Xvfb");
    if (!program) return nullptr;
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    // Xvfb picks a free display and writes its number and a newline to the pipe once it is ready:
    // "99\n" gives ":99". The parent closes its own write end before reading, so if Xvfb dies
    // early the read meets end of file and doesn't block for good.
    const pid_t pid = spawn({program->string(), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"},
                            {}, "/dev/null", fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

ScratchDir::ScratchDir(const std::string& name) {
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real folder name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / ("penloft-" + name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (std::getenv("PENLOFT_KEEP_TEST_FILES")) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Creates only `home` and its runtime folder, which XDG requires to be accessible to the owner
// alone; the other folders are just named. GDK_BACKEND makes GTK use the X display in DISPLAY.
std::vector<std::pair<std::string, std::string>> test_environment(const std::string& display, const fs::path& home) {
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    return {
        {"DISPLAY", display},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_STATE_HOME", (home / "state").string()},
        {"XDG_RUNTIME_DIR", (home / "runtime").string()},
        {"LOCALAPPDATA", (home / "appdata").string()},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
        {"PENLOFT_TELEMETRY_ENDPOINT", ""},
        {"WAYLAND_DISPLAY", ""},
        {"GDK_BACKEND", "x11"},
    };
}

void apply_environment(const std::vector<std::pair<std::string, std::string>>& env) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
}

XDisplay::XDisplay(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(x(display_));
}

// Looks up the whole chord before pressing anything, so an unknown name throws with no key left
// down. "ctrl+shift+z" presses Control_L, Shift_L, z and releases them in reverse, which keeps the
// modifiers held around the key.
void XDisplay::key(const std::string& chord) {
    std::vector<KeyCode> codes;
    std::stringstream parts(chord);
    std::string part;
    while (std::getline(parts, part, '+')) {
        std::string name = part;
        if (name == "ctrl") name = "Control_L";
        else if (name == "shift") name = "Shift_L";
        else if (name == "alt") name = "Alt_L";
        const KeySym sym = XStringToKeysym(name.c_str());
        if (sym == NoSymbol) throw std::runtime_error("unknown key " + part);
        codes.push_back(XKeysymToKeycode(x(display_), sym));
    }
    for (const KeyCode code : codes) XTestFakeKeyEvent(x(display_), code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(x(display_), *it, False, CurrentTime);
    XFlush(x(display_));
}

void XDisplay::move(int px, int py) {
    XTestFakeMotionEvent(x(display_), DefaultScreen(x(display_)), px, py, CurrentTime);
    XFlush(x(display_));
}

void XDisplay::click(int px, int py) {
    move(px, py);
    // Gives the program time to see the pointer arrive before the button goes down.
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(x(display_), 1, True, CurrentTime);
    XTestFakeButtonEvent(x(display_), 1, False, CurrentTime);
    XFlush(x(display_));
}

void XDisplay::wheel(int px, int py, int steps) {
    move(px, py);
    // X reports the wheel as buttons, 4 for up and 5 for down: -3 clicks button 4 three times, and
    // 0 only moves the pointer.
    const unsigned button = steps < 0 ? 4 : 5;
    for (int i = 0; i < std::abs(steps); ++i) {
        XTestFakeButtonEvent(x(display_), button, True, CurrentTime);
        XTestFakeButtonEvent(x(display_), button, False, CurrentTime);
    }
    XFlush(x(display_));
}

// Searches the root's direct children, which are the programs' own windows as long as no window
// manager frames them. The title must match exactly; among duplicates the lowest in the stacking
// order wins, as XQueryTree lists bottom to top.
std::optional<unsigned long> XDisplay::find_window(const std::string& title) {
    Display* d = x(display_);
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<unsigned long> found;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

int XDisplay::count_windows() {
    Display* d = x(display_);
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    int mapped = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Override-redirect windows, such as menus and tooltips, don't count.
        if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect) {
            ++mapped;
        }
    }
    if (children) XFree(children);
    return mapped;
}

bool XDisplay::close_window(unsigned long window) {
    Display* d = x(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window. True means only
    // that it was sent; the program may still ask the user or stay open.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    XFlush(d);
    return sent;
}

std::optional<std::array<int, 4>> XDisplay::geometry(unsigned long window) {
    Display* d = x(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
    int rx = 0, ry = 0;
    Window child;
    // The attributes give a position relative to the parent window, so the origin is translated to
    // root coordinates.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
    return std::array<int, 4>{rx, ry, attributes.width, attributes.height};
}

void XDisplay::resize(unsigned long window, int width, int height) {
    XResizeWindow(x(display_), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(x(display_));
}

bool screenshot(const std::string& display, const fs::path& png) {
    const std::optional<fs::path> import = find_program("import");
    if (!import) return false;
    // If import takes longer than 20 seconds, wait returns none and the Child destructor kills it.
    Child child({import->string(), "-display", display, "-window", "root", png.string()}, {}, "");
    const std::optional<int> status = child.wait(20s);
    return status && *status == 0 && fs::exists(png);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
             const fs::path& log)
    : pid_(spawn(argv, env, log)) {}

Child::~Child() {
    // A stored status means the child was already reaped, and its pid may since belong to another
    // process. Otherwise both the group and the pid are killed, as the child may not have reached
    // setpgid yet.
    if (status_ || pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool Child::running() {
    if (status_) return false;
    int status = 0;
    // waitpid returns 0 while the child runs. A death by signal becomes 128 plus the signal
    // number, as in a shell: SIGKILL, 9, gives 137.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::kill(-pid_, SIGKILL);  // whatever it left behind
        return false;
    }
    return true;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    wait_until([this] { return !running(); }, limit);
    return status_;
}

bool run_until(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The check comes before the clock, so a condition that already holds succeeds even with a
    // zero limit. The iteration doesn't block, and the loop sleeps only when nothing was
    // dispatched.
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace veltro::desktop::shell::testing
