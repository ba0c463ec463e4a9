/*
 * Turns LaTeX field values into UTF-8 text, either plain or with inline markup for formatting and
 * protected capitals. Decoder makes one pass from left to right: sequence() branches on the next
 * byte, while group(), argument() and command() lead back into it for nested input, and all of
 * them move one shared cursor. The flags for math, protection and the last written space are
 * shared too, so the order of calls matters. Trimming and the composing of accents wait until the
 * pass is over. latex_verbatim() stands apart and removes just braces and a few escapes.
 */
#include "citer/latex.h"

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "common/unicode_normal.h"
#include "common/utf8.h"

namespace veltro::citer {
namespace {

using ascii::is_letter;
using ascii::is_space;

// A text of exactly one space is a request for a collapsible space: command() sends it through
// put_space(), so "a \quad b" gives "a b". An empty text makes the command vanish.
struct Symbol {
    std::string_view name;
    std::string_view text;
};

// Commands without arguments that stand for text.
constexpr Symbol kSymbols[] = {
    // Letters
    {"i", "\u0131"}, {"j", "\u0237"}, {"o", "\u00F8"}, {"O", "\u00D8"}, {"l", "\u0142"}, {"L", "\u0141"},
    {"ae", "\u00E6"}, {"AE", "\u00C6"}, {"oe", "\u0153"}, {"OE", "\u0152"}, {"aa", "\u00E5"}, {"AA", "\u00C5"},
    {"ss", "\u00DF"}, {"SS", "SS"}, {"dh", "\u00F0"}, {"DH", "\u00D0"}, {"th", "\u00FE"}, {"TH", "\u00DE"},
    {"ng", "\u014B"}, {"NG", "\u014A"}, {"dj", "\u0111"}, {"DJ", "\u0110"},
    // Punctuation and symbols
    {"&", "&"}, {"%", "%"}, {"$", "$"}, {"#", "#"}, {"_", "_"}, {"{", "{"}, {"}", "}"},
    {" ", " "}, {"\\", " "}, {",", "\u2009"}, {";", "\u2005"}, {":", "\u2005"}, {"!", ""}, {"-", ""},
    {"/", ""}, {"@", ""}, {"relax", ""}, {"protect", ""}, {"newline", " "}, {"par", " "}, {"quad", " "},
    {"qquad", " "}, {"space", " "}, {"nobreakspace", "\u00A0"}, {"textendash", "\u2013"},
    {"textemdash", "\u2014"}, {"textquoteleft", "\u2018"}, {"textquoteright", "\u2019"},
    {"textquotedblleft", "\u201C"}, {"textquotedblright", "\u201D"}, {"textquotesingle", "'"},
    {"textquotedbl", "\""}, {"ldots", "\u2026"}, {"dots", "\u2026"}, {"textellipsis", "\u2026"},
    {"S", "\u00A7"}, {"P", "\u00B6"}, {"textsection", "\u00A7"}, {"textparagraph", "\u00B6"},
    {"copyright", "\u00A9"}, {"textcopyright", "\u00A9"}, {"textregistered", "\u00AE"},
    {"texttrademark", "\u2122"}, {"pounds", "\u00A3"}, {"textsterling", "\u00A3"}, {"euro", "\u20AC"},
    {"texteuro", "\u20AC"}, {"textyen", "\u00A5"}, {"textdollar", "$"}, {"textcent", "\u00A2"},
    {"textdegree", "\u00B0"}, {"degree", "\u00B0"}, {"guillemotleft", "\u00AB"}, {"guillemotright", "\u00BB"},
    {"guillemetleft", "\u00AB"}, {"guillemetright", "\u00BB"}, {"guilsinglleft", "\u2039"},
    {"guilsinglright", "\u203A"}, {"quotedblbase", "\u201E"}, {"quotesinglbase", "\u201A"},
    {"textless", "<"}, {"textgreater", ">"}, {"textbackslash", "\\"}, {"textasciitilde", "~"},
    {"textasciicircum", "^"}, {"textunderscore", "_"}, {"textbar", "|"}, {"textbraceleft", "{"},
    {"textbraceright", "}"}, {"textdagger", "\u2020"}, {"dag", "\u2020"}, {"textdaggerdbl", "\u2021"},
    {"ddag", "\u2021"}, {"textbullet", "\u2022"}, {"textperiodcentered", "\u00B7"},
    {"textexclamdown", "\u00A1"}, {"textquestiondown", "\u00BF"}, {"textordfeminine", "\u00AA"},
    {"textordmasculine", "\u00BA"}, {"textonehalf", "\u00BD"}, {"textonequarter", "\u00BC"},
    {"textthreequarters", "\u00BE"}, {"textmu", "\u00B5"}, {"textpm", "\u00B1"}, {"texttimes", "\u00D7"},
    {"textdiv", "\u00F7"}, {"textminus", "\u2212"}, {"slash", "/"}, {"textslash", "/"},
    {"LaTeX", "LaTeX"}, {"TeX", "TeX"}, {"BibTeX", "BibTeX"}, {"LaTeXe", "LaTeX2\u03B5"},
    {"XeTeX", "XeTeX"}, {"AmS", "AMS"},
    // Mathematics
    {"alpha", "\u03B1"}, {"beta", "\u03B2"}, {"gamma", "\u03B3"}, {"delta", "\u03B4"},
    {"epsilon", "\u03F5"}, {"varepsilon", "\u03B5"}, {"zeta", "\u03B6"}, {"eta", "\u03B7"},
    {"theta", "\u03B8"}, {"vartheta", "\u03D1"}, {"iota", "\u03B9"}, {"kappa", "\u03BA"},
    {"lambda", "\u03BB"}, {"mu", "\u03BC"}, {"nu", "\u03BD"}, {"xi", "\u03BE"}, {"pi", "\u03C0"},
    {"varpi", "\u03D6"}, {"rho", "\u03C1"}, {"varrho", "\u03F1"}, {"sigma", "\u03C3"},
    {"varsigma", "\u03C2"}, {"tau", "\u03C4"}, {"upsilon", "\u03C5"}, {"phi", "\u03D5"},
    {"varphi", "\u03C6"}, {"chi", "\u03C7"}, {"psi", "\u03C8"}, {"omega", "\u03C9"},
    {"Gamma", "\u0393"}, {"Delta", "\u0394"}, {"Theta", "\u0398"}, {"Lambda", "\u039B"}, {"Xi", "\u039E"},
    {"Pi", "\u03A0"}, {"Sigma", "\u03A3"}, {"Upsilon", "\u03A5"}, {"Phi", "\u03A6"}, {"Psi", "\u03A8"},
    {"Omega", "\u03A9"}, {"pm", "\u00B1"}, {"mp", "\u2213"}, {"times", "\u00D7"}, {"div", "\u00F7"},
    {"cdot", "\u00B7"}, {"ast", "\u2217"}, {"star", "\u22C6"}, {"circ", "\u2218"}, {"bullet", "\u2219"},
    {"leq", "\u2264"}, {"le", "\u2264"}, {"geq", "\u2265"}, {"ge", "\u2265"}, {"neq", "\u2260"},
    {"ne", "\u2260"}, {"approx", "\u2248"}, {"sim", "\u223C"}, {"simeq", "\u2243"}, {"equiv", "\u2261"},
    {"propto", "\u221D"}, {"ll", "\u226A"}, {"gg", "\u226B"}, {"infty", "\u221E"}, {"partial", "\u2202"},
    {"nabla", "\u2207"}, {"sum", "\u2211"}, {"prod", "\u220F"}, {"int", "\u222B"}, {"sqrt", "\u221A"},
    {"in", "\u2208"}, {"notin", "\u2209"}, {"subset", "\u2282"}, {"subseteq", "\u2286"},
    {"supset", "\u2283"}, {"cup", "\u222A"}, {"cap", "\u2229"}, {"emptyset", "\u2205"},
    {"forall", "\u2200"}, {"exists", "\u2203"}, {"neg", "\u00AC"}, {"wedge", "\u2227"}, {"vee", "\u2228"},
    {"rightarrow", "\u2192"}, {"to", "\u2192"}, {"leftarrow", "\u2190"}, {"leftrightarrow", "\u2194"},
    {"Rightarrow", "\u21D2"}, {"Leftarrow", "\u21D0"}, {"Leftrightarrow", "\u21D4"}, {"mapsto", "\u21A6"},
    {"uparrow", "\u2191"}, {"downarrow", "\u2193"}, {"langle", "\u27E8"}, {"rangle", "\u27E9"},
    {"ell", "\u2113"}, {"hbar", "\u210F"}, {"aleph", "\u2135"}, {"prime", "\u2032"}, {"dagger", "\u2020"},
    {"log", "log"}, {"ln", "ln"}, {"exp", "exp"}, {"sin", "sin"}, {"cos", "cos"}, {"tan", "tan"},
    {"max", "max"}, {"min", "min"}, {"lim", "lim"}, {"det", "det"}, {"ldotp", "."}, {"cdots", "\u22EF"},
    {"vert", "|"}, {"mid", "|"}, {"lbrace", "{"}, {"rbrace", "}"}, {"backslash", "\\"},
    {"textasciiacute", "\u00B4"}, {"textasciidieresis", "\u00A8"},
};

struct Accent {
    std::string_view name;
    // Written after the base letter, as Unicode orders it, so that NFC can join the two: "c" and
    // U+0327 become U+00E7.
    char32_t combining;
    std::string_view alone;  // the accent with nothing under it
};

// command() looks here before the other tables, so a name listed here is an accent even if another
// table has it too. One-letter names work through the same path as signs: in "\c c" the space
// after the name is skipped and the second "c" is the argument.
constexpr Accent kAccents[] = {
    {"`", 0x0300, "`"},      {"'", 0x0301, "\u00B4"}, {"^", 0x0302, "^"},      {"~", 0x0303, "~"},
    {"=", 0x0304, "\u00AF"}, {"u", 0x0306, "\u02D8"}, {".", 0x0307, "\u02D9"}, {"\"", 0x0308, "\u00A8"},
    {"r", 0x030A, "\u02DA"}, {"H", 0x030B, "\u02DD"}, {"v", 0x030C, "\u02C7"}, {"d", 0x0323, ""},
    {"c", 0x0327, "\u00B8"}, {"k", 0x0328, "\u02DB"}, {"b", 0x0331, ""},       {"t", 0x0361, ""},
    // Math accents
    {"acute", 0x0301, ""},   {"grave", 0x0300, ""},   {"hat", 0x0302, ""},     {"tilde", 0x0303, ""},
    {"bar", 0x0304, ""},     {"breve", 0x0306, ""},   {"dot", 0x0307, ""},     {"ddot", 0x0308, ""},
    {"check", 0x030C, ""},   {"vec", 0x20D7, ""},
};

// The first five after None, and NoCase, stand for a pair of tags. None keeps the argument bare,
// Quotes writes quotation marks as text, and Drop reads the argument and throws it away.
enum class Wrap : std::uint8_t { None, Italic, Bold, SmallCaps, Sup, Sub, NoCase, Quotes, Drop };

// Serves two tables with different rules: in kFormatting the wrap covers one argument, in
// kSwitches it runs on to the end of the enclosing group.
struct Formatting {
    std::string_view name;
    Wrap wrap;
};

// Commands whose one argument is formatted (or kept, or dropped).
constexpr Formatting kFormatting[] = {
    {"emph", Wrap::Italic}, {"textit", Wrap::Italic}, {"textsl", Wrap::Italic}, {"mkbibemph", Wrap::Italic},
    {"mkbibitalic", Wrap::Italic}, {"mathit", Wrap::Italic}, {"textbf", Wrap::Bold}, {"mkbibbold", Wrap::Bold},
    {"mathbf", Wrap::Bold}, {"boldsymbol", Wrap::Bold}, {"textsc", Wrap::SmallCaps},
    {"textsuperscript", Wrap::Sup}, {"mkbibsuperscript", Wrap::Sup}, {"textsubscript", Wrap::Sub},
    {"mkbibsubscript", Wrap::Sub}, {"NoCaseChange", Wrap::NoCase}, {"enquote", Wrap::Quotes},
    {"mkbibquote", Wrap::Quotes}, {"textquote", Wrap::Quotes}, {"noopsort", Wrap::Drop},
    {"nocite", Wrap::Drop}, {"label", Wrap::Drop}, {"index", Wrap::Drop}, {"footnote", Wrap::Drop},
    {"textnormal", Wrap::None}, {"textrm", Wrap::None}, {"textsf", Wrap::None}, {"texttt", Wrap::None},
    {"textup", Wrap::None}, {"textmd", Wrap::None}, {"mbox", Wrap::None}, {"hbox", Wrap::None},
    {"text", Wrap::None}, {"mathrm", Wrap::None}, {"mathsf", Wrap::None}, {"mathtt", Wrap::None},
    {"mathcal", Wrap::None}, {"mathbb", Wrap::None}, {"mathnormal", Wrap::None}, {"operatorname", Wrap::None},
    {"url", Wrap::None}, {"path", Wrap::None}, {"uppercase", Wrap::None}, {"lowercase", Wrap::None},
    {"MakeUppercase", Wrap::None}, {"MakeLowercase", Wrap::None}, {"ensuremath", Wrap::None},
};

// Switches that format the rest of their group.
constexpr Formatting kSwitches[] = {
    {"em", Wrap::Italic}, {"it", Wrap::Italic}, {"itshape", Wrap::Italic}, {"sl", Wrap::Italic},
    {"slshape", Wrap::Italic}, {"bf", Wrap::Bold}, {"bfseries", Wrap::Bold}, {"sc", Wrap::SmallCaps},
    {"scshape", Wrap::SmallCaps}, {"rm", Wrap::None}, {"rmfamily", Wrap::None}, {"upshape", Wrap::None},
    {"normalfont", Wrap::None}, {"tt", Wrap::None}, {"ttfamily", Wrap::None}, {"sf", Wrap::None},
    {"sffamily", Wrap::None}, {"mdseries", Wrap::None}, {"small", Wrap::None}, {"footnotesize", Wrap::None},
    {"large", Wrap::None}, {"Large", Wrap::None}, {"normalsize", Wrap::None},
};

// One row of a table by name; each table is indexed once per process.
template <const auto& Table>
const auto* find_named(std::string_view name) {
    using Row = std::remove_cvref_t<decltype(Table[0])>;
    // A local static of a template, so each table gets its own index, built on first use. The keys
    // and row pointers refer to the constexpr tables, which live as long as the program.
    static const std::unordered_map<std::string_view, const Row*> index = [] {
        std::unordered_map<std::string_view, const Row*> m;
        // emplace() keeps what is there, so the first row wins if a name occurs twice.
        for (const Row& row : Table) m.emplace(row.name, &row);
        return m;
    }();
    const auto it = index.find(name);
    // Null means "not in this table", and command() then tries the next one.
    return it == index.end() ? nullptr : it->second;
}

// None, Quotes and Drop give an empty tag, so callers can write the result without testing the
// wrap first.
std::string_view open_tag(Wrap w) {
    switch (w) {
    case Wrap::Italic: return "<i>";
    case Wrap::Bold: return "<b>";
    case Wrap::SmallCaps: return "<sc>";
    case Wrap::Sup: return "<sup>";
    case Wrap::Sub: return "<sub>";
    case Wrap::NoCase: return "<span class=\"nocase\">";
    default: return "";
    }
}

// Must list the same wraps as open_tag(), or markup would be opened and left open.
std::string_view close_tag(Wrap w) {
    switch (w) {
    case Wrap::Italic: return "</i>";
    case Wrap::Bold: return "</b>";
    case Wrap::SmallCaps: return "</sc>";
    case Wrap::Sup: return "</sup>";
    case Wrap::Sub: return "</sub>";
    case Wrap::NoCase: return "</span>";
    default: return "";
    }
}


// Bytes that need no decoding (UTF-8 sequences pass whole).
bool plain(char c) {
    // Each byte that sequence() gives a branch of its own has to be listed, or a run of plain text
    // would swallow it: without '-', the dashes in "33--45" would not become an en dash. Bytes of
    // 0x80 and above fall to the default, which keeps multi-byte characters in one piece.
    switch (c) {
    case '{': case '}': case '\\': case '$': case '^': case '_': case '~': case '-': case '`': case '\'':
    case ' ': case '\t': case '\n': case '\r': case '\f': case '\v':
        return false;
    default: return true;
    }
}

// Groups nested deeper than this are read flat, without recursion.
constexpr int kMaxDepth = 64;

// Good for one run(): the cursor and the flags are not reset. The input is a view, so the caller's
// text must stay alive meanwhile.
class Decoder {
public:
    Decoder(std::string_view in, bool rich) : in_(in), rich_(rich) {}

