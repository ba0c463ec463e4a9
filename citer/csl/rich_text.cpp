/*
 * Turns a string with inline tags, quotation marks and apostrophes into a tree of Nodes, and
 * changes letter case or removes full stops in such a tree. Parsing first looks for bytes that
 * could start markup and returns a plain leaf when there are none; otherwise tokenize pairs
 * openers with closers, and a second pass nests the paired ones as groups and puts the rest back
 * as text. Case changes flatten the leaves into one run of code points, so that words may cross
 * markup, record a change for each code point and then write the leaves back. Parsing has to come
 * first, as it sets the nocase marks that the case step obeys.
 */
#include "citer/csl/rich_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "common/icu_uc.h"
#include "common/utf8.h"

namespace veltro::citer::csl {

namespace {

constexpr std::string_view kApostrophe = "\u2019";
// Markup nested deeper than this stays text.
constexpr std::size_t kMaxMarkupNesting = 32;

// Zero stands for "no character" (either end of the text), so it is never part of a word.
bool is_word_char(char32_t c) { return c != 0 && (icu_uc::api().is_alnum(static_cast<UChar32>(c)) != 0); }

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the character that ends
// at pos. Gives 0 at the start of the text, as cp_at does at its end, so the quotation rules can
// test both sides without bounds checks.
char32_t cp_before(std::string_view s, std::size_t pos) {
    if (pos == 0) return 0;
    std::size_t b = pos - 1;
    while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    return utf8::decode_at(s, b).cp;
}

char32_t cp_at(std::string_view s, std::size_t pos) { return pos < s.size() ? utf8::decode_at(s, pos).cp : 0; }

bool is_space_cp(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\u00A0'; }

// The four span kinds are told apart only by their opening tags; they all end in the same closing
// tag.
enum class Markup : std::uint8_t {
    Italic, Bold, SmallCaps, Sup, Sub, NoCase, SmallCapsSpan, NormalSpan, NoDecor, DoubleQuote, SingleQuote
};

// A piece of the source. An Open or Close token takes effect only when it is paired; otherwise its
// text goes back into the output.
struct Token {
    enum class Kind : std::uint8_t { Text, Open, Close } kind = Kind::Text;
    Markup markup = Markup::Italic;
    std::string text;  // the source text (kept when the token stays literal)
    // An opener starts unpaired and is marked later, when its closer turns up.
    bool paired = false;
    std::size_t partner = 0;
};

struct TagSpec {
    std::string_view text;
    Token::Kind kind;
    Markup markup;
};

// Tags match byte for byte, so a span with another space or without the semicolon stays text. Each
// entry ends in ">", so none is a prefix of another and their order does not matter. The closing
// span tag is missing here because it fits four kinds; tokenize handles it apart.
constexpr std::array<TagSpec, 14> kTags{{
    {"<i>", Token::Kind::Open, Markup::Italic},
    {"</i>", Token::Kind::Close, Markup::Italic},
    {"<b>", Token::Kind::Open, Markup::Bold},
    {"</b>", Token::Kind::Close, Markup::Bold},
    {"<sc>", Token::Kind::Open, Markup::SmallCaps},
    {"</sc>", Token::Kind::Close, Markup::SmallCaps},
    {"<sup>", Token::Kind::Open, Markup::Sup},
    {"</sup>", Token::Kind::Close, Markup::Sup},
    {"<sub>", Token::Kind::Open, Markup::Sub},
    {"</sub>", Token::Kind::Close, Markup::Sub},
    {"<span class=\"nocase\">", Token::Kind::Open, Markup::NoCase},
    {"<span style=\"font-variant:small-caps;\">", Token::Kind::Open, Markup::SmallCapsSpan},
    {"<span style=\"font-style:normal;\">", Token::Kind::Open, Markup::NormalSpan},
    {"<span class=\"nodecor\">", Token::Kind::Open, Markup::NoDecor},
}};

bool is_span(Markup m) {
    return m == Markup::NoCase || m == Markup::SmallCapsSpan || m == Markup::NormalSpan || m == Markup::NoDecor;
}

// A closing span is passed in as NoCase whatever it ends, so any span kind has to match any other.
bool same_pair(Markup open, Markup close) { return open == close || (is_span(open) && is_span(close)); }

// Joins neighbouring text into one token, so "don't" ends up as a single Text token although the
// apostrophe splits it during the scan.
void add_text(std::vector<Token>& tokens, std::string_view s) {
    if (s.empty()) return;
    if (!tokens.empty() && tokens.back().kind == Token::Kind::Text) {
        tokens.back().text += s;
        return;
    }
    Token t;
    t.text = std::string(s);
    tokens.push_back(std::move(t));
}

// Works in one pass: plain characters only move i forward, and the run since text_start is flushed
// when a tag or quotation mark needs handling. Openers left on the stack at the end stay unpaired
// and so become literal text.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::vector<std::size_t> stack;  // indices of unpaired openers
    const auto open = [&](Markup m, std::string_view text) {
        // Openers still waiting for a closer take up places too, while pairs already closed do
        // not. This bounds the depth of the tree built from the tokens.
        if (stack.size() >= kMaxMarkupNesting) {
            add_text(tokens, text);
            return;
        }
        Token t;
        t.kind = Token::Kind::Open;
        t.markup = m;
        t.text = std::string(text);
        // Keeps the index the opener is about to get. An index stays good when the vector grows,
        // which a pointer would not.
        stack.push_back(tokens.size());
        tokens.push_back(std::move(t));
    };
    // Closes the nearest opener of the kind; openers above it stay literal.
    const auto close = [&](Markup m, std::string_view text) -> bool {
        // For "<i>a<b>c</i>" the search passes the bold opener and stops at the italic one. The
        // resize below then drops both from the stack, so the bold tag stays unpaired and the
        // result is italic "a<b>c". This keeps pairs properly nested, which parse_rich_text relies
        // on.
        for (std::size_t k = stack.size(); k > 0; --k) {
            Token& o = tokens[stack[k - 1]];
            if (!same_pair(o.markup, m)) continue;
            Token t;
            t.kind = Token::Kind::Close;
            // Takes the opener's kind, since a closing span does not know its own.
            t.markup = o.markup;
            t.text = std::string(text);
            t.paired = true;
            t.partner = stack[k - 1];
            o.paired = true;
            // This is the index the closer gets below. It must be written before push_back, which
            // may move the tokens and leave o dangling.
            o.partner = tokens.size();
            stack.resize(k - 1);
            tokens.push_back(std::move(t));
            return true;
        }
        return false;
    };
    // Needs the exact kind, unlike close, which lets span kinds match each other.
    const auto has_open = [&](Markup m) {
        return std::any_of(stack.begin(), stack.end(), [&](std::size_t i) { return tokens[i].markup == m; });
    };

    std::size_t i = 0;
    std::size_t text_start = 0;
    const auto flush = [&](std::size_t end) {
        add_text(tokens, s.substr(text_start, end - text_start));
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '<') {
            bool matched = false;
            for (const auto& tag : kTags) {
                if (s.substr(i).starts_with(tag.text)) {
                    flush(i);
                    if (tag.kind == Token::Kind::Open) open(tag.markup, tag.text);
                    else if (!close(tag.markup, tag.text)) add_text(tokens, tag.text);
                    i += tag.text.size();
                    text_start = i;
                    matched = true;
                    break;
                }
            }
            if (!matched && s.substr(i).starts_with("</span>")) {
                flush(i);
                if (!close(Markup::NoCase, "</span>")) add_text(tokens, "</span>");
                i += 7;
                text_start = i;
                matched = true;
            }
            // A "<" that starts no known tag, as in "a < b", simply stays in the running text.
            if (!matched) ++i;
            continue;
        }
        const auto d = utf8::decode_at(s, i);
        // The neighbours are the raw characters of the source, so next to a tag they are its "<"
        // or ">", which count as neither space nor part of a word.
        const char32_t before = cp_before(s, i);
        const char32_t after = cp_at(s, i + d.len);
        const std::string_view raw = s.substr(i, d.len);
        if (d.cp == U'"') {
            flush(i);
            // A straight quotation mark closes after text and opens before
            // it; one with space on both sides stays as it is.
            const bool can_close = before != 0 && !is_space_cp(before);
            // In "say "yes" now" the first mark has a space before it and opens; the second
            // follows "s" and closes. In "5" wide" the mark could only close, finds nothing open
            // and stays text.
            const bool can_open = after != 0 && !is_space_cp(after);
            if (can_close && has_open(Markup::DoubleQuote) && close(Markup::DoubleQuote, raw)) {
                // closed
            } else if (can_open) {
                // Also reached when the mark could close but no double quotation is open, as in
                // "a"b".
                open(Markup::DoubleQuote, raw);
            } else {
                add_text(tokens, raw);
            }
        } else if (d.cp == U'\u201C') {
            flush(i);
            open(Markup::DoubleQuote, raw);
        } else if (d.cp == U'\u201D') {
            flush(i);
            if (!close(Markup::DoubleQuote, raw)) add_text(tokens, raw);
        } else if (d.cp == U'\'' || d.cp == U'\u2018' || d.cp == U'\u2019') {
            flush(i);
            // A straight or right curly mark between two letters or digits is an apostrophe even
            // while a single quotation is open, so the one in "'I don't'" does not end it.
            const bool inside_word = is_word_char(before) && is_word_char(after);
            if (inside_word && d.cp != U'\u2018') {
                add_text(tokens, kApostrophe);
            } else if (d.cp != U'\u2018' && has_open(Markup::SingleQuote) && !is_word_char(after) &&
                       close(Markup::SingleQuote, raw)) {
                // closed
            } else if (d.cp != U'\u2019' && !is_word_char(before) && after != 0 && after != U' ') {
                // An opener that finds no closer, as in "'tis", stays unpaired; parse_rich_text
                // then writes it as an apostrophe.
                open(Markup::SingleQuote, raw);
            } else {
                // Straight and right curly marks that neither open nor close become apostrophes,
                // as in "the dogs' bowls"; a left curly one is kept as written.
                add_text(tokens, d.cp == U'\u2018' ? raw : kApostrophe);
            }
        } else {
            i += d.len;
            continue;
        }
        i += d.len;
        text_start = i;
    }
    flush(s.size());
    return tokens;
}

// The marks go on the group, not on its leaves; collect_segments later carries nocase down to the
// text inside.
void apply_markup(Node& n, Markup m) {
    switch (m) {
        case Markup::Italic: n.decorations.font_style = FontStyle::Italic; break;
        case Markup::Bold: n.decorations.font_weight = FontWeight::Bold; break;
        // Small capitals, superscripts and subscripts keep their case.
        case Markup::SmallCaps:
        case Markup::SmallCapsSpan:
            n.decorations.font_variant = FontVariant::SmallCaps;
            n.nocase = true;
            break;
        case Markup::Sup:
            n.decorations.vertical_align = VerticalAlign::Superscript;
            n.nocase = true;
            break;
        case Markup::Sub:
            n.decorations.vertical_align = VerticalAlign::Subscript;
            n.nocase = true;
            break;
        case Markup::NoCase: n.nocase = true; break;
        case Markup::NormalSpan: n.decorations.font_style = FontStyle::Normal; break;
        case Markup::NoDecor:
            // Whatever decoration is around it is undone; its case stays.
            n.decorations.font_style = FontStyle::Normal;
            n.decorations.font_variant = FontVariant::Normal;
            n.decorations.font_weight = FontWeight::Normal;
            n.nocase = true;
            break;
        // Both kinds only ask for quotation marks. The characters themselves are dropped, and
        // parse_rich_text adds what sets a curly single one apart.
        case Markup::DoubleQuote:
        case Markup::SingleQuote: n.quotes = true; break;
    }
}

}  // namespace

