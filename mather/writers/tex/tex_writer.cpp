/*
 * Turns math nodes into TeX text. Writer::node picks the write overload for a node, and that
 * overload asks for its children through arg, limit, base or join, which lead back to node; depth_
 * stops the recursion at a fixed depth. Characters take a separate path from tex_symbol_text to
 * tex_char and on to tex_escape_char, while append_tex keeps a command from running into the next
 * letter. The functions at the end of the namespace that start a conversion create a Writer of
 * their own, so nothing carries over between calls.
 */
#include "mather/writers/tex/tex_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/ascii.h"
#include "common/utf8.h"
#include "mather/readers/tex/token.h"
#include "mather/symbols/symbols.h"
#include "mather/writers/tex/katex_names.h"

namespace veltro::math {
namespace {

// Some variants share a command and lose a trait: SansSerifBold keeps the weight but not the
// sans-serif shape, and BoldScript keeps the script shape but not the weight.
std::string_view styled_command(MathVariant v) {
    switch (v) {
        case MathVariant::Normal: return "\\mathrm";
        case MathVariant::BoldItalic: return "\\boldsymbol";  // \mathbf would lose the italic
        case MathVariant::Bold:
        case MathVariant::SansSerifBold:
        case MathVariant::SansSerifBoldItalic: return "\\mathbf";
        case MathVariant::Italic: return "\\mathit";
        case MathVariant::Monospace: return "\\mathtt";
        case MathVariant::SansSerif:
        case MathVariant::SansSerifItalic: return "\\mathsf";
        case MathVariant::DoubleStruck: return "\\mathbb";
        case MathVariant::Script:
        case MathVariant::BoldScript: return "\\mathcal";
        case MathVariant::Fraktur:
        case MathVariant::BoldFraktur: return "\\mathfrak";
    }
    // Reached only for a value outside the listed variants.
    return "\\mathrm";
}

// Variants without a text command, such as Fraktur or BoldItalic, fall back to plain \text, so
// their style is lost inside a Text node.
std::string_view text_command(MathVariant v) {
    switch (v) {
        case MathVariant::Bold: return "\\textbf";
        case MathVariant::Italic: return "\\textit";
        case MathVariant::Monospace: return "\\texttt";
        case MathVariant::SansSerif: return "\\textsf";
        default: return "\\text";
    }
}

// First code point of a text, or nothing for the empty text.
std::optional<char32_t> first_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return utf8::decode_at(text, 0).cp;
}

// 255 stands for the empty text. It equals none of the classes that callers compare with, so they
// need no separate test.
std::uint8_t first_class(std::string_view text) {
    const auto c = first_char(text);
    return c ? symbol_class(*c) : std::uint8_t{255};
}

// Delimiters that \left and \right take (others are set beside "\left.").
bool is_sizable_delimiter(std::string_view text) {
    static constexpr char32_t kDelimiters[] = {
        0x0028, 0x0029, 0x005B, 0x005D, 0x007B, 0x007C, 0x007D, 0x2016, 0x2308, 0x2309, 0x230A,
        0x230B, 0x2329, 0x232A, 0x27E8, 0x27E9, 0x27EA, 0x27EB, 0x27EE, 0x27EF, 0x3008, 0x3009};
    if (text.empty()) return false;
    const auto d = utf8::decode_at(text, 0);
    // The text has to be exactly one character: "|" passes, but "||" is longer than its first code
    // point and fails.
    return d.len == text.size() &&
           std::find(std::begin(kDelimiters), std::end(kDelimiters), d.cp) != std::end(kDelimiters);
}

// Only the first character is looked at, so a longer operator text that starts with a class 1
// symbol counts as well.
bool is_large_operator(const MathNode& node) {
    const auto* op = std::get_if<Operator>(&node);
    return op && !op->text.empty() && first_class(op->text) == 1;
}

bool is_mark(const MathNode& node) {
    return std::holds_alternative<AccentMark>(node) || std::holds_alternative<OverMark>(node) ||
           std::holds_alternative<UnderMark>(node);
}

// Empty for a node that is not a mark. The result is a view, so use it while the node is alive.
std::string_view mark_text(const MathNode& node) {
    if (const auto* m = std::get_if<AccentMark>(&node)) return m->mark;
    if (const auto* m = std::get_if<OverMark>(&node)) return m->mark;
    if (const auto* m = std::get_if<UnderMark>(&node)) return m->mark;
    return {};
}

// An exact one-character arrow: 1 for U+2190, 2 for U+2192, 0 otherwise.
int arrow_of(const MathNode& node) {
    const auto* op = std::get_if<Operator>(&node);
    if (!op) return 0;
    if (op->text == "\xE2\x86\x90") return 1;
    if (op->text == "\xE2\x86\x92") return 2;
    return 0;
}

// Expects the nonzero result of arrow_of: whatever is not 1 is taken as the right arrow.
std::string_view arrow_command(int arrow) { return arrow == 1 ? "\\xleftarrow" : "\\xrightarrow"; }

// The bases that take their limits as plain _ and ^ and may be followed by \limits. The writers of
// Over, Under and UnderOver and writes_scripts depend on this same test and must agree.
bool is_script_base(const MathNode& node) {
    return std::holds_alternative<Function>(node) || is_large_operator(node);
}

// A text that is exactly one control sequence standing for one symbol: a
// backslash and letters, or a backslash and one of the symbols that math mode
// takes after it (\^ or \' are text accents). Commands that take arguments or
// shape the formula (\frac, \left, \\, \begin) are spelled out instead, so
// the text cannot change the structure around it; unknown commands are kept.
bool is_control_sequence(std::string_view text) {
    if (text.size() < 2 || text[0] != '\\') return false;
    if (!ascii::is_letter(text[1])) {
        // A symbol command is one backslash and one character, so "\," passes while "\,x" does
        // not.
        if (text.size() != 2 || std::string_view(" !#$%&,:;>_{|}").find(text[1]) == std::string_view::npos) {
            return false;
        }
    } else if (!std::all_of(text.begin() + 1, text.end(), ascii::is_letter)) {
        return false;
    }
    // The lookup takes the name without its backslash. The token kinds listed below are the ones
    // that may be copied as they stand; for other kinds tex_symbol_text spells the text character
    // by character.
    const TexToken token = match_tex_command(text.substr(1));
    return std::holds_alternative<tok::Operator>(token) || std::holds_alternative<tok::BigOp>(token) ||
           std::holds_alternative<tok::Integral>(token) || std::holds_alternative<tok::Function>(token) ||
           std::holds_alternative<tok::Lim>(token) || std::holds_alternative<tok::Space>(token) ||
           std::holds_alternative<tok::Paren>(token) || std::holds_alternative<tok::Command>(token);
}

std::string space_text(const Space& s) {
    if (s.denominator == 0) return {};
    // The width in eighteenths of an em, rounded toward zero: 2/9 gives 4 and 1/6 gives 3. The
    // product is taken in 64 bits because 18 times a large numerator overflows 32. A width below
    // 1/18 em becomes 0 and writes nothing.
    std::int64_t n = std::int64_t{18} * s.numerator / s.denominator;
    n = std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    switch (n) {
        case 0: return {};
        case 3: return "\\,";
        case 4: return "\\ ";
        case 5: return "\\;";
        case 18: return "\\quad";
        case 36: return "\\qquad";
        case -3: return "\\!";
        default: break;
    }
    // Other widths take the nearest of the spaces above: \mspace is known
    // neither to KaTeX nor to our TeX reader.
    const auto repeat = [](std::string_view piece, std::int64_t times) {
        // At least one piece and at most 16, so a huge width cannot produce a huge text.
        std::string out;
        for (std::int64_t i = 0; i < std::clamp<std::int64_t>(times, 1, 16); ++i) out += piece;
        return out;
    };
    // Rounds to the nearest count of \! at 3 units each: -5 gives 6 / 3 = 2, -4 gives 5 / 3 = 1,
    // and -1 gives 0, which repeat raises to 1.
    if (n < 0) return repeat("\\!", (-n + 1) / 3);
    if (n <= 3) return "\\,";
    // The bounds lie halfway between neighbours. 11 is 6 away from \; (5) and 7 from \quad (18),
    // while 12 is nearer to \quad. 27 is a tie between 18 and 36 and takes the smaller.
    if (n <= 11) return "\\;";
    if (n <= 27) return "\\quad";
    // Rounds to the nearest multiple of 36: 53 gives 71 / 36 = 1 and 54 gives 72 / 36 = 2.
    return repeat("\\qquad", (n + 18) / 36);
}

char align_letter(ColumnAlign a) {
    switch (a) {
        case ColumnAlign::Left: return 'l';
        case ColumnAlign::Right: return 'r';
        default: return 'c';
    }
}

// Combining marks on their own and private-use characters: written by code.
bool needs_char_code(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || c == 0x1D6A4;
}

// Symbols that \text does not take; a Text node sets them in math.
bool is_math_only(char32_t c) {
    // Pairs of first and last code point, both included; a single symbol is a pair of equal
    // values. The sum sign U+2211 lies in the pair from U+220F.
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x203C, 0x203C}, {0x210B, 0x210C}, {0x2110, 0x2110}, {0x2112, 0x2112}, {0x211B, 0x211B},
        {0x2128, 0x2128}, {0x212C, 0x212D}, {0x2130, 0x2131}, {0x2133, 0x2133}, {0x2209, 0x2209},
        {0x220C, 0x220C}, {0x220F, 0x2211}, {0x222B, 0x2230}, {0x2237, 0x2237}, {0x2239, 0x2239},
        {0x2254, 0x2255}, {0x2258, 0x225B}, {0x225D, 0x2260}, {0x22C0, 0x22C3}, {0x231C, 0x231F},
        {0x27C2, 0x27C2}, {0x27E6, 0x27E7}, {0x2983, 0x2984}, {0x29B5, 0x29B5}, {0x2A00, 0x2A02},
        {0x2A04, 0x2A04}, {0x2A06, 0x2A06}, {0x2A74, 0x2A74}};
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Writes one tree by recursion. The public methods are the entry points, and depth_ is the only
// state; the methods that raise it lower it again before they return, so it is back at 0 after a
// conversion.
class Writer {
public:
    std::string list(const MathNodes& nodes) {
        // Trailing Space nodes are cut here, at the top level only; cells and rows keep theirs. A
        // list of nothing but spaces gives an empty text.
        std::size_t end = nodes.size();
        while (end > 0 && std::holds_alternative<Space>(nodes[end - 1])) --end;
        return join(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(end));
    }