    std::string run() {
        std::string out;
        // Not in a group, so a "}" without a partner is skipped and the reading goes on to the end
        // of the input.
        sequence(out, 0, false);
        trim(out);
        // Text without accent commands is not normalised, so letters that came in decomposed stay
        // that way.
        if (combined_) out = unicode::nfc(out);
        return out;
    }

private:
    std::string_view in_;
    bool rich_;
    std::size_t pos_ = 0;
    // Flipped by each "$" and not tied to braces, so "$$" switches twice and changes nothing.
    bool math_ = false;
    bool nocase_ = false;    // inside a protected group
    // Starts true, which drops spaces at the beginning of the value.
    bool space_ = true;      // the last text written was a space (or nothing)
    bool combined_ = false;  // a combining accent was written

    bool at_end() const { return pos_ >= in_.size(); }
    // Gives '\0' past the end, so callers can compare without checking the length.
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : '\0'; }

    // Text goes through here to keep space_ true to the output. An empty text leaves the flag
    // alone. A no-break space ends in another byte than ' ', so an ordinary space may still follow
    // it.
    void put(std::string& out, std::string_view text) {
        if (text.empty()) return;
        out.append(text);
        space_ = text.back() == ' ';
    }
    void put_space(std::string& out) {
        if (!space_) put(out, " ");
    }
    // Leaves space_ alone, because tags are no visible text: in "a \emph{ b}" the space before the
    // command still counts, and the one inside the braces is dropped.
    void tag(std::string& out, std::string_view t) {
        if (rich_) out.append(t);
    }

