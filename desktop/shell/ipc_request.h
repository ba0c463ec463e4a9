// One IPC message of the page: the JSON text {"cmd": name, "args": {...}}.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace veltro::desktop::shell {

struct IpcRequest {
    std::string command;
    std::string args_json;  // the text of "args" as sent; "{}" when absent or null
};

// The request, or the reason the message cannot be read.
std::variant<IpcRequest, std::string> parse_ipc_request(std::string_view message);

// Services the shell answers itself, beside the program's commands.
inline constexpr std::string_view kReadClipboard = "shell:read_clipboard";
inline constexpr std::string_view kAppVersion = "shell:app_version";
inline constexpr std::string_view kOpenUrl = "shell:open_url";

}  // namespace veltro::desktop::shell