    std::string node(const MathNode& n) {
        // Beyond the limit a subtree is written as empty text, not reported as an error. This
        // keeps a very deep tree from exhausting the stack.
        if (depth_ >= kMaxNestingDepth) return {};
        ++depth_;
        // Overload resolution on the concrete node type chooses the writer, so a new node kind
        // needs a write overload before this compiles.
        std::string out = std::visit([this](const auto& v) { return write(v); }, n.base());
        --depth_;
        return out;
    }

    // The braces make the text one TeX argument whatever its length, even when it is empty. A Row
    // that brings its own braces does not get a second pair.
    std::string arg(const MathNode& n) { return wrap_group(node(n)); }

    // A limit may have several lines. These arrive as a matrix with a single centred column and
    // become \substack; anything else is an ordinary argument.
    std::string limit(const MathNode& n) {
        const auto* m = std::get_if<Matrix>(&n);
        if (!m || m->column_aligns.size() != 1 || m->column_aligns[0] != ColumnAlign::Center) {
            return arg(n);
        }
        std::string rows;
        for (std::size_t r = 0; r < m->rows.size(); ++r) {
            std::string row;
            bool first = true;
            for (const auto& cell : m->rows[r]) {
                for (const auto& item : cell) {
                    if (!first) row += ' ';
                    first = false;
                    // A Row would put braces around its content. Inside \substack they are not
                    // needed, so unwrapped leaves them out.
                    row += unwrapped(item);
                }
            }
            // The row is built first because append_row_break looks at how it starts.
            if (r > 0) append_row_break(rows, row);
            rows += row;
        }
        return "{\\substack" + wrap_group(std::move(rows)) + "}";
    }

