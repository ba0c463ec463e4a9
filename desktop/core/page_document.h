// A document JSON text as the page receives it: every character beyond
// ASCII written as a \u escape, so that the page holds the text at one byte
// per character and its positions count bytes; and where each top-level
// block lies in it, so that the page parses only the blocks it draws. A
// long text goes in two parts: the first, up to the end of the block that
// reaches kDocumentHead, with the reply, the rest when the page asks for it
// (document_rests.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/document_rests.h"
#include "desktop/core/invoke.h"

namespace veltro::desktop {

inline constexpr std::size_t kDocumentHead = std::size_t{256} << 10;

struct PageDocument {
    std::string text;
    // Start and end (past the closing brace) of top-level block i at 2i and
    // 2i + 1: the objects of the "blocks" array of the top-level object.
    std::vector<std::size_t> blocks;
};

// `json` must be a JSON text in UTF-8 (an invalid byte becomes U+FFFD).
PageDocument page_document(std::string_view json);

// The resolved reply that hands the document `json` to the page: the
// result is an object of `members` (JSON object members, or nothing),
// "blocks", the block places, and for a long text "rest", the token of its
// rest held in `rests`; the text (its first part) goes beside it.
CommandReply document_reply(DocumentRests& rests, std::string members, std::string_view json);

}  // namespace veltro::desktop
