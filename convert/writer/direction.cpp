/*
 * Finds the reading direction of text in two ways: the first strong character decides for a
 * paragraph, and a character-by-character pass cuts a text into stretches of one direction. Both
 * sort characters with kind_of, which asks ICU about anything beyond ASCII. The direction of
 * inlines is found by descending through their nested content to the first text that has a
 * direction.
 */
#include "convert/writer/direction.h"

#include <cstdint>

#include "common/icu_uc.h"
#include "common/utf8.h"

namespace veltro::convert {
namespace {

// Strong (L, R), a digit's (EN, AN), or weak and neutral.
enum class Kind : std::uint8_t { L, R, EuropeanDigit, ArabicDigit, Mark, Neutral, IsolateStart, IsolateEnd };

// ASCII is settled here without a call to ICU. Its punctuation, spaces and control characters all
// count as neutral.
Kind kind_of(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Kind::L;
        if (c >= '0' && c <= '9') return Kind::EuropeanDigit;
        return Kind::Neutral;
    }
    switch (icu_uc::api().char_direction(static_cast<UChar32>(c))) {
        case U_LEFT_TO_RIGHT: return Kind::L;
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC: return Kind::R;
        case U_EUROPEAN_NUMBER: return Kind::EuropeanDigit;
        case U_ARABIC_NUMBER: return Kind::ArabicDigit;
        case U_DIR_NON_SPACING_MARK: return Kind::Mark;
        case U_LEFT_TO_RIGHT_ISOLATE:
        case U_RIGHT_TO_LEFT_ISOLATE:
        case U_FIRST_STRONG_ISOLATE: return Kind::IsolateStart;
        case U_POP_DIRECTIONAL_ISOLATE: return Kind::IsolateEnd;
        default: return Kind::Neutral;
    }
}

// Calls f with the character, its byte offset and its length until f returns false.
template <class F>
void for_each_char(std::string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode_at(text, i);
        // A decoded length of zero is taken as one byte; without this the loop would never
        // advance.
        const std::size_t len = d.len == 0 ? 1 : d.len;
        if (!f(d.cp, i, len)) return;
        i += len;
    }
}

}  // namespace

bool may_hold_rtl_text(std::string_view text) {
    // ASCII holds none.
    return utf8::ascii_end(text) < text.size();
}

TextDirection first_strong_direction(std::string_view text) {
    TextDirection found = TextDirection::Neutral;
    // Counts open isolates. An end without a start is ignored, so the count can't wrap below zero,
    // and a start that is never closed hides the rest of the text.
    std::size_t isolates = 0;
    for_each_char(text, [&](char32_t c, std::size_t, std::size_t) {
        switch (kind_of(c)) {
            case Kind::IsolateStart: ++isolates; return true;
            case Kind::IsolateEnd: if (isolates > 0) --isolates; return true;
            case Kind::L: if (isolates == 0) found = TextDirection::LeftToRight; break;
            case Kind::R: if (isolates == 0) found = TextDirection::RightToLeft; break;
            default: break;
        }
        // Returning false as soon as a direction is found ends the walk, so later letters can't
        // change the result.
        return found == TextDirection::Neutral;
    });
    return found;
}

TextDirection inlines_direction(const Inlines& inlines) {
    for (const Inline& x : inlines) {
        // An inline without strong characters, such as a number, leaves the decision to the next
        // one.
        const TextDirection d = inline_direction(x);
        if (d != TextDirection::Neutral) return d;
    }
    return TextDirection::Neutral;
}

TextDirection inline_direction(const Inline& x) {
    return std::visit(
        [](const auto& v) -> TextDirection {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Code> || std::is_same_v<T, RawInline>) {
                return first_strong_direction(v.text);
            } else if constexpr (std::is_same_v<T, Emph> || std::is_same_v<T, Strong> ||
                                 std::is_same_v<T, Strikeout> || std::is_same_v<T, Superscript> ||
                                 std::is_same_v<T, Subscript> || std::is_same_v<T, SmallCaps> ||
                                 std::is_same_v<T, Quoted> || std::is_same_v<T, Span> || std::is_same_v<T, Link>) {
                return inlines_direction(v.content);
            } else {
                return TextDirection::Neutral;
            }
        },
        x.variant());
}

// Works in three steps: classify characters into pieces, settle the neutral pieces, then join
// neighbours of equal direction. In a left-to-right paragraph, "a", a space, two Hebrew letters of
// two bytes each, a space and "12" give the stretches 0 to 2 left-to-right and 2 to 9
// right-to-left: the first space has differing sides and takes the paragraph's direction, the
// second lies between two right-to-left pieces.
std::vector<DirectionRun> direction_runs(std::string_view text, bool rtl_paragraph) {
    if (!may_hold_rtl_text(text)) return {{0, text.size(), false}};
    // Each character's direction where it has one of its own or from the
    // letters before it (digits, marks); 0 left-to-right, 1 right-to-left,
    // 2 not yet known (white space, punctuation).
    struct Piece {
        std::size_t begin;
        std::size_t end;
        std::uint8_t dir;
    };
    std::vector<Piece> pieces;
    const std::uint8_t paragraph = rtl_paragraph ? 1 : 0;
    // Both start as the paragraph's direction, so digits or marks before the first letter follow
    // the paragraph.
    std::uint8_t last_strong = paragraph;
    std::uint8_t last = paragraph;
    bool any_rtl = false;
    for_each_char(text, [&](char32_t c, std::size_t at, std::size_t len) {
        std::uint8_t dir = 2;
        switch (kind_of(c)) {
            case Kind::L: dir = last_strong = 0; break;
            case Kind::R: dir = last_strong = 1; any_rtl = true; break;
            case Kind::EuropeanDigit: dir = last_strong; break;
            // Arabic digits read as right-to-left but don't set any_rtl, so a text that has them
            // and no right-to-left letter still comes back as one left-to-right stretch.
            case Kind::ArabicDigit: dir = 1; break;
            // A mark follows the character just before it, even a neutral one, so it isn't split
            // from its base.
            case Kind::Mark: dir = last; break;
            default: break;
        }
        last = dir;
        // Merging here also means two neutral pieces are never neighbours, so the pass below finds
        // a settled direction on both sides of each.
        if (!pieces.empty() && pieces.back().dir == dir && pieces.back().end == at) {
            pieces.back().end = at + len;
        } else {
            pieces.push_back({at, at + len, dir});
        }
        return true;
    });
    if (!any_rtl) return {{0, text.size(), false}};
    // Neutral stretches: the direction of both sides when they agree, else
    // the paragraph's; the text's ends count as the paragraph.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].dir != 2) continue;
        const std::uint8_t before = i > 0 ? pieces[i - 1].dir : paragraph;
        const std::uint8_t after = i + 1 < pieces.size() ? pieces[i + 1].dir : paragraph;
        pieces[i].dir = before == after ? before : paragraph;
    }
    std::vector<DirectionRun> runs;
    for (const Piece& p : pieces) {
        const bool rtl = p.dir == 1;
        // Settling a neutral piece can make it equal to its neighbours, so the pieces are joined
        // once more.
        if (!runs.empty() && runs.back().rtl == rtl) {
            runs.back().end = p.end;
        } else {
            runs.push_back({p.begin, p.end, rtl});
        }
    }
    return runs;
}

}  // namespace veltro::convert