namespace {

// Whether a text may hold markup, quotation marks or apostrophes (of the
// characters from U+2000, only the curly quotation marks count).
bool may_hold_markup(std::string_view text) {
    // The bytes that start what is looked for, found by a table.
    static constexpr auto kStarts = [] {
        std::array<bool, 256> starts{};
        for (const unsigned char c : {'<', '"', '\'', '\xE2'}) starts[c] = true;
        return starts;
    }();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (!kStarts[b]) continue;
        // The three ASCII characters are enough by themselves. 0xE2 starts many other characters,
        // so the next two bytes decide: a dash (E2 80 94) does not count. A needless true only
        // costs a tokenize run, while a wrong false would lose markup.
        if (b != 0xE2) return true;
        if (i + 2 < text.size() && text[i + 1] == '\x80') {
            const char c = text[i + 2];
            if (c == '\x98' || c == '\x99' || c == '\x9C' || c == '\x9D') return true;
        }
    }
    return false;
}

}  // namespace

// Takes the string by value so that plain text can be moved into the leaf instead of copied.
Node parse_rich_text_of(std::string text) {
    if (!may_hold_markup(text)) return Node::text_leaf(std::move(text));
    return parse_rich_text(text);
}

Node parse_rich_text(std::string_view text) {
    if (!may_hold_markup(text)) return Node::text_leaf(std::string(text));
    const auto tokens = tokenize(text);
    Node root = Node::group();
    // Holds the groups that are open, innermost last. The root is never popped, because each
    // paired closer follows its own opener.
    std::vector<Node*> stack{&root};
    for (const auto& t : tokens) {
        Node& top = *stack.back();
        if (t.kind == Token::Kind::Text || !t.paired) {
            std::string s = t.text;
            // An opening straight mark without a partner was an apostrophe after all: "'tis" gets
            // a curly one.
            if (t.kind == Token::Kind::Open && t.markup == Markup::SingleQuote && s == "'") s = std::string(kApostrophe);
            // Literal tokens join the leaf before them, so an unpaired tag does not split the text
            // around it.
            if (!top.children.empty() && top.children.back().leaf) top.children.back().text += s;
            else top.children.push_back(Node::text_leaf(std::move(s)));
        } else if (t.kind == Token::Kind::Open) {
            Node g = Node::group();
            apply_markup(g, t.markup);
            // Curly single quotation marks stay single at the outer level.
            if (t.markup == Markup::SingleQuote && t.text == "\u2018") g.single_quotes = true;
            top.children.push_back(std::move(g));
            // The pointer stays valid although children is a vector: while this group is on the
            // stack, new nodes go into it or below it, and its parent gets no further child until
            // the group is popped.
            stack.push_back(&top.children.back());
        } else {
            stack.pop_back();
        }
    }
    // Text that held only apostrophes or unpaired marks comes back as a plain leaf, just as if it
    // had had no markup.
    if (root.children.size() == 1 && root.children[0].leaf) return std::move(root.children[0]);
    root.atomic = true;
    return root;
}

