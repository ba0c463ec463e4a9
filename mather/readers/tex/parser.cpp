/*
 * Turns a TeX token list into a tree of math nodes by recursive descent. parse_all() and
 * parse_until() loop over operands; parse_node() reads one operand with its scripts, and
 * parse_single() picks a `single` overload by token type. An operand reader starts with `current`
 * on its first token and leaves it on its last, so the caller does the step that follows. Errors
 * travel as ParseFailure exceptions: bracket() may catch one and reread its bracket as a plain
 * character, and parse_tex_tokens() turns the rest into a returned error.
 */
#include "mather/readers/tex/parser.h"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "common/icu_uc.h"
#include "common/utf8.h"
#include "mather/symbols/symbols.h"

namespace veltro::math {

namespace {

// Frames of parse_tex_node plus parse_tex_single: two per nesting level.
constexpr std::size_t kMaxParseFrames = 2 * kMaxNestingDepth;

// Thrown by fail() and DepthGuard to leave the recursive readers at once. It does not have to end
// the parse, since bracket() catches it as well.
struct ParseFailure {
    TexParseError error;
};

// Unwinds to the bracket attempt with this index on the attempt stack: it
// is known to fail, so what remains of its scan is skipped.
struct DoomedAttempt {
    // Compared in bracket() with the index of its own attempt; an attempt nested deeper sees a
    // different number, removes itself and rethrows.
    std::size_t attempt;
};

std::string text_of(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

// ASCII is answered directly and everything between 'z' and U+00AA is refused without asking ICU,
// because U+00AA is the first alphabetic character beyond ASCII.
bool is_letter(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
    return c >= 0xAA && icu_uc::api().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Takes a Row apart into its nodes and wraps any other node in a list of one, so callers can
// splice both the same way. An empty Row gives an empty list. Only the outer Row is opened; Rows
// inside it stay.
MathNodes node_into_list(MathNode node) {
    if (auto* row = std::get_if<Row>(&node)) return std::move(row->nodes);
    MathNodes list;
    list.push_back(std::move(node));
    return list;
}

// Mostly a test for the separators "&" and "\n", which travel through the node lists as Function
// nodes.
bool is_function(const MathNode& n, std::string_view name) {
    const auto* f = std::get_if<Function>(&n);
    return f && f->name == name;
}

// A delimiter character given as a symbol command (\|, \vert, \lbrace).
bool is_delimiter_symbol(char32_t c) {
    const MathClass cls = symbol_class(c);
    return cls == math_class::kOpening || cls == math_class::kClosing || cls == math_class::kFence;
}

class Parser {
public:
    // failed_bracket_ gets one flag per token. It is sized from c_, not from the parameter, which
    // has been moved from by then; this relies on c_ being declared before failed_bracket_.
    explicit Parser(TexTokenCursor cursor)
        : c_(std::move(cursor)), failed_bracket_(c_.tokens.size(), false) {}

    // The top level has no stop token and ends at EOF. Unlike parse_until() it keeps empty Rows in
    // the result. With an infix command, as in a \over b, everything becomes one fraction in a
    // list of one.
    MathNodes parse_all() {
        MathNodes result;
        std::optional<Infixed> infix;
        while (!is<tok::EndOfInput>(cur())) {
            if (take_infix(result, infix)) continue;
            result.push_back(parse_node().node);
            advance(c_);
        }
        if (infix) return node_into_list(infix_node(std::move(*infix), std::move(result)));
        return result;
    }

private:
    struct Scripted {
        MathNode node;
        bool bare_group;  // a brace group with no script sign after it
    };

    class DepthGuard {
    public:
        // Counts active parser frames so that deep nesting ends in a TooDeep error and not in a
        // stack overflow. The count drops again while an exception unwinds, which lets bracket()
        // carry on after catching one.
        explicit DepthGuard(std::size_t& depth) : depth_(depth) {
            if (++depth_ > kMaxParseFrames) {
                // The destructor does not run when the constructor throws, so the increment has to
                // be undone here.
                --depth_;
                throw ParseFailure{parse_error::TooDeep{}};
            }
        }
        ~DepthGuard() { --depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        std::size_t& depth_;
    };

    template <class T>
    static bool is(const TexToken& t) {
        return std::holds_alternative<T>(t);
    }
    const TexToken& cur() const { return token_at(c_, c_.current); }
    const TexToken& peek() const { return token_at(c_, c_.next); }
    void step() { advance(c_); }
    bool cur_is_paren(char32_t ch) const {
        const auto* p = std::get_if<tok::Paren>(&cur());
        return p && p->ch == ch;
    }

    [[noreturn]] static void fail(TexParseError e) { throw ParseFailure{std::move(e)}; }

    // One operand with the scripts that follow it.
    Scripted parse_node() {
        DepthGuard guard(depth_);
        // Must be noted before parse_single() moves the cursor. A group with one node comes back
        // as that node, so the braces can't be told from the result.
        const bool group = is<tok::LBrace>(cur());
        MathNode base = parse_single();
        const bool sub = is<tok::Underscore>(peek());
        const bool sup = is<tok::Circumflex>(peek());
        if (!sub && !sup) return {std::move(base), group};
        // The first step lands on the script sign, the second on the first token of the script.
        step();
        step();
        // The script is read with its own scripts, so x_1^2 first yields x with the script 1^2.
        // The code below takes that apart again and builds one SubSup from x, 1 and 2. In x_{1^2}
        // the braces set bare_group, and the power stays inside the subscript.
        Scripted script = parse_node();
        if (sub) {
            if (auto* s = std::get_if<Sup>(&script.node); s && !script.bare_group)
                return {SubSup{std::move(base), std::move(s->base), std::move(s->superscript)}, false};
            return {Sub{std::move(base), std::move(script.node)}, false};
        }
        // The mirror case: x^2_i reads the script as 2 with subscript i. SubSup takes base,
        // subscript, superscript in that order whichever sign came first, so both spellings give
        // the same node.
        if (auto* s = std::get_if<Sub>(&script.node); s && !script.bare_group)
            return {SubSup{std::move(base), std::move(s->subscript), std::move(s->base)}, false};
        return {Sup{std::move(base), std::move(script.node)}, false};
    }

    MathNode operand_with_scripts() { return parse_node().node; }

    // Reads nodes after the opening token up to the stop token; one node is
    // returned as itself, any other count as a Row.
    MathNode parse_until(const TexToken& stop) {
        // Callers leave `current` on the opening token. On return it rests on the stop token,
        // which the caller still has to pass.
        step();
        MathNodes nodes;
        std::optional<Infixed> infix;
        stops_.push_back(stop);
        for (;;) {
            // Checked before each operand, so an attempt known to fail is given up here and does
            // not scan on to the end of the input.
            if (doomed_ > 0) unwind_to_doomed_attempt();
            const TexToken& t = cur();
            // Comes before the comparison with `stop`, so a group left open ends in an error that
            // names the token it was waiting for.
            if (is<tok::EndOfInput>(t)) fail(parse_error::UnexpectedToken{stop, t});
            if (t == stop) break;
            if (take_infix(nodes, infix)) continue;
            MathNode n = parse_node().node;
            // Empty groups and ignored commands come back as an empty Row. Dropping them keeps
            // {{}a} a single node, so it is returned as `a` and not as a Row.
            if (!is_empty_row(n)) nodes.push_back(std::move(n));
            step();
        }
        stops_.pop_back();
        if (infix) return infix_node(std::move(*infix), std::move(nodes));
        if (nodes.size() == 1) return std::move(nodes.front());
        return Row{std::move(nodes)};
    }

    // What stands before an infix fraction command of a group.
    struct Infixed {
        tok::InfixKind kind;
        MathNodes numerator;
    };

    // At an infix command (\over, \choose): the nodes so far become the
    // numerator and the cursor moves past it. Only the first of a group
    // counts; later ones are dropped.
    bool take_infix(MathNodes& nodes, std::optional<Infixed>& infix) {
        // For {a \over b \over c} the first \over stores a as numerator and empties `nodes`; the
        // second is only stepped over, so b and c together form the denominator. Callers must
        // `continue` after true, because the cursor already stands on the next unread token.
        const auto* t = std::get_if<tok::Infix>(&cur());
        if (t == nullptr) return false;
        const tok::InfixKind kind = t->kind;
        if (kind == tok::InfixKind::Above) (void)read_dimension();  // the rule's thickness
        if (!infix) {
            infix = Infixed{kind, std::move(nodes)};
            // A moved-from vector has no guaranteed content; clearing it gives the denominator an
            // empty list to start from.
            nodes.clear();
        }
        step();
        return true;
    }

    // An empty side, as in {\over b}, becomes an empty Row, so the fraction still has two
    // operands.
    static MathNode row_of(MathNodes nodes) {
        if (nodes.size() == 1) return std::move(nodes.front());
        return Row{std::move(nodes)};
    }

    // \over and \above give a fraction with a line, \atop one without. The other three also drop
    // the line and put a pair of delimiters around it: n \choose k becomes a Fenced with "(" and
    // ")" holding a NoLine fraction.
    static MathNode infix_node(Infixed infix, MathNodes denominator) {
        MathNode num = row_of(std::move(infix.numerator));
        MathNode den = row_of(std::move(denominator));
        // Moves num and den out, so it can be called once at most; each switch case returns right
        // away.
        const auto fenced = [&](const char* open, const char* close) -> MathNode {
            Fenced fence{open, close, {}};
            fence.items.emplace_back(MathNode(Frac{std::move(num), std::move(den), FracKind::NoLine}));
            return fence;
        };
        switch (infix.kind) {
            case tok::InfixKind::Over:
            case tok::InfixKind::Above:
                return Frac{std::move(num), std::move(den), FracKind::Normal};
            case tok::InfixKind::Atop:
                return Frac{std::move(num), std::move(den), FracKind::NoLine};
            case tok::InfixKind::Choose:
                return fenced("(", ")");
            case tok::InfixKind::Brace:
                return fenced("{", "}");
            case tok::InfixKind::Brack:
                return fenced("[", "]");
        }
        return Frac{std::move(num), std::move(den), FracKind::Normal};
    }

    // A TeX length after the current token, in braces (\hspace{1em}) or
    // not (\kern-2mu), as a space in ems; nothing when it does not read as
    // one. The cursor ends on the length's last token.
    std::optional<Space> read_dimension() {
        std::string spec;
        if (is<tok::LBrace>(peek())) {
            step();
            spec = read_raw_text();
        } else {
            // The lexer turns a typed '-' into U+2212, so that is the character to look for. It
            // goes into `spec` as an ASCII '-'.
            if (const auto* op = std::get_if<tok::Operator>(&peek()); op && (op->ch == U'\u2212' || op->ch == U'+')) {
                spec += op->ch == U'+' ? '+' : '-';
                step();
            }
            const auto* number = std::get_if<tok::Number>(&peek());
            // A sign read before this point stays consumed even though no length is returned.
            if (number == nullptr) return std::nullopt;
            spec += number->text;
            step();
            // At most two letters belong to the unit. \kern1emx thus reads the length 1em and
            // leaves x as the next operand. The step() calls skip blanks, so 1 em works as well.
            for (int i = 0; i < 2; ++i) {
                const auto* op = std::get_if<tok::Operator>(&peek());
                // The ASCII test comes first and makes the narrowing to char below lossless.
                if (op == nullptr || op->ch > 0x7F || !is_letter(op->ch)) break;
                spec += static_cast<char>(op->ch);
                step();
            }
        }
        return dimension_in_ems(spec);
    }

    // Reads optional blanks, a sign, a decimal number and a unit, and gives the length in
    // eighteenths of an em. For -2mu: 2 * (1/18) * 18 + 0.5 = 2.5, cut to 2, and the sign makes it
    // Space{-2, 18}. Likewise 5pt gives 9/18 and 1ex gives 8/18.
    static std::optional<Space> dimension_in_ems(std::string_view spec) {
        std::size_t i = 0;
        while (i < spec.size() && spec[i] == ' ') ++i;
        bool negative = false;
        if (spec.substr(i).starts_with("\u2212")) {
            negative = true;
            // U+2212 takes three bytes in UTF-8. It gets here from the braced form, where
            // read_raw_text() copies the character unchanged.
            i += 3;
        } else if (i < spec.size() && (spec[i] == '-' || spec[i] == '+')) {
            negative = spec[i] == '-';
            ++i;
        }
        const std::size_t number_start = i;
        while (i < spec.size() && ((spec[i] >= '0' && spec[i] <= '9') || spec[i] == '.')) ++i;
        double value = 0;
        const auto parsed = std::from_chars(spec.data() + number_start, spec.data() + i, value);
        // The loop above accepts several dots, but from_chars stops at the second one. Requiring
        // that it used up the whole stretch rejects 1.2.3, and a missing number is rejected by the
        // first condition.
        const bool digits = i > number_start && parsed.ec == std::errc() && parsed.ptr == spec.data() + i;
        while (i < spec.size() && spec[i] == ' ') ++i;
        // The limit also keeps the integer conversion below in range: the largest factor is 7.227,
        // so 1000 * 7.227 * 18 stays near 130086.
        if (!digits || value > 1000) return std::nullopt;
        std::string_view unit = spec.substr(i);
        while (!unit.empty() && unit.back() == ' ') unit.remove_suffix(1);
        // Ems per unit. The name must match exactly, in lower case; a length without a unit or
        // with another one gives nothing.
        static constexpr std::pair<std::string_view, double> kEms[] = {
            {"em", 1},      {"ex", 0.431},   {"mu", 1.0 / 18}, {"pt", 0.1},     {"pc", 1.2},     {"in", 7.227},
            {"bp", 0.1004}, {"cm", 2.845},   {"mm", 0.2845},   {"dd", 0.107},   {"cc", 1.284},   {"px", 0.1},
        };
        for (const auto& [name, ems] : kEms) {
            if (unit != name) continue;
            // Rounds the magnitude and applies the sign afterwards, so that plus and minus lengths
            // round alike.
            const auto eighteenths = static_cast<std::int32_t>(value * ems * 18 + 0.5);
            return Space{negative ? -eighteenths : eighteenths, 18};
        }
        return std::nullopt;
    }

    // Expects `current` on the opening brace and leaves it on the first closing brace or on EOF,
    // which is not an error here. It moves `current` by hand, because advance() would skip the
    // Whitespace tokens that text needs. Only Operator, Number and Whitespace tokens add to the
    // result.
    std::string read_raw_text() {
        ++c_.current;
        std::string text;
        for (;; ++c_.current) {
            const TexToken& t = cur();
            if (is<tok::RBrace>(t) || is<tok::EndOfInput>(t)) break;
            if (const auto* op = std::get_if<tok::Operator>(&t)) {
                utf8::append(text, op->ch);
            } else if (const auto* num = std::get_if<tok::Number>(&t)) {
                text += num->text;
            } else if (is<tok::Whitespace>(t)) {
                text += ' ';
            }
        }
        // The first increment may start from the end of the list and overshoot it by one.
        if (c_.current > c_.tokens.size()) c_.current = c_.tokens.size();
        // The loop did not touch `next`, so it is stale; peek() and step() depend on it.
        c_.next = next_significant(c_, c_.current);
        return text;
    }

    // Reads one operand without its scripts. Handlers may keep the token reference while the
    // cursor moves, since the parser never changes the token list.
    MathNode parse_single() {
        DepthGuard guard(depth_);
        const TexToken& t = cur();
        return std::visit([&](const auto& token) { return single(token); }, t.base());
    }

    MathNode single(const tok::Number& t) { return Number{t.text}; }
    // Letters and other characters become different node types; the split follows is_letter(), so
    // Greek letters count as letters too.
    MathNode single(const tok::Operator& t) {
        if (is_letter(t.ch)) return Letter{text_of(t.ch)};
        return Operator{text_of(t.ch)};
    }
    MathNode single(const tok::Space& t) { return Space{t.numerator, t.denominator}; }
    // A column separator is passed on as an ordinary node. environment() later finds it by this
    // name and splits the rows there.
    MathNode single(const tok::Ampersand&) { return Function{"&"}; }
    MathNode single(const tok::NewLine&) {
        // An optional length as in \\[2pt] is skipped without being read. Brackets are counted, so
        // [a[b]c] runs through the depths 1, 2, 1, 0 and ends on the last one.
        const auto* p = std::get_if<tok::Paren>(&peek());
        if (p && p->ch == U'[') {
            step();
            int depth = 1;
            // Looks at the token ahead, so the cursor stops in front of EOF and the enclosing loop
            // still meets it.
            while (!is<tok::EndOfInput>(peek()) && depth >= 1) {
                step();
                if (cur_is_paren(U'[')) ++depth;
                if (cur_is_paren(U']')) --depth;
            }
        }
        return Function{"\n"};
    }
    MathNode single(const tok::LBrace&) { return parse_until(tok::RBrace{}); }
    MathNode single(const tok::Paren& t) { return bracket(t.ch); }
    MathNode single(const tok::Left&) { return left_right(); }
    MathNode single(const tok::Middle&) {
        // The separator has to follow \middle directly; anything but a bar or a fence symbol is an
        // error.
        step();
        if (cur_is_paren(U'|')) return Operator{"|"};
        // A bar given as a command (\vert, \|) separates as well.
        if (const auto* op = std::get_if<tok::Operator>(&cur()); op && symbol_class(op->ch) == math_class::kFence)
            return Operator{text_of(op->ch)};
        fail(parse_error::UnexpectedToken{tok::Paren{U'|'}, cur()});
    }
    MathNode single(const tok::Frac& t) {
        // The pattern for commands with arguments: step onto an operand, read it, step onto the
        // next. The cursor ends on the last token of the denominator. \frac12 works without braces
        // because the lexer has already split the digits.
        const FracKind kind = t.kind;
        step();
        MathNode num = operand_with_scripts();
        step();
        MathNode den = operand_with_scripts();
        return Frac{std::move(num), std::move(den), kind};
    }
    MathNode single(const tok::Binom&) {
        step();
        MathNode num = operand_with_scripts();
        step();
        MathNode den = operand_with_scripts();
        Fenced fence{"(", ")", {}};
        fence.items.emplace_back(MathNode(Frac{std::move(num), std::move(den), FracKind::NoLine}));
        return fence;
    }
    MathNode single(const tok::Sqrt&) {
        step();
        std::optional<MathNode> degree;
        // In \sqrt[3]{x} parse_until() starts on '[' and stops on ']', and the step after it
        // reaches the radicand. A missing ']' fails here, since this bracket is part of the
        // command and not a bracket() attempt.
        if (cur_is_paren(U'[')) {
            degree = parse_until(tok::Paren{U']'});
            step();
        }
        MathNode radicand = operand_with_scripts();
        if (degree) return Root{std::move(*degree), std::move(radicand)};
        return Sqrt{std::move(radicand)};
    }
    MathNode single(const tok::Boxed&) {
        step();
        return Boxed{operand_with_scripts()};
    }
    MathNode single(const tok::Phantom&) {
        step();
        return Phantom{operand_with_scripts()};
    }
    MathNode single(const tok::Overset&) {
        step();
        MathNode mark = operand_with_scripts();
        step();
        MathNode base = operand_with_scripts();
        return Over{std::move(base), std::move(mark), false};
    }
    MathNode single(const tok::Underset&) {
        step();
        MathNode mark = operand_with_scripts();
        step();
        MathNode base = operand_with_scripts();
        return Under{std::move(base), std::move(mark), false};
    }
    MathNode single(const tok::Over& t) {
        const char32_t ch = t.ch;
        step();
        // Reads the base without scripts, so in \hat x^2 the accent covers x alone and
        // parse_node() then attaches the 2 to the accented node.
        MathNode base = parse_single();
        return Over{std::move(base), AccentMark{text_of(ch)}, false};
    }
    MathNode single(const tok::Under& t) {
        const char32_t ch = t.ch;
        step();
        MathNode base = operand_with_scripts();
        return Under{std::move(base), UnderMark{text_of(ch)}, false};
    }
    MathNode single(const tok::Overbrace& t) {
        const char32_t ch = t.ch;
        step();
        MathNode base = parse_single();
        // A script directly after the brace is its label and goes over the brace sign, not beside
        // the base. It has to be consumed here, or parse_node() would make it a superscript of the
        // whole construct.
        if (is<tok::Circumflex>(peek())) {
            step();
            step();
            MathNode label = parse_single();
            return Over{std::move(base), Over{Operator{text_of(ch)}, std::move(label), false}, false};
        }
        return Over{std::move(base), OverMark{text_of(ch)}, false};
    }
    MathNode single(const tok::Underbrace& t) {
        const char32_t ch = t.ch;
        step();
        MathNode base = parse_single();
        // As for the overbrace, with the label below; a '^' at this place is left to parse_node().
        if (is<tok::Underscore>(peek())) {
            step();
            step();
            MathNode label = parse_single();
            return Under{std::move(base), Under{Operator{text_of(ch)}, std::move(label), false}, false};
        }
        return Under{std::move(base), UnderMark{text_of(ch)}, false};
    }
    MathNode single(const tok::Arrow& t) {
        const char32_t ch = t.ch;
        step();
        std::optional<MathNode> below;
        // The optional bracket holds what goes below the arrow, the required operand what goes
        // above it. Without the bracket the node is an Over and not an UnderOver.
        if (cur_is_paren(U'[')) {
            below = parse_until(tok::Paren{U']'});
            step();
        }
        MathNode above = parse_single();
        if (below) return UnderOver{Operator{text_of(ch)}, std::move(*below), std::move(above), false};
        return Over{Operator{text_of(ch)}, std::move(above), false};
    }
    MathNode single(const tok::Integral& t) {
        MathNode op = Operator{text_of(t.ch)};
        bool limits = false;
        // \limits or \nolimits must come between the sign and its scripts. Without either, the
        // scripts of an integral stand beside it.
        if (const auto* l = std::get_if<tok::Limits>(&peek())) {
            limits = l->limits;
            step();
        }
        return side_or_limits(std::move(op), limits, false);
    }
    // Up to one lower and one upper script read as bare operands. With
    // `limits`, both scripts become limits; a single one only when
    // `single_as_limit` (integrals keep a single script beside them).
    MathNode side_or_limits(MathNode op, bool limits, bool single_as_limit) {
        const bool implicit = false;
        std::optional<MathNode> lower, upper;
        // Two passes accept the scripts in either order: _a^b and ^b_a fill the same two slots.
        // The cursor stays on `op` when no script follows.
        for (int i = 0; i < 2; ++i) {
            if (is<tok::Underscore>(peek())) {
                step();
                step();
                lower = parse_single();
            } else if (is<tok::Circumflex>(peek())) {
                step();
                step();
                upper = parse_single();
            } else {
                break;
            }
        }
        if (lower && upper) {
            if (limits) return UnderOver{std::move(op), std::move(*lower), std::move(*upper), implicit};
            return SubSup{std::move(op), std::move(*lower), std::move(*upper)};
        }
        if (lower) {
            if (limits && single_as_limit) return Under{std::move(op), std::move(*lower), implicit};
            return Sub{std::move(op), std::move(*lower)};
        }
        if (upper) {
            if (limits && single_as_limit) return Over{std::move(op), std::move(*upper), implicit};
            return Sup{std::move(op), std::move(*upper)};
        }
        return op;
    }
    MathNode single(const tok::BigOp& t) {
        MathNode op = Operator{text_of(t.ch)};
        // Without an explicit command the scripts of a big operator go above and below by default,
        // and the branches further down mark a lower script, alone or with an upper one, as
        // implicit. With a command, side_or_limits() builds the node with that flag off.
        if (const auto* l = std::get_if<tok::Limits>(&peek())) {
            // \limits asks for the placement the operator has anyway;
            // \nolimits puts the scripts beside it.
            const bool limits = l->limits;
            step();
            return side_or_limits(std::move(op), limits, true);
        }
        if (is<tok::Underscore>(peek())) {
            step();
            step();
            // Read without scripts, so that in \sum_a^b the '^' is still ahead and is taken as the
            // operator's upper limit, not as a power of a.
            MathNode lower = parse_single();
            if (is<tok::Circumflex>(peek())) {
                step();
                step();
                MathNode upper = parse_single();
                return UnderOver{std::move(op), std::move(lower), std::move(upper), true};
            }
            return Under{std::move(op), std::move(lower), true};
        }
        if (is<tok::Circumflex>(peek())) {
            step();
            step();
            MathNode upper = parse_single();
            if (is<tok::Underscore>(peek())) {
                step();
                step();
                MathNode lower = parse_single();
                return UnderOver{std::move(op), std::move(lower), std::move(upper), true};
            }
            return Over{std::move(op), std::move(upper), false};
        }
        return op;
    }
    MathNode single(const tok::Lim& t) {
        MathNode fn = Function{std::string(t.text)};
        if (const auto* l = std::get_if<tok::Limits>(&peek())) {
            const bool limits = l->limits;
            step();
            // The cursor rests on the \nolimits token, so parse_node() sees the script sign next
            // and attaches it as usual.
            if (!limits) return fn;  // scripts go beside, attached by parse_node
        }
        // Only a lower script becomes a limit. In \lim_a^b the '^' is left over, and parse_node()
        // makes b a superscript of the finished Under node.
        if (is<tok::Underscore>(peek())) {
            step();
            step();
            MathNode sub = parse_single();
            return Under{std::move(fn), std::move(sub), true};
        }
        return fn;
    }
    MathNode single(const tok::Function& t) {
        const std::string_view name = t.text;
        // Function names stand alone, except for the modulo family, which also reads its argument
        // and returns a Row of spaces, word and argument. \pmod n gives a space, "(", "mod", a
        // space, n and ")"; \pod leaves out the word, \mod starts with a wider space.
        if (name != "bmod" && name != "mod" && name != "pmod" && name != "pod") return Function{std::string(name)};
        const std::string which(name);
        step();
        // Without scripts: in \pmod n^2 the power is attached to the whole Row by parse_node().
        MathNode arg = parse_single();
        MathNodes row;
        if (which == "bmod") {
            row.emplace_back(Space{2, 9});
            row.emplace_back(Function{"mod"});
            row.emplace_back(Space{2, 9});
            row.push_back(std::move(arg));
        } else if (which == "mod") {
            row.emplace_back(Space{4, 9});
            row.emplace_back(Function{"mod"});
            row.emplace_back(Space{2, 9});
            row.push_back(std::move(arg));
        } else if (which == "pmod") {
            row.emplace_back(Space{2, 9});
            row.emplace_back(Operator{"("});
            row.emplace_back(Function{"mod"});
            row.emplace_back(Space{2, 9});
            row.push_back(std::move(arg));
            row.emplace_back(Operator{")"});
        } else {
            row.emplace_back(Space{2, 9});
            row.emplace_back(Operator{"("});
            row.push_back(std::move(arg));
            row.emplace_back(Operator{")"});
        }
        return Row{std::move(row)};
    }
    MathNode single(const tok::OperatorName&) {
        // read_raw_text() wants the cursor on the opening brace, so one step has to come first;
        // \text works the same way.
        step();
        return Function{read_raw_text()};
    }
    MathNode single(const tok::Text& t) {
        const MathVariant v = t.variant;
        step();
        return Text{read_raw_text(), v};
    }
    MathNode single(const tok::Style& t) {
        const MathVariant v = t.variant;
        step();
        // Opens a braced group, so \mathbf{ab} holds a and b directly and not one Row.
        return Styled{v, node_into_list(parse_single())};
    }
    MathNode single(const tok::Big& t) {
        const std::int32_t n = t.numerator, d = t.denominator;
        step();
        if (const auto* p = std::get_if<tok::Paren>(&cur())) return SizedDelimiter{Operator{text_of(p->ch)}, n, d};
        // Symbols such as \vert arrive as Operator tokens, while typed brackets are Paren tokens,
        // so both kinds have to be checked.
        if (const auto* op = std::get_if<tok::Operator>(&cur()); op && is_delimiter_symbol(op->ch))
            return SizedDelimiter{Operator{text_of(op->ch)}, n, d};
        fail(parse_error::UnexpectedToken{tok::Paren{U'?'}, cur()});
    }
    MathNode single(const tok::Wrap& t) {
        const std::uint8_t dropped = t.dropped;
        // Reads and discards the leading operands, then returns the one after them: with dropped =
        // 1, {a}{b} yields b. The discarded operands are still parsed, so an error inside them
        // fails the formula.
        for (std::uint8_t i = 0; i < dropped; ++i) {
            step();
            (void)operand_with_scripts();
        }
        step();
        if (cur_is_paren(U'[')) {  // \smash[t]{x}
            (void)parse_until(tok::Paren{U']'});
            step();
        }
        return operand_with_scripts();
    }
    MathNode single(const tok::Enclose& t) {
        Fenced fence{text_of(t.open), text_of(t.close), {}};
        step();
        // The content of a group is spliced in, so the fence holds its nodes one by one, as in
        // bracket() and left_right().
        for (auto& n : node_into_list(operand_with_scripts())) fence.items.emplace_back(std::move(n));
        return fence;
    }
    MathNode single(const tok::Skip&) {
        if (const auto* star = std::get_if<tok::Operator>(&peek()); star && star->ch == U'*') step();
        if (auto space = read_dimension()) return *space;
        // When no length can be read the command leaves nothing visible; parse_until() drops the
        // empty Row.
        return Row{};
    }
    MathNode single(const tok::Switch& t) {
        const MathVariant v = t.variant;
        MathNodes nodes;
        // Tests the token ahead and not the current one, so the terminator stays unread and the
        // enclosing loop can act on it.
        while (!ends_switch(peek())) {
            step();
            MathNode n = parse_node().node;
            if (!is_empty_row(n)) nodes.push_back(std::move(n));
        }
        return Styled{v, std::move(nodes)};
    }
    // Where a font switch's reach ends: its group's end, a cell or row
    // boundary, or an infix command of the group.
    bool ends_switch(const TexToken& t) const {
        return is<tok::EndOfInput>(t) || is<tok::RBrace>(t) || is<tok::Ampersand>(t) || is<tok::NewLine>(t) ||
               is<tok::End>(t) || is<tok::Right>(t) || is<tok::Infix>(t) || (!stops_.empty() && t == stops_.back());
    }
    MathNode single(const tok::Command& t) {
        // With keep_unknown the command appears in the output by name: \foo becomes a Letter
        // "\foo". Otherwise an unknown command is an error.
        if (c_.keep_unknown) return Letter{"\\" + t.name};
        fail(parse_error::NotSupported{t});
    }
    MathNode single(const tok::Ignored& t) {
        // The argument is parsed only to move the cursor past it, so it has to be well formed too.
        if (t.drops_argument) {
            step();
            (void)operand_with_scripts();
        }
        return Row{};
    }
    MathNode single(const tok::Begin&) { return environment(); }
    MathNode single(const tok::Substack&) { return substack(); }
    // Takes the token types without an overload of their own, since an exact non-template match
    // wins. These cannot start an operand: a stray '}', a script sign, or EOF where an argument is
    // due, as in x^ at the end.
    template <class T>
    MathNode single(const T& t) {
        fail(parse_error::NotSupported{t});
    }

    // Tries to read a bracket pair and falls back to a lone character. For "((a" the inner attempt
    // reaches the end, flags token 1 as failed and marks the outer attempt doomed. The outer loop
    // then throws DoomedAttempt{0}, token 0 is flagged and returned as an Operator, and reading
    // goes on at token 1, which is now taken as a lone bracket at once.
    MathNode bracket(char32_t ch) {
        char32_t partner;
        switch (ch) {
            case U'(': partner = U')'; break;
            case U'[': partner = U']'; break;
            case U'|': partner = U'|'; break;
            // A closing bracket arrives here when no enclosing group is waiting for it, and is
            // shown as a character.
            default: return Operator{text_of(ch)};
        }
        // Saved for going back: after a failed attempt the cursor has moved far ahead.
        const std::size_t at = c_.current, next = c_.next;
        // Each failed bracket sends the reader back to its start. Without this memory the brackets
        // inside would be tried anew each time, and the work could double with every nesting
        // level.
        if (at < failed_bracket_.size() && failed_bracket_[at]) return Operator{text_of(ch)};
        const std::size_t attempt = attempts_.size();
        attempts_.push_back({partner, false});
        bool reached_end = false;
        try {
            // A failure inside the pair is not lost by being caught. In (\foo) with unknown
            // commands refused, the bracket becomes a character, \foo is read again outside the
            // attempt and raises the same error.
            MathNode content = parse_until(tok::Paren{partner});
            drop_attempt();
            Fenced fence{text_of(ch), text_of(partner), {}};
            for (auto& n : node_into_list(std::move(content))) fence.items.emplace_back(std::move(n));
            return fence;
        } catch (const ParseFailure& failure) {
            // Brackets nested past the depth cap (a long run of lone
            // brackets nests that way while each looks for its partner) are
            // read as lone ones from there on, so that the formula is still
            // read.
            const auto* unexpected = std::get_if<parse_error::UnexpectedToken>(&failure.error);
            // Only running out of input tells something about the enclosing attempts. After
            // another failure, such as an unsupported token or too much depth, they go on trying.
            reached_end = unexpected && std::holds_alternative<tok::EndOfInput>(unexpected->found);
        } catch (const DoomedAttempt& doomed) {
            // Meant for an attempt further out. This one was cut off, not proven to fail, so it is
            // not flagged in failed_bracket_ and may be tried again.
            if (doomed.attempt != attempt) {
                drop_attempt();
                throw;
            }
            reached_end = true;
        }
        drop_attempt();
        // Every enclosing attempt for the same closer scans the same tokens
        // after this one and cannot find it either.
        if (reached_end) {
            for (auto& a : attempts_) {
                // The test for `doomed` keeps an attempt from being counted twice in doomed_.
                if (a.stop == partner && !a.doomed) {
                    a.doomed = true;
                    ++doomed_;
                }
            }
        }
        // A lone bracket: an ordinary character, and what follows is read again.
        if (at < failed_bracket_.size()) failed_bracket_[at] = true;
        // Back on the bracket itself: it counts as a finished one-token operand, and the caller's
        // step moves on to what follows it.
        c_.current = at;
        c_.next = next;
        return Operator{text_of(ch)};
    }

    // Must run exactly once on each way out of an attempt, because indexes into attempts_ identify
    // attempts and doomed_ has to match the flags in it.
    void drop_attempt() {
        if (attempts_.back().doomed) --doomed_;
        attempts_.pop_back();
    }

    [[noreturn]] void unwind_to_doomed_attempt() {
        // Finds the innermost doomed attempt; doomed ones further out are noticed by their own
        // loops next. Needs doomed_ > 0, or the search would find nothing and i - 1 would wrap
        // around.
        std::size_t i = attempts_.size();
        while (i > 0 && !attempts_[i - 1].doomed) --i;
        throw DoomedAttempt{i - 1};
    }

    std::optional<std::string> delimiter_text(const TexToken& t, char32_t angle) {
        if (const auto* p = std::get_if<tok::Paren>(&t)) return text_of(p->ch);
        if (const auto* op = std::get_if<tok::Operator>(&t)) {
            // An empty string is a valid result, the invisible delimiter of \left. or \right., and
            // differs from nullopt, which means that no delimiter was found.
            if (op->ch == U'.') return std::string();
            // `angle` is the angle bracket of the side being read, so '<' is converted on the left
            // and '>' on the right.
            if (op->ch == U'<' && angle == U'\u27E8') return text_of(U'\u27E8');
            if (op->ch == U'>' && angle == U'\u27E9') return text_of(U'\u27E9');
            if (is_delimiter_symbol(op->ch)) return text_of(op->ch);
        }
        return std::nullopt;
    }

    MathNode left_right() {
        step();
        auto open = delimiter_text(cur(), U'\u27E8');
        if (!open) fail(parse_error::MissingParenthesis{tok::Left{}, cur()});
        // Starts from the opening delimiter and stops on \right, so one more step reaches the
        // closing delimiter. Nested pairs consume their own \right, and the two delimiters need
        // not match.
        MathNode content = parse_until(tok::Right{});
        step();
        auto close = delimiter_text(cur(), U'\u27E9');
        if (!close) fail(parse_error::MissingParenthesis{tok::Right{}, cur()});
        Fenced fence{std::move(*open), std::move(*close), {}};
        for (auto& n : node_into_list(std::move(content))) fence.items.emplace_back(std::move(n));
        return fence;
    }

    MathNode environment() {
        step();
        std::string name = read_raw_text();
        while (!name.empty() && name.back() == '*') name.pop_back();
        // KaTeX's other environments, read as the one they resemble.
        if (name == "smallmatrix" || name == "gathered" || name == "gather" || name == "equation" ||
            name == "split" || name == "multline") {
            name = name == "split" ? "aligned" : "matrix";
        } else if (name == "alignat" || name == "alignedat") {
            // Steps from the closing brace of the name to the opening brace of the next argument,
            // as the array column spec below does.
            step();
            (void)read_raw_text();  // the column pair count
            name = "aligned";
        } else if (name == "darray" || name == "subarray") {
            name = "array";
        } else if (name == "dcases") {
            name = "cases";
        } else if (name == "drcases") {
            name = "rcases";
        }
        std::vector<ColumnAlign> spec_aligns;
        if (name == "array") {
            step();
            // Vertical bars in the spec are Paren tokens, which read_raw_text() leaves out, so c|c
            // gives two columns.
            spec_aligns = column_aligns_from_spec(read_raw_text());
        }
        // The body is read before the name is judged, so an error inside it is reported ahead of
        // an unknown environment. A nested environment comes back as one finished node, and its
        // separators don't split this one.
        MathNode body = parse_until(tok::End{});
        MathNodes items = node_into_list(std::move(body));
        if (!items.empty() && is_function(items.back(), "\n")) items.pop_back();

        std::vector<MatrixRow> rows(1);
        MatrixCell piece;
        auto close_cell = [&] {
            MatrixCell cell;
            for (auto& n : piece) {
                // Opens Rows by one level, so a group in a cell adds its nodes directly to the
                // cell.
                if (auto* r = std::get_if<Row>(&n)) {
                    for (auto& child : r->nodes) cell.push_back(std::move(child));
                } else {
                    cell.push_back(std::move(n));
                }
            }
            piece.clear();
            rows.back().push_back(std::move(cell));
        };
        for (auto& item : items) {
            if (is_function(item, "\n")) {
                close_cell();
                rows.emplace_back();
            } else if (is_function(item, "&")) {
                close_cell();
            } else {
                piece.push_back(std::move(item));
            }
        }
        // No separator follows the last cell. An empty body thus still gives one row with one
        // empty cell.
        close_cell();

        // Shorter rows are filled with blank cells up to the widest one, so the matrix is
        // rectangular.
        std::size_t columns = 0;
        for (const auto& row : rows) columns = std::max(columns, row.size());
        for (auto& row : rows)
            while (row.size() < columns) row.push_back(MatrixCell{MathNode(Space{2, 9})});

        std::vector<ColumnAlign> aligns;
        if (name == "array") {
            aligns = std::move(spec_aligns);
        } else if (name == "align" || name == "aligned") {
            aligns = alternating_column_aligns(0, columns);
        } else if (name == "cases" || name == "rcases") {
            aligns.assign(columns, ColumnAlign::Left);
        } else {
            aligns.assign(columns, ColumnAlign::Center);
        }
        MathNode matrix = Matrix{std::move(aligns), std::move(rows)};
        // Moves the matrix out, so only one branch of the chain below may call it.
        auto fenced = [&](std::string open, std::string close) -> MathNode {
            Fenced f{std::move(open), std::move(close), {}};
            f.items.emplace_back(std::move(matrix));
            return f;
        };
        MathNode result;
        if (name == "matrix" || name == "array" || name == "align" || name == "aligned") {
            result = std::move(matrix);
        } else if (name == "cases") {
            result = fenced("{", "");
        } else if (name == "rcases") {
            result = fenced("", "}");
        } else if (name == "pmatrix") {
            result = fenced("(", ")");
        } else if (name == "bmatrix") {
            result = fenced("[", "]");
        } else if (name == "Bmatrix") {
            result = fenced("{", "}");
        } else if (name == "vmatrix") {
            result = fenced("\u2223", "\u2223");
        } else if (name == "Vmatrix") {
            result = fenced("\u2225", "\u2225");
        } else {
            fail(parse_error::UnknownEnvironment{name});
        }
        // Onto the brace after \end; reading the name leaves the cursor on its closing brace, the
        // last token of the environment.
        step();
        (void)read_raw_text();  // the end name is not compared
        return result;
    }

    MathNode substack() {
        step();
        // The group is opened into its nodes and cut at the "\n" markers. Each line becomes a row
        // with a single cell, whose nodes are kept together in a Row.
        MathNodes items = node_into_list(operand_with_scripts());
        std::vector<MatrixRow> rows;
        MathNodes piece;
        for (auto& item : items) {
            if (is_function(item, "\n")) {
                rows.push_back(MatrixRow{MatrixCell{MathNode(Row{std::move(piece)})}});
                piece.clear();
            } else {
                piece.push_back(std::move(item));
            }
        }
        // The last line has no marker after it and is added here.
        rows.push_back(MatrixRow{MatrixCell{MathNode(Row{std::move(piece)})}});
        return Matrix{{ColumnAlign::Center}, std::move(rows)};
    }

    struct Attempt {
        char32_t stop;
        bool doomed;
    };

    TexTokenCursor c_;
    // By token index: brackets that were tried and found to have no partner. Flags are never
    // reset, since the tokens don't change.
    std::vector<bool> failed_bracket_;
    std::vector<Attempt> attempts_;  // active bracket pairs, innermost last
    std::vector<TexToken> stops_;     // the tokens that end the groups being read, innermost last
    // Equals the number of entries in attempts_ with `doomed` set; it spares parse_until() a
    // search before each operand.
    std::size_t doomed_ = 0;         // attempts known to fail
    std::size_t depth_ = 0;
};

}  // namespace

// The last branch takes whatever type the others leave, which is TooDeep. A new error type needs a
// branch of its own, or it would be reported as nesting.
std::string parse_error_message(const TexParseError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, parse_error::UnexpectedToken>) {
                return "The token \"" + token_display(e.expected) + "\" is expected, but the token \"" +
                       token_display(e.found) + "\" is found.\"";
            } else if constexpr (std::is_same_v<E, parse_error::MissingParenthesis>) {
                return "There must be a parenthesis after \"" + token_display(e.after) +
                       "\", but not found. Insted, \"" + token_display(e.found) + "\" is found.";
            } else if constexpr (std::is_same_v<E, parse_error::UnknownEnvironment>) {
                return "An unknown environment \"" + e.name + "\" is found";
            } else if constexpr (std::is_same_v<E, parse_error::NotSupported>) {
                return "The token \"" + token_display(e.token) + "\" is not supported";
            } else {
                return "The formula is nested more than " + std::to_string(kMaxNestingDepth) + " levels deep";
            }
        },
        error);
}

std::variant<MathNodes, TexParseError> parse_tex_tokens(TexTokenCursor cursor) {
    // One Parser serves one parse: it owns the cursor, and its bracket flags belong to that token
    // list.
    Parser parser(std::move(cursor));
    try {
        // DoomedAttempt needs no handler here. It is thrown only while the attempt it names is
        // active, and the bracket() call that owns the attempt catches it.
        return parser.parse_all();
    } catch (ParseFailure& failure) {
        return std::move(failure.error);
    }
}

std::variant<MathNodes, std::string> parse_tex(std::string_view text, bool keep_unknown) {
    auto result = parse_tex_tokens(tokenize_tex(text, keep_unknown));
    if (auto* nodes = std::get_if<MathNodes>(&result)) return std::move(*nodes);
    return parse_error_message(std::get<TexParseError>(result));
}

std::vector<ColumnAlign> column_aligns_from_spec(std::string_view spec) {
    std::vector<ColumnAlign> aligns;
    std::size_t pos = 0;
    while (pos < spec.size()) {
        const auto d = utf8::decode_at(spec, pos);
        // Moves by whole characters, so a multi-byte character counts as one column. "lcr" gives
        // Left, Center, Right.
        pos += d.len;
        aligns.push_back(d.cp == U'l' ? ColumnAlign::Left : d.cp == U'r' ? ColumnAlign::Right : ColumnAlign::Center);
    }
    return aligns;
}

// The side follows the column's own index, not its distance from `first`: 0 to 3 gives Right,
// Left, Right, while 1 to 3 gives Left, Right. In aligned formulas the two sides of an '&' thus
// meet at it. An empty range gives an empty list.
std::vector<ColumnAlign> alternating_column_aligns(std::size_t first, std::size_t end) {
    std::vector<ColumnAlign> aligns;
    for (std::size_t i = first; i < end; ++i) aligns.push_back(i % 2 == 0 ? ColumnAlign::Right : ColumnAlign::Left);
    return aligns;
}

}  // namespace veltro::math
