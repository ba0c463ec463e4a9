/*
 * Splits the text after a citation key into a locator label, a locator value and the remaining
 * suffix. The parser first looks for a label in a table, then reads either a braced value or a
 * list of numbers and ranges. The scanning helpers take a position and return the end of what they
 * matched, or the same position for no match, so each can be tried without side effects. When no
 * value is found, the whole text goes back as suffix.
 */
#include "citer/locator.h"

#include <cstddef>
#include <span>

#include "common/ascii.h"
#include "common/unicode_space.h"

namespace veltro::citer {
namespace {

using ascii::is_alnum;
using ascii::is_digit;

struct Label {
    std::string_view text;  // lower case
    // The name stored as the locator's label; many spellings share one, so "pp." and "pages" both
    // give "page".
    std::string_view term;
};

// The English locator terms, long and short, singular and plural; longer
// forms first where one begins another.
constexpr Label kLabels[] = {
    {"pages", "page"}, {"page", "page"}, {"pp.", "page"}, {"p.", "page"},
    {"chapters", "chapter"}, {"chapter", "chapter"}, {"chaps.", "chapter"}, {"chap.", "chapter"},
    {"chs.", "chapter"}, {"ch.", "chapter"},
    {"sections", "section"}, {"section", "section"}, {"secs.", "section"}, {"sec.", "section"},
    {"\u00A7\u00A7", "section"}, {"\u00A7", "section"},
    {"paragraphs", "paragraph"}, {"paragraph", "paragraph"}, {"paras.", "paragraph"}, {"para.", "paragraph"},
    {"\u00B6\u00B6", "paragraph"}, {"\u00B6", "paragraph"},
    {"volumes", "volume"}, {"volume", "volume"}, {"vols.", "volume"}, {"vol.", "volume"},
    {"books", "book"}, {"book", "book"}, {"bks.", "book"}, {"bk.", "book"},
    {"columns", "column"}, {"column", "column"}, {"cols.", "column"}, {"col.", "column"},
    {"figures", "figure"}, {"figure", "figure"}, {"figs.", "figure"}, {"fig.", "figure"},
    {"folios", "folio"}, {"folio", "folio"}, {"fols.", "folio"}, {"fol.", "folio"},
    {"numbers", "issue"}, {"number", "issue"}, {"nos.", "issue"}, {"no.", "issue"},
    {"lines", "line"}, {"line", "line"}, {"ll.", "line"}, {"l.", "line"},
    {"notes", "note"}, {"note", "note"}, {"nn.", "note"}, {"n.", "note"},
    {"opera", "opus"}, {"opus", "opus"}, {"opp.", "opus"}, {"op.", "opus"},
    {"parts", "part"}, {"part", "part"}, {"pts.", "part"}, {"pt.", "part"},
    {"sub verbis", "sub-verbo"}, {"sub verbo", "sub-verbo"}, {"s.vv.", "sub-verbo"}, {"s.v.", "sub-verbo"},
    {"verses", "verse"}, {"verse", "verse"}, {"vv.", "verse"}, {"v.", "verse"},
    {"appendices", "appendix"}, {"appendix", "appendix"}, {"apps.", "appendix"}, {"app.", "appendix"},
    {"articles", "article-locator"}, {"article", "article-locator"}, {"arts.", "article-locator"},
    {"art.", "article-locator"},
    {"equations", "equation"}, {"equation", "equation"}, {"eqs.", "equation"}, {"eq.", "equation"},
    {"tables", "table"}, {"table", "table"}, {"tbls.", "table"}, {"tbl.", "table"},
    {"scenes", "scene"}, {"scene", "scene"}, {"acts", "act"}, {"act", "act"},
    {"canons", "canon"}, {"canon", "canon"}, {"rules", "rule"}, {"rule", "rule"},
    {"titles", "title-locator"}, {"title", "title-locator"}, {"tit.", "title-locator"},
    {"locations", "elocation"}, {"location", "elocation"}, {"locs.", "elocation"}, {"loc.", "elocation"},
    {"versions", "version"}, {"version", "version"},
};

// Tests single letters only; their order in a numeral is not checked.
bool is_roman(char c) {
    switch (c) {
    case 'i': case 'v': case 'x': case 'l': case 'c': case 'd': case 'm':
    case 'I': case 'V': case 'X': case 'L': case 'C': case 'D': case 'M':
        return true;
    default: return false;
    }
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
}

// A number ("33", "12a", "3.1.4") or a Roman numeral ("iv"); its end, or
// `i` when there is none.
std::size_t token(std::string_view s, std::size_t i) {
    std::size_t j = i;
    bool digit = false, roman = true;
    // A dot counts only between alphanumerics: "3.1.4" is one token, but "33." ends before the
    // dot, which stays in the suffix.
    while (j < s.size() && (is_alnum(s[j]) || (s[j] == '.' && j > i && j + 1 < s.size() && is_alnum(s[j + 1])))) {
        digit = digit || is_digit(s[j]);
        roman = roman && is_roman(s[j]);
        ++j;
    }
    // One digit is enough to admit other letters ("12a"); without a digit, every character must be
    // a Roman letter, so "see" is refused.
    return j > i && (digit || roman) ? j : i;
}

// A token or a range of two; its end, or `i`.
std::size_t item(std::string_view s, std::size_t i) {
    const std::size_t end = token(s, i);
    if (end == i) return i;
    std::size_t j = end;
    // The en dash is three bytes in UTF-8. "--" is tried before "-", or the second hyphen would
    // stop the next token and "33--45" would end at 33.
    if (s.substr(j, 3) == "\u2013") j += 3;
    else if (s.substr(j, 2) == "--") j += 2;
    else if (j < s.size() && s[j] == '-') j += 1;
    else return end;
    const std::size_t second = token(s, j);
    // A dash with no token after it is not consumed: "33-" ends after "33".
    return second == j ? end : second;
}

// Items joined by ",", "&" or "and"; the end of the value, or `i`.
std::size_t value(std::string_view s, std::size_t i) {
    // `end` moves only once a further item has been read, so a separator with nothing usable after
    // it stays outside the value. In "33, 35-37 and passim" the value is "33, 35-37", and "and
    // passim" is left over.
    std::size_t end = item(s, i);
    if (end == i) return i;
    while (true) {
        std::size_t j = skip_spaces(s, end);
        if (j < s.size() && (s[j] == ',' || s[j] == '&')) {
            ++j;
        } else if (j > end && s.substr(j, 4) == "and ") {
            j += 3;
        } else {
            return end;
        }
        j = skip_spaces(s, j);
        const std::size_t next = item(s, j);
        if (next == j) return end;
        end = next;
    }
}

std::string trimmed(std::string_view s) { return std::string(trim_unicode_space(s)); }

}  // namespace

// Example: ", p. 33, see also" skips the comma, matches "p.", reads "33" and returns label "page",
// locator "33" and suffix ", see also".
CiteLocator parse_locator(std::string_view suffix) {
    CiteLocator out;
    std::size_t i = skip_spaces(suffix, 0);
    if (i < suffix.size() && suffix[i] == ',') i = skip_spaces(suffix, i + 1);

    std::string_view term;
    // (The labels are lower case: most are passed over by their first byte,
    // and none begins an empty text.)
    const char first = i < suffix.size() ? ascii::to_lower(suffix[i]) : '\0';
    for (const Label& label : i < suffix.size() ? std::span<const Label>(kLabels) : std::span<const Label>()) {
        if (label.text.front() != first || !ascii::starts_with_ignoring_case(suffix.substr(i), label.text)) continue;
        const std::size_t after = i + label.text.size();
        // A word label needs a space after it; "p.33" and "§3" need none.
        const bool joined = label.text.back() == '.' || static_cast<unsigned char>(label.text.front()) >= 0x80;
        // This keeps "pages" from matching in "pagesize". A label that ends the text passes, but
        // then has no value, so the text stays a suffix.
        if (after < suffix.size() && suffix[after] != ' ' && !(joined && is_alnum(suffix[after]))) continue;
        term = label.term;
        i = skip_spaces(suffix, after);
        break;
    }

    std::size_t end = i;
    std::string locator;
    // Braces state the locator explicitly, so its content is taken as it stands, up to the first
    // closing brace: "{A-3}" gives page "A-3" even without a label. With no closing brace, `end`
    // stays at `i` and nothing is taken.
    if (i < suffix.size() && suffix[i] == '{') {
        const std::size_t close = suffix.find('}', i);
        if (close != std::string_view::npos) {
            locator = suffix.substr(i + 1, close - i - 1);
            end = close + 1;
        }
    } else {
        end = value(suffix, i);
        locator = suffix.substr(i, end - i);
        if (term.empty() && !locator.empty() && !is_digit(locator[0])) end = i;
    }
    // The second test catches "{}", which moves `end` but holds nothing. The full text is
    // returned, including any comma or label already skipped, so "page turner" is kept whole.
    if (end == i || locator.empty()) {
        out.suffix = trimmed(suffix);
        return out;
    }
    // A bare number counts as a page: ", 33" gives label "page".
    out.label = term.empty() ? "page" : std::string(term);
    out.locator = trimmed(locator);
    out.suffix = trimmed(suffix.substr(end));
    return out;
}

}  // namespace veltro::citer