// Replaces each straight mark without looking at its neighbours, so unlike tokenize it does not
// recognise quotations. Going byte by byte is fine, as an ASCII byte never occurs inside a longer
// UTF-8 character.
std::string typographic_apostrophes(std::string_view text) {
    if (text.find('\'') == std::string_view::npos) return std::string(text);
    std::string out;
    // An apostrophe grows from one byte to three, so the extra four bytes cover two of them before
    // the string may have to grow.
    out.reserve(text.size() + 4);
    for (const char c : text) {
        if (c == '\'') out += kApostrophe;
        else out += c;
    }
    return out;
}

// ---- case -------------------------------------------------------------

namespace {

// Maps one code point to exactly one, so a change that needs two letters, such as "ß" to "SS",
// cannot happen. The byte length may still change.
template <typename F>
std::string map_cps(std::string_view text, F&& f) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = utf8::decode_at(text, i);
        utf8::append(out, f(d.cp));
        i += d.len;
    }
    return out;
}

// ASCII (most text) is answered here; ICU gives the same answers for it.
bool ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }

char32_t upper_cp(char32_t c) {
    if (c < 0x80) return ascii_lower(c) ? c - 0x20 : c;
    return static_cast<char32_t>(icu_uc::api().to_upper(static_cast<UChar32>(c)));
}
char32_t lower_cp(char32_t c) {
    if (c < 0x80) return ascii_upper(c) ? c + 0x20 : c;
    return static_cast<char32_t>(icu_uc::api().to_lower(static_cast<UChar32>(c)));
}
bool is_lower(char32_t c) { return c < 0x80 ? ascii_lower(c) : icu_uc::api().is_lower(static_cast<UChar32>(c)) != 0; }
// Title-case letters such as "ǅ" count as upper case, so a word holding one is treated as mixed
// case and kept.
bool is_upper(char32_t c) {
    if (c < 0x80) return ascii_upper(c);
    const icu_uc::Functions& icu = icu_uc::api();
    return icu.is_upper(static_cast<UChar32>(c)) != 0 || icu.is_title(static_cast<UChar32>(c)) != 0;
}
bool is_letter(char32_t c) {
    return c < 0x80 ? ascii_upper(c) || ascii_lower(c) : icu_uc::api().is_alpha(static_cast<UChar32>(c)) != 0;
}
bool is_latin(char32_t c) {
    if (c < 0x80) return ascii_upper(c) || ascii_lower(c);
    UErrorCode err = U_ZERO_ERROR;
    return icu_uc::api().script(static_cast<UChar32>(c), &err) == USCRIPT_LATIN;
}
// Wider than is_space_cp, which serves the quotation rules only; this one decides where words
// begin for the case changes.
bool is_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    return c == U'\u00A0' || icu_uc::api().is_space(static_cast<UChar32>(c));
}