    // Text up to the "}" that closes the current group (consumed) or the end.
    void sequence(std::string& out, int depth, bool in_group) {
        // Formatting switched on in this group and still open. Local to the call, so it ends with
        // the group.
        std::vector<Wrap> switches;
        while (!at_end()) {
            const char c = in_[pos_];
            if (c == '}') {
                ++pos_;
                if (in_group) break;
                continue;  // a stray closing brace
            }
            if (c == '{') {
                ++pos_;
                group(out, depth + 1);
            } else if (c == '\\') {
                ++pos_;
                // Gets the list so that a switch such as \bf can have its tag closed at the end of
                // this group.
                command(out, depth, switches);
            } else if (c == '$') {
                ++pos_;
                math_ = !math_;
            } else if ((c == '^' || c == '_') && math_) {
                ++pos_;
                // "H$_2$O" becomes H, a subscript 2, O. Outside math both signs fall through to
                // the plain text branch, and "a_b" stays as it is.
                const Wrap w = c == '^' ? Wrap::Sup : Wrap::Sub;
                tag(out, open_tag(w));
                // Without braces the argument is one character: in "$x^10$" just the 1 is raised.
                argument(out, depth);
                tag(out, close_tag(w));
            } else if (c == '~') {
                ++pos_;
                put(out, "\u00A0");
            } else if (c == '-') {
                std::size_t n = 0;
                while (peek(n) == '-') ++n;
                pos_ += n;
                // One hyphen stays, two make an en dash, three an em dash. Longer runs keep the
                // surplus as hyphens: five give an em dash and "--".
                put(out, n >= 3 ? "\u2014" : n == 2 ? "\u2013" : "-");
                if (n > 3) put(out, std::string(n - 3, '-'));
            } else if (c == '`') {
                const bool two = peek(1) == '`';
                pos_ += two ? 2 : 1;
                put(out, two ? "\u201C" : "\u2018");
            } else if (c == '\'' && peek(1) == '\'') {
                pos_ += 2;
                put(out, "\u201D");
            } else if (is_space(c)) {
                while (!at_end() && is_space(in_[pos_])) ++pos_;
                put_space(out);
            } else {
                // A run of plain text at once.
                std::size_t end = pos_ + 1;
                while (end < in_.size() && plain(in_[end])) ++end;
                // The first byte is taken without asking plain(), which refuses a lone "'" or a
                // "_" outside math. The cursor therefore moves on in this branch too.
                put(out, in_.substr(pos_, end - pos_));
                pos_ = end;
            }
        }
        // Closed in reverse so that tags nest: "{\it a \bf b}" closes bold before italic. This
        // also runs when the input ends before the group's "}".
        for (auto it = switches.rbegin(); it != switches.rend(); ++it) tag(out, close_tag(*it));
    }

