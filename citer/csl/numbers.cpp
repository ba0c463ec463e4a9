/*
 * Scans number strings such as page ranges, taking runs of letters and digits as tokens and
 * reading what lies between them as separators. Some functions classify or cut up a string, while
 * format_ranges() rewrites it: it finds two tokens around a hyphen or en dash and passes them to
 * format_range(), which completes a shortened end with expand_end() and shortens it again with
 * chop_end(). An escaped hyphen is kept apart from a range hyphen throughout. No state is kept
 * between calls.
 */
#include "citer/csl/numbers.h"

#include <charconv>
#include <optional>

#include "common/ascii.h"

namespace veltro::citer::csl {

namespace {

constexpr std::string_view kEnDash = "\u2013";

using ascii::is_digit;
using ascii::is_letter;

bool is_roman_char(char c) {
    switch (c) {
        case 'i': case 'v': case 'x': case 'l': case 'c': case 'd': case 'm':
        case 'I': case 'V': case 'X': case 'L': case 'C': case 'D': case 'M':
            return true;
        default:
            return false;
    }
}

// A token of alphanumerics that holds a digit ("12", "S213", "2b").
bool numberish(std::string_view t) {
    if (t.empty()) return false;
    bool digit = false;
    for (const char c : t) {
        if (is_digit(c)) digit = true;
        else if (!is_letter(c)) return false;
    }
    return digit;
}

// Checks the letters but not their order, so "iiii" passes as well as "iv".
bool roman(std::string_view t) {
    if (t.empty()) return false;
    for (const char c : t)
        if (!is_roman_char(c)) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Reads a range separator at s[i] (after spaces): "-", "–" or "\-" (escaped).
enum class Sep { None, Hyphen, EnDash, Escaped, Comma, Ampersand, And };

// Expects i to be at most s.size() and spaces to be skipped already. len receives the bytes to
// step over, 0 when there is no separator. "and" needs a space after it, so "android" is no
// separator, but that space is not counted in len.
Sep separator_at(std::string_view s, std::size_t i, std::size_t& len) {
    if (s.substr(i).starts_with("\\-")) {
        len = 2;
        return Sep::Escaped;
    }
    if (s.substr(i).starts_with(kEnDash)) {
        len = kEnDash.size();
        return Sep::EnDash;
    }
    if (i < s.size()) {
        len = 1;
        if (s[i] == '-') return Sep::Hyphen;
        if (s[i] == ',') return Sep::Comma;
        if (s[i] == '&') return Sep::Ampersand;
    }
    if (s.substr(i).starts_with("and ")) {
        len = 3;
        return Sep::And;
    }
    len = 0;
    return Sep::None;
}

// Borrows the missing leading digits from the start: "321" and "28" give "328". An end at least as
// long as the start is left alone.
std::string expand_end(const std::string& start, const std::string& end) {
    if (end.size() >= start.size()) return end;
    return start.substr(0, start.size() - end.size()) + end;
}

// Chops the end of a range by a format; both are digit strings, end already
// expanded and greater than start.
std::string chop_end(const std::string& start, const std::string& end, PageRangeFormat format) {
    // With different lengths, as in 99 to 101, no leading digits can be dropped.
    if (start.size() != end.size()) return end;
    std::size_t common = 0;
    while (common < start.size() && start[common] == end[common]) ++common;
    // Drops the leading digits shared with the start but leaves at least min_digits. For 321 to
    // 328 two digits are shared: keep(1) gives "8", keep(2) gives "28".
    const auto keep = [&](std::size_t min_digits) {
        std::size_t cut = common;
        if (end.size() - cut < min_digits) cut = end.size() >= min_digits ? end.size() - min_digits : 0;
        return end.substr(cut);
    };
    switch (format) {
        case PageRangeFormat::Expanded:
        case PageRangeFormat::None: return end;
        case PageRangeFormat::Minimal: return keep(1);
        case PageRangeFormat::MinimalTwo: return keep(2);
        case PageRangeFormat::Chicago15:
        case PageRangeFormat::Chicago16: {
            // If the number does not fit a long, from_chars leaves s at 0 and the end is returned
            // whole.
            long s = 0;
            std::from_chars(start.data(), start.data() + start.size(), s);
            // Starts below 100 and multiples of 100 keep the full end: 71 to 72, 100 to 104.
            if (s < 100 || s % 100 == 0) return end;
            // 101 to 108 becomes "8".
            if (s % 100 < 10) return keep(1);
            // 1496 to 1504 changes three of four digits: Chicago15 keeps "1504", Chicago16 goes on
            // to "504".
            if (format == PageRangeFormat::Chicago15 && start.size() == 4 && end.size() - common >= 3) return end;
            return keep(2);
        }
    }
    return end;
}

// "N110" -> prefix "N", digits "110"; false when the token is not letters
// followed by digits.
bool prefixed_number(std::string_view t, std::string_view& prefix, std::string_view& digits) {
    std::size_t i = 0;
    while (i < t.size() && is_letter(t[i])) ++i;
    std::size_t j = i;
    while (j < t.size() && is_digit(t[j])) ++j;
    // Plain digits pass with an empty prefix, while "2b" fails because a letter follows the
    // digits. The outputs are set only on success.
    if (j == i || j != t.size()) return false;
    prefix = t.substr(0, i);
    digits = t.substr(i);
    return true;
}

// The range "a-b" in its formatted form, or nothing when it is not one.
std::optional<std::string> format_range(const std::string& a, const std::string& b, PageRangeFormat format,
                                        std::string_view delimiter) {
    // Without a format only the delimiter changes; the end is neither completed nor shortened, and
    // tokens such as "2b" are accepted too.
    if (format == PageRangeFormat::None) {
        if ((numberish(a) || roman(a)) && (numberish(b) || roman(b))) return a + std::string(delimiter) + b;
        return std::nullopt;
    }
    std::string_view pa, da, pb, db;
    if (prefixed_number(a, pa, da) && prefixed_number(b, pb, db) && pa == pb) {
        const std::string start(da), end(db);
        const std::string full = expand_end(start, end);
        // Strings of equal length compare like numbers. A range that does not rise even after
        // completion, such as 328 to 21 (completed to 321), keeps its end as written.
        if (full.size() < start.size() || (full.size() == start.size() && full <= start))
            return a + std::string(delimiter) + b;
        const std::string chopped = chop_end(start, full, format);
        // The prefix is repeated only before an end that was not shortened: "N110-N5" ends in
        // "N115" when expanded, but in "5" when minimal.
        return a + std::string(delimiter) + (chopped.size() < full.size() ? chopped : std::string(pb) + chopped);
    }
    if (roman(a) && roman(b)) return a + std::string(delimiter) + b;
    return std::nullopt;
}

}  // namespace

// Numbers and separators must alternate, starting and ending with a number: "1, 2b" passes, while
// "1 2", "1," and an empty text fail. Roman numerals do not count here, since each token needs a
// digit.
bool is_numeric(std::string_view text) {
    std::size_t i = 0;
    bool expect_number = true;
    bool any = false;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size()) break;
        if (expect_number) {
            const std::size_t b = i;
            while (i < text.size() && (is_digit(text[i]) || is_letter(text[i]))) ++i;
            if (!numberish(text.substr(b, i - b))) return false;
            any = true;
            expect_number = false;
        } else {
            std::size_t len = 0;
            const Sep sep = separator_at(text, i, len);
            // A spelled-out "and" makes the text non-numeric, though "&" does not.
            if (sep == Sep::None || sep == Sep::And) return false;
            i += len;
            expect_number = true;
        }
    }
    return any && !expect_number;
}