// One code point of UTF-8 text, and one appended.
utf8::Decoded decode_cp(std::string_view text, std::size_t at) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) return {b, 1};
    return utf8::decode_at(text, at);
}
void append_cp(std::string& out, char32_t c) {
    if (c < 0x80) out += static_cast<char>(c);
    else utf8::append(out, c);
}

// Entries are compared whole and must be in lower case. Those with a full stop or an apostrophe
// can match because title_case leaves these characters at the end of a word when it trims it.
constexpr std::string_view kStopWords[] = {
    "a",        "about",   "above",     "across",   "afore",     "after",     "against",   "along",
    "alongside", "amid",   "amidst",    "among",    "amongst",   "an",        "and",       "anenst",
    "apropos",  "apud",    "around",    "as",       "aside",     "astride",   "at",        "athwart",
    "atop",     "barring", "before",    "behind",   "below",     "beneath",   "beside",    "besides",
    "between",  "beyond",  "but",       "by",       "c",         "ca",        "circa",     "d'",
    "d\u2019",  "de",      "despite",   "down",     "during",    "et",        "except",    "for",
    "forenenst", "from",   "given",     "in",       "inside",    "into",      "lest",      "like",
    "modulo",   "near",    "next",      "nor",      "notwithstanding", "of",  "off",       "on",
    "onto",     "or",      "out",       "over",     "per",       "plus",      "pro",       "qua",
    "sans",     "since",   "so",        "than",     "the",       "through",   "throughout", "thru",
    "thruout",  "till",    "to",        "toward",   "towards",   "under",     "underneath", "until",
    "unto",     "up",      "upon",      "v",        "v.",        "van",       "versus",    "via",
    "vis-à-vis", "von",    "vs",        "vs.",      "with",      "within",    "without",   "yet",
};

