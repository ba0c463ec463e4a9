// The C exports of libveltro. No exception crosses this boundary.
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/text_template.h"
#include "common/utf8.h"
#include "engine/commands.h"
#include "engine/last_error.h"
#include "engine/messages.h"
#include "engine/veltro.h"
#include "telemetry/run_values.h"

namespace {

// Copies the C arguments into strings. A null argv or a count of 0 or less gives an empty list,
// which is left for the command parser to reject.
std::vector<std::string> take_arguments(const char* const* argv, int32_t argc) {
    std::vector<std::string> args;
    if (argv == nullptr || argc <= 0) return args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) {
        // A null entry becomes an empty argument, so those after it keep their positions.
        const std::string_view arg = argv[i] == nullptr ? std::string_view() : std::string_view(argv[i]);
        // The message names the argument's index, with the program name as 0, and the byte offset
        // of the first bad byte.
        if (const auto bad = veltro::utf8::first_invalid(arg)) {
            throw veltro::Error(veltro::fill_template(veltro::messages::kInvalidArgumentUtf8,
                                                      {std::to_string(i), std::to_string(*bad)}));
        }
        args.emplace_back(arg);
    }
    return args;
}

// Records a failure; must not throw itself, even out of memory.
void fail_with(const char* message) noexcept {
    // Building the text or storing it can throw, and an exception leaving a noexcept function ends
    // the process. The second try stores a fixed text; if that fails too, the return value of
    // veltro_run still tells of the failure.
    try {
        const std::string text = message == nullptr || *message == '\0' ? std::string(veltro::messages::kUnknownPanic)
                                                                        : std::string(message);
        veltro::set_last_error(text);
    } catch (...) {
        try {
            veltro::set_last_error(std::string(veltro::messages::kUnknownPanic));
        } catch (...) {
        }
    }
}

}  // namespace

extern "C" int32_t veltro_run(const char* const* argv, int32_t argc) {
    try {
        // Clears what the thread's last run left, so that a success does not show an old message.
        // A failure here does not stop the command.
        veltro::set_last_error(std::string());
        veltro::reset_run_telemetry();
    } catch (...) {
    }
    try {
        veltro::run_command(take_arguments(argv, argc));
        return 0;
    } catch (const std::bad_alloc&) {
        fail_with("Out of memory");
    } catch (const std::exception& e) {
        fail_with(e.what());
    } catch (...) {
        fail_with(nullptr);
    }
    return 1;
}

// Returns the bytes copied without the closing NUL, not the full length of the message: "hello"
// with cap 5 gives "hell" and 4.
extern "C" size_t veltro_last_error(char* buf, size_t cap) {
    return veltro::copy_out(veltro::last_error(), buf, cap);
}

extern "C" size_t veltro_last_error_category(char* buf, size_t cap) {
    return veltro::copy_out(veltro::last_error_category(), buf, cap);
}
