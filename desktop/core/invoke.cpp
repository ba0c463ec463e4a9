/*
 * Runs the commands the page sends: a name and its arguments as JSON come in, and a CommandReply
 * goes out through the Responder. invoke_handler refuses unknown names, then calls dispatch
 * directly or, for opens and saves, from a job posted to core.workers. dispatch parses the
 * arguments, passes them to run_command and turns exceptions into rejections. The reply_of
 * functions translate the outcomes of opens and saves and record in core.shown what the page now
 * shows.
 */
#include "desktop/core/invoke.h"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "common/classify.h"
#include "common/file_reader.h"
#include "common/json_reader.h"
#include "common/sys_error.h"
#include "common/utf8.h"
#include "desktop/core/guarded.h"
#include "desktop/core/open.h"
#include "desktop/core/page_document.h"
#include "desktop/core/paste.h"
#include "desktop/core/save.h"
#include "desktop/core/settings.h"
#include "desktop/core/telemetry_port.h"

namespace veltro::desktop {

namespace {

// An argument that cannot be read; the call is rejected with its text.
struct ArgumentError {
    std::string text;
};

// The argument object of one call.
class Arguments {
public:
    // Both members only refer to data owned elsewhere, so the command name and the parsed JSON
    // have to outlive this object. In dispatch they do, as the value is a local of the same call.
    Arguments(std::string_view command, json::Value& object) : command_(command), object_(object) {}

    std::string text(std::string_view key) {
        json::Value& value = required(key);
        return read(key, [&] { return json::take_string(value); });
    }
    std::optional<std::string> optional_text(std::string_view key) {
        json::Value* value = optional(key);
        if (!value) return std::nullopt;
        return read(key, [&] { return json::take_string(*value); });
    }
    bool boolean(std::string_view key) {
        json::Value& value = required(key);
        return read(key, [&] { return json::read_bool(value); });
    }
    std::optional<std::uint64_t> optional_unsigned(std::string_view key) {
        json::Value* value = optional(key);
        if (!value) return std::nullopt;
        return read(key, [&] { return json::read_u64(*value); });
    }
    Settings settings(std::string_view key) {
        json::Value& value = required(key);
        return read(key, [&] { return settings_from_json(value); });
    }
    ShownPictures pictures(std::string_view key) {
        json::Value* value = optional(key);
        // A missing or null key gives an empty ShownPictures, not an error.
        if (!value) return {};
        return read(key, [&] { return pictures_from_json(*value); });
    }

private:
    json::Value& required(std::string_view key) {
        json::Value* value = object().find(key);
        if (!value) {
            // For save_settings without its argument this reads "command save_settings missing
            // required key settings".
            throw ArgumentError{"command " + std::string(command_) + " missing required key " + std::string(key)};
        }
        return *value;
    }
    // Absent and null are the same.
    json::Value* optional(std::string_view key) {
        json::Value* value = object().find(key);
        return value && !value->is_null() ? value : nullptr;
    }
    // The pointer is used without a check, so the value must be a JSON object; dispatch tests
    // is_object() before it builds Arguments.
    json::Object& object() { return *object_.if_object(); }

    // Runs a reader and rewrites its json::TypeError as an ArgumentError that names the key and
    // the command, neither of which the reader knows. Other exceptions pass through to dispatch.
    template <class F>
    std::invoke_result_t<F> read(std::string_view key, F&& reader) {
        try {
            return reader();
        } catch (const json::TypeError& e) {
            throw ArgumentError{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                                "`: " + e.reason()};
        }
    }