bool is_stop_word(std::string_view lower_word) {
    return std::find(std::begin(kStopWords), std::end(kStopWords), lower_word) != std::end(kStopWords);
}

// A code point and the index of the leaf it came from, which is how a change finds its way back.
struct Cp {
    char32_t c;
    std::uint32_t segment;
};

enum class Change : std::uint8_t { Keep, Upper, Lower };

// Points straight into the tree, so no node may be added, moved or removed while segments are in
// use.
struct Segment {
    std::string* text;
    bool nocase;
};

// Gathers the leaves in reading order. nocase passes down from any ancestor, and a node further
// down cannot switch it off.
void collect_segments(Node& n, bool nocase, std::pmr::vector<Segment>& out) {
    const bool nc = nocase || n.nocase;
    if (n.leaf) {
        out.push_back({&n.text, nc});
        return;
    }
    for (auto& c : n.children) collect_segments(c, nc, out);
}

// Decides a change per code point; the caller applies it to the segments.
void title_case(std::span<const Cp> cps, std::span<Change> change, bool all_upper, std::pmr::memory_resource* room) {
    // Words: runs of non-space.
    struct Word {
        std::size_t begin, end;
    };
    // Words are split by spaces, slashes and dashes.
    const auto splits = [](char32_t c) { return is_space(c) || c == U'/' || c == U'\u2014'; };
    // A word may run over several segments, so one that is partly italic is still judged as a
    // whole.
    std::pmr::vector<Word> words(room);
    for (std::size_t i = 0; i < cps.size();) {
        while (i < cps.size() && splits(cps[i].c)) ++i;
        const std::size_t b = i;
        while (i < cps.size() && !splits(cps[i].c)) ++i;
        if (i > b) words.push_back({b, i});
    }
    // For "the art of war: a guide" this gives "The Art of War: A Guide": "of" stays low, but "a"
    // is raised because the word before it ends in a colon.
    bool after_stop = true;  // at the start, or after ":", "?", "!"
    for (std::size_t w = 0; w < words.size(); ++w) {
        const Word& word = words[w];
        if (all_upper)
            for (std::size_t i = word.begin; i < word.end; ++i) change[i] = Change::Lower;
        // The word without surrounding punctuation, lower-cased, to compare.
        std::size_t cb = word.begin, ce = word.end;
        while (cb < ce && !is_letter(cps[cb].c) && !(cps[cb].c >= U'0' && cps[cb].c <= U'9')) ++cb;
        // Trims less at the end than at the start: "(vs.)" becomes "vs." and can match the list,
        // and "d'" keeps its apostrophe.
        while (ce > cb && !is_letter(cps[ce - 1].c) && cps[ce - 1].c != U'.' && cps[ce - 1].c != U'\'' &&
               cps[ce - 1].c != U'\u2019')
            --ce;
        std::string core;
        for (std::size_t i = cb; i < ce; ++i) append_cp(core, lower_cp(cps[i].c));
        const bool first = after_stop;
        const bool last = w + 1 == words.size();
        const char32_t end_char = cps[word.end - 1].c;
        // Has to be set before the stop word branch leaves the loop, or a colon after a stop word
        // would be missed. A colon standing alone between spaces is a word of its own and counts
        // as well.
        after_stop = end_char == U':' || end_char == U'?' || end_char == U'!';
        // Mixed-case words are kept as written.
        const auto lower_only = [&](std::size_t b, std::size_t e) {
            // With all_upper set, capitals say nothing about how a word is meant to look, so no
            // word is protected.
            if (all_upper) return true;
            for (std::size_t i = b; i < e; ++i)
                if (is_upper(cps[i].c)) return false;
            return true;
        };
        // The first and last word are raised even when they are stop words. A stop word already
        // written with a capital is left alone by the check below.
        if (!first && !last && is_stop_word(core)) {
            if (lower_only(word.begin, word.end))
                for (std::size_t i = word.begin; i < word.end; ++i) change[i] = Change::Lower;
            continue;
        }
        // Hyphenated parts: the first always, later ones unless stop words.
        std::size_t pb = word.begin;
        bool first_part = true;
        // "state-of-the-art" becomes "State-of-the-Art". The first or last place in the title
        // helps only the first part, so a closing "follow-up" gives "Follow-up". After a hyphen at
        // the very end pb equals word.end; that round sees an empty part and the loop then stops.
        while (pb <= word.end) {
            std::size_t pe = pb;
            while (pe < word.end && cps[pe].c != U'-' && cps[pe].c != U'\u2013') ++pe;
            std::string part;
            for (std::size_t i = pb; i < pe; ++i)
                if (is_letter(cps[i].c)) append_cp(part, lower_cp(cps[i].c));
            const bool keep_lower = !first_part && is_stop_word(part);
            // Judged for each part by itself: in "mRNA-based" the first part is kept and the
            // second becomes "Based".
            if (!keep_lower && lower_only(pb, pe)) {
                // The first letter, unless a digit comes first ("45th").
                for (std::size_t i = pb; i < pe; ++i) {
                    if (cps[i].c >= U'0' && cps[i].c <= U'9') break;
                    if (is_letter(cps[i].c)) {
                        if (is_latin(cps[i].c)) change[i] = Change::Upper;  // "β-carotine" stays
                        break;
                    }
                }
            }
            first_part = false;
            pb = pe + 1;
        }
    }
}

}  // namespace

