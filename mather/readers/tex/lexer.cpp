/*
 * Splits a TeX formula into a token list that ends with EndOfInput, and gives the parser a cursor
 * that steps over white space. tokenize_tex repairs the encoding, then calls scan_tex_token until
 * the end; each scan function starts at the first character of its token and leaves the reader
 * just behind it. White space stays in the list as tokens, and only the cursor functions skip it.
 */
#include "mather/readers/tex/lexer.h"

#include <optional>

#include "common/utf8.h"

namespace veltro::math {

namespace {

// Current character and one character of look-ahead; U+0000 past the end.
class CharReader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit CharReader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // A NUL byte in the text gives the same result as the end, so callers that must tell them
    // apart ask at_end().
    char32_t current() const { return at_end() ? U'\0' : utf8::decode_at(text_, pos_).cp; }
    char32_t lookahead() const {
        if (at_end()) return U'\0';
        const std::size_t after = pos_ + utf8::decode_at(text_, pos_).len;
        return after >= text_.size() ? U'\0' : utf8::decode_at(text_, after).cp;
    }
    void step() {
        if (!at_end()) pos_ += utf8::decode_at(text_, pos_).len;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Takes a point only if it is the first and a digit follows: "1.2.3" gives "1.2" and then ".3",
// while "5." gives "5" and leaves the point to become an operator.
TexToken scan_number(CharReader& reader) {
    std::string text;
    bool seen_point = false;
    for (;;) {
        const char32_t c = reader.current();
        if (reader.at_end()) break;
        if (is_ascii_digit(c)) {
            text += static_cast<char>(c);
        } else if (c == U'.' && !seen_point && is_ascii_digit(reader.lookahead())) {
            seen_point = true;
            text += '.';
        } else {
            break;
        }
        reader.step();
    }
    return tok::Number{std::move(text)};
}

// Only upper-case hexadecimal digits count, as in TeX. The result may exceed the caller's base, so
// the caller checks that too.
int digit_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
    return -1;
}

// The character \char names: decimal, 'octal, "hexadecimal or `character;
// nothing (and nothing read) when no code follows.
std::optional<char32_t> scan_char_code(CharReader& reader) {
    while (!reader.at_end() && reader.current() == U' ') reader.step();
    const char32_t lead = reader.current();
    if (lead == U'`') {
        reader.step();
        // Lets an escaped character be named: after \char`\% the result is the percent sign.
        if (!reader.at_end() && reader.current() == U'\\') reader.step();
        if (reader.at_end()) return std::nullopt;
        const char32_t c = reader.current();
        reader.step();
        return c;
    }
    const int base = lead == U'"' ? 16 : lead == U'\'' ? 8 : 10;
    if (base != 10) reader.step();
    std::uint32_t code = 0;
    bool any = false;
    for (int d; !reader.at_end() && (d = digit_value(reader.current())) >= 0 && d < base; reader.step()) {
        any = true;
        // Once the code is out of range it stops growing but its digits are still read. The
        // largest product, 0x10FFFF * 16 + 15, fits in 32 bits. For "41 the steps are 4, then 4 *
        // 16 + 1 = 65, the letter A.
        if (code <= 0x10FFFF) code = code * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    if (!any) return std::nullopt;
    // Zero, surrogates and values beyond Unicode are not usable characters and become the
    // replacement character.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0) return U'\uFFFD';
    return static_cast<char32_t>(code);
}

TexToken scan_command(CharReader& reader) {
    reader.step();  // the backslash
    if (reader.at_end()) return tok::Operator{U'\\'};  // a trailing backslash is an ordinary character
    const char32_t first = reader.current();
    std::string name;
    if (is_ascii_letter(first)) {
        // A name is either the longest run of ASCII letters or exactly one other character, so
        // \alpha2 ends before the digit.
        while (!reader.at_end() && is_ascii_letter(reader.current())) {
            name += static_cast<char>(reader.current());
            reader.step();
        }
    } else {
        utf8::append(name, first);
        reader.step();
    }
    if (name == "char") {
        // Without a code, the name goes through the ordinary command lookup below.
        if (const auto c = scan_char_code(reader)) return tok::Operator{*c};
    }
    return match_tex_command(name);
}

// One token at the reader's position; nullopt for a character that yields
// none (a NUL byte is dropped rather than ending the formula).
std::optional<TexToken> scan_tex_token(CharReader& reader) {
    // Checked first, so that a U+0000 seen in the switch is a real NUL byte and not the end.
    if (reader.at_end()) return tok::EndOfInput{};
    const char32_t c = reader.current();
    switch (c) {
        case U'\0': reader.step(); return std::nullopt;
        case U'\t':
        case U'\n':
        case U'\r':
        case U' ': reader.step(); return tok::Whitespace{};
        case U'&': reader.step(); return tok::Ampersand{};
        case U'\'':
            reader.step();
            // Primes pair up from the left: three of them give U+2033 and then U+2032.
            if (!reader.at_end() && reader.current() == U'\'') {
                reader.step();
                return tok::Operator{U'\u2033'};
            }
            return tok::Operator{U'\u2032'};
        case U'(':
        case U')':
        case U'[':
        case U']':
        case U'|': reader.step(); return tok::Paren{c};
        case U'-': reader.step(); return tok::Operator{U'\u2212'};
        case U'.':
            if (is_ascii_digit(reader.lookahead())) return scan_number(reader);
            reader.step();
            return tok::Operator{U'.'};
        case U':':
            if (reader.lookahead() == U'=') {
                reader.step();
                reader.step();
                return tok::Paren{U'\u225D'};
            }
            reader.step();
            return tok::Operator{U':'};
        case U'\\': return scan_command(reader);
        case U'^': reader.step(); return tok::Circumflex{};
        case U'_': reader.step(); return tok::Underscore{};
        case U'{': reader.step(); return tok::LBrace{};
        case U'}': reader.step(); return tok::RBrace{};
        case U'~': reader.step(); return tok::Space{2, 9};
        default: break;
    }
    if (is_ascii_digit(c)) return scan_number(reader);
    reader.step();
    return tok::Operator{c};
}

// Commands whose argument may be a single digit without braces, as in \frac12.
bool splits_digit(const TexToken& t) {
    return std::holds_alternative<tok::Frac>(t) || std::holds_alternative<tok::Binom>(t) ||
           std::holds_alternative<tok::Sqrt>(t) || std::holds_alternative<tok::Style>(t);
}

}  // namespace

// The static token gives a valid reference for any index past the end.
const TexToken& token_at(const TexTokenCursor& cursor, std::size_t index) {
    static const TexToken kEof = tok::EndOfInput{};
    return index < cursor.tokens.size() ? cursor.tokens[index] : kEof;
}

std::size_t next_significant(const TexTokenCursor& cursor, std::size_t index) {
    std::size_t i = index + 1;
    while (i < cursor.tokens.size() && std::holds_alternative<tok::Whitespace>(cursor.tokens[i])) ++i;
    // Clamping to the size keeps repeated calls to advance at the end from moving further.
    return i < cursor.tokens.size() ? i : cursor.tokens.size();
}

void advance(TexTokenCursor& cursor) {
    cursor.current = next_significant(cursor, cursor.current);
    cursor.next = next_significant(cursor, cursor.current);
}

TexTokenCursor tokenize_tex(std::string_view text, bool keep_unknown) {
    // Invalid UTF-8 is read as its replacement characters.
    std::string repaired;
    // text is pointed at repaired, which lives until the function returns and so outlasts the
    // reader.
    if (!utf8::is_valid(text)) {
        repaired = utf8::decode_lossy(text).text;
        text = repaired;
    }
    TexTokenCursor cursor;
    cursor.keep_unknown = keep_unknown;
    CharReader reader(text);
    for (;;) {
        auto token = scan_tex_token(reader);
        if (!token) continue;
        const bool eof = std::holds_alternative<tok::EndOfInput>(*token);
        const bool split = splits_digit(*token);
        cursor.tokens.push_back(std::move(*token));
        if (eof) break;
        // Cuts off one digit, so \frac12 yields 1 and 2 instead of 12, and \frac123 yields 1 and
        // 23. After a space, as in \frac 12, the number stays whole.
        if (split && !reader.at_end() && is_ascii_digit(reader.current())) {
            cursor.tokens.push_back(tok::Number{std::string(1, static_cast<char>(reader.current()))});
            reader.step();
        }
    }
    std::size_t first = 0;
    while (first < cursor.tokens.size() && std::holds_alternative<tok::Whitespace>(cursor.tokens[first])) ++first;
    // next_significant starts looking one past its index, so leading white space has to be skipped
    // separately.
    cursor.current = first;
    cursor.next = next_significant(cursor, first);
    return cursor;
}

}  // namespace veltro::math
