// The document tree back to Markdown text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ast.h"

namespace veltro {

// The switches of the Markdown writer.
struct FormatOptions {
    bool wrap = false;            // fill paragraphs to the block width
    bool tight_lists = false;     // no blank line between consecutive list items
    bool narrow_indents = false;  // list markers two or three columns wide instead of four
    bool code_backticks = false;  // fence code blocks with ``` instead of a tilde line
};

struct MarkdownChunk;

// Fills its argument with the next inlines of a list given in slices;
// false at the end.
using InlineSource = std::function<bool(Inlines&)>;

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
    // Adds a paragraph whose inlines come from `source` a slice at a time,
    // as add() would add a Para of them all; each slice is let go once
    // written, so a long paragraph is never held whole. The source is
    // called until it gives false, and a slice it gave stays in place at
    // least until it has been called again. `text_size`, when known, is
    // about how many bytes of text the slices hold: room for the paragraph's
    // Markdown is made at once rather than grown step by step.
    void add_paragraph(const InlineSource& source, std::size_t text_size = 0);
    // The text of the blocks added, as format_markdown gives it; the stream
    // is spent.
    std::string finish();

private:
    struct State;
    // Writes out what a top-level block produced, and its notes.
    void commit(std::vector<MarkdownChunk>& produced);

    std::unique_ptr<State> state_;
};

}  // namespace veltro
