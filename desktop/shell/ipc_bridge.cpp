/*
 * Receives the page's script messages, checks where they come from, runs the command they name and
 * sends back one answer. A message is wrapped in a pending reply whose responder can be called
 * from any thread; the answer itself is delivered on the main thread. A few shell commands are
 * handled here and the others go to the command handler, which may answer later. If every copy of
 * the responder goes away unused, the page gets a rejection instead of waiting forever.
 */
#include "desktop/shell/ipc_bridge.h"

#include <atomic>
#include <cstdio>
#include <variant>

#include "common/heap.h"
#include "common/json_reader.h"
#include "desktop/shell/ipc_request.h"
#include "desktop/shell/main_thread.h"
#include "desktop/shell/page_policy.h"

namespace veltro::desktop::shell {

struct IpcBridge::State {
    WebKitWebView* view;
    CommandHandler handler;
    ShellServices services;
    std::atomic<int> refused{0};
};

namespace {

std::string json_string(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

// One message waiting for its answer. The WebKit objects are released on
// the main thread whichever thread drops the last reference; a message that
// is never answered is rejected then.
class PendingReply {
public:
    // Takes its own references to both objects, because the answer may come long after the signal
    // handler has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        // The members are copied to locals because the posted lambda may run when this object no
        // longer exists.
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        const bool answered = answered_;
        auto release = [reply, context, answered] {
            if (!answered) webkit_script_message_reply_return_error_message(reply, "\"the command ended without a reply\"");
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (on_main_thread()) release();
        else post_to_main(release);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // [result, document]: the document text made into a string straight
    // from its bytes (it is ASCII: page_document.h), which takes a fraction
    // of the time a C string of tens of megabytes takes.
    JSCValue* result_with_document(const std::string& result, const std::string& document) {
        // Wraps the document's bytes without copying them, so the document must stay alive while
        // the value is being built.
        GBytes* bytes = g_bytes_new_static(document.data(), document.size());
        JSCValue* items[] = {jsc_value_new_string(context_, result.c_str()),
                             jsc_value_new_string_from_bytes(context_, bytes)};
        g_bytes_unref(bytes);
        // The array owns its items through g_object_unref, so dropping the array below also drops
        // this function's references to both strings.
        GPtrArray* array = g_ptr_array_new_full(2, g_object_unref);
        for (JSCValue* item : items) g_ptr_array_add(array, item);
        JSCValue* value = jsc_value_new_array_from_garray(context_, array);
        g_ptr_array_unref(array);
        return value;
    }

    void send(CommandReply reply) {
        assert_main_thread("the IPC reply");
        // Only the first answer counts. Copies of the responder share one PendingReply, and a
        // later call through any of them ends here.
        if (answered_) return;
        answered_ = true;
        if (reply.resolved) {
            JSCValue* value = reply.document ? result_with_document(reply.json, *reply.document)
                                             : jsc_value_new_string(context_, reply.json.c_str());
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
            if (reply.document) {
                // A document's conversion leaves tens of megabytes free in
                // the allocator's arenas: given back to the system.
                reply.document.reset();
                give_back_free_heap();
            }
        } else {
            webkit_script_message_reply_return_error_message(reply_, reply.json.c_str());
        }
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

Responder reply_fn(std::shared_ptr<PendingReply> pending) {
    return [pending = std::move(pending)](CommandReply reply) {
        // On the main thread the answer goes out at once; from a worker it is queued, and the
        // captured pointer keeps the message pending until the task has run.
        if (on_main_thread()) {
            pending->send(std::move(reply));
            return;
        }
        post_to_main([pending, reply = std::move(reply)]() mutable { pending->send(std::move(reply)); });
    };
}

void open_url(const ShellServices& services, std::string_view args_json, const Responder& reply) {
    std::string url;
    try {
        json::Value args = json::parse(args_json);
        json::Value* value = args.is_object() ? args.if_object()->find("url") : nullptr;
        // Arguments that are not an object, like "[]", leave value null and are reported as a
        // missing key too. The throw joins the parser's own errors in the catch below, so each
        // becomes a rejection.
        if (!value) throw std::runtime_error("missing key url");
        url = json::read_string(*value);
    } catch (const std::exception& e) {
        reply({false, json_string(std::string("invalid args for shell:open_url: ") + e.what())});
        return;
    }
    // The check comes before the address is handed on, since open_outside is called with whatever
    // passes here.
    if (!may_open_outside(url)) {
        reply({false, json_string("Refused to open " + url + ": only http, https and mailto addresses are opened")});
        return;
    }
    services.open_outside(url);
    reply({true, "null"});
}

void run(IpcBridge::State& state, const IpcRequest& request, Responder reply) {
    if (request.command == kAppVersion) {
        reply({true, json_string(state.services.version)});
    } else if (request.command == kOpenUrl) {
        open_url(state.services, request.args_json, reply);
    } else if (request.command == kReadClipboard) {
        // The responder moves into the callback, so the message stays pending until the clipboard
        // has been read. No text is a successful answer of null, not an error.
        state.services.read_clipboard([reply = std::move(reply)](std::optional<std::string> text) {
            reply({true, text ? json_string(*text) : "null"});
        });
    } else {
        state.handler(request.command, request.args_json, std::move(reply));
    }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& state = *static_cast<IpcBridge::State*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    const Responder answer = reply_fn(pending);
    // From here on the responder's copies alone keep the message pending, so dropping the last of
    // them triggers the rejection in the destructor.
    pending.reset();

    // The sender is judged by the address the view shows now, and before the message is looked at.
    // A view without an address is refused as well.
    const char* page = webkit_web_view_get_uri(state.view);
    if (!page || !ipc_sender_allowed(page)) {
        ++state.refused;
        std::fprintf(stderr, "penloft: IPC refused from %s\n", page ? page : "(no page)");
        answer({false, json_string("IPC refused: not the program's own page")});
        // TRUE on refusals too: the message has been dealt with through the reply object.
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        answer({false, json_string("unreadable IPC message: not a JSON text")});
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    std::variant<IpcRequest, std::string> request = parse_ipc_request(text);
    g_free(text);
    if (auto* error = std::get_if<std::string>(&request)) {
        answer({false, json_string(*error)});
        return TRUE;
    }
    // A copy of the responder is passed, so a command can keep it and answer after this function
    // has returned.
    run(state, std::get<IpcRequest>(request), answer);
    return TRUE;
}

}  // namespace

IpcBridge::IpcBridge(WebKitWebView* view, WebKitUserContentManager* content, CommandHandler handler,
                     ShellServices services)
    : state_(std::make_shared<State>(view, std::move(handler), std::move(services))), content_(content) {
    // Connected before the handler is registered, so no message can arrive unheard. The detail
    // "::ipc" must match the name registered below. The signal gets a raw pointer to the state,
    // which state_ keeps alive.
    handler_id_ = g_signal_connect(content_, "script-message-with-reply-received::ipc", G_CALLBACK(on_message),
                                   state_.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "ipc", nullptr);
}

IpcBridge::~IpcBridge() {
    webkit_user_content_manager_unregister_script_message_handler(content_, "ipc");
    // Must happen while state_ still exists, because on_message works on the raw pointer; members
    // are destroyed only after this body.
    g_signal_handler_disconnect(content_, handler_id_);
}

int IpcBridge::refused() const { return state_->refused.load(); }

}  // namespace veltro::desktop::shell
