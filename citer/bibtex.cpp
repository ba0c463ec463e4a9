/*
 * Reads BibTeX text by recursive descent, with one cursor, pos_, shared by all steps. The main
 * loop looks for the next "@" and hands over to item, which skips a comment, checks a preamble,
 * stores a macro, or builds an entry through fields and value. A syntax error at any depth is
 * thrown as SyntaxError and ends only the current item; the loop records it and goes on. Macros
 * are stored as they are met, so an @string has effect only on values after it.
 */
#include "citer/bibtex.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "common/ascii.h"

namespace veltro::citer {
namespace {

using ascii::is_space;


// Characters of entry types, field names and macro names.
bool is_name_char(char c) {
    // The cast matters where char is signed: without it the bytes of UTF-8 letters would be
    // negative, count as control characters and end a name.
    if (is_space(c) || static_cast<unsigned char>(c) < 0x20) return false;
    switch (c) {
    case '"': case '#': case '%': case '\'': case '(': case ')': case ',': case '=': case '{': case '}': case '@':
        return false;
    default: return true;
    }
}


// A syntax error at a text offset; caught by the entry loop.
struct SyntaxError {
    // For something left open this is its opening delimiter, not the end of the text where the
    // lack was noticed.
    std::size_t offset;
    std::string what;
};

// On success each reading step leaves pos_ after what it read, except fields, which stops on the
// closing delimiter.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {
        static constexpr std::pair<const char*, const char*> kMonths[] = {
            {"jan", "January"}, {"feb", "February"}, {"mar", "March"},     {"apr", "April"},
            {"may", "May"},     {"jun", "June"},     {"jul", "July"},      {"aug", "August"},
            {"sep", "September"}, {"oct", "October"}, {"nov", "November"}, {"dec", "December"}};
        // Keys are lower case, as value looks them up that way. An @string of the same name
        // replaces a month.
        for (const auto& [name, value] : kMonths) macros_.emplace(name, value);
    }

    BibtexFile run() {
        BibtexFile out;
        while (true) {
            const std::size_t at = text_.find('@', pos_);
            if (at == std::string_view::npos) break;
            // Moving past the "@" before reading makes each round advance, even when item fails at
            // once.
            pos_ = at + 1;
            try {
                item(at, out.entries);
            } catch (const SyntaxError& e) {
                // Reading goes on at the next "@" from where it stopped.
                out.errors.push_back("line " + std::to_string(line_at(e.offset)) + ": " + e.what);
            }
        }
        return out;
    }

private:
    // Not owned: the text must outlive the parser. Entries and macros hold copies.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::unordered_map<std::string, std::string> macros_;
    // Line counting resumes from the last offset asked for.
    std::size_t line_offset_ = 0;
    // The line on which line_offset_ lies; the two change together.
    std::size_t line_ = 1;

    std::size_t line_at(std::size_t offset) {
        if (offset < line_offset_) {
            line_offset_ = 0;
            line_ = 1;
        }
        // line_offset_ is never past the end either, so after the clamp the range counted below
        // cannot run backwards.
        offset = std::min(offset, text_.size());
        line_ += static_cast<std::size_t>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(line_offset_),
                       text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        line_offset_ = offset;
        return line_;
    }

    [[noreturn]] void fail(std::size_t offset, std::string what) { throw SyntaxError{offset, std::move(what)}; }

