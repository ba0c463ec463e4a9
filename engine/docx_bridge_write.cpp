/*
 * Builds DOCX packages from Markdown text or from a folder of Markdown files. Both ways lead
 * through write_parts, which runs the converter and collects the body, and end in pack_docx, which
 * writes the parts to the output. Single texts flow through in batches of blocks, while a folder
 * is read whole before conversion starts. In both, conversion comes before packing, so a document
 * that fails to convert does not get as far as the output file.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include "citer/bibliography.h"
#include "common/atomic_file.h"
#include "common/error.h"
#include "common/sys_error.h"
#include "common/text_template.h"
#include "convert/writer/writer.h"
#include "docx/package_writer.h"
#include "engine/docx_bridge.h"
#include "engine/messages.h"
#include "markdown/reader.h"

namespace veltro::docx_bridge {
namespace {

convert::WriteOptions write_options(const RunOptions& options) {
    convert::WriteOptions write;
    write.template_path = options.template_path;
    write.convert_math = options.convert_math;
    write.citation_style = options.citation_style;
    return write;
}

// The parts of the package, its body serialised a top-level block at a
// time (never held in full as elements).
docx::DocxParts write_parts(convert::WriteInput input, convert::WriteOptions options) {
    docx::BodyPartWriter body;
    // The sink refers to the local body, so it must not be called after this function returns.
    // finish comes after write_docx because it needs the package returned there and all the
    // batches added before.
    options.body = [&](std::vector<docx::DocumentChild>& batch) { body.add(batch); };
    docx::DocxPackage package = convert::write_docx(std::move(input), options);
    return body.finish(package);
}

}  // namespace

void write_markdown_document(std::string text, const RunOptions& options,
                             const std::function<void(const Blocks&)>& observe, convert::WriterCounts& counts) {
    // Formatting's threads start before the text is read when it can cite
    // (every citation has an at sign): the collation loads meanwhile.
    std::optional<citer::CitationThreads> citation_threads;
    if (options.citation_style) {
        if (const auto at_signs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '@')); at_signs > 0)
            citation_threads.emplace(*options.citation_style, at_signs);
    }
    // The feed holds text and observe by reference and does no reading yet; the Markdown is read
    // when the writer calls it inside write_parts.
    const convert::DocumentFeed feed{[&](const convert::BlockSink& take) {
                                         md::read_markdown_blocks(text, &text, options.preserve_html,
                                                                  kStagedReleaseFrom, [&](Blocks& blocks) {
                                                                      // observe comes first, because take gets the same
                                                                      // batch as mutable blocks and may use them up.
                                                                      observe(blocks);
                                                                      take(blocks);
                                                                  });
                                     },
                                     options.directory};
    convert::WriteOptions write = write_options(options);
    // A plain pointer into the optional above, which is declared first and so outlives the
    // writing. It is null when there is no style or no at sign.
    write.citation_threads = citation_threads ? &*citation_threads : nullptr;
    write.counts = &counts;
    docx::DocxParts parts = write_parts(feed, write);
    try {
        docx::pack_docx(std::move(parts), options.output);
    } catch (const docx::DocxPackError& failure) {
        throw Error(std::string(messages::kWriteOutputFailed) + failure.debug());
    }
}

std::vector<std::string> list_markdown_images(std::string_view markdown, const RunOptions& options,
                                              convert::WriterCounts& counts) {
    return convert::list_markdown_images(markdown, options.directory, options.preserve_html, &counts);
}

void write_folder_document(const RunOptions& options,
                           const std::function<void(std::span<const Pandoc* const>)>& observe,
                           convert::WriterCounts& counts) {
    std::vector<convert::SourceDocument> documents = convert::read_markdown_folder(options.input, options.preserve_html);
    // These pointers refer to elements of documents, so they hold only until the vector is moved
    // into write_parts. observe must not keep them.
    std::vector<const Pandoc*> trees;
    trees.reserve(documents.size());
    for (const convert::SourceDocument& document : documents) trees.push_back(&document.document);
    observe(trees);
    convert::WriteOptions write = write_options(options);
    write.counts = &counts;
    docx::DocxParts parts = write_parts(std::move(documents), write);
    // The optional lets the file be opened in a try block of its own and still be there for
    // packing. Failing to create the output and failing to write it thus give different messages.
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
