/*
 * Readers for single field values: numeric texts, URLs, language tags, years and dates. Each one
 * splits its text at separators, checks the pieces from left to right and gives up at the first
 * that does not fit, reporting this by an empty optional or false, not by an exception. parse_url
 * leaves host and port to valid_authority, and parse_date builds on parse_year and small_number.
 * Nothing is shared between calls.
 */
#include "citer/values.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace veltro::citer {
namespace {

// Plain range tests: the locale has no say, and bytes of 0x80 and up, as in UTF-8 text, belong to
// no class.
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The result is a view into the caller's text, not a copy.
std::string_view trim_ascii_space(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// One number of a numeric text: letters, digits, letters.
bool numeric_piece(std::string_view piece) {
    piece = trim_ascii_space(piece);
    std::size_t i = 0;
    while (i < piece.size() && is_alpha(piece[i])) ++i;
    const std::size_t digits = i;
    while (i < piece.size() && is_digit(piece[i])) ++i;
    // At least one digit is required, so "second" fails here. "2nd" passes, while "2a3" and "2nd
    // edition" stop before their end and fail the last test.
    if (i == digits) return false;
    while (i < piece.size() && is_alpha(piece[i])) ++i;
    return i == piece.size();
}

// Unsigned decimal digits into an int within [lo, hi].
std::optional<int> small_number(std::string_view digits, int lo, int hi) {
    // The limit of two characters rules out overflow and also refuses "005"; "5" and "05" both
    // give 5.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int n = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

// Compares exactly, so the scheme must already be in lower case, as parse_url passes it.
bool special_scheme(std::string_view scheme) {
    static constexpr std::array<std::string_view, 5> kSchemes = {"http", "https", "ws", "wss", "ftp"};
    for (const std::string_view s : kSchemes)
        if (scheme == s) return true;
    return false;
}

// Code points a host may not hold (besides non-ASCII controls, which never
// reach here unchecked).
bool forbidden_in_host(char c) {
    // Without the cast, bytes of 0x80 and up would be negative where char is signed and would be
    // refused as controls.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return true;
    switch (c) {
    case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\': case ']':
    case '^': case '|': case '%':
        return true;
    default: return false;
    }
}

// Splits the authority into host and optional port. The user part ends at the last "@", so
// "a@b@host" leaves "host".
bool valid_authority(std::string_view authority) {
    // user:password@ is allowed and not checked further.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed address is handled apart because its colons would otherwise be taken for the
    // start of the port. Only its characters are checked, not its structure; "[]" is refused.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (const char c : host.substr(1, close - 1))
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
        const std::string_view rest = host.substr(close + 1);
        // After the bracket only ":" and a port may follow, so "[::1]x" is refused.
        if (!rest.empty() && rest.front() != ':') return false;
        if (!rest.empty()) port = rest.substr(1);
        host = host.substr(0, close + 1);
    } else {
        // Splitting at the first colon leaves a second one in the port, where the digit test
        // refuses it ("host:1:2").
        if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (host.empty()) return false;
        for (const char c : host)
            if (forbidden_in_host(c)) return false;
    }
    // Five digits give at most 99999, so n cannot overflow before the range test. An empty port
    // ("host:") leaves n at 0 and passes.
    if (port.size() > 5) return false;
    std::uint32_t n = 0;
    for (const char c : port) {
        if (!is_digit(c)) return false;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n <= 65535;
}

}  // namespace

bool reads_as_number(std::string_view text) {
    std::size_t start = 0;
    // The loop runs one step past the last byte so that the end closes the last number like a
    // separator. An empty text therefore has one empty piece, which numeric_piece refuses; so do
    // "3-" and "2,,3".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        std::size_t sep = 0;
        if (i == text.size()) {
            sep = 1;
        } else if (text[i] == ',' || text[i] == '-' || text[i] == '&') {
            sep = 1;
        } else if (text.substr(i, 3) == "\xE2\x80\x93") {  // en dash
            sep = 3;
        }
        if (sep == 0) continue;
        if (!numeric_piece(text.substr(start, i - start))) return false;
        // Skips the remaining bytes of the separator. In "2–4" the dash takes bytes 1 to 3: i goes
        // from 1 to 3, the next piece starts at 4, and the loop's own step moves i there too.
        i += sep - 1;
        start = i + 1;
    }
    return true;
}

NumberOrText number_or_text(std::string text) {
    // Must be read before the text is moved into the result.
    const bool numeric = reads_as_number(text);
    return NumberOrText{std::move(text), numeric};
}

