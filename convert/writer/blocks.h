// Document tree to WordprocessingML: blocks to body children, inlines to
// paragraph children, formulas and task check boxes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "convert/writer/context.h"
#include "docx/documents.h"
#include "model/ast.h"

namespace veltro::convert {

// Counts one level of nesting while alive; throws veltro::Error beyond
// kMaxWriteNesting.
class NestingGuard {
public:
    explicit NestingGuard(WriterContext& context);
    ~NestingGuard() { --context_.nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    WriterContext& context_;
};

// Numbering id of continuation paragraphs inside list items.
inline constexpr std::size_t kContinuationNumbering = 1000;
// Numbering ids of lists start here, in the order the lists are written.
inline constexpr std::size_t kFirstListNumbering = 100;

// The body children of one block.
std::vector<docx::DocumentChild> write_block(const Block& block, WriterContext& context);
// The same, appended to out.
void write_block_into(const Block& block, WriterContext& context, std::vector<docx::DocumentChild>& out);

// The paragraph children of an inline list, in order.
std::vector<docx::ParagraphChild> write_inlines(const Inlines& inlines, WriterContext& context);
std::vector<docx::ParagraphChild> write_inline(const Inline& x, WriterContext& context);

// A hyperlink around the runs and formulas of the link text ("#name" gives an
// anchor).
docx::Hyperlink write_link(const Inlines& content, const LinkTarget& target, WriterContext& context);
// Writes the note body into context.notes; the run holding its reference.
docx::Run write_note(const Blocks& blocks, WriterContext& context);

// A formula as OMML (when context.convert_math and it converts), else a
// styled run holding the TeX.
docx::ParagraphChild write_math(MathType type, std::string_view tex, WriterContext& context);
// The check box content control at the start of a task item.
docx::ParagraphChild write_task_checkbox(bool checked, std::size_t id);

}  // namespace veltro::convert
