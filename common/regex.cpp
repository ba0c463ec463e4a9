/*
 * Wraps RE2 so that \s, \w and \d cover Unicode instead of ASCII only. The constructor rewrites
 * the pattern through unicode_pattern, compiles it and throws on failure, so the matching and
 * replacing methods can use re_ without checking it again.
 */
#include "common/regex.h"

#include <re2/re2.h>

#include <vector>

#include "common/error.h"

namespace veltro {
namespace {

// Bare class items without brackets, so they fit inside an existing class. U+0085 is listed by
// itself because it is a control character and not part of \p{Z}.
constexpr std::string_view kSpaceItems = R"(\t\n\v\f\r\x{85}\p{Z})";
constexpr std::string_view kWordItems = R"(\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc})";

}  // namespace

std::string unicode_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    // Decides whether a shorthand brings its own brackets: \s+ becomes [...]+, but [\s,] becomes
    // [...,] with the items inserted bare.
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            // Takes the escaped character together with its backslash, so \[ opens no class and
            // the s in \\s stays a plain letter.
            const char e = pattern[++i];
            switch (e) {
                case 's':
                    if (in_class) out += kSpaceItems;
                    else out.append("[").append(kSpaceItems).append("]");
                    break;
                case 'w':
                    if (in_class) out += kWordItems;
                    else out.append("[").append(kWordItems).append("]");
                    break;
                case 'S':
                case 'W':
                    // A negated set cannot be written as items within another class. \D can, since
                    // \P{Nd} is a single item.
                    if (in_class) throw Error(std::string("unsupported \\") + e + " inside a bracket class");
                    out.append("[^").append(e == 'S' ? kSpaceItems : kWordItems).append("]");
                    break;
                case 'd': out += R"(\p{Nd})"; break;
                case 'D': out += R"(\P{Nd})"; break;
                default:
                    out += '\\';
                    out += e;
            }
            continue;
        }
        if (!in_class && c == '[') {
            in_class = true;
            out += c;
            // A ']' right after '[' or '[^' is a literal member.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
            continue;
        }
        if (in_class && c == ']') in_class = false;
        out += c;
    }
    return out;
}

Regex::Regex(std::string_view pattern, RegexOptions options) {
    RE2::Options opts;
    opts.set_case_sensitive(!options.case_insensitive);
    opts.set_dot_nl(options.dot_all);
    opts.set_log_errors(false);
    // 64 MiB for the compiled program and its matching caches; a pattern too large for it fails
    // the ok() check below.
    opts.set_max_mem(64 << 20);
    std::string p = unicode_pattern(pattern);
    if (options.multi_line) p = "(?m)" + p;
    re_ = std::make_unique<re2::RE2>(p, opts);
    if (!re_->ok()) throw Error("invalid regular expression: " + re_->error());
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view text) const { return RE2::PartialMatch(text, *re_); }

bool Regex::full_match(std::string_view text) const { return RE2::FullMatch(text, *re_); }

// Searches from byte `from` on and fills groups with the whole match first, then the captures. The
// views point into text and are valid only as long as it is. A start equal to the size is allowed,
// so an empty match at the end can be found.
bool Regex::find(std::string_view text, std::size_t from, std::span<std::string_view> groups) const {
    if (from > text.size()) return false;
    // Up to ten groups need no heap allocation.
    constexpr std::size_t kInline = 10;
    re2::StringPiece inline_pieces[kInline];
    std::vector<re2::StringPiece> more;
    re2::StringPiece* pieces = inline_pieces;
    if (groups.size() > kInline) {
        more.resize(groups.size());
        pieces = more.data();
    }
    if (!re_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, pieces,
                    static_cast<int>(groups.size())))
        return false;
    // A group that took no part gets a view with null data, unlike one that matched an empty
    // stretch.
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i] = pieces[i].data() ? std::string_view(pieces[i].data(), pieces[i].size()) : std::string_view();
    return true;
}

int Regex::group_count() const { return re_->NumberOfCapturingGroups(); }

// In rewrite, \1 stands for the first group and \0 for the whole match; it does not pass through
// unicode_pattern.
bool Regex::replace_first(std::string& text, std::string_view rewrite) const {
    return RE2::Replace(&text, *re_, rewrite);
}

int Regex::replace_all(std::string& text, std::string_view rewrite) const {
    return RE2::GlobalReplace(&text, *re_, rewrite);
}

}  // namespace veltro
