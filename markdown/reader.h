// Markdown text to the document tree: CommonMark with tables, strikethrough,
// task lists, footnotes, inline notes "^[...]", dollar math and front matter.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "model/ast.h"

namespace veltro {

// Reads the whole text into a new tree (empty meta, API version 1.20). Never
// fails. With preserve_html, raw HTML becomes "html" RawBlock/RawInline
// elements; without it, it is dropped (an inline <br> still gives LineBreak).
Pandoc read_markdown(std::string_view text, bool preserve_html);

// The characters a Str may carry: a tab becomes a space; other control
// characters (below U+0020), U+FFFE and U+FFFF are removed.
std::string filter_text_chars(std::string_view text);

namespace md {

// The blocks read_markdown gives, handed to `take` in order as soon as each
// top-level block is converted (`take` may move them out), with the parse
// tree freed behind them when it takes at least `staged_release_from` bytes.
// `text_owner`, when given, holds the text and is emptied once the parser
// has read it.
void read_markdown_blocks(std::string_view text, std::string* text_owner, bool preserve_html,
                          std::size_t staged_release_from, const std::function<void(Blocks&)>& take);

// read_markdown, with the parse tree freed block by block during the
// conversion when it takes at least `staged_release_from` bytes.
Pandoc read_markdown_staged(std::string_view text, bool preserve_html, std::size_t staged_release_from);

}  // namespace md

// Parse trees from this size on are freed block by block.
inline constexpr std::size_t kStagedReleaseFrom = std::size_t{8} << 20;

// The reader nests containers (quotes, lists, tables, notes, emphasis,
// links...) at most this deep, counted as nesting levels of the tree's JSON
// form; deeper content is kept, spliced into the deepest allowed container.
// This keeps every tree the reader makes within the JSON reader's limit.
inline constexpr int kMaxReadNesting = 100;

}  // namespace veltro