    std::string environment(std::string_view name, const std::vector<ColumnAlign>* aligns,
                            const std::vector<MatrixRow>& rows) {
        std::string out = "\\begin{";
        out += name;
        out += '}';
        if (aligns) {
            out += '{';
            for (const auto a : *aligns) out += align_letter(a);
            out += '}';
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::string row;
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                if (c > 0) row += " & ";
                // An empty cell adds nothing, but its & is still written, so later cells stay in
                // their columns.
                row += join(rows[r][c].begin(), rows[r][c].end());
            }
            if (r > 0) append_row_break(out, row);
            out += row;
        }
        out += "\\end{";
        out += name;
        out += '}';
        return out;
    }

private:
    // A line break before a row. A row that starts with a bracket gets an
    // empty group first: a bracket right after "\\" is read as the break's
    // optional spacing argument, which would swallow the row.
    static void append_row_break(std::string& out, std::string_view row) {
        out += " \\\\ ";
        // TeX skips blanks when it looks for the optional argument, so a bracket after leading
        // blanks counts as well.
        const std::size_t first = row.find_first_not_of(' ');
        if (first == std::string_view::npos) return;
        const std::string_view rest = row.substr(first);
        constexpr std::string_view kLbrack = "\\lbrack";
        // \lbrack counts only as a whole command: a letter after it would make it the start of a
        // longer name.
        const bool bracket =
            rest.starts_with('[') ||
            (rest.starts_with(kLbrack) &&
             (rest.size() == kLbrack.size() || !std::isalpha(static_cast<unsigned char>(rest[kLbrack.size()]))));
        if (bracket) out += "{}";
    }

    std::size_t depth_ = 0;

    // Node texts joined with one space. A prime (') is a superscript in TeX:
    // primes in a row are joined without the space, and a neighbour before
    // them that has scripts of its own is braced.
    struct Joiner {
        explicit Joiner(const Writer& w) : writer(w) {}

        // Needed for writes_scripts. A Joiner keeps only a reference, so the Writer has to outlive
        // it.
        const Writer& writer;
        std::string out;
        // The node of the last piece, or null when the piece was bare text such as a fence
        // separator. A null piece is not braced.
        const MathNode* previous = nullptr;
        // The offset in `out` where the last piece starts, which is where an opening brace would
        // be inserted.
        std::size_t previous_start = 0;
        bool first = true;

        void add(std::string text, const MathNode* node) {
            if (!text.empty() && text.front() == '\'' && !first) {
                // A prime right after a prime is joined: x and two primes become "x ''". With a
                // blank between them TeX would still read on, but the text would no longer show
                // one mark.
                if (!out.empty() && out.back() == '\'') {
                    out += text;
                    previous = node;
                    return;
                }
                // Both x^{2} and a prime set a superscript, which TeX rejects as a double
                // superscript. Braces around the first give "{x^{2}} '", where the prime belongs
                // to the group.
                if (previous && writer.writes_scripts(*previous)) {
                    out.insert(previous_start, 1, '{');
                    out += '}';
                }
            }
            // An empty text also gets its blank, so two blanks may follow each other; math mode
            // ignores them.
            if (!first) out += ' ';
            first = false;
            previous_start = out.size();
            out += text;
            previous = node;
        }
    };

    template <typename It>
    std::string join(It begin, It end) {
        Joiner joiner{*this};
        // The address of the node goes along with its text, since add may have to look at the
        // previous node again.
        for (It it = begin; it != end; ++it) joiner.add(node(*it), &*it);
        return std::move(joiner.out);
    }

    // A row item inside \substack: a Row loses its own group braces.
    std::string unwrapped(const MathNode& n) {
        // This path does not go through node, so it has to count the level itself and apply the
        // same limit.
        if (const auto* row = std::get_if<Row>(&n)) {
            if (depth_ >= kMaxNestingDepth) return {};
            ++depth_;
            std::string out = join(row->nodes.begin(), row->nodes.end());
            --depth_;
            return out;
        }
        return node(n);
    }

    // The base of a script. A base that carries scripts of its own is braced
    // (x^{2}^{3} is a double superscript), and an empty one becomes {}.
    std::string base(const MathNode& n) {
        // A superscript on a base that is itself a superscript comes out as {x^{2}}^{3}. The
        // braces of an empty base give the script something to stand on instead of the text before
        // it.
        std::string text = node(n);
        if (text.empty() || writes_scripts(n)) return "{" + text + "}";
        return text;
    }

    // Whether the node's TeX ends in _ or ^ scripts at its top level.
    bool writes_scripts(const MathNode& n) const {
        // Has to follow the same branches as the write overloads for these nodes. If the two drift
        // apart, base and Joiner brace the wrong texts.
        if (std::holds_alternative<Sub>(n) || std::holds_alternative<Sup>(n) ||
            std::holds_alternative<SubSup>(n)) {
            return true;
        }
        if (const auto* o = std::get_if<Over>(&n)) {
            // An arrow or an accent puts the other part into an argument, as in \hat{x}, and
            // leaves no open script. Only a function or a large operator is followed by a bare ^.
            if (arrow_of(*o->base) != 0) return false;
            if (is_mark(*o->over) && over_accent_command(mark_text(*o->over))) return false;
            return is_script_base(*o->base);
        }
        if (const auto* u = std::get_if<Under>(&n)) {
            if (is_mark(*u->under) && under_accent_command(mark_text(*u->under))) return false;
            return is_script_base(*u->base);
        }
        // A base that is neither an arrow nor a script base is written in stacked form, which ends
        // in an argument and not in a script.
        if (const auto* uo = std::get_if<UnderOver>(&n)) {
            if (arrow_of(*uo->base) != 0) return false;
            return is_script_base(*uo->base);
        }
        return false;
    }

    std::string write(const Number& n) { return n.text; }
    // The braces keep the row together as one item, and an empty row becomes {}.
    std::string write(const Row& r) { return wrap_group(join(r.nodes.begin(), r.nodes.end())); }
    std::string write(const Letter& l) { return tex_symbol_text(l.text); }
    std::string write(const Operator& o) { return tex_symbol_text(o.text); }
    std::string write(const AccentMark& m) { return tex_symbol_text(m.mark); }
    std::string write(const OverMark& m) { return tex_symbol_text(m.mark); }
    std::string write(const UnderMark& m) { return tex_symbol_text(m.mark); }
    std::string write(const Space& s) { return space_text(s); }

    std::string write(const Function& f) {
        if (is_math_function_name(f.name)) return "\\" + f.name;
        if (f.name == "lim inf") return "\\liminf";
        if (f.name == "lim sup") return "\\limsup";
        // A name of several characters already comes back in braces and wrap_group leaves it so; a
        // single character gets its braces here. The name "ab" gives \operatorname{ab}.
        return "\\operatorname" + wrap_group(tex_symbol_text(f.name));
    }

    std::string write(const Sub& s) { return base(*s.base) + "_" + arg(*s.subscript); }
    std::string write(const Sup& s) { return base(*s.base) + "^" + arg(*s.superscript); }
    // Both scripts hang on one base. Nesting a Sub in a Sup would brace the inner one and place
    // the upper script after the lower.
    std::string write(const SubSup& s) {
        return base(*s.base) + "_" + arg(*s.subscript) + "^" + arg(*s.superscript);
    }

    std::string write(const Over& o) {
        // The order of the tests matters: an arrow stretches under its label, a known mark becomes
        // an accent, an operator takes a script, and the rest is stacked with \overset.
        if (const int arrow = arrow_of(*o.base)) return std::string(arrow_command(arrow)) + arg(*o.over);
        if (is_mark(*o.over)) {
            if (const auto cmd = over_accent_command(mark_text(*o.over))) {
                return std::string(*cmd) + arg(*o.base);
            }
        }
        // The base is written without braces. A braced operator is an ordinary group to TeX and
        // would no longer take limits above it.
        if (is_script_base(*o.base)) return node(*o.base) + "^" + limit(*o.over);
        return "\\overset" + limit(*o.over) + arg(*o.base);
    }

    // Like Over but without an arrow case: an arrow with just a lower label goes on to the other
    // branches.
    std::string write(const Under& u) {
        if (is_mark(*u.under)) {
            if (const auto cmd = under_accent_command(mark_text(*u.under))) {
                return std::string(*cmd) + arg(*u.base);
            }
        }
        if (is_script_base(*u.base)) return node(*u.base) + "_" + limit(*u.under);
        return "\\underset" + limit(*u.under) + arg(*u.base);
    }

    std::string write(const UnderOver& uo) {
        if (const int arrow = arrow_of(*uo.base)) {
            // The lower label is braced inside the brackets, so a "]" in it cannot end the
            // optional argument: \xrightarrow[{a}]{b}.
            return std::string(arrow_command(arrow)) + "[" + arg(*uo.under) + "]" + arg(*uo.over);
        }
        // \limits only follows an operator: other bases take the stacked form.
        if (!is_script_base(*uo.base)) {
            const MathNode stacked = Under{Over{*uo.base, *uo.over}, *uo.under};
            return node(stacked);
        }
        std::string out = node(*uo.base);
        // Left out when the node says that its limits are implied by the operator.
        if (!uo.implicit_limits) out += "\\limits";
        return out + "_" + limit(*uo.under) + "^" + limit(*uo.over);
    }

    std::string write(const Phantom& p) { return "\\phantom" + arg(*p.body); }
    std::string write(const Boxed& b) { return "\\boxed" + arg(*b.body); }

    std::string write(const Frac& f) {
        std::string_view cmd = "\\frac";
        switch (f.kind) {
            case FracKind::Normal: cmd = "\\frac"; break;
            case FracKind::Display: cmd = "\\dfrac"; break;
            case FracKind::Inline: cmd = "\\tfrac"; break;
            case FracKind::NoLine: cmd = "\\binom"; break;
        }
        return std::string(cmd) + arg(*f.numerator) + arg(*f.denominator);
    }

    // A bracket in the degree would end the optional argument early or
    // swallow its closing "]".
    std::string write(const Root& r) {
        // Plain degrees stay without braces, as in \sqrt[3]{x}.
        std::string degree = node(*r.degree);
        if (degree.find_first_of("[]") != std::string::npos) degree = wrap_group(std::move(degree));
        return "\\sqrt[" + degree + "]" + arg(*r.radicand);
    }
    std::string write(const Sqrt& s) { return "\\sqrt" + arg(*s.radicand); }
    // The sizes of the node are not written; the scale is fixed at 1.
    std::string write(const SizedDelimiter& d) { return "\\scalebox{1}" + arg(*d.delimiter); }

    std::string write(const Matrix& m) {
        // Also true when there are no alignments, so such a matrix needs no column letters.
        const bool all_center =
            std::all_of(m.column_aligns.begin(), m.column_aligns.end(),
                        [](ColumnAlign a) { return a == ColumnAlign::Center; });
        if (all_center) return environment("matrix", nullptr, m.rows);
        // Exactly one right and one left column is the shape of an aligned equation.
        if (m.column_aligns == std::vector<ColumnAlign>{ColumnAlign::Right, ColumnAlign::Left}) {
            return environment("aligned", nullptr, m.rows);
        }
        // Every cell needs a column: the spec covers the widest row.
        std::vector<ColumnAlign> aligns = m.column_aligns;
        for (const auto& row : m.rows) {
            // Missing columns are centred: one left column and a row of three cells give "lcc".
            if (row.size() > aligns.size()) aligns.resize(row.size(), ColumnAlign::Center);
        }
        return environment("array", &aligns, m.rows);
    }

    // \text{...} pieces; a symbol that text mode lacks goes between them in math.
    std::string write(const Text& t) {
        std::string out, body;
        bool open = false;
        // Ends the open piece, if there is one, and resets `body`, which has been moved from. The
        // next ordinary character starts a new piece.
        const auto close = [&] {
            if (open) out += std::string(text_command(t.variant)) + wrap_group(std::move(body));
            body.clear();
            open = false;
        };
        for (std::size_t i = 0; i < t.text.size();) {
            const auto d = utf8::decode_at(t.text, i);
            i += d.len;
            // For a letter, such a symbol and another letter this gives a \text piece, the
            // symbol's own command and a second \text piece.
            if (is_math_only(d.cp)) {
                close();
                append_tex(out, tex_char(d.cp));
                continue;
            }
            open = true;
            // Uses tex_escape_char and not tex_char: math commands have no place inside \text, and
            // a blank can stay a plain blank there.
            append_tex(body, tex_escape_char(d.cp));
        }
        // Flushes the last piece. An empty text has written nothing yet and still becomes a \text
        // with empty braces.
        if (open || out.empty()) {
            open = true;
            close();
        }
        return out;
    }

    // Counts a level on top of the one that node counted, so a nested Styled uses up two levels of
    // the limit.
    std::string write(const Styled& s) {
        if (depth_ >= kMaxNestingDepth) return {};
        ++depth_;
        std::string inner = wrap_group(join(s.nodes.begin(), s.nodes.end()));
        --depth_;
        return std::string(styled_command(s.variant)) + wrap_group(std::move(inner));
    }

    std::string write(const Fenced& f) {
        if (f.items.size() == 1) {
            if (const auto* only = std::get_if<MathNode>(&f.items[0])) {
                // A fraction without a line inside one-character fences is a binomial. The braces
                // of the first form are escaped delimiters, and 0pt is the line thickness. \binom
                // draws its own parentheses, so the fence is not written again.
                if (const auto* frac = std::get_if<Frac>(only);
                    frac && frac->kind == FracKind::NoLine && f.open.size() == 1) {
                    if (f.open == "{" && f.close == "}") {
                        return "\\genfrac{\\{}{\\}}{0pt}{}" + arg(*frac->numerator) + arg(*frac->denominator);
                    }
                    if (f.open == "(" && f.close == ")") {
                        return "\\binom" + arg(*frac->numerator) + arg(*frac->denominator);
                    }
                }
                if (const auto* matrix = std::get_if<Matrix>(only)) {
                    // When the pair has an environment of its own, that environment draws the
                    // fence, and the column alignments are not written. For other pairs the matrix
                    // goes through the general path below.
                    if (const auto env = matrix_environment(f.open, f.close)) {
                        return environment(*env, nullptr, matrix->rows);
                    }
                }
            }
        }
        Joiner content{*this};
        // Stays true while the nodes are plain numbers, letters and operators, for which the fence
        // need not grow.
        bool simple = true;
        bool has_middle = false;
        for (const auto& item : f.items) {
            if (const auto* n = std::get_if<MathNode>(&item)) {
                if (!std::holds_alternative<Number>(*n) && !std::holds_alternative<Letter>(*n) &&
                    !std::holds_alternative<Operator>(*n)) {
                    simple = false;
                }
                content.add(node(*n), n);
            } else {
                const auto& sep = std::get<Middle>(item).text;
                // \middle takes the same delimiters as \left and \right. Other separators, such as
                // a comma, are written as ordinary symbols.
                if (first_class(sep) == 8 && is_sizable_delimiter(sep)) {
                    has_middle = true;
                    content.add("\\middle" + tex_symbol_text(sep), nullptr);
                } else {
                    content.add(tex_symbol_text(sep), nullptr);
                }
            }
        }
        // Both sides bare or both with \left and \right: \middle also needs them.
        const bool bare = simple && !has_middle && (f.open == "(" || f.open == "[" || f.open == "|") &&
                          (f.close == ")" || f.close == "]" || f.close == "|");
        std::string out;
        if (bare) {
            // A lone x in parentheses gives "( x )"; a fraction there makes the content not simple
            // and takes \left and \right.
            out = f.open;
        } else if (f.open.empty()) {
            // TeX demands a partner for each \left and \right, and the dot is the invisible one.
            // That keeps one-sided fences valid.
            out = "\\left.";
        } else if (const auto c = first_class(f.open); (c == 8 || c == 4) && is_sizable_delimiter(f.open)) {
            out = "\\left" + tex_symbol_text(f.open);
        } else {
            // The delimiter cannot grow, so it stands as a symbol after an invisible \left.
            out = "\\left. " + tex_symbol_text(f.open);
        }
        out += ' ';
        out += content.out;
        out += ' ';
        if (bare) {
            out += f.close;
        } else if (f.close.empty()) {
            out += "\\right.";
        } else if (const auto c = first_class(f.close); (c == 8 || c == 5) && is_sizable_delimiter(f.close)) {
            // The mirror of the opening side with class 5 in place of 4. A class 5 delimiter used
            // as the opening one therefore takes the form with the dot.
            out += "\\right" + tex_symbol_text(f.close);
        } else {
            out += "\\right. " + tex_symbol_text(f.close);
        }
        return out;
    }

    // Both sides have to match. The last two pairs are U+2223 and U+2225, so a matrix between
    // plain "|" characters gets no environment and is set with \left and \right.
    static std::optional<std::string_view> matrix_environment(std::string_view open, std::string_view close) {
        if (open == "(" && close == ")") return "pmatrix";
        if (open == "[" && close == "]") return "bmatrix";
        if (open == "{" && close == "}") return "Bmatrix";
        if (open == "{" && close.empty()) return "cases";
        if (open == "\xE2\x88\xA3" && close == "\xE2\x88\xA3") return "vmatrix";
        if (open == "\xE2\x88\xA5" && close == "\xE2\x88\xA5") return "Vmatrix";
        return std::nullopt;
    }
};

}  // namespace

