/*
 * Runs each conversion step inside a lambda, so that what it throws becomes a CommandFailure
 * instead of reaching the caller. caught_call does the catching, caught_failure turns the text
 * into what is logged, shown and classified, and guarded_call puts the forced-failure test in
 * front. Reading DOCX differs: it places that test itself and carries parse errors out past the
 * catching.
 */
#include "desktop/core/guarded.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "common/classify.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/text_template.h"
#include "common/utf8.h"
#include "convert/reader/reader.h"
#include "convert/writer/writer.h"
#include "docx/reader/reader.h"
#include "markdown/reader.h"
#include "model/json.h"

namespace veltro::desktop {

bool forced_failure_requested() {
    // The string gives getenv a terminated name, which a string_view does not promise.
    const char* value = std::getenv(std::string(kForceErrorVariable).c_str());
    // Any valid text turns the switch on, even an empty value or "no"; only an unset variable or
    // invalid UTF-8 leaves it off.
    return value != nullptr && utf8::is_valid(value);
}

CommandFailure caught_failure(std::string_view failure_text, std::string_view support_address) {
    // Built as one string and written with a single call, then flushed, so the line is out even if
    // the process ends soon after.
    const std::string line = "Veltro panic: " + std::string(failure_text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Without an address to write to, the user is told what failed.
    std::string reason = support_address.empty() ? std::string(failure_text) : std::string();
    return CommandFailure{std::string(failure_text), support_message(support_address),
                          std::string(classify_error(failure_text)), std::move(reason)};
}

Guarded<Pandoc> guarded_pandoc_from_json(std::string_view json, std::string_view support_address) {
    return guarded_call<Pandoc>(support_address, [&] { return pandoc_from_json(json); });
}

Guarded<Pandoc> guarded_read_docx(std::string package_bytes, const std::filesystem::path& directory,
                                  const std::string& media, const convert::BeforeMedia& before_media,
                                  std::string_view support_address) {
    // Set only by the handler below. It lives outside the lambda because the lambda can return
    // nothing but a Pandoc.
    std::optional<CommandFailure> parse_failure;
    // caught_call rather than guarded_call: the latter would raise the simulated failure before
    // the package is parsed.
    Guarded<Pandoc> read = caught_call<Pandoc>(support_address, [&]() -> Pandoc {
        try {
            if (forced_failure_requested()) {
                (void)docx::parse_docx_package(package_bytes);
                throw Error(std::string(kSimulatedFailure));
            }
            convert::ReadOptions options;
            options.directory = directory;
            options.media = media;
            options.before_media = before_media;
            return convert::read_docx(convert::DocxBytes{std::move(package_bytes)}, options);
        } catch (const docx::ReaderFailure& failure) {
            // Handled here so that the user sees the parse error itself, not the support message,
            // and no panic line is written.
            parse_failure = failure_from_message(fill_template(messages::kParseDocx, {failure.what()}));
            return {};
        }
    });
    // Must come before the return of read, which in this case holds the empty document from the
    // handler.
    if (parse_failure) return std::move(*parse_failure);
    return read;
}

Guarded<Pandoc> guarded_read_markdown(std::string_view markdown, bool preserve_html, std::string_view support_address) {
    return guarded_call<Pandoc>(support_address, [&] { return read_markdown(markdown, preserve_html); });
}

FormatOptions format_options(const Settings& settings) {
    FormatOptions options;
    // Exact, case-sensitive comparison: "enabled" or an unknown text leaves the option off without
    // an error.
    options.wrap = settings.wrap_paragraphs == "Enabled";
    options.tight_lists = settings.lists_style == "Tight";
    options.code_backticks = settings.code_blocks_style == "Backticks";
    options.narrow_indents = settings.indent_style == "Compact";
    return options;
}

Guarded<std::string> guarded_format_markdown(Pandoc document, const Settings& settings,
                                             std::string_view support_address) {
    return guarded_call<std::string>(support_address,
                                     [&] { return format_markdown(document, format_options(settings)); });
}

Guarded<docx::DocxParts> guarded_write_docx(Pandoc document, const Settings& settings,
                                            const std::filesystem::path& base_folder,
                                            std::string_view support_address,
                                            const convert::KnownPictures& pictures, convert::WriterCounts* counts) {
    return guarded_call<docx::DocxParts>(support_address, [&] {
        std::optional<std::string> style;
        // An empty setting means no style at all; passed on as it is, it would be taken for a
        // style's name.
        if (!settings.citation_style.empty()) style = settings.citation_style;
        convert::WriteOptions options;
        options.citation_style = style;
        options.counts = counts;
        docx::DocxPackage package = convert::write_docx(
            convert::SourceDocument{std::move(document), base_folder, convert::LocalImages::Anywhere, &pictures},
            options);
        // Serialised inside the guard, so a failure here is reported like one from the writer.
        return docx::build_docx_parts(package);
    });
}

}  // namespace veltro::desktop