    // A group after its "{": protected text unless it starts with a command
    // or sits in protected text already.
    void group(std::string& out, int depth) {
        // `depth` is the level of this group, so 64 levels are decoded in full and the 65th is
        // read flat.
        if (depth > kMaxDepth) {
            flat_group(out);
            return;
        }
        // "{DNA}" is protected, while "{\it x}" and an accented letter in braces are not, since a
        // backslash follows the brace. Plain output has no markup for protection, so its groups
        // are just read through.
        const bool protect = rich_ && !nocase_ && peek() != '\\';
        if (!protect) {
            sequence(out, depth, true);
            return;
        }
        // Collected apart from `out`, so that an empty group leaves no empty pair of tags.
        std::string inner;
        nocase_ = true;
        sequence(inner, depth, true);
        // Setting it back to false is right because this path is entered only when it was false.
        nocase_ = false;
        if (inner.empty()) return;
        out.append(open_tag(Wrap::NoCase));
        out.append(inner);
        out.append(close_tag(Wrap::NoCase));
    }

    // The rest of a too deep group as text, braces and commands dropped.
    void flat_group(std::string& out) {
        // Starts at 1 for the "{" already consumed. The matching "}" brings it to 0 and is still
        // stepped over before the loop ends.
        std::size_t open = 1;
        while (!at_end() && open > 0) {
            const char c = in_[pos_];
            if (c == '{') ++open;
            if (c == '}') --open;
            if (c == '\\' || c == '{' || c == '}') {
                ++pos_;
                continue;
            }
            // Copies whole UTF-8 characters, with the length taken from the decoder.
            const std::size_t len = utf8::decode_at(in_, pos_).len;
            if (is_space(c)) put_space(out);
            else put(out, in_.substr(pos_, len));
            pos_ += len;
        }
    }