// Cuts the text without losing a byte, so the parts joined in order give it back. "12 and 13b"
// becomes "12", " ", "and", " ", "13b", with number set on the first and last.
std::vector<NumberPart> split_numbers(std::string_view text) {
    std::vector<NumberPart> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t b = i;
        if (is_digit(text[i]) || is_letter(text[i])) {
            while (i < text.size() && (is_digit(text[i]) || is_letter(text[i]))) ++i;
            NumberPart p;
            p.text = std::string(text.substr(b, i - b));
            p.number = numberish(p.text);
            if (p.number) {
                bool all_digits = true;
                for (const char c : p.text) all_digits = all_digits && is_digit(c);
                // Nine digits fit even a 32-bit long, so stol cannot throw. For longer numbers and
                // for "13b" the value stays as NumberPart sets it.
                if (all_digits && p.text.size() < 10) p.value = std::stol(p.text);
            }
            parts.push_back(std::move(p));
        } else {
            while (i < text.size() && !is_digit(text[i]) && !is_letter(text[i])) ++i;
            NumberPart p;
            p.text = std::string(text.substr(b, i - b));
            parts.push_back(std::move(p));
        }
    }
    return parts;
}

// pending_sep remembers a separator since the last number; spaces leave it set, so "1 - 2" counts.
// Once separated is true it stays true, whatever follows. Roman numerals count as numbers here.
bool is_plural_value(std::string_view text, std::string_view and_word) {
    // Two numberish tokens with an unescaped separator between them.
    std::size_t i = 0;
    int tokens = 0;
    bool separated = false;
    bool pending_sep = false;
    while (i < text.size()) {
        if (is_digit(text[i]) || is_letter(text[i])) {
            const std::size_t b = i;
            while (i < text.size() && (is_digit(text[i]) || is_letter(text[i]))) ++i;
            const std::string_view t = text.substr(b, i - b);
            if (numberish(t) || roman(t)) {
                if (tokens > 0 && pending_sep) separated = true;
                // "4 and 5" is plural through this branch, as is the same text with the caller's
                // and_word. Before any number the word is treated like other text.
                ++tokens;
            } else if ((t == "and" || (!and_word.empty() && t == and_word)) && tokens > 0) {
                pending_sep = true;
                continue;
            } else {
                // Another word breaks the sequence, so in "12 vol, 13" the count starts again at
                // 13.
                tokens = 0;
            }
            pending_sep = false;
            continue;
        }
        std::size_t len = 0;
        const Sep sep = separator_at(text, i, len);
        // An escaped hyphen belongs to the number itself: "3\-4" is one value, not two.
        if (sep == Sep::Escaped) {
            tokens = 0;
            pending_sep = false;
            i += len;
            continue;
        }
        if (sep == Sep::Hyphen || sep == Sep::EnDash || sep == Sep::Comma || sep == Sep::Ampersand) {
            pending_sep = true;
            i += len;
            continue;
        }
        // Other punctuation cancels the separator, so the next number is not joined to the one
        // before.
        if (!is_space(text[i])) pending_sep = false;
        ++i;
    }
    return separated;
}

