/*
 * Saves the shown document as Markdown or DOCX. Both commands ask for a target, grant it, reset
 * the run telemetry and hand the result of their write function to finish, which sends the event
 * and builds the reply. The write functions return nothing on success and a failure otherwise. A
 * cancelled dialog or an invalid target returns before finish and so sends no event.
 */
#include "desktop/core/save.h"

#include "common/atomic_file.h"
#include "common/sys_error.h"
#include "desktop/core/document_paths.h"
#include "desktop/core/file_kind.h"
#include "desktop/core/guarded.h"
#include "desktop/core/images.h"
#include "desktop/core/telemetry_port.h"
#include "docx/package_writer.h"
#include "telemetry/run_values.h"

namespace veltro::desktop {

namespace {

// The chosen target, granted to the page; nothing when cancelled, or the
// "Invalid path: {}" failure.
std::variant<std::monostate, std::string, CommandError> choose_target(Core& core, std::string_view file_name,
                                                                     const FileFilter& filter) {
    const std::optional<DialogEntry> entry = core.ports.dialogs.choose_file_to_save(file_name, filter);
    if (!entry) return std::monostate{};
    EntryPath chosen = entry_to_path(*entry);
    if (!chosen.path) return to_command_error(failure_from_message(std::move(chosen.error)));
    // The grant comes before the write, so the path stays granted even when the save fails
    // afterwards.
    core.grants.grant(*chosen.path);
    return std::move(*chosen.path);
}

// The end of a save: its event, then the outcome.
SaveOutcome finish(Core& core, std::string_view format, std::string_view ast_json, std::string_view path,
                   std::optional<CommandFailure> failure) {
    // The size is that of the document JSON in bytes, not of the file written.
    EventProperties properties = {{"file_extension", std::string(format)},
                                  {"input_size_bytes", static_cast<std::uint64_t>(ast_json.size())}};
    const bool markdown = format == "md";
    if (!failure) {
        core.ports.telemetry.track(markdown ? "markdown_saved" : "docx_saved", std::move(properties));
        // The target was granted when it was chosen, so this grant only looks up the handle it
        // already has.
        return std::optional<SavedFile>(SavedFile{display_file_name(path), display_path(path), core.grants.grant(path)});
    }
    // Both texts are copied into the event before the failure is moved into the reply below.
    properties["error"] = failure->detail;
    properties["error_category"] = failure->category;
    core.ports.telemetry.track(markdown ? "markdown_save_failed" : "docx_save_failed", std::move(properties));
    return to_command_error(std::move(*failure));
}

// A target that is there and is neither a regular file nor a folder (a
// FIFO would block the save, a device would swallow it) is refused before
// anything is written; `what` starts the message.
std::optional<CommandFailure> refuse_irregular_target(const std::string& path, std::string_view what) {
    const std::optional<std::string_view> kind = irregular_file_kind(path);
    // A folder passes this check and is left to the write itself to fail on.
    if (!kind || *kind == "a folder") return std::nullopt;
    return failure_from_message(std::string(what) + ": it is " + std::string(*kind) + ", not a regular file");
}

// Pictures are written before the Markdown, because the text must name the files they end up in.
// If formatting or the final write then fails, the old Markdown file is still untouched, but
// pictures already extracted stay in the media folder.
std::optional<CommandFailure> write_markdown(Core& core, std::string_view ast_json, const ShownPictures& pictures,
                                             const std::string& path) {
    if (auto refused = refuse_irregular_target(path, "Failed to write file")) return refused;
    const Settings settings = load_settings(core.ports.settings);
    const std::string target_folder = folder_of(path);
    Guarded<Pandoc> parsed = guarded_pandoc_from_json(ast_json, core.config.support_address);
    if (auto* failure = std::get_if<CommandFailure>(&parsed)) return std::move(*failure);
    // Must come before the extraction, which takes the document by move and leaves nothing here to
    // count.
    core.ports.telemetry.collect_document_stats(std::get<Pandoc>(parsed));
    auto extracted =
        extract_embedded_images(std::move(std::get<Pandoc>(parsed)), target_folder, settings.media_path, pictures);
    // One picture that cannot be written ends the save before the Markdown file is touched.
    if (auto* refused = std::get_if<PictureWriteFailure>(&extracted)) return failure_from_message(refused->message);
    Guarded<std::string> text =
        guarded_format_markdown(std::move(std::get<Pandoc>(extracted)), settings, core.config.support_address);
    if (auto* failure = std::get_if<CommandFailure>(&text)) return std::move(*failure);
    try {
        write_file_atomically(path, std::get<std::string>(text));
    } catch (const SysFailure& failure) {
        return failure_from_message("Failed to write file: " + failure.sys_error().display());
    }
    return std::nullopt;
}

// Builds the whole package in memory first, so a conversion failure is returned before the target
// is touched. Unlike the Markdown save it writes no picture files: pictures are looked up from
// base_folder or taken from those the page sent back.
std::optional<CommandFailure> write_docx(Core& core, std::string_view ast_json, const ShownPictures& pictures,
                                         const std::string& path, const std::string& base_folder) {
    if (auto refused = refuse_irregular_target(path, "Failed to create file")) return refused;
    const Settings settings = load_settings(core.ports.settings);
    Guarded<Pandoc> parsed = guarded_pandoc_from_json(ast_json, core.config.support_address);
    if (auto* failure = std::get_if<CommandFailure>(&parsed)) return std::move(*failure);
    // Counted before the conversion moves the document away.
    core.ports.telemetry.collect_document_stats(std::get<Pandoc>(parsed));
    convert::WriterCounts counts;
    Guarded<docx::DocxParts> parts = guarded_write_docx(std::move(std::get<Pandoc>(parsed)), settings,
                                                        base_folder, core.config.support_address,
                                                        known_pictures(pictures), &counts);
    // After the statistics; a failed write's too (what it had counted).
    convert::for_each_count(counts, add_run_count);
    if (auto* failure = std::get_if<CommandFailure>(&parts)) return std::move(*failure);
    // The target must be creatable before the package is written into it.
    try {
        // The trial file is dropped at once. It lets a missing folder be reported as "Failed to
        // create file" with the system's error, apart from the "Failed to write DOCX" of the
        // packing below.
        AtomicFile probe(path);
        probe.discard();
    } catch (const SysFailure& failure) {
        return failure_from_message("Failed to create file: " + failure.sys_error().display());
    }
    try {
        docx::pack_docx(std::move(std::get<docx::DocxParts>(parts)), path);
    } catch (const docx::DocxPackError& failure) {
        return failure_from_message("Failed to write DOCX: " + failure.debug());
    }
    return std::nullopt;
}

}  // namespace

std::string saved_file_json(const SavedFile& saved) {
    std::string out = "{";
    append_file_fields(out, saved.file_name, saved.file_path, saved.file_handle);
    out += '}';
    return out;
}

SaveOutcome save_markdown(Core& core, std::string_view ast_json, const std::optional<std::string>& suggested_name,
                          const ShownPictures& pictures) {
    static const FileFilter filter{"Markdown", {"md"}};
    auto target = choose_target(core, default_file_name(suggested_name, "md"), filter);
    // An empty optional is the cancelled outcome, which is neither a saved file nor an error.
    if (std::holds_alternative<std::monostate>(target)) return std::optional<SavedFile>();
    if (auto* error = std::get_if<CommandError>(&target)) return std::move(*error);
    const std::string& path = std::get<std::string>(target);
    reset_run_telemetry();
    // The write runs while the arguments are evaluated, so finish sees its result and only reports
    // it.
    return finish(core, "md", ast_json, path, write_markdown(core, ast_json, pictures, path));
}

// The source is checked before the dialog opens, so a name that was not granted is refused without
// asking the user for a target. When both sources are given, source_file wins and source_dir is
// not looked at.
SaveOutcome save_docx(Core& core, std::string_view ast_json, const std::optional<std::string>& source_file,
                      const std::optional<std::string>& source_dir, const std::optional<std::string>& suggested_name,
                      const ShownPictures& pictures) {
    static const FileFilter filter{"Word Document", {"docx"}};
    std::optional<std::string> source_folder;
    if (source_file) {
        const std::optional<std::string> path = core.grants.path_of(*source_file);
        if (!path) return to_command_error(failure_from_message(not_granted_message(*source_file)));
        source_folder = folder_of(*path);
    } else if (source_dir) {
        if (!core.grants.allows_folder(*source_dir)) {
            return to_command_error(failure_from_message(not_granted_message(*source_dir)));
        }
        source_folder = *source_dir;
    }
    auto target = choose_target(core, default_file_name(suggested_name, "docx"), filter);
    if (std::holds_alternative<std::monostate>(target)) return std::optional<SavedFile>();
    if (auto* error = std::get_if<CommandError>(&target)) return std::move(*error);
    const std::string& path = std::get<std::string>(target);
    reset_run_telemetry();
    // Without a source, relative names start from the target: saving to /out/a.docx looks for
    // pic.png in /out.
    const std::string base_folder = source_folder ? *source_folder : folder_of(path);
    return finish(core, "docx", ast_json, path, write_docx(core, ast_json, pictures, path, base_folder));
}

}  // namespace veltro::desktop
