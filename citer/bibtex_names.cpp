#include "citer/bibtex_names.h"

#include <cstddef>
#include <optional>
#include <string>

#include "citer/latex.h"
#include "common/ascii.h"

namespace veltro::citer {
namespace {

using ascii::equals_ignoring_case;
using ascii::is_letter;
using ascii::is_space;



// Pieces of `text` separated at brace depth 0 by characters for which
// `separator` holds; empty pieces are dropped.
template <typename Pred>
std::vector<std::string_view> split_top(std::string_view text, Pred separator) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end) {
            const char c = text[i];
            if (c == '{') ++depth;
            else if (c == '}' && depth > 0) --depth;
            if (depth > 0 || !separator(c)) continue;
        }
        if (i > start) out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Whether a word starts in lower case: its first letter outside plain
// braces decides; a brace group that starts with a command is a special
// character whose letter counts ("{\'e}cole"); a word without letters is
// not lower case.
bool starts_lower(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size()) {
        const char c = word[i];
        if (c == '{') {
            if (i + 1 < word.size() && word[i + 1] == '\\') {
                std::size_t j = i + 2;
                if (j < word.size() && is_letter(word[j])) {
                    while (j < word.size() && is_letter(word[j])) ++j;
                } else {
                    ++j;  // a control symbol such as \'
                }
                while (j < word.size()) {
                    if (is_letter(word[j])) return word[j] >= 'a' && word[j] <= 'z';
                    if (word[j] == '}') break;
                    ++j;
                }
            }
            // Skip the whole group: plain braces are caseless.
            int depth = 0;
            for (; i < word.size(); ++i) {
                if (word[i] == '{') ++depth;
                else if (word[i] == '}' && --depth == 0) break;
            }
            ++i;
            continue;
        }
        if (is_letter(c)) return c >= 'a' && c <= 'z';
        ++i;
    }
    return false;
}

std::string join(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty()) out += ' ';
        out.append(words[i]);
    }
    return out;
}

std::optional<std::string> decoded(const std::string& latex) {
    std::string text = latex_to_text(latex);
    if (text.empty()) return std::nullopt;
    return text;
}

// Splits "von Last" words: the lower-case words before the last one that
// is, keeping at least one word for Last.
void von_last(const std::vector<std::string_view>& words, std::string& von, std::string& last) {
    std::size_t end_von = 0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (starts_lower(words[i])) end_von = i + 1;
    von = join(words, 0, end_von);
    last = join(words, end_von, words.size());
}

std::optional<Person> person(std::string_view name) {
    name = trim(name);
    if (name.empty() || equals_ignoring_case(name, "others")) return std::nullopt;
    Person p;
    // Wholly braced: a literal name.
    if (name.front() == '{' && name.back() == '}') {
        int depth = 0;
        std::size_t close = 0;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '{') ++depth;
            else if (name[i] == '}' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close + 1 == name.size() && (name.size() < 2 || name[1] != '\\')) {
            p.name = latex_to_text(name.substr(1, name.size() - 2));
            p.literal = true;
            if (p.name.empty()) return std::nullopt;
            return p;
        }
    }
    const auto word_break = [](char c) { return is_space(c) || c == '~'; };
    const std::vector<std::string_view> parts = split_top(name, [](char c) { return c == ','; });
    std::string first, von, last, jr;
    if (parts.size() <= 1) {
        const std::vector<std::string_view> words = split_top(name, word_break);
        if (words.empty()) return std::nullopt;
        // First: the words before the first lower-case word (the last word
        // never counts); von: up to the last lower-case word; then Last.
        std::size_t start_von = words.size() - 1;
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            if (starts_lower(words[i])) {
                start_von = i;
                break;
            }
        std::size_t end_von = start_von;
        for (std::size_t i = start_von; i + 1 < words.size(); ++i)
            if (starts_lower(words[i])) end_von = i + 1;
        first = join(words, 0, start_von);
        von = join(words, start_von, end_von);
        last = join(words, end_von, words.size());
    } else {
        von_last(split_top(parts[0], word_break), von, last);
        const auto words_of = [&](std::string_view part) {
            const std::vector<std::string_view> w = split_top(part, word_break);
            return join(w, 0, w.size());
        };
        if (parts.size() == 2) {
            first = words_of(parts[1]);
        } else {
            // "von Last, Jr, First"; further commas stay in First.
            jr = words_of(parts[1]);
            for (std::size_t i = 2; i < parts.size(); ++i) {
                if (!first.empty()) first += ", ";
                first += words_of(parts[i]);
            }
        }
    }
    std::optional<std::string> family = decoded(last);
    p.given_name = decoded(first);
    // The "von" part drops, as BibLaTeX has it by default: "Beethoven,
    // Ludwig van", cited "Beethoven" and sorted under B.
    p.dropping_prefix = decoded(von);
    p.suffix = decoded(jr);
    if (!family) {
        // Only a given name ("{}, Plato"): it stands as the name.
        if (!p.given_name) return std::nullopt;
        family = std::move(p.given_name);
        p.given_name.reset();
    }
    p.name = std::move(*family);
    return p;
}

}  // namespace

BibtexPersons bibtex_persons(std::string_view latex) {
    BibtexPersons out;
    // Names are separated by the word "and" outside braces.
    const std::vector<std::string_view> words = split_top(latex, is_space);
    std::size_t start = 0;
    const auto flush = [&](std::size_t end) {
        if (end > start) {
            const char* b = words[start].data();
            const char* e = words[end - 1].data() + words[end - 1].size();
            const std::string_view name(b, static_cast<std::size_t>(e - b));
            if (auto p = person(name)) out.persons.push_back(std::move(*p));
            out.others = end == words.size() && !out.persons.empty() && equals_ignoring_case(name, "others");
        }
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (equals_ignoring_case(words[i], "and")) {
            flush(i);
            start = i + 1;
        }
    }
    flush(words.size());
    return out;
}

}  // namespace veltro::citer