    std::string_view command_;
    json::Value& object_;
};

std::string json_string(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

// The text handed to resolve and reject must already be JSON. Plain messages go through
// json_string first, or they would arrive without quotes and escapes.
CommandReply resolve(std::string json) { return CommandReply{true, std::move(json)}; }
CommandReply reject(std::string json) { return CommandReply{false, std::move(json)}; }
CommandReply reject(const CommandError& error) { return reject(command_error_json(error)); }

// The reply of an open; the document opened is what the page shows next.
CommandReply reply_of(Core& core, std::optional<OpenOutcome> outcome) {
    // No outcome means nothing was opened: the page gets null and core.shown keeps the earlier
    // document.
    if (!outcome) return resolve("null");
    if (auto* error = std::get_if<CommandError>(&*outcome)) return reject(*error);
    OpenResult& result = std::get<OpenResult>(*outcome);
    // The reply has to be built before the result is moved into core.shown, since afterwards its
    // contents are gone.
    CommandReply reply = open_reply(core, result);
    core.shown.shown(std::move(result));
    return reply;
}

CommandReply reply_of(Core& core, SaveOutcome outcome) {
    if (auto* error = std::get_if<CommandError>(&outcome)) return reject(*error);
    const auto& saved = std::get<std::optional<SavedFile>>(outcome);
    // A save can end without an error and without a file. That resolves to null, and the name
    // recorded in core.shown stays as it was.
    if (!saved) return resolve("null");
    core.shown.saved_as(*saved);
    return resolve(saved_file_json(*saved));
}

CommandReply get_acknowledgments(const Core& core) {
    if (core.config.resource_dir.empty()) {
        return reject(json_string("Failed to get resource dir: the program's folder is not known"));
    }
    const std::filesystem::path file = core.config.resource_dir / "Acknowledgments.txt";
    try {
        std::string text = read_whole_file(file);
        // Thrown as a SysFailure so that bad UTF-8 takes the same way out as a failed read and is
        // reported with the path.
        if (!utf8::is_valid(text)) throw SysFailure(SysError::invalid_utf8());
        return resolve(json_string(text));
    } catch (const SysFailure& failure) {
        return reject(json_string("Failed to read acknowledgments: " + failure.sys_error().display() +
                                  " (path: " + file.string() + ")"));
    }
}

CommandReply track_render_failed(Core& core, Arguments& args) {
    const std::string error = args.text("error");
    const std::optional<std::string> stack = args.optional_text("stack");
    const std::optional<std::string> extension = args.optional_text("fileExtension");
    const std::optional<std::uint64_t> size = args.optional_unsigned("inputSizeBytes");
    // All four keys are sent every time, with null for a value the page left out. The error and
    // the stack are cut to 1024 by truncate_chars.
    EventProperties properties = {
        {"error", truncate_chars(error, 1024)},
        {"error_stack", stack ? nlohmann::json(truncate_chars(*stack, 1024)) : nlohmann::json(nullptr)},
        {"file_extension", extension ? nlohmann::json(*extension) : nlohmann::json(nullptr)},
        {"input_size_bytes", size ? nlohmann::json(*size) : nlohmann::json(nullptr)},
    };
    core.ports.telemetry.track("preview_render_failed", std::move(properties));
    return resolve("null");
}

// Runs one command whose arguments are in `args`.
CommandReply run_command(Core& core, std::string_view command, Arguments& args) {
    if (command == "open_file") return reply_of(core, open_file(core));
    if (command == "open_file_path") {
        // open_file_path always gives an outcome, so it is wrapped in an optional to fit reply_of
        // and cannot end as null.
        return reply_of(core, std::optional<OpenOutcome>(open_file_path(core, args.text("path"))));
    }
    if (command == "save_markdown") {
        // Every argument, the pictures included, is read before save_markdown starts, so a bad one
        // rejects the call before the save has begun.
        const std::string ast_json = args.text("astJson");
        const std::optional<std::string> suggested = args.optional_text("suggestedName");
        return reply_of(core, save_markdown(core, ast_json, suggested, args.pictures("pictures")));
    }
    if (command == "save_docx") {
        const std::string ast_json = args.text("astJson");
        const std::optional<std::string> source_file = args.optional_text("sourceFile");
        const std::optional<std::string> source_dir = args.optional_text("sourceDir");
        const std::optional<std::string> suggested = args.optional_text("suggestedName");
        return reply_of(core, save_docx(core, ast_json, source_file, source_dir, suggested, args.pictures("pictures")));
    }
    if (command == "parse_markdown") {
        PasteOutcome outcome = parse_markdown(core, args.text("markdown"));
        if (auto* error = std::get_if<CommandError>(&outcome)) return reject(*error);
        // Built while the outcome still holds the document's text; the next statement moves that
        // string into core.shown.
        CommandReply reply = document_reply(core.document_rests, "", std::get<std::string>(outcome));
        core.shown.shown(OpenResult{std::move(std::get<std::string>(outcome)), "Pasted Content", {}, {}, {}});
        return reply;
    }
    if (command == "document_rest") {
        const std::string token = args.text("token");
        std::optional<std::string> rest = core.document_rests.take(token);
        if (!rest) return reject(json_string("No rest of a document is held as " + token));
        // The rest travels in the reply's third field, beside an empty JSON object, and so is not
        // wrapped as a JSON string.
        return CommandReply{true, "{}", std::move(*rest)};
    }
    if (command == "get_settings") return resolve(settings_to_json(load_settings(core.ports.settings)));
    if (command == "save_settings") {
        Settings settings = args.settings("settings");
        if (auto error = save_settings(core.ports.settings, core.ports.telemetry, std::move(settings))) {
            return reject(json_string(*error));
        }
        return resolve("null");
    }
    if (command == "get_acknowledgments") return get_acknowledgments(core);
    if (command == "frontend_ready") {
        // A page loaded again (its process ended) is given back what it showed.
        if (!core.pending.frontend_ready(core.ports.events)) core.shown.show_again(core.ports.events);
        return resolve("null");
    }
    if (command == "track_render_failed") return track_render_failed(core, args);
    if (command == "get_telemetry_enabled") return resolve(core.ports.telemetry.is_enabled() ? "true" : "false");
    if (command == "set_telemetry_enabled") {
        core.ports.telemetry.set_enabled(args.boolean("enabled"));
        return resolve("null");
    }
    // invoke_handler has already refused names outside kCommands, so this answers for a name that
    // is listed there but has no branch above.
    return reject(json_string("Command " + std::string(command) + " not found"));
}

// The commands whose failures are CommandError objects.
bool rejects_with_command_error(std::string_view command) {
    return runs_on_worker(command) || command == "parse_markdown";
}

// Reads the arguments and runs the command; nothing escapes.
CommandReply dispatch(Core& core, std::string_view command, std::string_view args_json) {
    try {
        // A call without arguments counts as one with an empty object, so commands that take none
        // need not send any.
        json::Value object = args_json.empty() ? json::Value(json::Object{}) : json::parse(args_json);
        if (!object.is_object()) {
            return reject(json_string("invalid args for command `" + std::string(command) +
                                      "`: the arguments are not an object"));
        }
        Arguments args(command, object);
        return run_command(core, command, args);
    } catch (const ArgumentError& e) {
        // ArgumentError does not derive from std::exception, so without a handler of its own it
        // would escape from dispatch.
        return reject(json_string(e.text));
    } catch (const json::Error& e) {
        return reject(json_string("invalid args for command `" + std::string(command) + "`: " + e.what()));
    } catch (const std::exception& e) {
        // Takes the exceptions not matched above. caught_failure turns the text into a failure
        // using the configured support address, and the command's name then decides the form in
        // which the page gets it.
        const CommandFailure failure = caught_failure(e.what(), core.config.support_address);
        if (rejects_with_command_error(command)) return reject(to_command_error(failure));
        return reject(json_string(failure.message));
    }
}

// A command needs an entry here as well as a branch in run_command, or it is refused before
// dispatch. The size in the type has to grow with the list.
constexpr std::array<std::string_view, 13> kCommands = {
    "open_file",          "open_file_path",      "save_markdown",         "save_docx",
    "parse_markdown",     "get_settings",        "save_settings",         "get_acknowledgments",
    "frontend_ready",     "track_render_failed", "get_telemetry_enabled", "set_telemetry_enabled",
    "document_rest",
};

bool known_command(std::string_view command) {
    for (std::string_view name : kCommands) {
        if (name == command) return true;
    }
    return false;
}

}  // namespace

// Adding a name here has two effects: the command moves to a worker, and through
// rejects_with_command_error its failures become objects.
bool runs_on_worker(std::string_view command) {
    return command == "open_file" || command == "open_file_path" || command == "save_markdown" ||
           command == "save_docx";
}

void invoke_handler(Core& core, std::string_view command, std::string_view args_json, Responder respond) {
    if (!known_command(command)) {
        respond(reject(json_string("Command " + std::string(command) + " not found")));
        return;
    }
    if (!runs_on_worker(command)) {
        // Runs on the caller's thread, so respond is called before invoke_handler returns.
        respond(dispatch(core, command, args_json));
        return;
    }
    // A save the user asked for is finished before the program ends.
    const bool save = command == "save_markdown" || command == "save_docx";
    // The name and the arguments are copied into strings because the views may no longer be valid
    // when the job runs. core is captured by reference and must outlive the job.
    core.workers.post([&core, name = std::string(command), args = std::string(args_json),
                       respond = std::move(respond)] { respond(dispatch(core, name, args)); },
                      save);
}

}  // namespace veltro::desktop
