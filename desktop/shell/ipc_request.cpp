/*
 * Reads a page message in one pass over its JSON text: the command name is decoded, the arguments
 * are only skipped over and their text handed on. A json::Error thrown on the way becomes the
 * returned reason.
 */
#include "desktop/shell/ipc_request.h"

#include <array>

#include "common/json_stream.h"

namespace veltro::desktop::shell {

std::variant<IpcRequest, std::string> parse_ipc_request(std::string_view message) {
    static constexpr std::array<json::Field, 2> kFields = {{{"cmd", true}, {"args", false}}};
    static constexpr json::RecordShape kShape = {"an IPC message {cmd, args}", kFields, "an IPC message"};
    IpcRequest request;
    request.args_json = "{}";
    try {
        json::StreamReader reader(message);
        if (reader.peek_value() != '{') reader.invalid_type(kShape.expected);
        reader.record(kShape, [&](std::size_t field) {
            if (field == 0) {
                reader.string_into(request.command, "a command name");
                return;
            }
            // Null keeps the "{}" set above.
            if (reader.null()) return;
            // The offsets before and after skip() cut the value out of the message itself, escapes
            // untouched.
            const std::size_t start = reader.scanner().offset();
            reader.skip();
            request.args_json = std::string(message.substr(start, reader.scanner().offset() - start));
        });
        reader.finish();
    } catch (const json::Error& e) {
        return std::string("unreadable IPC message: ") + e.what();
    }
    return request;
}

}  // namespace veltro::desktop::shell