    // The argument of a command: a group, a command or one character.
    void argument(std::string& out, int depth) {
        while (!at_end() && is_space(in_[pos_])) ++pos_;
        if (at_end()) return;
        const char c = in_[pos_];
        if (c == '{') {
            ++pos_;
            // The same limit as in group(), needed here because arguments enter sequence() without
            // passing through group().
            if (depth + 1 > kMaxDepth) {
                flat_group(out);
                return;
            }
            // The braces of an argument protect nothing (groups inside do).
            sequence(out, depth + 1, true);
        } else if (c == '\\') {
            ++pos_;
            std::vector<Wrap> ignored;
            // Lets a command be an argument, as in "\'\i". The level goes up, so a long chain runs
            // into the depth check in command().
            command(out, depth + 1, ignored);
        } else if (c == '}') {
            // No argument.
        } else {
            // An unbraced argument is one whole character, which may take several bytes.
            const std::size_t len = utf8::decode_at(in_, pos_).len;
            put(out, in_.substr(pos_, len));
            pos_ += len;
        }
    }

    // For callers that must change the text before it is written. space_ moves on here as well, as
    // the flag is shared.
    std::string argument_text(int depth) {
        std::string s;
        argument(s, depth);
        return s;
    }

    // Reads the name after the backslash, which is already consumed, then acts on the first table
    // that has it. `switches` belongs to the enclosing sequence(), which closes what is added to
    // it.
    void command(std::string& out, int depth, std::vector<Wrap>& switches) {
        // A chain of commands as arguments ("\\'\\'\\'...") ends here too.
        if (at_end() || depth > kMaxDepth) return;
        std::string_view name;
        const std::size_t start = pos_;
        // A name is a run of letters or a single other character. Spaces after letters end the
        // name and vanish, so "\o re" gives one word; after a sign they stay, as in "\& b".
        if (is_letter(in_[pos_])) {
            while (!at_end() && is_letter(in_[pos_])) ++pos_;
            name = in_.substr(start, pos_ - start);
            while (!at_end() && is_space(in_[pos_])) ++pos_;
        } else {
            const std::size_t len = utf8::decode_at(in_, pos_).len;
            name = in_.substr(start, len);
            pos_ += len;
        }
        if (const Accent* accent = find_named<kAccents>(name)) {
            // The argument is read first, into its own string, because the mark has to go in after
            // its first letter.
            accented(out, *accent, argument_text(depth));
            return;
        }
        if (const Symbol* symbol = find_named<kSymbols>(name)) {
            if (symbol->text == " ") put_space(out);
            else put(out, symbol->text);
            return;
        }
        if (const Formatting* f = find_named<kFormatting>(name)) {
            if (f->wrap == Wrap::Drop) {
                std::string dropped;
                // The dropped text must not count as written. In "a \footnote{x} b" the flag is
                // still true afterwards, so the second space collapses and the result is "a b".
                const bool was = space_;
                argument(dropped, depth);
                space_ = was;
                return;
            }
            if (f->wrap == Wrap::Quotes) {
                // Quotation marks are text and not markup, so they appear in plain output too.
                put(out, "\u201C");
                argument(out, depth);
                put(out, "\u201D");
                return;
            }
            tag(out, open_tag(f->wrap));
            argument(out, depth);
            tag(out, close_tag(f->wrap));
            return;
        }
        if (const Formatting* s = find_named<kSwitches>(name)) {
            // Only tags really written are remembered; otherwise plain output or a None switch
            // would lead to a closing tag without its partner.
            if (s->wrap != Wrap::None && rich_) {
                tag(out, open_tag(s->wrap));
                switches.push_back(s->wrap);
            }
            return;
        }
        if (name == "href") {
            // The address is decoded just to move the cursor past it; the second argument is the
            // text shown.
            std::string url;
            argument(url, depth);
            argument(out, depth);
            return;
        }
        // An unknown command: its name goes, an argument right after it stays.
        if (peek() == '{') argument(out, depth);
    }

