// A thin layer over RE2 with Unicode white space and digits.
//
// RE2's \s, \d and \w are ASCII-only. Patterns given to `Regex` are first
// rewritten so that \s means Unicode White_Space, \d Unicode decimal digits
// and \w letters, marks, digits and connector punctuation. \b stays ASCII.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace veltro {

inline constexpr std::string_view kUnicodeSpaceClass = R"([\t\n\v\f\r\x{85}\p{Z}])";
inline constexpr std::string_view kUnicodeDigitClass = R"(\p{Nd})";

// Rewrites \s \S \d \D \w \W to explicit Unicode classes. Throws veltro::Error
// for \S or \W inside a bracket class, which has no RE2 equivalent.
std::string unicode_pattern(std::string_view pattern);

struct RegexOptions {
    bool case_insensitive = false;
    bool multi_line = false;  // ^ and $ match at line feeds
    bool dot_all = false;
};

class Regex {
public:
    // Throws veltro::Error when the pattern does not compile.
    explicit Regex(std::string_view pattern, RegexOptions options = {});
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool search(std::string_view text) const;
    bool full_match(std::string_view text) const;

    // The leftmost match that starts at or after `from`. On success fills
    // groups[0] with the whole match and groups[i] with capture group i (as
    // views into `text`; an unmatched group has a null data pointer), up to
    // groups.size(). Looks behind `from` only for ^ and \b.
    bool find(std::string_view text, std::size_t from, std::span<std::string_view> groups) const;
    // Number of capture groups.
    int group_count() const;

    // Replaces the first / every match; `rewrite` uses \0..\9 for groups.
    bool replace_first(std::string& text, std::string_view rewrite) const;
    int replace_all(std::string& text, std::string_view rewrite) const;

    const re2::RE2& re2() const { return *re_; }

private:
    std::unique_ptr<re2::RE2> re_;
};

}  // namespace veltro