// Copies the text through and replaces only the ranges it recognizes. Each token is held back in
// first until what follows it is known, and i moves past the second token only once that has been
// written.
std::string format_ranges(std::string_view text, PageRangeFormat format, std::string_view delimiter) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The escape ends here: "3\-4" comes out as "3-4" with a plain hyphen, whatever the
        // delimiter.
        if (text.substr(i).starts_with("\\-")) {
            out += '-';
            i += 2;
            continue;
        }
        if (!(is_digit(text[i]) || is_letter(text[i]))) {
            out += text[i++];
            continue;
        }
        const std::size_t b = i;
        while (i < text.size() && (is_digit(text[i]) || is_letter(text[i]))) ++i;
        const std::string first(text.substr(b, i - b));
        // A range follows: spaces, "-" or "–", spaces, a token.
        std::size_t j = i;
        while (j < text.size() && is_space(text[j])) ++j;
        std::size_t len = 0;
        const Sep sep = j < text.size() ? separator_at(text, j, len) : Sep::None;
        // The first token must look like a number, so the hyphen in "pre-2000" is copied as it
        // stands.
        if ((sep == Sep::Hyphen || sep == Sep::EnDash) && (numberish(first) || roman(first))) {
            std::size_t k = j + len;
            while (k < text.size() && is_space(text[k])) ++k;
            const std::size_t sb = k;
            while (k < text.size() && (is_digit(text[k]) || is_letter(text[k]))) ++k;
            const std::string second(text.substr(sb, k - sb));
            if (auto r = format_range(first, second, format, delimiter)) {
                out += *r;
                // Scanning resumes after the second token, so in "1-2-3" only "1-2" is a range and
                // the last hyphen is copied.
                i = k;
                continue;
            }
            // With no second token, as in "12-", only the first is written below, and the loop
            // copies the hyphen and spaces unchanged.
            if (!second.empty()) {
                // Not a range to format: the hyphen stays, without spaces.
                out += first;
                out += sep == Sep::EnDash ? std::string(kEnDash) : std::string("-");
                out += second;
                i = k;
                continue;
            }
        }
        out += first;
    }
    return out;
}

// Takes the largest value that fits again and again; the table must stay in falling order with its
// subtractive pairs, so that 1994 becomes "mcmxciv". Numbers outside 1 to 3999 are written in
// decimal.
std::string roman_lower(long n) {
    if (n <= 0 || n >= 4000) return std::to_string(n);
    static constexpr std::pair<int, std::string_view> table[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"},
    };
    std::string out;
    for (const auto& [v, s] : table)
        while (n >= v) {
            out += s;
            n -= v;
        }
    return out;
}

std::string unescape_hyphens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips just the backslash; the hyphen is copied on the next turn. Other backslashes stay.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
        out += text[i];
    }
    return out;
}

// Reads at most nine digits, which fit even a 32-bit long, and ignores the rest: "12th" gives 12.
// Text that does not start with a digit after its spaces, such as "-5", gives nothing.
std::optional<long> leading_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t b = i;
    while (i < text.size() && is_digit(text[i]) && i - b < 9) ++i;
    if (i == b) return std::nullopt;
    long v = 0;
    std::from_chars(text.data() + b, text.data() + i, v);
    return v;
}

}  // namespace veltro::citer::csl