std::string to_upper(std::string_view text) { return map_cps(text, upper_cp); }
std::string to_lower(std::string_view text) { return map_cps(text, lower_cp); }

// Passes over everything that is not a letter, digits included, so "3d" becomes "3D". Text without
// a letter comes back unchanged.
std::string capitalize_first(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = utf8::decode_at(text, i);
        if (is_letter(d.cp)) {
            std::string out(text.substr(0, i));
            utf8::append(out, upper_cp(d.cp));
            out += text.substr(i + d.len);
            return out;
        }
        i += d.len;
    }
    return std::string(text);
}

void apply_text_case(Node& node, TextCase text_case, bool english) {
    if (text_case == TextCase::None) return;
    // Title case rests on an English word list, so other languages keep their text as it is.
    if (text_case == TextCase::Title && !english) return;
    // The working lists live on the stack unless the text is long.
    std::array<std::byte, 4096> stack_room;
    // The buffer must be declared before this and the vectors after it, since they are destroyed
    // in reverse order. Memory given up by a growing vector is not reused; once the buffer is
    // full, more comes from the default resource.
    std::pmr::monotonic_buffer_resource room(stack_room.data(), stack_room.size());
    std::pmr::vector<Segment> segments(&room);
    collect_segments(node, false, segments);
    std::size_t bytes = 0;
    for (const auto& seg : segments) bytes += seg.text->size();
    std::pmr::vector<Cp> cps(&room);
    // A code point takes at least one byte, so the byte count is an upper limit and cps never has
    // to grow.
    cps.reserve(bytes);
    std::pmr::vector<bool> ascii(segments.size(), true, &room);  // one byte per code point
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const std::string& t = *segments[s].text;
        std::size_t i = 0;
        while (i < t.size()) {
            const auto d = decode_cp(t, i);
            if (d.len != 1 || d.cp >= 0x80) ascii[s] = false;
            cps.push_back({d.cp, static_cast<std::uint32_t>(s)});
            i += d.len;
        }
    }
    std::pmr::vector<Change> change(cps.size(), Change::Keep, &room);
    // Only text that may change is looked at, so a protected acronym does not affect the answer.
    // Text without any capital is not all upper case.
    bool has_lower = false, has_upper = false;
    for (const auto& c : cps) {
        if (segments[c.segment].nocase) continue;
        has_lower = has_lower || is_lower(c.c);
        has_upper = has_upper || is_upper(c.c);
    }
    const bool all_upper = has_upper && !has_lower;
    switch (text_case) {
        case TextCase::Lowercase: std::fill(change.begin(), change.end(), Change::Lower); break;
        case TextCase::Uppercase: std::fill(change.begin(), change.end(), Change::Upper); break;
        case TextCase::CapitalizeFirst:
        case TextCase::Sentence: {
            // "HELLO WORLD" is first set to lower case and then gets its first letter back, giving
            // "Hello world"; filling afterwards would undo that letter. Text with any lower-case
            // letter keeps its other capitals.
            if (text_case == TextCase::Sentence && all_upper) std::fill(change.begin(), change.end(), Change::Lower);
            // The search includes nocase text. If the first letter lies there, its change is
            // ignored when writing back and no later letter is raised in its place.
            for (std::size_t i = 0; i < cps.size(); ++i)
                if (is_letter(cps[i].c)) {
                    change[i] = Change::Upper;
                    break;
                }
            break;
        }
        case TextCase::CapitalizeAll: {
            // Stays true until a letter is found, so "3d" becomes "3D". Only a space sets it
            // again: "well-known" gives "Well-known".
            bool start = true;
            for (std::size_t i = 0; i < cps.size(); ++i) {
                if (is_space(cps[i].c)) {
                    start = true;
                } else if (start && is_letter(cps[i].c)) {
                    change[i] = Change::Upper;
                    start = false;
                }
            }
            break;
        }
        // Passes false for all_upper, so words in capitals such as "NASA" count as kept spellings.
        case TextCase::Title: title_case(cps, change, false, &room); break;
        case TextCase::None: break;
    }
    // Each segment's code points are consecutive: an ASCII one (its case
    // changes keep it ASCII and its length) is changed in place, another is
    // written anew.
    std::size_t i = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Segment& seg = segments[s];
        std::string& text = *seg.text;
        if (ascii[s]) {
            // i runs on from segment to segment while at restarts with each one. Protected code
            // points must be stepped over too, or the following segments would get the wrong
            // changes.
            for (std::size_t at = 0; i < cps.size() && cps[i].segment == s; ++i, ++at) {
                if (seg.nocase || change[i] == Change::Keep) continue;
                text[at] = static_cast<char>(change[i] == Change::Upper ? upper_cp(cps[i].c) : lower_cp(cps[i].c));
            }
            continue;
        }
        // A change of case can alter the byte length: "ı" takes two bytes and its capital "I" one.
        std::string rebuilt;
        rebuilt.reserve(text.size());
        for (; i < cps.size() && cps[i].segment == s; ++i) {
            char32_t c = cps[i].c;
            if (!seg.nocase) {
                if (change[i] == Change::Upper) c = upper_cp(c);
                else if (change[i] == Change::Lower) c = lower_cp(c);
            }
            append_cp(rebuilt, c);
        }
        text = std::move(rebuilt);
    }
}

// Removes the full stops from all leaves, whatever their nocase or quotation marks.
void strip_periods(Node& node) {
    if (node.leaf) {
        node.text.erase(std::remove(node.text.begin(), node.text.end(), '.'), node.text.end());
        return;
    }
    for (auto& c : node.children) strip_periods(c);
}

}  // namespace veltro::citer::csl
