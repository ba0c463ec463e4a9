/*
 * Turns a path into the result the page shows. A dialog entry or a granted name is resolved to a
 * path first; open_document then picks the Markdown or DOCX road by extension, embeds pictures,
 * writes the document as JSON and reports the outcome as one event. Failures travel as
 * CommandFailure values through these steps and become command errors only at the end. Files
 * handed over from outside may be read ahead by begin_open_file_path, and open_file_path picks up
 * that result.
 */
#include "desktop/core/open.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>

#include "common/error.h"
#include "common/file_reader.h"
#include "common/json_reader.h"
#include "common/sys_error.h"
#include "desktop/core/document_paths.h"
#include "desktop/core/early_opens.h"
#include "desktop/core/file_kind.h"
#include "desktop/core/guarded.h"
#include "desktop/core/images.h"
#include "desktop/core/page_document.h"
#include "desktop/core/telemetry_port.h"
#include "docx/reader/reader.h"
#include "intake/intake.h"
#include "model/json.h"

namespace veltro::desktop {

namespace {

// Used for an event property only, so a file that cannot be looked at counts as 0 and is no error.
std::uint64_t file_size_or_zero(std::string_view path) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0 || info.st_size < 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// The file's bytes, or "Failed to read file: {}". Only a regular file is
// read: a FIFO would block the worker, a device would be read without end.
std::variant<std::string, CommandFailure> read_document_bytes(std::string_view path) {
    const std::optional<std::string_view> kind = irregular_file_kind(std::string(path));
    // A folder is let through with `regular_only` off, so that the message is the one the reader
    // gives for it.
    if (kind && *kind != "a folder") {
        return failure_from_message("Failed to read file: it is " + std::string(*kind) + ", not a regular file");
    }
    try {
        return read_whole_file(std::string(path), "Failed to read file", {.regular_only = kind == std::nullopt});
    } catch (const SysFailure& failure) {
        return failure_from_message("Failed to read file: " + failure.sys_error().display());
    }
}

Guarded<Pandoc> read_markdown_road(Core& core, std::string_view path, const Settings& settings,
                                   ShownPictures& pictures) {
    auto bytes = read_document_bytes(path);
    if (auto* failure = std::get_if<CommandFailure>(&bytes)) return std::move(*failure);
    // An archive or a binary file is no Markdown, here as for the host's write.
    std::string text;
    try {
        text = take_in_markdown(std::get<std::string>(std::move(bytes)), display_path(path));
    } catch (const Error& rejected) {
        return failure_from_message(rejected.what());
    }
    Guarded<Pandoc> read = guarded_read_markdown(text, preserve_html_on(settings), core.config.support_address);
    if (Pandoc* document = std::get_if<Pandoc>(&read)) {
        // Relative picture names are looked up from the document's own folder; the budget limits
        // what is embedded.
        return embed_local_images(std::move(*document), folder_of(path), pictures, core.config.picture_budget);
    }
    return read;
}

Guarded<Pandoc> read_docx_road(Core& core, std::string_view path, const Settings& settings,
                               ShownPictures& pictures) {
    auto bytes = read_document_bytes(path);
    if (auto* failure = std::get_if<CommandFailure>(&bytes)) return std::move(*failure);

    // The temporary media folder is made when the first picture needs it;
    // a failure to make it is said as it is (not taken for a missing file).
    const std::filesystem::path media_folder = core.media_folder.path();
    std::optional<std::string> folder_failure;
    // Throwing stops the reader, but the guard around it may word the error its own way, so the
    // message is also kept here.
    const convert::BeforeMedia make_media_folder = [&] {
        if (auto failure = core.media_folder.make()) {
            folder_failure = failure;
            throw Error(*failure);
        }
    };
    // A big document is read a body child at a time, at a fraction of the
    // time and memory of the whole package model.
    Guarded<Pandoc> read = guarded_read_docx(std::move(std::get<std::string>(bytes)), media_folder,
                                             settings.media_path, make_media_folder, core.config.support_address);
    // Both are needed: a document that was read in spite of the failed folder is still shown, and
    // a failure with another cause keeps its own message.
    if (folder_failure && std::holds_alternative<CommandFailure>(read)) {
        return CommandFailure{*folder_failure, *folder_failure, "unknown", {}};
    }
    if (Pandoc* document = std::get_if<Pandoc>(&read)) {
        return embed_local_images(std::move(*document), media_folder, pictures, core.config.picture_budget);
    }
    return read;
}

// A failure has no place for a handle and passes through unchanged.
OpenOutcome with_handle(OpenOutcome outcome, std::string handle) {
    if (auto* result = std::get_if<OpenResult>(&outcome)) result->file_handle = std::move(handle);
    return outcome;
}

bool is_markdown_extension(std::string_view extension) {
    return extension == "md" || extension == "mdx" || extension == "markdown";
}

}  // namespace

// A failed read passes straight through. The statistics are taken from the document before it is
// written as JSON, and an exception while writing becomes a failure like any other.
Guarded<std::string> shown_document_json(Core& core, Guarded<Pandoc> read) {
    Pandoc* document = std::get_if<Pandoc>(&read);
    if (!document) return std::get<CommandFailure>(std::move(read));
    core.ports.telemetry.collect_document_stats(*document);
    return caught_call<std::string>(core.config.support_address, [&] { return pandoc_to_json(*document); });
}

namespace {

// "file_name":...,"file_path":...,"file_handle":...,"pictures":{...}
std::string open_result_members(const OpenResult& result) {
    std::string members;
    append_file_fields(members, result.file_name, result.file_path, result.file_handle);
    members += ",\"pictures\":";
    append_pictures_json(members, result.pictures);
    return members;
}

}  // namespace

CommandReply open_reply(Core& core, const OpenResult& result) {
    return document_reply(core.document_rests, open_result_members(result), result.ast_json);
}

std::string open_result_json(const OpenResult& result) {
    // The document JSON is written as a string: room for its escapes first,
    // so that megabytes are not copied again while the text grows.
    std::size_t escapes = 0;
    for (const char c : result.ast_json) escapes += c == '"' || c == '\\' ? 1 : static_cast<unsigned char>(c) < 0x20 ? 5 : 0;
    const std::string members = open_result_members(result);
    std::string out;
    out.reserve(result.ast_json.size() + escapes + members.size() + 16);
    out += "{\"ast_json\":";
    json::append_string(out, result.ast_json);
    out += ',';
    out += members;
    out += '}';
    return out;
}

std::span<const FileFilter> open_dialog_filters() {
    // Static, because the returned span points into it.
    static const std::array<FileFilter, 3> filters = {
        FileFilter{"Documents", {"md", "markdown", "mdx", "docx"}},
        FileFilter{"Markdown", {"md", "markdown", "mdx"}},
        FileFilter{"Word Document", {"docx"}},
    };
    return filters;
}

// An empty result means that the user cancelled, which is no error. The path is granted before it
// is read, and the handle reaches the page only if opening succeeds.
std::optional<OpenOutcome> open_file(Core& core) {
    const std::optional<DialogEntry> entry = core.ports.dialogs.choose_file_to_open(open_dialog_filters());
    if (!entry) return std::nullopt;
    const EntryPath chosen = entry_to_path(*entry);
    if (!chosen.path) return OpenOutcome{to_command_error(failure_from_message(chosen.error))};
    std::string handle = core.grants.grant(*chosen.path);
    return with_handle(open_document(core, *chosen.path, "dialog"), std::move(handle));
}

// Only what has been granted can be opened by name; anything else is rejected without touching the
// disk here.
OpenOutcome open_file_path(Core& core, std::string_view name) {
    const std::optional<std::string> path = core.grants.path_of(name);
    if (!path) return to_command_error(failure_from_message(not_granted_message(name)));
    std::string handle = core.grants.grant(*path);
    // Taken by the resolved path and not by the name the page sent, so it matches the key used by
    // begin_open_file_path.
    if (std::optional<OpenOutcome> early = core.early_opens.take(*path)) {
        return with_handle(std::move(*early), std::move(handle));
    }
    return with_handle(open_document(core, *path, "external"), std::move(handle));
}

// The task refers to the core, which must therefore outlive it.
void begin_open_file_path(Core& core, std::string_view path) {
    // Keyed by the path as the page's handle names it.
    std::string granted = core.grants.path_of(core.grants.grant(path)).value_or(std::string(path));
    core.early_opens.begin(granted, [&core, granted] { return open_document(core, granted, "external"); },
                            core.workers);
}

OpenOutcome open_document(Core& core, std::string_view path, std::string_view source) {
    // Comes before any reading, so that what an earlier run left behind is not counted for this
    // document.
    reset_run_telemetry();
    std::string file_name = display_file_name(path);
    const std::string extension = lowered_extension(path);
    const Settings settings = load_settings(core.ports.settings);

    // A placeholder; each branch below replaces it.
    Guarded<Pandoc> read = CommandFailure{};
    ShownPictures pictures;
    // With "txt" neither road is taken: the failure reads "Unsupported file type: txt" and, not
    // being DOCX, is tracked below as markdown_open_failed.
    if (is_markdown_extension(extension)) read = read_markdown_road(core, path, settings, pictures);
    else if (extension == "docx") read = read_docx_road(core, path, settings, pictures);
    else read = failure_from_message("Unsupported file type: " + extension);

    Guarded<std::string> json = shown_document_json(core, std::move(read));

    EventProperties properties = {
        {"file_extension", extension},
        {"input_size_bytes", file_size_or_zero(path)},
        {"source", std::string(source)},
    };
    const bool docx = extension == "docx";
    if (std::string* text = std::get_if<std::string>(&json)) {
        core.ports.telemetry.track(docx ? "docx_opened" : "markdown_opened", std::move(properties));
        // The handle stays empty here; callers that answer the page fill it in through
        // with_handle.
        return OpenResult{std::move(*text), std::move(file_name), display_path(path), {}, std::move(pictures)};
    }
    CommandFailure& failure = std::get<CommandFailure>(json);
    // Copied into the event first, as the failure is moved away in the return.
    properties["error"] = failure.detail;
    properties["error_category"] = failure.category;
    core.ports.telemetry.track(docx ? "docx_open_failed" : "markdown_open_failed", std::move(properties));
    return to_command_error(std::move(failure));
}

}  // namespace veltro::desktop
