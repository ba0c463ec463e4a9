/*
 * Formats Markdown while it is being read: the reader's callback passes each batch of blocks to
 * one MarkdownStream, whose finish returns the text.
 */
#include "markdown/reformat.h"

#include "markdown/reader.h"

namespace veltro {

std::string reformat_markdown(std::string text, bool preserve_html, const FormatOptions& options) {
    MarkdownStream stream(options);
    md::read_markdown_blocks(text, &text, preserve_html, kStagedReleaseFrom, [&](Blocks& blocks) {
        for (const Block& block : blocks) stream.add(block);
    });
    return stream.finish();
}

}  // namespace veltro
