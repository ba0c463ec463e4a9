#include "convert/writer/image.h"

namespace veltro::convert {

// Stand-in until pictures are embedded: the image's Markdown text.
docx::ParagraphChild write_image(const Inlines& alt, const LinkTarget& target, WriterContext&) {
    std::string text;
    for (const Inline& x : alt) {
        if (const auto* s = std::get_if<Str>(&x)) text += s->text;
        else if (std::holds_alternative<Space>(x) || std::holds_alternative<SoftBreak>(x)) text += ' ';
    }
    return docx::add_text(docx::Run{}, "![" + text + "](" + target.url + ")");
}

}  // namespace veltro::convert