// Of the entry points this is the one that drops trailing spaces; write_tex_node keeps what the
// node gives.
std::string write_tex(const MathNodes& nodes) { return Writer().list(nodes); }

std::string write_tex_node(const MathNode& node) { return Writer().node(node); }

std::string write_tex_arg(const MathNode& node) { return Writer().arg(node); }

std::string write_tex_limit(const MathNode& node) { return Writer().limit(node); }

std::string write_tex_environment(std::string_view name, const std::vector<ColumnAlign>* aligns,
                                  const std::vector<MatrixRow>& rows) {
    return Writer().environment(name, aligns, rows);
}

// Adds braces unless one pair already encloses the whole text. Callers can therefore wrap a result
// again without piling up braces.
std::string wrap_group(std::string text) {
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        long depth = 0;
        bool group = true;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            // Falling below zero means that the first brace closes before the end. In {a}{b} this
            // happens after the a, so the result is {{a}{b}}.
            if (text[i] == '}' && --depth < 0) {
                group = false;
                break;
            }
        }
        if (group) return text;
    }
    return "{" + text + "}";
}

// A letter right after a control word would become part of its name: \alpha and b must give
// "\alpha b". Other pieces are appended without a blank.
void append_tex(std::string& out, std::string_view piece) {
    if (!piece.empty() && ascii::is_letter(piece.front()) && !out.empty() && ascii::is_letter(out.back())) {
        // Does `out` end in a control word? Walk back over its letters to a
        // backslash that is not itself escaped.
        std::size_t i = out.size();
        while (i > 0 && ascii::is_letter(out[i - 1])) --i;
        // An odd number of backslashes means that the last one starts the word. An even number is
        // made of escaped pairs, so the letters are plain text and need no blank.
        std::size_t slashes = 0;
        while (i > slashes && out[i - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 1) out += ' ';
    }
    out += piece;
}

std::string tex_symbol_text(std::string_view text) {
    if (text.empty()) return {};
    if (text[0] == '\\' && is_control_sequence(text)) return std::string(text);
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode_at(text, i);
        i += d.len;
        // The variation selector is dropped and not counted, so a symbol followed by it still
        // counts as one character.
        if (d.cp == 0xFE00) continue;
        append_tex(out, tex_char(d.cp));
        ++count;
    }
    // Two or more characters are grouped so that a script or accent applies to them together. A
    // single one stays bare, however long its command is.
    return count >= 2 ? wrap_group(std::move(out)) : out;
}

