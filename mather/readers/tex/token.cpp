/*
 * Maps TeX command names to parser tokens, and turns tokens back into readable text such as
 * Paren('|') or Command("foo"). A name is looked up first in a fixed command table, then among the
 * symbols, and is otherwise kept as an unknown command. For display, a token's variant index picks
 * its name, and its payload, where one is shown, is added in parentheses. Characters and strings
 * in a payload are quoted and escaped in the manner of a debug formatter, with Unicode properties
 * coming from ICU. The tables are constant once built, so no call affects another.
 */
#include "mather/readers/tex/token.h"

#include <array>
#include <cstdio>
#include <unordered_map>

#include "common/icu_uc.h"
#include "common/utf8.h"
#include "mather/symbols/symbols.h"

namespace veltro::math {

namespace {

// Display names indexed by the token's position in TexTokenVariant, so the order here must follow
// the order of the alternatives there: index 0 is "EOF", 8 is "Paren" and 45 is "Switch". The
// names appear in error messages that the parser tests compare verbatim.
constexpr std::array<std::string_view, 46> kTokenNames = {
    "EOF",       "Begin",      "End",      "Ampersand", "NewLine",    "Left",         "Right",    "Middle",
    "Paren",     "LBrace",     "RBrace",   "Frac",      "Underscore", "Circumflex",   "Binom",    "Substack",
    "Overset",   "Underset",   "Boxed",    "Phantom",   "Overbrace",  "Underbrace",   "Arrow",    "Sqrt",
    "Integral",  "Lim",        "Space",    "Style",     "Big",        "Over",         "Under",    "Operator",
    "BigOp",     "Number",     "Function", "OperatorName", "Text",    "Command",      "Ignored",  "Limits",
    "Whitespace", "Wrap",       "Enclose",  "Infix",     "Skip",       "Switch",
};
// Catches an alternative added or removed without changing the array size. It compares counts
// only: two swapped names still compile, and so does a raised size without a new string, which
// leaves an empty name at the end.
static_assert(std::variant_size_v<TexTokenVariant> == kTokenNames.size());

void append_hex_escape(std::string& out, char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
}

// Decides by Unicode general category whether a character can appear as itself in a message.
// Controls, format characters, surrogates, private-use and unassigned code points would be
// invisible or meaningless there, so they count as unprintable. Combining marks pass this test and
// are handled by append_escaped.
bool is_printable(char32_t c) {
    switch (icu_uc::api().char_type(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        case U_SPACE_SEPARATOR:
            // The ordinary blank is the one space shown as is. Others, such as U+00A0, look the
            // same on screen, so they are escaped to make the difference visible.
            return c == U' ';
        default:
            return true;
    }
}

// Escapes one character the way a debug formatter quotes it.
void append_escaped(std::string& out, char32_t c, char quote, bool escape_combining) {
    // These short forms have to come first. Tab, newline, carriage return and NUL are control
    // characters that would otherwise end up as hex, and a backslash is printable and would go out
    // undoubled, where it could be mistaken for the start of an escape.
    switch (c) {
        case U'\0': out += "\\0"; return;
        case U'\t': out += "\\t"; return;
        case U'\n': out += "\\n"; return;
        case U'\r': out += "\\r"; return;
        case U'\\': out += "\\\\"; return;
        default: break;
    }
    // Only the quote in use as delimiter is escaped, so an apostrophe inside a double-quoted
    // string stays bare, and a double quote inside single quotes does too.
    if (c == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    // Grapheme extenders, such as the combining acute U+0301, attach to whatever precedes them.
    // The property is looked up only when the caller asks for it, because after a real base
    // character the mark should stay as it is.
    const bool combining =
        escape_combining && icu_uc::api().has_binary_property(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
    // Either reason leads to the same hex form. Anything that gets past this point is written as
    // plain UTF-8.
    if (!is_printable(c) || combining) {
        append_hex_escape(out, c);
        return;
    }
    utf8::append(out, c);
}

std::string quote_char(char32_t c) {
    std::string out = "'";
    append_escaped(out, c, '\'', true);
    out += '\'';
    return out;
}

// Quotes a UTF-8 string by decoding it one code point at a time. Empty text gives just the two
// quotes.
std::string quote_text(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const auto d = utf8::decode_at(text, pos);
        append_escaped(out, d.cp, '"', first);
        // Moves on by the bytes just decoded, so the loop depends on decode_at reporting a length
        // of at least one.
        pos += d.len;
        first = false;
    }
    out += '"';
    return out;
}

// Gives the common Name(payload) shape, for example Limits and true become Limits(true). The
// payload is inserted as it stands, so quoting and escaping must be done before the call.
std::string with_payload(std::string_view name, std::string_view payload) {
    std::string out(name);
    out += '(';
    out += payload;
    out += ')';
    return out;
}

// Joins two values for a fraction-like payload: 6 and 5 give "6, 5". They are neither reduced nor
// divided, so the output shows them as stored.
std::string numbers(std::int32_t a, std::int32_t b) { return std::to_string(a) + ", " + std::to_string(b); }

const std::unordered_map<std::string_view, TexToken>& command_table() {
    using V = MathVariant;
    // Built on the first call and then reused; C++ makes that initialization thread-safe, and
    // being const the map can be read concurrently afterwards. List each key once, because a
    // duplicate is silently dropped. Space holds a fraction of an em, so \quad is 1/1 and \, is
    // 1/6. Ignored{true} also discards the command's argument, as for \tag, while Ignored{false}
    // has none to discard. Wrap gives the number of arguments to drop before the one that is kept:
    // 0 for \smash, 1 for \textcolor, 2 for \fcolorbox.
    static const std::unordered_map<std::string_view, TexToken> table = {
        {"begin", tok::Begin{}},
        {"end", tok::End{}},
        {"\\", tok::NewLine{}},
        {"left", tok::Left{}},
        {"right", tok::Right{}},
        {"middle", tok::Middle{}},
        {"{", tok::Paren{U'{'}},
        {"}", tok::Paren{U'}'}},
        {"lbrack", tok::Paren{U'['}},
        {"rbrack", tok::Paren{U']'}},
        {"langle", tok::Paren{U'\u27E8'}},
        {"rangle", tok::Paren{U'\u27E9'}},
        {"lceil", tok::Paren{U'\u2308'}},
        {"rceil", tok::Paren{U'\u2309'}},
        {"lfloor", tok::Paren{U'\u230A'}},
        {"rfloor", tok::Paren{U'\u230B'}},
        {"lgroup", tok::Paren{U'\u2997'}},
        {"rgroup", tok::Paren{U'\u2998'}},
        {"llbracket", tok::Paren{U'\u27E6'}},
        {"rrbracket", tok::Paren{U'\u27E7'}},
        {"frac", tok::Frac{FracKind::Normal}},
        {"dfrac", tok::Frac{FracKind::Display}},
        {"tfrac", tok::Frac{FracKind::Inline}},
        {"binom", tok::Binom{}},
        {"dbinom", tok::Binom{}},
        {"tbinom", tok::Binom{}},
        {"substack", tok::Substack{}},
        {"overset", tok::Overset{}},
        {"underset", tok::Underset{}},
        {"boxed", tok::Boxed{}},
        {"phantom", tok::Phantom{}},
        {"sqrt", tok::Sqrt{}},
        {"operatorname", tok::OperatorName{}},
        {"overbrace", tok::Overbrace{U'\u23DE'}},
        {"overbracket", tok::Overbrace{U'\u23B4'}},
        {"overparen", tok::Overbrace{U'\u23DC'}},
        {"overline", tok::Overbrace{U'\u00AF'}},
        {"underbrace", tok::Underbrace{U'\u23DF'}},
        {"underbracket", tok::Underbrace{U'\u23B5'}},
        {"underparen", tok::Underbrace{U'\u23DD'}},
        {"xleftarrow", tok::Arrow{U'\u2190'}},
        {"xrightarrow", tok::Arrow{U'\u2192'}},
        {"int", tok::Integral{U'\u222B'}},
        {"iint", tok::Integral{U'\u222C'}},
        {"iiint", tok::Integral{U'\u222D'}},
        {"oint", tok::Integral{U'\u222E'}},
        {"lim", tok::Lim{"lim"}},
        {"liminf", tok::Lim{"lim inf"}},
        {"limsup", tok::Lim{"lim sup"}},
        {"max", tok::Lim{"max"}},
        {"min", tok::Lim{"min"}},
        {"inf", tok::Lim{"inf"}},
        {"sup", tok::Lim{"sup"}},
        {",", tok::Space{1, 6}},
        {":", tok::Space{2, 9}},
        {";", tok::Space{5, 18}},
        {"!", tok::Space{-1, 6}},
        {" ", tok::Space{2, 9}},
        {"\n", tok::Space{2, 9}},
        {"quad", tok::Space{1, 1}},
        {"qquad", tok::Space{2, 1}},
        {"mathrm", tok::Style{V::Normal}},
        {"mathup", tok::Style{V::Normal}},
        {"mathbf", tok::Style{V::Bold}},
        {"mathbfup", tok::Style{V::Bold}},
        {"mathit", tok::Style{V::Italic}},
        {"mathtt", tok::Style{V::Monospace}},
        {"mathsf", tok::Style{V::SansSerif}},
        {"mathsfup", tok::Style{V::SansSerif}},
        {"mathbb", tok::Style{V::DoubleStruck}},
        {"mathcal", tok::Style{V::Script}},
        {"mathscr", tok::Style{V::Script}},
        {"mathfrak", tok::Style{V::Fraktur}},
        {"mathbfit", tok::Style{V::BoldItalic}},
        {"bm", tok::Style{V::BoldItalic}},
        {"boldsymbol", tok::Style{V::BoldItalic}},
        {"symbf", tok::Style{V::BoldItalic}},
        {"mathbfsfup", tok::Style{V::SansSerifBold}},
        {"mathbfsfit", tok::Style{V::SansSerifBoldItalic}},
        {"mathbfcal", tok::Style{V::BoldScript}},
        {"mathbfscr", tok::Style{V::BoldScript}},
        {"mathbffrak", tok::Style{V::BoldFraktur}},
        {"mathsfit", tok::Style{V::SansSerifItalic}},
        {"big", tok::Big{6, 5}},
        {"bigl", tok::Big{6, 5}},
        {"bigr", tok::Big{6, 5}},
        {"Big", tok::Big{9, 5}},
        {"Bigl", tok::Big{9, 5}},
        {"Bigr", tok::Big{9, 5}},
        {"bigg", tok::Big{12, 5}},
        {"biggl", tok::Big{12, 5}},
        {"biggr", tok::Big{12, 5}},
        {"Bigg", tok::Big{3, 1}},
        {"Biggl", tok::Big{3, 1}},
        {"Biggr", tok::Big{3, 1}},
        {"bigm", tok::Big{6, 5}},
        {"Bigm", tok::Big{9, 5}},
        {"biggm", tok::Big{12, 5}},
        {"Biggm", tok::Big{3, 1}},
        {"hat", tok::Over{U'^'}},
        {"widehat", tok::Over{U'^'}},
        {"tilde", tok::Over{U'~'}},
        {"widetilde", tok::Over{U'~'}},
        {"bar", tok::Over{U'\u203E'}},
        {"vec", tok::Over{U'\u20D7'}},
        {"dot", tok::Over{U'\u0307'}},
        {"ddot", tok::Over{U'\u00A8'}},
        {"acute", tok::Over{U'\u00B4'}},
        {"grave", tok::Over{U'`'}},
        {"breve", tok::Over{U'\u02D8'}},
        {"check", tok::Over{U'\u02C7'}},
        {"overrightarrow", tok::Over{U'\u2192'}},
        {"overleftarrow", tok::Over{U'\u2190'}},
        {"underline", tok::Under{U'_'}},
        {"underbar", tok::Under{U'\u0331'}},
        {"dots", tok::Operator{U'\u2026'}},
        {"emptyset", tok::Operator{U'\u2205'}},
        {"hbar", tok::Operator{U'\u210F'}},
        {"iff", tok::Operator{U'\u21D4'}},
        {"sum", tok::BigOp{U'\u2211'}},
        {"prod", tok::BigOp{U'\u220F'}},
        {"coprod", tok::BigOp{U'\u2210'}},
        {"bigcap", tok::BigOp{U'\u22C2'}},
        {"bigcup", tok::BigOp{U'\u22C3'}},
        {"bigvee", tok::BigOp{U'\u22C1'}},
        {"bigwedge", tok::BigOp{U'\u22C0'}},
        {"bigodot", tok::BigOp{U'\u2A00'}},
        {"bigoplus", tok::BigOp{U'\u2A01'}},
        {"bigotimes", tok::BigOp{U'\u2A02'}},
        {"biguplus", tok::BigOp{U'\u2A04'}},
        {"bigsqcup", tok::BigOp{U'\u2A06'}},
        {"arccos", tok::Function{"arccos"}},
        {"arcsin", tok::Function{"arcsin"}},
        {"arctan", tok::Function{"arctan"}},
        {"arg", tok::Function{"arg"}},
        {"bmod", tok::Function{"bmod"}},
        {"cos", tok::Function{"cos"}},
        {"cosh", tok::Function{"cosh"}},
        {"cot", tok::Function{"cot"}},
        {"coth", tok::Function{"coth"}},
        {"csc", tok::Function{"csc"}},
        {"deg", tok::Function{"deg"}},
        {"det", tok::Function{"det"}},
        {"dim", tok::Function{"dim"}},
        {"erf", tok::Function{"erf"}},
        {"erfc", tok::Function{"erfc"}},
        {"exp", tok::Function{"exp"}},
        {"gcd", tok::Function{"gcd"}},
        {"hom", tok::Function{"hom"}},
        {"ker", tok::Function{"ker"}},
        {"lg", tok::Function{"lg"}},
        {"ln", tok::Function{"ln"}},
        {"log", tok::Function{"log"}},
        {"mod", tok::Function{"mod"}},
        {"pmod", tok::Function{"pmod"}},
        {"pod", tok::Function{"pod"}},
        {"Pr", tok::Function{"Pr"}},
        {"sec", tok::Function{"sec"}},
        {"sin", tok::Function{"sin"}},
        {"sinh", tok::Function{"sinh"}},
        {"tan", tok::Function{"tan"}},
        {"tanh", tok::Function{"tanh"}},
        {"wp", tok::Function{"\u2118"}},
        {"text", tok::Text{V::Normal}},
        {"textrm", tok::Text{V::Normal}},
        {"mbox", tok::Text{V::Normal}},
        {"textbf", tok::Text{V::Bold}},
        {"textit", tok::Text{V::Italic}},
        {"texttt", tok::Text{V::Monospace}},
        {"textsf", tok::Text{V::SansSerif}},
        {"tag", tok::Ignored{true}},
        {"displaystyle", tok::Ignored{false}},
        {"textstyle", tok::Ignored{false}},
        {"scriptstyle", tok::Ignored{false}},
        {"scriptscriptstyle", tok::Ignored{false}},
        {"nonumber", tok::Ignored{false}},
        {"limits", tok::Limits{true}},
        {"nolimits", tok::Limits{false}},
        // More of KaTeX's commands.
        {"lvert", tok::Paren{U'|'}},
        {"rvert", tok::Paren{U'|'}},
        {"lVert", tok::Paren{U'\u2016'}},
        {"rVert", tok::Paren{U'\u2016'}},
        {"lparen", tok::Paren{U'('}},
        {"rparen", tok::Paren{U')'}},
        {"newline", tok::NewLine{}},
        {"bgroup", tok::LBrace{}},
        {"egroup", tok::RBrace{}},
        {"cfrac", tok::Frac{FracKind::Display}},
        {"stackrel", tok::Overset{}},
        {"over", tok::Infix{tok::InfixKind::Over}},
        {"atop", tok::Infix{tok::InfixKind::Atop}},
        {"above", tok::Infix{tok::InfixKind::Above}},
        {"choose", tok::Infix{tok::InfixKind::Choose}},
        {"brace", tok::Infix{tok::InfixKind::Brace}},
        {"brack", tok::Infix{tok::InfixKind::Brack}},
        {"intop", tok::Integral{U'\u222B'}},
        {"space", tok::Space{2, 9}},
        {"nobreakspace", tok::Space{2, 9}},
        {"thinspace", tok::Space{1, 6}},
        {"medspace", tok::Space{2, 9}},
        {"thickspace", tok::Space{5, 18}},
        {"negthinspace", tok::Space{-1, 6}},
        {"negmedspace", tok::Space{-2, 9}},
        {"negthickspace", tok::Space{-5, 18}},
        {"enspace", tok::Space{1, 2}},
        {"enskip", tok::Space{1, 2}},
        {"hspace", tok::Skip{}},
        {"hskip", tok::Skip{}},
        {"kern", tok::Skip{}},
        {"mkern", tok::Skip{}},
        {"mskip", tok::Skip{}},
        {"nobreak", tok::Ignored{false}},
        {"allowbreak", tok::Ignored{false}},
        {"relax", tok::Ignored{false}},
        {"mathstrut", tok::Ignored{false}},
        {"hline", tok::Ignored{false}},
        {"hdashline", tok::Ignored{false}},
        {"DOTSB", tok::Ignored{false}},
        {"DOTSI", tok::Ignored{false}},
        {"DOTSX", tok::Ignored{false}},
        {"vphantom", tok::Ignored{true}},
        {"color", tok::Ignored{true}},
        {"dotsb", tok::Operator{U'\u22EF'}},
        {"dotsi", tok::Operator{U'\u22EF'}},
        {"dotsm", tok::Operator{U'\u22EF'}},
        {"dotsx", tok::Operator{U'\u22EF'}},
        {"dotsc", tok::Operator{U'\u2026'}},
        {"dotso", tok::Operator{U'\u2026'}},
        {"widecheck", tok::Over{U'\u02C7'}},
        {"Overrightarrow", tok::Over{U'\u21D2'}},
        {"overleftharpoon", tok::Over{U'\u21BC'}},
        {"overrightharpoon", tok::Over{U'\u21C0'}},
        {"underleftrightarrow", tok::Under{U'\u2194'}},
        {"overgroup", tok::Overbrace{U'\u23E0'}},
        {"undergroup", tok::Underbrace{U'\u23E1'}},
        {"xLeftarrow", tok::Arrow{U'\u21D0'}},
        {"xRightarrow", tok::Arrow{U'\u21D2'}},
        {"xLeftrightarrow", tok::Arrow{U'\u21D4'}},
        {"xleftrightarrow", tok::Arrow{U'\u2194'}},
        {"xhookleftarrow", tok::Arrow{U'\u21A9'}},
        {"xhookrightarrow", tok::Arrow{U'\u21AA'}},
        {"xleftharpoondown", tok::Arrow{U'\u21BD'}},
        {"xleftharpoonup", tok::Arrow{U'\u21BC'}},
        {"xrightharpoondown", tok::Arrow{U'\u21C1'}},
        {"xrightharpoonup", tok::Arrow{U'\u21C0'}},
        {"xleftrightharpoons", tok::Arrow{U'\u21CB'}},
        {"xrightleftharpoons", tok::Arrow{U'\u21CC'}},
        {"xleftequilibrium", tok::Arrow{U'\u21CB'}},
        {"xrightequilibrium", tok::Arrow{U'\u21CC'}},
        {"xrightleftarrows", tok::Arrow{U'\u21C4'}},
        {"xtofrom", tok::Arrow{U'\u21C4'}},
        {"xmapsto", tok::Arrow{U'\u21A6'}},
        {"xlongequal", tok::Arrow{U'='}},
        {"xtwoheadleftarrow", tok::Arrow{U'\u219E'}},
        {"xtwoheadrightarrow", tok::Arrow{U'\u21A0'}},
        {"argmax", tok::Lim{"arg max"}},
        {"argmin", tok::Lim{"arg min"}},
        {"plim", tok::Lim{"plim"}},
        {"injlim", tok::Lim{"inj lim"}},
        {"projlim", tok::Lim{"proj lim"}},
        {"varinjlim", tok::Lim{"inj lim"}},
        {"varprojlim", tok::Lim{"proj lim"}},
        {"varliminf", tok::Lim{"lim inf"}},
        {"varlimsup", tok::Lim{"lim sup"}},
        {"arcctg", tok::Function{"arcctg"}},
        {"arctg", tok::Function{"arctg"}},
        {"ch", tok::Function{"ch"}},
        {"cosec", tok::Function{"cosec"}},
        {"cotg", tok::Function{"cotg"}},
        {"ctg", tok::Function{"ctg"}},
        {"cth", tok::Function{"cth"}},
        {"sh", tok::Function{"sh"}},
        {"tg", tok::Function{"tg"}},
        {"th", tok::Function{"th"}},
        {"operatornamewithlimits", tok::OperatorName{}},
        {"pmb", tok::Style{V::Bold}},
        {"bold", tok::Style{V::Bold}},
        {"Bbb", tok::Style{V::DoubleStruck}},
        {"frak", tok::Style{V::Fraktur}},
        {"mathnormal", tok::Style{V::Italic}},
        {"textup", tok::Text{V::Normal}},
        {"textmd", tok::Text{V::Normal}},
        {"textnormal", tok::Text{V::Normal}},
        {"hbox", tok::Text{V::Normal}},
        {"emph", tok::Text{V::Italic}},
        {"fbox", tok::Boxed{}},
        {"rm", tok::Switch{V::Normal}},
        {"bf", tok::Switch{V::Bold}},
        {"it", tok::Switch{V::Italic}},
        {"sf", tok::Switch{V::SansSerif}},
        {"tt", tok::Switch{V::Monospace}},
        {"cal", tok::Switch{V::Script}},
        {"smash", tok::Wrap{0}},
        {"clap", tok::Wrap{0}},
        {"llap", tok::Wrap{0}},
        {"rlap", tok::Wrap{0}},
        {"mathclap", tok::Wrap{0}},
        {"mathllap", tok::Wrap{0}},
        {"mathrlap", tok::Wrap{0}},
        {"mathbin", tok::Wrap{0}},
        {"mathclose", tok::Wrap{0}},
        {"mathinner", tok::Wrap{0}},
        {"mathop", tok::Wrap{0}},
        {"mathopen", tok::Wrap{0}},
        {"mathord", tok::Wrap{0}},
        {"mathpunct", tok::Wrap{0}},
        {"mathrel", tok::Wrap{0}},
        {"vcenter", tok::Wrap{0}},
        {"textcolor", tok::Wrap{1}},
        {"colorbox", tok::Wrap{1}},
        {"raisebox", tok::Wrap{1}},
        {"fcolorbox", tok::Wrap{2}},
        {"bra", tok::Enclose{U'\u27E8', U'|'}},
        {"Bra", tok::Enclose{U'\u27E8', U'|'}},
        {"ket", tok::Enclose{U'|', U'\u27E9'}},
        {"Ket", tok::Enclose{U'|', U'\u27E9'}},
        {"braket", tok::Enclose{U'\u27E8', U'\u27E9'}},
        {"Braket", tok::Enclose{U'\u27E8', U'\u27E9'}},
        {"set", tok::Enclose{U'{', U'}'}},
        {"Set", tok::Enclose{U'{', U'}'}},
    };
    return table;
}

}  // namespace

// The variant index is used unchecked, which holds as long as kTokenNames has one entry per
// alternative. The returned view refers to a string literal, so it may outlive the token.
std::string_view token_name(const TexToken& token) { return kTokenNames[token.index()]; }

// Picks the payload format at compile time from the token's type. A new token type compiles
// without a change here and shows its bare name, so one whose payload matters in messages needs
// its own branch.
std::string token_display(const TexToken& token) {
    const std::string_view name = token_name(token);
    // The lambda is instantiated once per alternative, and if constexpr discards the branches that
    // do not apply. That is what lets a branch read a field such as t.ch that other token types
    // lack; with a plain if this would not compile.
    return std::visit(
        [&](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            // All types in this group store one character in ch. A type may join only if it has
            // that member.
            if constexpr (std::is_same_v<T, tok::Paren> || std::is_same_v<T, tok::Overbrace> ||
                          std::is_same_v<T, tok::Underbrace> || std::is_same_v<T, tok::Arrow> ||
                          std::is_same_v<T, tok::Integral> || std::is_same_v<T, tok::Over> ||
                          std::is_same_v<T, tok::Under> || std::is_same_v<T, tok::Operator> ||
                          std::is_same_v<T, tok::BigOp>) {
                // The character is quoted, so a Paren with a bar shows as Paren('|') and a control
                // character appears as an escape instead of breaking the message.
                return with_payload(name, quote_char(t.ch));
            } else if constexpr (std::is_same_v<T, tok::Frac>) {
                return with_payload(name, frac_kind_name(t.kind));
            } else if constexpr (std::is_same_v<T, tok::Style> || std::is_same_v<T, tok::Text> ||
                                 std::is_same_v<T, tok::Switch>) {
                // Style, Text and Switch share the variant's name as payload. The token name in
                // front keeps them apart, so \mathbf, \textbf and \bf still read differently.
                return with_payload(name, variant_name(t.variant));
            } else if constexpr (std::is_same_v<T, tok::Lim> || std::is_same_v<T, tok::Function>) {
                // Shows the stored text, not the command that was typed: \limsup and \varlimsup
                // both give Lim("lim sup").
                return with_payload(name, quote_text(t.text));
            } else if constexpr (std::is_same_v<T, tok::Number>) {
                return with_payload(name, quote_text(t.text));
            } else if constexpr (std::is_same_v<T, tok::Command>) {
                // The name comes from the input and may hold any character, so it is quoted and
                // escaped. It has no backslash: \foo shows as Command("foo").
                return with_payload(name, quote_text(t.name));
            } else if constexpr (std::is_same_v<T, tok::Space> || std::is_same_v<T, tok::Big>) {
                // Both types store a numerator and a denominator, so \, shows as Space(1, 6) and
                // \big as Big(6, 5). A negative space keeps its sign in the numerator, as in
                // Space(-1, 6) for \!.
                return with_payload(name, numbers(t.numerator, t.denominator));
            } else if constexpr (std::is_same_v<T, tok::Ignored>) {
                // Tells \tag, which shows true because its argument goes too, from \displaystyle,
                // which shows false.
                return with_payload(name, t.drops_argument ? "true" : "false");
            } else if constexpr (std::is_same_v<T, tok::Limits>) {
                // True stands for \limits and false for \nolimits.
                return with_payload(name, t.limits ? "true" : "false");
            } else {
                // Covers tokens without a payload, such as Left or EOF, and also Wrap, Enclose,
                // Infix and any other type not named above. Their data is not shown, so \smash and
                // \fcolorbox both read "Wrap".
                return std::string(name);
            }
        },
        token.base());
}

// Classifies a command name, given without its backslash, and never fails: a name found nowhere
// becomes a Command token, and whether that is an error is decided later in the parse. The order
// matters, since a name in both the command table and the symbol table takes its meaning from the
// former.
TexToken match_tex_command(std::string_view name) {
    // The longest key, operatornamewithlimits, has 22 characters, so a longer name cannot be in
    // the table and is not hashed. A longer key added to the table would never be found until this
    // limit is raised. Empty and overlong names still go on to the symbol lookup.
    if (!name.empty() && name.size() <= 22) {
        const auto& table = command_table();
        // The token is returned by value as a copy, so the caller may change or move it without
        // touching the shared table.
        if (const auto it = table.find(name); it != table.end()) return it->second;
    }
    // A symbol that needs no handling of its own becomes an Operator with its character, whatever
    // kind of symbol it is. The tests show that a later step can still turn one into a letter:
    // \alpha ends up as a Letter node.
    if (const auto cp = command_symbol(name)) return tok::Operator{*cp};
    // Copies the name into a string, so the token stays valid after the source text that the view
    // points into is gone.
    return tok::Command{std::string(name)};
}

}  // namespace veltro::math
