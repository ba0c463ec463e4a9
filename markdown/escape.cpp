/*
 * Puts backslashes before characters that Markdown could read as markup, and writes citations in
 * their "@id" form. Escaping is a single pass over the bytes: a lookup table picks the candidates,
 * and for some of them the neighbouring characters or the caller's flag decide. The citation
 * functions build their text from inlines_to_text and do not go through the escaper.
 */
#include "markdown/escape.h"

#include <array>

#include "common/ascii.h"
#include "common/icu_uc.h"
#include "common/utf8.h"
#include "model/inline_text.h"

namespace veltro {

// ASCII is answered without ICU. Above it, number categories count too, so a superscript two
// (U+00B2) is accepted although it is not alphabetic.
bool is_unicode_alnum(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const icu_uc::Functions& icu = icu_uc::api();
    if (icu.has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = icu.char_type(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// Last code point of text[0, end): its start offset.
std::size_t previous_start(std::string_view text, std::size_t end) {
    // `end` must be above 0, or the subtraction wraps. The loop looks back over at most four
    // bytes, the longest UTF-8 sequence: for "a€" with end 4 it passes two continuation bytes and
    // stops at 1.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && end - i < 4) --i;
    return i;
}

// Whether the character before byte offset `pos` is white space.
bool space_before(std::string_view text, std::size_t pos) {
    const std::size_t start = previous_start(text, pos);
    const auto d = utf8::decode_at(text, start);
    // The decoded character must end exactly at `pos`, so a broken sequence does not count as a
    // space.
    return start + d.len == pos && is_unicode_space(d.cp);
}

// Every character the rules look at is ASCII, and ASCII bytes never occur
// inside a multi-byte sequence, so scans go byte by byte.
constexpr auto kMayEscape = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : std::string_view("\\*`$~#^<>|[]&_")) t[c] = true;
    return t;
}();

}  // namespace

// A cheap pre-check that may say yes for nothing: "a_b" passes it, yet append_escaped_markdown
// leaves that text unchanged.
bool may_need_escape(std::string_view text) {
    for (const char c : text)
        if (kMayEscape[static_cast<unsigned char>(c)]) return true;
    return false;
}

void append_escaped_markdown(std::string& out, std::string_view text, bool brackets) {
    const std::size_t n = text.size();
    std::size_t copied = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!kMayEscape[static_cast<unsigned char>(text[i])]) continue;
        bool escape;
        switch (text[i]) {
            case '\\': case '*': case '`': case '$': case '~': case '#': case '^': case '<': case '>': case '|':
                escape = true;
                break;
            case '[': case ']':
                escape = brackets;
                break;
            case '&':
                escape = (i == 0 || space_before(text, i)) && i + 1 < n && ascii::is_letter(text[i + 1]);
                break;
            case '_':
                // The first two tests guard the others, which need a character on each side. "_a"
                // and "a_" are escaped, "snake_case" is not.
                escape = i == 0 || i + 1 == n || space_before(text, i) ||
                         is_unicode_space(utf8::decode_at(text, i + 1).cp);
                break;
            default:
                continue;
        }
        if (!escape) continue;
        out.append(text.data() + copied, i - copied);
        out += '\\';
        // The character itself stays in the pending run: "a*b" is written as "a", a backslash,
        // then "*b".
        copied = i;
    }
    out.append(text.data() + copied, n - copied);
}

std::string escape_markdown(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    append_escaped_markdown(out, text, false);
    return out;
}

// No separators are added, so spacing must come from the prefix and suffix: "see ", doe99 and ",
// p. 3" with SuppressAuthor give "see -@doe99, p. 3".
std::string format_citation(const Citation& citation) {
    std::string out = inlines_to_text(citation.prefix);
    if (citation.mode == CitationMode::SuppressAuthor) out += '-';
    out += '@';
    out += citation.id;
    out += inlines_to_text(citation.suffix);
    return out;
}

std::string format_citations(std::span<const Citation> citations) {
    // Only a lone AuthorInText citation stands outside the brackets, as in "@doe99 [p. 3]"; within
    // a group that mode adds no mark.
    if (citations.size() == 1 && citations.front().mode == CitationMode::AuthorInText) {
        const Citation& c = citations.front();
        std::string out = "@" + c.id;
        const std::string suffix = inlines_to_text(c.suffix);
        if (!suffix.empty()) {
            out += " [";
            out += trim_unicode_space(suffix);
            out += ']';
        }
        return out;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < citations.size(); ++i) {
        if (i > 0) out += "; ";
        out += format_citation(citations[i]);
    }
    out += ']';
    return out;
}

}  // namespace veltro
