// The document tree back to Markdown text.
#pragma once

#include <memory>
#include <string>

#include "model/ast.h"

namespace veltro {

// The switches of the Markdown writer.
struct FormatOptions {
    bool wrap = false;            // fill paragraphs to the block width
    bool tight_lists = false;     // no blank line between consecutive list items
    bool narrow_indents = false;  // list markers two or three columns wide instead of four
    bool code_backticks = false;  // fence code blocks with ``` instead of a tilde line
};

// Writes the document's blocks as Markdown; the metadata map is ignored.
// Never fails: every tree gives some text (empty, or ending in a line feed).
std::string format_markdown(const Pandoc& doc, const FormatOptions& options);

// The same block by block: a block may be let go once it has been added, so
// the whole tree need not be held while its text is made.
class MarkdownStream {
public:
    explicit MarkdownStream(const FormatOptions& options);
    ~MarkdownStream();
    MarkdownStream(const MarkdownStream&) = delete;
    MarkdownStream& operator=(const MarkdownStream&) = delete;

    void add(const Block& block);
    // The text of the blocks added, as format_markdown gives it; the stream
    // is spent.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace veltro
