/*
 * Checks parse_ipc_request() on its three outcomes: arguments kept as text, arguments defaulted,
 * and a message turned into a reason.
 */
#include "desktop/shell/ipc_request.h"

#include <gtest/gtest.h>

namespace veltro::desktop::shell {
namespace {

TEST(ShellIpcRequest, ReadsTheCommandAndKeepsTheArgumentTextAsSent) {
    // The escaped quotes inside astJson would come out changed if the arguments were decoded and
    // written again.
    const auto request = parse_ipc_request(R"({"cmd":"save_markdown","args":{"suggestedName":null,"astJson":"{\"a\":1}"}})");
    ASSERT_TRUE(std::holds_alternative<IpcRequest>(request));
    EXPECT_EQ(std::get<IpcRequest>(request).command, "save_markdown");
    EXPECT_EQ(std::get<IpcRequest>(request).args_json, R"({"suggestedName":null,"astJson":"{\"a\":1}"})");
}

TEST(ShellIpcRequest, MissingOrNullArgumentsAreAnEmptyObject) {
    for (const char* text : {R"({"cmd":"frontend_ready"})", R"( {"args":null, "cmd":"frontend_ready"} )"}) {
        const auto request = parse_ipc_request(text);
        ASSERT_TRUE(std::holds_alternative<IpcRequest>(request)) << text;
        EXPECT_EQ(std::get<IpcRequest>(request).args_json, "{}");
    }
}

TEST(ShellIpcRequest, UnreadableMessagesSayWhy) {
    // In order: no text, an array, a bare string, no cmd, a cmd that is a number, text after the
    // object, cmd given twice, and args cut short.
    for (const char* text : {"", "[]", R"("open_file")", R"({"args":{}})", R"({"cmd":1})", R"({"cmd":"a"} x)",
                             R"({"cmd":"a","cmd":"b"})", R"({"cmd":"a","args":{)"}) {
        const auto request = parse_ipc_request(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(request)) << text;
        EXPECT_TRUE(std::get<std::string>(request).starts_with("unreadable IPC message: ")) << text;
    }
}

}  // namespace
}  // namespace veltro::desktop::shell
