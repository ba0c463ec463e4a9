#include <string>
#include <utility>

#include "common/utf8.h"
#include "convert/writer/blocks.h"
#include "mather/mather.h"
#include "telemetry/run_context.h"

namespace veltro::convert {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const utf8::Decoded d = utf8::decode_at(text, begin);
        if (d.len == 0 || !is_white_space(d.cp)) break;
        begin += d.len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const utf8::Decoded d = utf8::decode_at(text, start);
        if (d.len == 0 || start + d.len != end || !is_white_space(d.cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// The content between the first <m:oMath> and the last </m:oMath>.
std::optional<std::string> omml_content(std::string omml) {
    std::string text(trim_white_space(omml));
    static constexpr std::string_view kEmpty = "<m:oMath />";
    for (std::size_t at = text.find(kEmpty); at != std::string::npos; at = text.find(kEmpty, at)) {
        text.replace(at, kEmpty.size(), "<m:oMath></m:oMath>");
    }
    static constexpr std::string_view kOpen = "<m:oMath>";
    static constexpr std::string_view kClose = "</m:oMath>";
    const std::size_t open = text.find(kOpen);
    const std::size_t close = text.rfind(kClose);
    if (open == std::string::npos || close == std::string::npos || close < open + kOpen.size()) return std::nullopt;
    return text.substr(open + kOpen.size(), close - open - kOpen.size());
}

}  // namespace

docx::ParagraphChild write_math(MathType type, std::string_view tex, WriterContext& context) {
    if (context.convert_math) {
        auto result = math::tex_to_omml(tex);
        if (auto* omml = std::get_if<std::string>(&result)) {
            if (std::optional<std::string> content = omml_content(std::move(*omml))) {
                if (trim_white_space(*content).empty()) return docx::Run{};
                return docx::Math{std::move(*content)};
            }
        }
        add_run_count("e_math", 1);
    }
    docx::Run run;
    run.property.style = type == MathType::DisplayMath ? context.styles.display_math : context.styles.inline_math;
    return append_run_text(std::move(run), std::string(trim_white_space(tex)));
}

docx::ParagraphChild write_task_checkbox(bool checked, std::size_t id) {
    docx::RunFonts fonts;
    fonts.ascii = "MS Gothic";
    fonts.hi_ansi = "MS Gothic";
    fonts.east_asia = "MS Gothic";
    fonts.cs = "MS Gothic";
    docx::Run run = append_run_text(docx::set_run_fonts(docx::Run{}, std::move(fonts)), checked ? "\u2612" : "\u2610");
    docx::StructuredDocumentTag tag;
    tag.id = id;
    tag.checkbox = docx::CheckBox{checked};
    return docx::add_sdt_run(std::move(tag), std::move(run));
}

}  // namespace veltro::convert
