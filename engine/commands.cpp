#include "engine/commands.h"

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/utf8.h"
#include "engine/docx_bridge.h"
#include "engine/intake.h"
#include "engine/io.h"
#include "engine/messages.h"
#include "engine/options.h"
#include "engine/text_output.h"
#include "engine/text_template.h"
#include "markdown/formatter.h"
#include "markdown/reformat.h"
#include "model/json.h"
#include "telemetry/document_stats.h"
#include "telemetry/run_context.h"

namespace veltro {
namespace {

constexpr std::string_view kStdStream = "-";

// How a failed output write is reported.
enum class WriteFailure { Display, Structured };

FormatOptions format_options(const RunOptions& o) {
    FormatOptions f;
    f.wrap = o.wrap;
    f.tight_lists = o.tight_lists;
    f.narrow_indents = o.narrow_indents;
    f.code_backticks = o.code_backticks;
    return f;
}

[[noreturn]] void raise_structured(std::string_view prefix, const IoError& error) {
    throw Error(std::string(prefix) + error.structured());
}

// A DOCX input, read whole; failures in display form.
std::string read_docx_input(const std::string& path) {
    try {
        return read_file_bytes(path);
    } catch (const IoFailure& failure) {
        throw Error(format_io_error("read", failure.io_error()));
    }
}

std::string read_input_bytes(const std::string& path) {
    try {
        return read_file_bytes(path);
    } catch (const IoFailure& failure) {
        raise_structured(messages::kReadInputFailed, failure.io_error());
    }
}

std::string read_stdin_text() {
    std::string bytes;
    try {
        bytes = read_stdin_bytes();
    } catch (const IoFailure& failure) {
        raise_structured(messages::kReadStdinFailed, failure.io_error());
    }
    if (!utf8::is_valid(bytes)) raise_structured(messages::kReadStdinFailed, IoError::invalid_utf8());
    return bytes;
}

// Text input of format: standard input or a file, valid UTF-8 either way.
std::string read_text_input(const std::string& input) {
    if (input == kStdStream) return read_stdin_text();
    std::string bytes = read_input_bytes(input);
    if (!utf8::is_valid(bytes)) raise_structured(messages::kReadInputFailed, IoError::invalid_utf8());
    return bytes;
}

[[noreturn]] void raise_write_failure(const IoError& error, WriteFailure style) {
    if (style == WriteFailure::Display) throw Error(format_io_error("write", error));
    raise_structured(messages::kWriteOutputFailed, error);
}

// The output rule: "-" prints the text and a line feed; anything else names
// a file that receives exactly the text.
void emit(const RunOptions& o, std::string_view text, WriteFailure style) {
    if (o.output == kStdStream) {
        std::string line(text);
        line += '\n';
        try {
            write_stdout_bytes(line);
        } catch (const IoFailure& failure) {
            throw Error(std::string(messages::kWriteStdoutFailed) + failure.io_error().display());
        }
        return;
    }
    try {
        write_file_bytes(o.output, text);
    } catch (const IoFailure& failure) {
        raise_write_failure(failure.io_error(), style);
    }
}

// Reads a DOCX input a top-level block at a time for a writer: each block
// is counted into `stats` and handed to `add`, then let go; a long lone
// paragraph goes to `paragraph` as a source of slices (see
// docx_bridge::read_document_blocks). Should the read start over, `restart`
// is called and `stats` emptied.
void read_blocks_counted(const RunOptions& o, DocumentStats& stats, const std::function<void(const Block&)>& add,
                         const std::function<void(const std::function<bool(Inlines&)>&, std::size_t)>& paragraph,
                         const std::function<void()>& restart) {
    docx_bridge::read_document_blocks(
        read_docx_input(o.input), o,
        [&](Block&& block) {
            const Block taken = std::move(block);  // freed once written
            add_document_blocks_stats({&taken, 1}, stats);
            add(taken);
        },
        paragraph,
        [&] {
            restart();
            stats = DocumentStats{};
        });
}

void run_read(const RunOptions& o) {
    // Each block is written as soon as it is read and then let go, a long
    // paragraph a slice at a time; a file receives the text as it is made
    // (standard output all at once at the end).
    std::optional<FileOutput> file;
    if (o.output != kStdStream) file.emplace(o.output);
    std::string held;
    const auto out = [&](std::string_view piece) {
        if (file) {
            file->write(piece);
        } else {
            held += piece;
        }
    };
    const Pandoc frame;  // what the blocks go into: no metadata, the version read gives
    std::optional<PandocJsonStream> json(std::in_place, frame.meta, out);
    DocumentStats stats;
    read_blocks_counted(
        o, stats, [&](const Block& block) { json->add(block); },
        [&](const std::function<bool(Inlines&)>& slices, std::size_t) {
            ParagraphStats counted(stats);
            json->begin_paragraph();
            // The statistics may look back into the slice before.
            Inlines slice[2];
            for (std::size_t i = 0; slices(slice[i % 2]); ++i) {
                counted.add(slice[i % 2]);
                json->add_inlines(slice[i % 2]);
            }
            counted.finish();
            json->end_paragraph();
        },
        [&] {
            if (file) file->restart();
            std::string().swap(held);
            json.emplace(frame.meta, out);
        });
    json->finish(frame.api_version);
    report_document_stats(stats);
    if (!file) return emit(o, held, WriteFailure::Display);
    try {
        file->commit();
    } catch (const IoFailure& failure) {
        raise_write_failure(failure.io_error(), WriteFailure::Display);
    }
}

void run_read_format(const RunOptions& o) {
    // Each block is written as soon as it is read and then let go, so the
    // whole tree is never held; the statistics are counted block by block.
    std::optional<MarkdownStream> markdown(std::in_place, format_options(o));
    DocumentStats stats;
    // A long paragraph comes a slice of inlines at a time.
    read_blocks_counted(
        o, stats, [&](const Block& block) { markdown->add(block); },
        [&](const std::function<bool(Inlines&)>& slices, std::size_t text_size) {
            // Counted while the writer still holds the slices.
            ParagraphStats counted(stats);
            markdown->add_paragraph(
                [&](Inlines& slice) {
                    if (!slices(slice)) {
                        counted.finish();
                        return false;
                    }
                    counted.add(slice);
                    return true;
                },
                text_size);
        },
        [&] { markdown.emplace(format_options(o)); });
    report_document_stats(stats);
    emit(o, to_crlf(markdown->finish()), WriteFailure::Display);
}

void run_read_images(const RunOptions& o) {
    const std::string bytes = read_docx_input(o.input);
    emit(o, join_lines(docx_bridge::list_package_images(bytes, o)), WriteFailure::Display);
}

void run_write(const RunOptions& o) {
    // Read and written a top-level block at a time; the text goes once parsed.
    std::string text =
        o.input == kStdStream ? read_stdin_text() : take_in_markdown(read_input_bytes(o.input), o.input);
    DocumentStats stats;
    // The writer's counts are recorded after the statistics, which go first
    // under the cap on keys.
    RunTelemetryContext writer_counts = record_run_telemetry_aside([&] {
        docx_bridge::write_markdown_document(std::move(text), o,
                                             [&](const Blocks& blocks) { add_document_blocks_stats(blocks, stats); });
    });
    report_document_stats(stats);
    record_run_values(std::move(writer_counts));
}

void run_write_images(const RunOptions& o) {
    const std::string text = utf8::decode_lossy(read_input_bytes(o.input)).text;
    emit(o, join_lines(docx_bridge::list_markdown_images(text, o)), WriteFailure::Structured);
}

void run_format(const RunOptions& o) {
    const Pandoc doc = pandoc_from_json(read_text_input(o.input));
    emit(o, format_markdown(doc, format_options(o)), WriteFailure::Structured);
}

void run_reformat(const RunOptions& o) {
    std::string text =
        o.input == kStdStream ? read_stdin_text() : utf8::decode_lossy(read_input_bytes(o.input)).text;
    emit(o, reformat_markdown(std::move(text), o.preserve_html, format_options(o)),
         WriteFailure::Structured);
}

void run_import_folder(const RunOptions& o) {
    struct stat st {};
    if (::stat(o.input.c_str(), &st) != 0) throw Error(fill_template(messages::kInputFolderMissing, {o.input}));
    if (!S_ISDIR(st.st_mode)) throw Error(fill_template(messages::kInputNotFolder, {o.input}));
    docx_bridge::write_folder_document(o);
    try {
        write_stdout_bytes(fill_template(messages::kImportSuccess, {o.output}));
    } catch (const IoFailure& failure) {
        throw Error(std::string(messages::kWriteStdoutFailed) + failure.io_error().display());
    }
}

using Command = void (*)(const RunOptions&);

Command find_command(std::string_view name) {
    static const std::map<std::string_view, Command> commands = {
        {"read", run_read},
        {"read-format", run_read_format},
        {"read-images", run_read_images},
        {"write", run_write},
        {"write-images", run_write_images},
        {"format", run_format},
        {"reformat", run_reformat},
        {"import-folder", run_import_folder},
    };
    const auto it = commands.find(name);
    return it == commands.end() ? nullptr : it->second;
}

bool forced_failure() {
    const char* value = std::getenv("PENLOFT_FORCE_ERROR");
    return value != nullptr && utf8::is_valid(value);
}

}  // namespace

void run_command(const std::vector<std::string>& args) {
    if (forced_failure()) throw Error(std::string(messages::kSimulatedFailure));
    const RunOptions options = parse_run_options(args);
    const Command command = find_command(options.command);
    if (command == nullptr) throw Error(std::string(messages::kWrongCommand));
    command(options);
}

}  // namespace veltro
