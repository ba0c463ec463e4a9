#include <algorithm>
#include <optional>
#include <utility>

#include "citer/bibliography.h"
#include "common/atomic_file.h"
#include "common/error.h"
#include "common/sys_error.h"
#include "convert/writer/writer.h"
#include "docx/package_writer.h"
#include "engine/docx_bridge.h"
#include "engine/messages.h"
#include "engine/text_template.h"
#include "markdown/reader.h"

namespace veltro::docx_bridge {

void write_markdown_document(std::string text, const RunOptions& options,
                             const std::function<void(const Blocks&)>& observe) {
    // Formatting's threads start before the text is read when it can cite
    // (every citation has an at sign): the collation loads meanwhile.
    std::optional<citer::CitationThreads> citation_threads;
    if (options.citation_style) {
        if (const auto at_signs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '@')); at_signs > 0)
            citation_threads.emplace(*options.citation_style, at_signs);
    }
    const convert::DocumentFeed feed{[&](const convert::BlockSink& take) {
                                         md::read_markdown_blocks(text, &text, options.preserve_html,
                                                                  kStagedReleaseFrom, [&](Blocks& blocks) {
                                                                      observe(blocks);
                                                                      take(blocks);
                                                                  });
                                     },
                                     options.directory};
    docx::DocxParts parts = convert::write_docx_parts_streamed(feed, options.template_path, options.convert_math,
                                                               options.citation_style,
                                                               citation_threads ? &*citation_threads : nullptr);
    try {
        docx::pack_docx(std::move(parts), options.output);
    } catch (const docx::DocxPackError& failure) {
        throw Error(std::string(messages::kWriteOutputFailed) + failure.debug());
    }
}

std::vector<std::string> list_markdown_images(std::string_view markdown, const RunOptions& options) {
    return convert::list_markdown_images(markdown, options.directory, options.preserve_html);
}

void write_folder_document(const RunOptions& options) {
    docx::DocxParts parts = convert::write_folder_docx_parts(options.input, options.template_path,
                                                             options.convert_math, options.citation_style,
                                                             options.preserve_html);
    std::optional<AtomicFile> output;
    try {
        output.emplace(options.output);
    } catch (const SysFailure& failure) {
        throw Error(fill_template(messages::kCreateOutput, {options.output, failure.sys_error().display()}));
    }
    try {
        docx::pack_docx(std::move(parts), *output);
    } catch (const docx::DocxPackError& failure) {
        throw Error(fill_template(messages::kWriteDocx, {options.output, failure.what()}));
    }
}

}  // namespace veltro::docx_bridge
