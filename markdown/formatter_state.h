// The records shared by the parts of the Markdown formatter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/formatter.h"
#include "model/ast.h"

namespace veltro {

// Finished Markdown text of one or more lines (no trailing line feed).
// `separate` is false only for chunks of a list item's first block; the
// blank-line rule reads nothing else.
struct MarkdownChunk {
    std::string text;
    bool separate = true;
};

// A note met in the text whose definition waits to be written. The blocks
// belong to the tree being formatted (or to the context's keep-alive list).
struct PendingFootnote {
    std::uint64_t number = 0;
    const Blocks* blocks = nullptr;
};

// Per-call state of format_markdown.
struct FormatContext {
    std::vector<PendingFootnote> footnotes;
    std::uint64_t next_footnote = 1;
    FormatOptions options;
    bool first_block = true;

    // Current nesting of blocks and inlines; beyond the cap subtrees are
    // written as plain text instead of being walked recursively.
    std::size_t depth = 0;
    // Block lists made during formatting (task items without their glyph)
    // that queued footnotes may point into.
    std::vector<std::unique_ptr<Blocks>> keep_alive;
};

inline constexpr std::size_t kMaxFormatDepth = 200;

// Top-level and footnote widths in display columns.
inline constexpr std::size_t kTopWidth = 80;
inline constexpr std::size_t kFootnoteWidth = 76;

// Counts one level of nesting for the life of a formatting call.
struct DepthGuard {
    explicit DepthGuard(FormatContext& c) : ctx(c) { ++ctx.depth; }
    ~DepthGuard() { --ctx.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    FormatContext& ctx;
};

// An inline list as one text (no wrapping); queues notes.
std::string format_inlines(const Inlines& inlines, FormatContext& ctx);

// The same for a paragraph's inlines pulled from `source` a slice at a time
// and let go once written; `math` tells whether they are a lone formula.
// Slices that queued notes point into go to `kept`, to be held until the
// notes are written. The text starts with room for `reserve` bytes.
std::string format_inline_stream(const InlineSource& source, FormatContext& ctx, bool& math,
                                 std::vector<Inlines>& kept, std::size_t reserve = 0);

// A table as one pipe-table chunk.
MarkdownChunk format_table(const Table& table, FormatContext& ctx);

// The plain text of deep subtrees, gathered without recursion.
std::string deep_plain_text(const Block& block);
std::string deep_plain_text(const Inline& element);

}  // namespace veltro