    // The accent on the first letter of its argument ("\'{\i}" is "í").
    void accented(std::string& out, const Accent& accent, std::string arg) {
        // An accent over nothing, as in "\^{}", gives its stand-alone sign, or nothing where the
        // table has none.
        if (arg.empty()) {
            put(out, accent.alone);
            return;
        }
        const utf8::Decoded first = utf8::decode_at(arg, 0);
        std::string base;
        // Dotless i and j become ordinary letters, because NFC composes "i" with U+0301 into
        // U+00ED but has no such pair for the dotless form.
        if (first.cp == 0x0131) base = "i";
        else if (first.cp == 0x0237) base = "j";
        else base = arg.substr(0, first.len);
        utf8::append(base, accent.combining);
        // The mark sits between the first character and the rest: "\'{ea}" accents the e and
        // leaves the a alone.
        put(out, base + arg.substr(first.len));
        combined_ = true;
    }

    // Removes ordinary spaces only, so a no-break space at either end stays. A space just inside a
    // closing tag is not at the end of the string and stays too.
    void trim(std::string& s) const {
        std::size_t b = 0;
        while (b < s.size() && s[b] == ' ') ++b;
        std::size_t e = s.size();
        while (e > b && s[e - 1] == ' ') --e;
        s = s.substr(b, e - b);
    }
};

}  // namespace

