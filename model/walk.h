// Walking the inlines of a document tree in place.
#pragma once

#include <functional>

#include "model/ast.h"

namespace veltro {

// Called for an inline before its children; returns whether to walk into
// them (the content of a link, formatting, span or quote, the alternative
// text of an image, the prefixes, suffixes and content of a citation, the
// blocks of a note).
using InlineVisitor = std::function<bool(Inline&)>;

// Trees nested deeper than this (blocks, inlines and metadata values, each
// a level) are walked no further.
inline constexpr int kMaxWalkDepth = 1000;

// Every inline of the blocks, in document order: a block's inlines, then
// those of the blocks inside it (list items, quotes, divisions, definition
// terms and bodies, table captions and cells).
void walk_inlines(Blocks& blocks, const InlineVisitor& visit);
void walk_inlines(Block& block, const InlineVisitor& visit);
// The inlines of a top-level paragraph, or a stretch of them, as walking
// the paragraph would visit them.
void walk_paragraph_inlines(Inlines& inlines, const InlineVisitor& visit);

// The metadata values in key order, then the blocks.
void walk_inlines(Pandoc& document, const InlineVisitor& visit);

}  // namespace veltro