    bool at_end() const { return pos_ >= text_.size(); }
    // The '\0' at the end equals no delimiter and is no name character, so callers compare without
    // a bounds check. Where the end needs its own message they ask at_end.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_space() {
        while (!at_end() && is_space(text_[pos_])) ++pos_;
    }

    // Empty when pos_ is not on a name character; item and fields turn that into an error, and
    // value calls this only after seeing one.
    std::string_view name() {
        const std::size_t start = pos_;
        while (!at_end() && is_name_char(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // One "@..." item; pos_ is just after the "@".
    void item(std::size_t at, std::vector<BibtexEntry>& entries) {
        skip_space();
        const std::string type = ascii::to_lower(name());
        if (type.empty()) fail(pos_, "expected an entry type after \"@\"");
        skip_space();
        if (type == "comment") {
            // Skipped with its braced or parenthesised body when it has one;
            // otherwise "@comment" is just a word of the text outside entries.
            const std::size_t start = pos_;
            if (peek() == '{' || peek() == '(') {
                const char close = peek() == '{' ? '}' : ')';
                ++pos_;
                try {
                    // Entries inside a closed body are passed over with it.
                    skip_balanced(close);
                } catch (const SyntaxError&) {
                    // An unclosed body is no error: reading resumes just after the word, so that
                    // entries further on are still found.
                    pos_ = start;
                }
            }
            return;
        }
        const char open = peek();
        if (open != '{' && open != '(') fail(pos_, "expected \"{\" or \"(\" after @" + type);
        const char close = open == '{' ? '}' : ')';
        const std::size_t open_at = pos_;
        ++pos_;
        if (type == "preamble") {
            skip_space();
            // Read only to find where it ends; the text is dropped, but a syntax error in it is
            // still reported.
            value();
            expect_close(close, open_at, "@preamble");
            return;
        }
        if (type == "string") {
            skip_space();
            const std::string macro = ascii::to_lower(name());
            if (macro.empty()) fail(pos_, "expected a macro name in @string");
            skip_space();
            if (peek() != '=') fail(pos_, "expected \"=\" after @string name \"" + macro + "\"");
            ++pos_;
            skip_space();
            std::string v = value();
            skip_space();
            if (peek() == ',') ++pos_;
            expect_close(close, open_at, "@string " + macro);
            // Stored only once the closing delimiter was seen, so a broken @string defines
            // nothing. A later definition replaces an earlier one, while values already read keep
            // the old text.
            macros_.insert_or_assign(macro, std::move(v));
            return;
        }
        BibtexEntry entry;
        entry.type = type;
        entry.line = line_at(at);
        skip_space();
        const std::size_t key_start = pos_;
        // Other punctuation belongs to the key, as in "DBLP:conf/nips/X". A ")" ends it only in an
        // entry opened with "(".
        while (!at_end() && !is_space(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != close &&
               text_[pos_] != '{' && text_[pos_] != '}')
            ++pos_;
        entry.key = std::string(text_.substr(key_start, pos_ - key_start));
        if (entry.key.empty()) fail(pos_, "@" + type + " entry without a key");
        const std::string where = " in entry \"" + entry.key + "\"";
        skip_space();
        // An entry may consist of its key alone, as in "@misc{k}".
        if (peek() != close) {
            if (peek() != ',') {
                if (at_end()) fail(open_at, "entry \"" + entry.key + "\" is not closed");
                fail(pos_, "expected \",\" after the key" + where);
            }
            ++pos_;
            fields(entry, close, open_at, where);
        }
        // Both ways here end on the closing delimiter. A broken entry has thrown before this point
        // and leaves nothing in the list.
        ++pos_;
        entries.push_back(std::move(entry));
    }

    // Fields up to the closing delimiter (left unconsumed).
    void fields(BibtexEntry& entry, char close, std::size_t open_at, const std::string& where) {
        while (true) {
            skip_space();
            // Tested at the start of each round, so a comma may follow the last field.
            if (peek() == close) return;
            if (at_end()) fail(open_at, "entry \"" + entry.key + "\" is not closed");
            const std::string field = ascii::to_lower(name());
            if (field.empty()) fail(pos_, "expected a field name" + where);
            skip_space();
            if (peek() != '=') fail(pos_, "expected \"=\" after field \"" + field + "\"" + where);
            ++pos_;
            skip_space();
            std::string v = value();
            // A repeated field is still read in full, to move pos_ past it, and then dropped:
            // "year = 1999, year = 2000" keeps 1999.
            const bool repeated = std::any_of(entry.fields.begin(), entry.fields.end(),
                                              [&](const BibtexField& f) { return f.name == field; });
            if (!repeated) entry.fields.push_back(BibtexField{field, std::move(v)});
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == close) return;
            if (at_end()) fail(open_at, "entry \"" + entry.key + "\" is not closed");
            fail(pos_, "expected \",\" or \"" + std::string(1, close) + "\" after field \"" + field + "\"" + where);
        }
    }

    void expect_close(char close, std::size_t open_at, const std::string& what) {
        skip_space();
        if (peek() == close) {
            ++pos_;
            return;
        }
        if (at_end()) fail(open_at, what + " is not closed");
        fail(pos_, "expected \"" + std::string(1, close) + "\" to end " + what);
    }

    // Parts joined by "#": braced or quoted text, a number or a macro name.
    std::string value() {
        std::string out;
        while (true) {
            const char c = peek();
            if (c == '{') {
                // From "{A {B}}" at offset 0, start is 1 and pos_ ends at 7, so the 5 characters
                // "A {B}" are kept without the outer braces.
                const std::size_t start = ++pos_;
                skip_balanced('}');
                out.append(text_.substr(start, pos_ - 1 - start));
            } else if (c == '"') {
                quoted(out);
            } else if (c >= '0' && c <= '9') {
                // Only digits are taken: in "12a" the value ends before the "a", and the caller
                // then fails for want of a comma or closing delimiter.
                const std::size_t start = pos_;
                while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
                out.append(text_.substr(start, pos_ - start));
            } else if (is_name_char(c)) {
                const std::string_view macro = name();
                const auto found = macros_.find(ascii::to_lower(macro));
                // An undefined name goes in with its own spelling, not the lower-case form used
                // for the lookup.
                out.append(found != macros_.end() ? std::string_view(found->second) : macro);
            } else {
                fail(pos_, at_end() ? "the text ends where a field value should be" : "expected a field value");
            }
            skip_space();
            if (peek() != '#') return out;
            ++pos_;
            skip_space();
        }
    }

    // A quoted part: its braces must balance, and quotes inside braces are
    // text ("Schr{\"o}dinger").
    void quoted(std::string& out) {
        const std::size_t open_at = pos_++;
        const std::size_t start = pos_;
        int depth = 0;
        for (; !at_end(); ++pos_) {
            const char c = text_[pos_];
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                // Stopping here keeps a value with a forgotten quote from running on through the
                // end of its entry.
                if (depth == 0) fail(pos_, "unbalanced \"}\" in a quoted value");
                --depth;
            } else if (c == '"' && depth == 0) {
                out.append(text_.substr(start, pos_ - start));
                ++pos_;
                return;
            }
        }
        fail(open_at, "quoted value is not closed");
    }

    // Skips to just after the `close` that balances the delimiter before
    // pos_. As in BibTeX a backslash escapes nothing: "\{" counts too.
    void skip_balanced(char close) {
        // Used only for the error message; the test for 0 keeps the subtraction from wrapping
        // around.
        const std::size_t open_at = pos_ == 0 ? 0 : pos_ - 1;
        const char open = close == '}' ? '{' : '(';
        int depth = 0;
        for (; !at_end(); ++pos_) {
            const char c = text_[pos_];
            // Only the one kind of delimiter is counted: inside parentheses, braces are plain
            // text.
            if (c == open) {
                ++depth;
            } else if (c == close) {
                if (depth == 0) {
                    ++pos_;
                    return;
                }
                --depth;
            }
        }
        fail(open_at, std::string("\"") + open + "\" is never closed");
    }
};

}  // namespace

// Compares names exactly, so an upper-case name finds nothing. The pointer leads into fields and
// is no longer valid once that vector grows.
const std::string* BibtexEntry::field(std::string_view name) const {
    for (const BibtexField& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}

// The parser lives only for this call, and the result holds no view of the text.
BibtexFile parse_bibtex(std::string_view text) { return Parser(text).run(); }

}  // namespace veltro::citer