// Without markup: tag() writes nothing and braces protect nothing, so "{DNA} \emph{x}" gives "DNA
// x".
std::string latex_to_text(std::string_view latex) { return Decoder(latex, false).run(); }

// The same input with markup: "DNA" comes out in a nocase span and "x" in italics.
std::string latex_to_rich(std::string_view latex) { return Decoder(latex, true).run(); }

// Keeps commands, dashes, tildes and inner spaces as they are, for values to be taken literally:
// "a\_b--c~d" gives "a_b--c~d", where the other two functions would write an en dash and a
// no-break space.
std::string latex_verbatim(std::string_view latex) {
    std::string out;
    // One allocation is enough, since the output is never longer than the input.
    out.reserve(latex.size());
    for (std::size_t i = 0; i < latex.size(); ++i) {
        const char c = latex[i];
        if (c == '{' || c == '}') continue;
        if (c == '\\' && i + 1 < latex.size()) {
            const char n = latex[i + 1];
            if (n == '_' || n == '%' || n == '&' || n == '#' || n == '$' || n == '~') {
                out += n;
                // Steps over the escaped character, which has just been written; together with the
                // loop's own step the pair is consumed.
                ++i;
                continue;
            }
        }
        // A backslash before some other character, or at the very end, is kept.
        out += c;
    }
    // Trims whatever is_space() accepts, line breaks included, since whitespace has not been
    // turned into plain spaces here as it is in Decoder.
    std::size_t b = 0;
    while (b < out.size() && is_space(out[b])) ++b;
    std::size_t e = out.size();
    while (e > b && is_space(out[e - 1])) --e;
    return out.substr(b, e - b);
}

}  // namespace veltro::citer
