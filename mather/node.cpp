/*
 * Maps the variant and fraction enums to their enumerator spellings, which the debug output
 * prints. The views refer to string literals, so they stay valid for the whole program.
 */
#include "mather/node.h"

namespace veltro::math {

std::string_view variant_name(MathVariant v) {
    switch (v) {
        case MathVariant::Normal: return "Normal";
        case MathVariant::Bold: return "Bold";
        case MathVariant::Italic: return "Italic";
        case MathVariant::Monospace: return "Monospace";
        case MathVariant::SansSerif: return "SansSerif";
        case MathVariant::DoubleStruck: return "DoubleStruck";
        case MathVariant::Script: return "Script";
        case MathVariant::Fraktur: return "Fraktur";
        case MathVariant::BoldItalic: return "BoldItalic";
        case MathVariant::SansSerifBold: return "SansSerifBold";
        case MathVariant::SansSerifBoldItalic: return "SansSerifBoldItalic";
        case MathVariant::BoldScript: return "BoldScript";
        case MathVariant::BoldFraktur: return "BoldFraktur";
        case MathVariant::SansSerifItalic: return "SansSerifItalic";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new enumerator lacks a case.
    return "Normal";
}

std::string_view frac_kind_name(FracKind k) {
    switch (k) {
        case FracKind::Normal: return "Normal";
        case FracKind::Display: return "Display";
        case FracKind::Inline: return "Inline";
        case FracKind::NoLine: return "NoLine";
    }
    // Same fallback as in variant_name, for a value that is no enumerator.
    return "Normal";
}

}  // namespace veltro::math