std::string tex_char(char32_t c) {
    if (auto name = symbol_command(c)) {
        // A name KaTeX does not know gives way to one it knows, or to the
        // other spellings below.
        const auto replacement = katex_replacement(c);
        // No replacement keeps the preferred name and a nonempty one takes its place. An empty one
        // means that no known name exists, and the character falls through to the spellings below.
        if (!replacement || !replacement->empty()) {
            if (replacement) *name = std::string(*replacement);
            const auto cls = symbol_class(c);
            // The empty group keeps a command that wants an argument from taking whatever comes
            // next.
            if (cls == 7 || cls == 9 || cls == 10 || cls == 13) *name += "{}";
            return std::move(*name);
        }
    }
    // A letter from a math alphabet is split into its variant and its plain letter, and the letter
    // goes into the command of that variant.
    if (const auto styled = styled_letter_base(c)) {
        std::string letter;
        utf8::append(letter, styled->second);
        return std::string(styled_command(styled->first)) + "{" + letter + "}";
    }
    // Math mode ignores a plain blank, so a blank in a symbol text needs the control space.
    if (c == U' ') return "\\ ";
    return tex_escape_char(c);
}

// The last resort for math and the only spelling inside \text, so its results have to work in
// both.
std::string tex_escape_char(char32_t c) {
    switch (c) {
        case U'#': case U'$': case U'%': case U'&': case U'_': case U'{': case U'}':
            return std::string("\\") + static_cast<char>(c);
        case U'\\': return "\\textbackslash";
        case U'^': return "\\textasciicircum";
        case U'~': return "\\textasciitilde";
        case 0x00A0: return "~";
        case 0x2001: case 0x2003: return "\\quad";
        case 0x2004: return "\\;";
        case 0x2005: return "\\:";
        case 0x2006: case 0x200A: return "\\,";
        case 0x200B: return "\\!";
        // Primes become apostrophes, which is what Joiner looks for when it joins them.
        case 0x2032: return "'";
        case 0x2033: return "''";
        case 0x2034: return "'''";
        // These characters have no visible form and are dropped.
        case 0x2061: case 0x2062: case 0x2063: case 0x2064: return {};
        // Beyond the table: characters TeX (and KaTeX) cannot take as they are.
        // Line ends become blanks: a blank line would end the formula.
        case U'\t': case U'\n': case U'\r': return " ";
        case 0x007F: return {};
        case 0x2028: case 0x2029: return " ";
        default: {
            if (needs_char_code(c)) {
                // At least four hexadecimal digits: U+0301 gives {\char"0301}. The closing brace
                // ends the number, so a digit that follows is not read as part of it.
                char hex[16];
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
                return std::string("{\\char\"") + hex + "}";
            }
            std::string out;
            utf8::append(out, c);
            return out;
        }
    }
}

