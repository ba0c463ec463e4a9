/*
 * Writes TeX as Office Math, or as a styled run of its source when conversion is off or fails, and
 * builds the check box of a task item.
 */
#include <string>
#include <utility>

#include "common/replace_all.h"
#include "convert/writer/blocks.h"
#include "markdown/escape.h"
#include "mather/mather.h"

namespace veltro::convert {
namespace {

// The content between the first <m:oMath> and the last </m:oMath>.
std::optional<std::string> omml_content(std::string_view omml) {
    // An empty formula may come self-closed; opened up, it yields empty content instead of
    // nullopt.
    const std::string text = replace_all(trim_unicode_space(omml), "<m:oMath />", "<m:oMath></m:oMath>");
    static constexpr std::string_view kOpen = "<m:oMath>";
    static constexpr std::string_view kClose = "</m:oMath>";
    const std::size_t open = text.find(kOpen);
    const std::size_t close = text.rfind(kClose);
    // The last test rejects a closing tag ahead of the opening one, where the length below would
    // wrap around.
    if (open == std::string::npos || close == std::string::npos || close < open + kOpen.size()) return std::nullopt;
    return text.substr(open + kOpen.size(), close - open - kOpen.size());
}

}  // namespace

docx::ParagraphChild write_math(MathType type, std::string_view tex, WriterContext& context) {
    if (context.convert_math) {
        auto result = math::tex_to_omml(tex);
        if (auto* omml = std::get_if<std::string>(&result)) {
            if (std::optional<std::string> content = omml_content(*omml)) {
                // A formula without content becomes an empty run and does not count as a failure.
                if (trim_unicode_space(*content).empty()) return docx::Run{};
                return docx::Math{std::move(*content)};
            }
        }
        // Counts a failed conversion and a result without a formula element; conversion switched
        // off is not counted.
        count_one(context.counts, &WriterCounts::e_math);
    }
    docx::Run run;
    run.property->style = type == MathType::DisplayMath ? context.styles.display_math : context.styles.inline_math;
    return docx::add_text(std::move(run), std::string(trim_unicode_space(tex)));
}

docx::ParagraphChild write_task_checkbox(bool checked, std::size_t id) {
    docx::RunFonts fonts;
    // All four ranges name the same font, so the box looks alike whichever range Word puts it in.
    fonts.ascii = "MS Gothic";
    fonts.hi_ansi = "MS Gothic";
    fonts.east_asia = "MS Gothic";
    fonts.cs = "MS Gothic";
    docx::Run run = docx::add_text(docx::set_run_fonts(docx::Run{}, std::move(fonts)), checked ? "\u2612" : "\u2610");
    docx::StructuredDocumentTag tag;
    tag.property->id = id;
    tag.property->checkbox = docx::CheckBox{checked};
    return docx::add_sdt_run(std::move(tag), std::move(run));
}

}  // namespace veltro::convert
