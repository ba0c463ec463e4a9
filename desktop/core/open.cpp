#include "desktop/core/open.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>

#include "common/json_reader.h"
#include "common/utf8.h"
#include "desktop/core/document_paths.h"
#include "desktop/core/early_opens.h"
#include "desktop/core/guarded.h"
#include "desktop/core/images.h"
#include "desktop/core/page_document.h"
#include "docx/reader/reader.h"
#include "engine/encoding.h"
#include "engine/io.h"
#include "markdown/task_items.h"
#include "model/json.h"
#include "telemetry/run_context.h"

namespace veltro::desktop {

namespace {

std::uint64_t file_size_or_zero(std::string_view path) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0 || info.st_size < 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// The file's bytes, or "Failed to read file: {}".
std::variant<std::string, CommandFailure> read_document_bytes(std::string_view path) {
    try {
        return read_file_bytes(std::string(path));
    } catch (const IoFailure& failure) {
        return failure_from_message("Failed to read file: " + failure.io_error().display());
    }
}

Guarded<Pandoc> read_markdown_road(Core& core, std::string_view path, const Settings& settings,
                                   ShownPictures& pictures) {
    auto bytes = read_document_bytes(path);
    if (auto* failure = std::get_if<CommandFailure>(&bytes)) return std::move(*failure);
    const std::string& raw = std::get<std::string>(bytes);
    record_run_property("encoding", detect_text_encoding(raw));
    const std::string text = utf8::decode_lossy(raw).text;
    record_run_value("replacement_char_count", count_replacement_chars(text));
    record_run_value("b_task_list", count_task_list_items(text));
    Guarded<Pandoc> read = guarded_read_markdown(text, preserve_html_on(settings), core.config.support_address);
    if (Pandoc* document = std::get_if<Pandoc>(&read)) {
        return embed_local_images(std::move(*document), folder_of(path), pictures, core.config.picture_budget);
    }
    return read;
}

Guarded<Pandoc> read_docx_road(Core& core, std::string_view path, const Settings& settings,
                               ShownPictures& pictures) {
    auto bytes = read_document_bytes(path);
    if (auto* failure = std::get_if<CommandFailure>(&bytes)) return std::move(*failure);

    // A big document is read a body child at a time, at a fraction of the
    // time and memory of the whole package model. Under the forced-failure
    // switch the package is parsed first, as below, so a damaged file still
    // reports its damage.
    const std::string& support = core.config.support_address;
    if (!forced_failure_requested()) {
        if (const TempMediaFolder::Result media = core.media_folder.get(); media.folder) {
            Guarded<std::optional<Pandoc>> streamed =
                guarded_read_docx_streamed(std::get<std::string>(bytes), *media.folder, settings.media_path, support);
            if (auto* failure = std::get_if<CommandFailure>(&streamed)) return std::move(*failure);
            if (auto& document = std::get<std::optional<Pandoc>>(streamed)) {
                return embed_local_images(std::move(*document), *media.folder, pictures, core.config.picture_budget);
            }
        }
    }

    std::optional<CommandFailure> parse_failure;
    Guarded<docx::DocxPackage> package =
        caught_call<docx::DocxPackage>(support, [&]() -> docx::DocxPackage {
            try {
                return docx::parse_docx_package(std::get<std::string>(bytes));
            } catch (const docx::ReaderFailure& failure) {
                parse_failure = failure_from_message("Failed to parse DOCX: " + std::string(failure.what()));
                return {};
            }
        });
    std::string().swap(std::get<std::string>(bytes));
    if (parse_failure) return std::move(*parse_failure);
    if (auto* failure = std::get_if<CommandFailure>(&package)) return std::move(*failure);

    const TempMediaFolder::Result media = core.media_folder.get();
    if (!media.folder) return failure_from_message("Failed to create the temporary media folder: " + media.error);
    Guarded<Pandoc> read =
        guarded_read_docx(std::move(std::get<docx::DocxPackage>(package)), *media.folder, settings.media_path, support);
    if (Pandoc* document = std::get_if<Pandoc>(&read)) {
        return embed_local_images(std::move(*document), *media.folder, pictures, core.config.picture_budget);
    }
    return read;
}

bool is_markdown_extension(std::string_view extension) {
    return extension == "md" || extension == "mdx" || extension == "markdown";
}

}  // namespace

Guarded<std::string> shown_document_json(Core& core, Guarded<Pandoc> read) {
    Pandoc* document = std::get_if<Pandoc>(&read);
    if (!document) return std::get<CommandFailure>(std::move(read));
    core.ports.telemetry.collect_document_stats(*document);
    return caught_call<std::string>(core.config.support_address, [&] { return pandoc_to_json(*document); });
}

CommandReply open_reply(Core& core, const OpenResult& result) {
    std::string members = "\"file_name\":";
    json::append_string(members, result.file_name);
    members += ",\"file_path\":";
    json::append_string(members, result.file_path);
    members += ",\"pictures\":";
    append_pictures_json(members, result.pictures);
    return document_reply(core.document_rests, std::move(members), result.ast_json);
}

std::span<const FileFilter> open_dialog_filters() {
    static const std::array<FileFilter, 3> filters = {
        FileFilter{"Documents", {"md", "markdown", "mdx", "docx"}},
        FileFilter{"Markdown", {"md", "markdown", "mdx"}},
        FileFilter{"Word Document", {"docx"}},
    };
    return filters;
}

std::optional<OpenOutcome> open_file(Core& core) {
    const std::optional<DialogEntry> entry = core.ports.dialogs.choose_file_to_open(open_dialog_filters());
    if (!entry) return std::nullopt;
    const EntryPath chosen = entry_to_path(*entry);
    if (!chosen.path) return OpenOutcome{to_command_error(failure_from_message(chosen.error))};
    core.grants.grant(*chosen.path);
    return open_document(core, *chosen.path, "dialog");
}

OpenOutcome open_file_path(Core& core, std::string_view path) {
    if (!core.grants.allows_file(path)) return to_command_error(failure_from_message(not_granted_message(path)));
    if (std::optional<OpenOutcome> early = core.early_opens->take(path)) return std::move(*early);
    return open_document(core, path, "external");
}

void begin_open_file_path(Core& core, std::string path) {
    core.early_opens->begin(path, [&core, path] { return open_document(core, path, "external"); }, core.workers);
}

OpenOutcome open_document(Core& core, std::string_view path, std::string_view source) {
    reset_run_telemetry();
    std::string file_name = display_file_name(path);
    const std::string extension = lowered_extension(path);
    const Settings settings = load_settings(core.ports.settings);

    Guarded<Pandoc> read = CommandFailure{};
    ShownPictures pictures;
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
        return OpenResult{std::move(*text), std::move(file_name), display_path(path), std::move(pictures)};
    }
    CommandFailure& failure = std::get<CommandFailure>(json);
    properties["error"] = failure.detail;
    properties["error_category"] = failure.category;
    core.ports.telemetry.track(docx ? "docx_open_failed" : "markdown_open_failed", std::move(properties));
    return to_command_error(std::move(failure));
}

}  // namespace veltro::desktop
