/*
 * Joins the texts of an inline list without descending into nested inlines, so an Emph adds
 * nothing, not even its inner text.
 */
#include "model/inline_text.h"

#include <variant>

namespace veltro {

std::string inlines_to_text(const Inlines& inlines) {
    std::string out;
    for (const Inline& x : inlines) {
        if (const auto* s = std::get_if<Str>(&x)) out += s->text;
        else if (std::holds_alternative<Space>(x)) out += ' ';
    }
    return out;
}

}  // namespace veltro