// Empty when no accent command fits, which sends write to \overset or a script. Close marks differ
// on purpose in the table: "^" gives \hat while U+0302 gives \widehat.
std::optional<std::string_view> over_accent_command(std::string_view mark) {
    static constexpr std::pair<std::string_view, std::string_view> kAccents[] = {
        {"^", "\\hat"},
        {"`", "\\grave"},
        {"~", "\\tilde"},                // the TeX reader's \tilde
        {"\xC2\xA8", "\\ddot"},           // U+00A8, the TeX reader's \ddot
        {"\xC2\xAF", "\\overline"},        // U+00AF
        {"\xC2\xB0", "\\mathring"},        // U+00B0
        {"\xC2\xB4", "\\acute"},           // U+00B4
        {"\xCB\x86", "\\widehat"},         // U+02C6
        {"\xCB\x87", "\\check"},           // U+02C7
        {"\xCB\x98", "\\breve"},           // U+02D8
        {"\xCB\x9C", "\\widetilde"},       // U+02DC
        {"\xCC\x80", "\\grave"},           // U+0300
        {"\xCC\x81", "\\acute"},           // U+0301
        {"\xCC\x82", "\\widehat"},         // U+0302
        {"\xCC\x83", "\\widetilde"},       // U+0303
        {"\xCC\x84", "\\bar"},             // U+0304
        {"\xCC\x85", "\\overline"},        // U+0305
        {"\xCC\x86", "\\breve"},           // U+0306
        {"\xCC\x87", "\\dot"},             // U+0307
        {"\xCC\x88", "\\ddot"},            // U+0308
        {"\xCC\x8A", "\\mathring"},        // U+030A
        {"\xCC\x8C", "\\check"},           // U+030C
        {"\xE2\x80\xBE", "\\bar"},         // U+203E
        {"\xE2\x83\x96", "\\overleftarrow"},   // U+20D6
        {"\xE2\x83\x97", "\\vec"},            // U+20D7, the vector accent
        {"\xE2\x83\x9B", "\\dddot"},       // U+20DB
        {"\xE2\x83\x9C", "\\ddddot"},      // U+20DC
        {"\xE2\x8F\x9E", "\\overbrace"},   // U+23DE
    };
    for (const auto& [m, cmd] : kAccents) {
        // The whole mark has to match; a mark followed by something else finds no command.
        if (m == mark) return cmd;
    }
    return std::nullopt;
}

std::optional<std::string_view> under_accent_command(std::string_view mark) {
    if (mark == "_" || mark == "\xCC\xB2") return "\\underline";  // U+0332
    if (mark == "\xCC\xB3") return "\\underbar";                   // U+0333
    if (mark == "\xCC\xB1") return "\\underbar";                   // U+0331, the TeX reader's \underbar
    if (mark == "\xE2\x8F\x9F") return "\\underbrace";             // U+23DF
    return std::nullopt;
}

}  // namespace veltro::math