std::optional<std::string> parse_url(std::string_view text) {
    // Surrounding C0 controls and spaces go; tabs and line breaks inside too.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string url;
    url.reserve(text.size());
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r') url += c;

    const std::size_t colon = url.find(':');
    // The scheme needs at least one character and must start with a letter, which refuses "1http:"
    // and a text starting with ":".
    if (colon == std::string::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
    // The lowered copy serves only the comparison; the URL is given back with its scheme as
    // written.
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!(is_alnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
        scheme += lower(c);
    }
    const std::string_view rest = std::string_view(url).substr(colon + 1);
    if (special_scheme(scheme)) {
        std::size_t i = 0;
        while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
        const std::size_t end = rest.find_first_of("/\\?#", i);
        if (!valid_authority(rest.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)))
            return std::nullopt;
    } else if (rest.substr(0, 2) == "//") {
        const std::size_t end = rest.find_first_of("/?#", 2);
        const std::string_view authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        if (!authority.empty() && !valid_authority(authority)) return std::nullopt;
    }
    // Control characters left inside are refused. A space is not, so one in the path stays in the
    // result, while one in the host was already refused above.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    return url;
}

std::optional<std::string> parse_language(std::string_view text) {
    // The split gives at least one subtag even for an empty text, so subtags[0] exists. Two
    // separators in a row, or one at the end, give an empty subtag, which fails the length tests
    // below.
    std::vector<std::string_view> subtags;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '-' && text[i] != '_') continue;
        subtags.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    // True for an empty subtag, so each use also tests the length.
    auto all = [](std::string_view s, bool (*pred)(char)) {
        for (const char c : s)
            if (!pred(c)) return false;
        return true;
    };
    std::size_t k = 0;
    const std::string_view language = subtags[k];
    // Four letters are not accepted as a language; that length is the script's.
    if (!((language.size() >= 2 && language.size() <= 3) || (language.size() >= 5 && language.size() <= 8)) ||
        !all(language, is_alpha))
        return std::nullopt;
    std::string out;
    for (const char c : language) out += lower(c);
    ++k;
    // k advances only when a subtag matches, so script and region may be missing but not swapped:
    // in "en-US-Latn", "Latn" is left for the variant loop and refused there.
    if (k < subtags.size() && subtags[k].size() == 4 && all(subtags[k], is_alpha)) {
        out += '-';
        out += upper(subtags[k][0]);
        for (const char c : subtags[k].substr(1)) out += lower(c);
        ++k;
    }
    if (k < subtags.size() && ((subtags[k].size() == 2 && all(subtags[k], is_alpha)) ||
                               (subtags[k].size() == 3 && all(subtags[k], is_digit)))) {
        out += '-';
        for (const char c : subtags[k]) out += upper(c);
        ++k;
    }
    // Whatever remains must be a variant. Single-character subtags, as in "en-u-ca-x", make the
    // whole tag fail instead of being dropped.
    for (; k < subtags.size(); ++k) {
        const std::string_view v = subtags[k];
        const bool variant = all(v, is_alnum) && ((v.size() >= 5 && v.size() <= 8) || (v.size() == 4 && is_digit(v[0])));
        if (!variant) return std::nullopt;
        out += '-';
        for (const char c : v) out += lower(c);
    }
    return out;
}

std::optional<std::int32_t> parse_year(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool negative = text.front() == '-';
    if (text.front() == '+' || negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t n = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
        // Testing after each digit keeps n far from the 64-bit limit however long the text is. The
        // bound is one above INT32_MAX because "-2147483648" needs that magnitude; the range test
        // below refuses it without the minus sign.
        if (n > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) n = -n;
    if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

std::optional<Date> parse_date(std::string_view text) {
    text = trim_ascii_space(text);
    // The year runs to the first "-" after its first character (which may be a sign).
    const std::size_t dash = text.find('-', 1);
    const auto year = parse_year(text.substr(0, dash));
    if (!year) return std::nullopt;
    Date date;
    date.year = *year;
    if (dash == std::string_view::npos) return date;
    // After a dash a month is required: "2020-" leaves an empty text, which small_number refuses.
    std::string_view rest = text.substr(dash + 1);
    const std::size_t dash2 = rest.find('-');
    const auto month = small_number(rest.substr(0, dash2), 1, 12);
    if (!month) return std::nullopt;
    date.month = static_cast<std::uint8_t>(*month);
    if (dash2 == std::string_view::npos) return date;
    // Everything after the second dash counts as the day, so "2020-05-17-1" fails on "17-1". The
    // day is not compared with the month's length: "2021-02-31" reads.
    const auto day = small_number(rest.substr(dash2 + 1), 1, 31);
    if (!day) return std::nullopt;
    date.day = static_cast<std::uint8_t>(*day);
    return date;
}

}  // namespace veltro::citer
