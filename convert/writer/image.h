// Pictures of the document tree as DOCX runs.
#pragma once

#include "convert/writer/context.h"
#include "docx/documents.h"
#include "model/ast.h"

namespace veltro::convert {

// One run: the embedded picture when the image (one of
// context.known_pictures, a file named relative to context.source_dir, only
// below it when context.local_images says so, or a data: URI) can be
// embedded, else its Markdown text.
// Existing file images are appended to context.image_paths. Never fails.
docx::ParagraphChild write_image(const Inlines& alt, const LinkTarget& target, WriterContext& context);

}  // namespace veltro::convert
