// OMML elements to math nodes, by local name; prefixes and namespaces are
// not looked at, so w:r and w:t inside a formula read like m:r and m:t.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

#include "common/icu_uc.h"
#include "common/utf8.h"
#include "mather/readers/omml/omml_reader.h"
#include "mather/symbols/symbols.h"

namespace veltro::math {
namespace {

using xml::Element;

// Widest matrix a column description may stand for (Word allows 64 columns).
constexpr std::size_t kMaxColumnCount = 64;

std::optional<std::string_view> val(const Element& e) { return xml::attribute(e, "val"); }

// The value of parent's first child `name`, if that child has one.
std::optional<std::string_view> child_val(const Element* parent, std::string_view name) {
    // A null parent is accepted so that callers can pass the result of first_child straight in. An
    // element without its properties block then falls back to the default, as in accent and bar.
    if (!parent) return std::nullopt;
    const Element* child = xml::first_child(*parent, name);
    return child ? val(*child) : std::nullopt;
}

// Wider than the ASCII digits: by Unicode category, signs such as ² and ½ count too. This test
// serves only to take a whole text as one Number; numeral_length and math_char accept 0 to 9
// alone.
bool is_numeric(char32_t c) {
    if (c >= U'0' && c <= U'9') return true;
    const auto type = icu_uc::api().char_type(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Anything else counts as on, and run treats a missing value the same way, so a bare m:nor
// switches normal text on.
bool is_off(std::string_view v) { return v == "off" || v == "0" || v == "false"; }

// Walks the element tree recursively: element guards the depth, dispatch picks a handler by local
// name, and the handlers come back to element for their parts. The depth is the only state.
// Handlers return a list of nodes, and a construct that lacks a required part gives an empty list
// instead of an error, so the rest of the formula survives.
class Converter {
public:
    // All descent passes through here, so the cap bounds the recursion on deeply nested input. An
    // element at the limit gives an empty list, and the depth is lowered again after dispatch so
    // that siblings start from the same level.
    MathNodes element(const Element& e) {
        if (depth_ >= kMaxNestingDepth) return {};
        ++depth_;
        MathNodes out = dispatch(e);
        --depth_;
        return out;
    }

private:
    std::size_t depth_ = 0;

    // Child text that is not inside an element is skipped, so whitespace between tags adds
    // nothing. Results are spliced into one flat list: two runs in an m:e become siblings, not
    // nested lists.
    MathNodes children(const Element& e) {
        MathNodes out;
        for (const auto& child : e.children) {
            if (const auto* ce = std::get_if<Element>(&child)) {
                auto nodes = element(*ce);
                std::move(nodes.begin(), nodes.end(), std::back_inserter(out));
            }
        }
        return out;
    }

    // A single node stands for itself, while none or several become a Row. Empty content thus
    // turns into an empty Row, which radical, nary and pre_scripts test for.
    static MathNode as_node(MathNodes nodes) {
        if (nodes.size() == 1) return std::move(nodes.front());
        return Row{std::move(nodes)};
    }

    // Tells a missing child (nullopt) from one that is present but empty (an empty Row). An sSup
    // without m:sup is dropped, but one with an empty m:sup still gives a Sup.
    std::optional<MathNode> named(const Element& e, std::string_view name) {
        const Element* child = xml::first_child(e, name);
        if (!child) return std::nullopt;
        return as_node(element(*child));
    }

    // A braced list would copy the node, since the elements of an initializer list are const;
    // push_back moves it.
    static MathNodes one(MathNode node) {
        MathNodes out;
        out.push_back(std::move(node));
        return out;
    }

    MathNodes dispatch(const Element& e) {
        const std::string_view name = e.local_name;
        // These elements only group, so the nodes of their children pass straight up. A slot such
        // as num, reached through named, takes this path too before as_node makes one node of it.
        if (name == "oMathPara" || name == "oMath" || name == "e" || name == "num" || name == "den" ||
            name == "sub" || name == "sup" || name == "lim" || name == "deg" || name == "fName" ||
            name == "hyperlink") {
            return children(e);
        }
        if (name == "r") return run(e);
        if (name == "t") return math_text(e);
        if (name == "d") return delimiter(e);
        if (name == "f") return fraction(e);
        if (name == "rad") return radical(e);
        if (name == "nary") return nary(e);
        if (name == "acc") return accent(e);
        if (name == "bar") return bar(e);
        if (name == "groupChr") return group_char(e);
        if (name == "sSub") {
            auto base = named(e, "e");
            auto sub = named(e, "sub");
            if (!base || !sub) return {};
            return one(Sub{std::move(*base), std::move(*sub)});
        }
        if (name == "sSup") {
            auto base = named(e, "e");
            auto sup = named(e, "sup");
            if (!base || !sup) return {};
            return one(Sup{std::move(*base), std::move(*sup)});
        }
        if (name == "sSubSup") {
            auto base = named(e, "e");
            auto sub = named(e, "sub");
            auto sup = named(e, "sup");
            if (!base || !sub || !sup) return {};
            return one(SubSup{std::move(*base), std::move(*sub), std::move(*sup)});
        }
        if (name == "sPre") return pre_scripts(e);
        if (name == "limLow") {
            auto base = named(e, "e");
            auto lim = named(e, "lim");
            if (!base || !lim) return {};
            return one(Under{std::move(*base), std::move(*lim)});
        }
        if (name == "limUpp") {
            auto base = named(e, "e");
            auto lim = named(e, "lim");
            if (!base || !lim) return {};
            return one(Over{std::move(*base), std::move(*lim)});
        }
        // The name and its argument become two neighbouring nodes; no node ties them together.
        if (name == "func") {
            auto fname = named(e, "fName");
            auto arg = named(e, "e");
            if (!fname || !arg) return {};
            MathNodes out;
            out.push_back(std::move(*fname));
            out.push_back(std::move(*arg));
            return out;
        }
        if (name == "box") {
            auto body = named(e, "e");
            if (!body) return {};
            return one(std::move(*body));
        }
        if (name == "borderBox") {
            auto body = named(e, "e");
            if (!body) return {};
            return one(Boxed{std::move(*body)});
        }
        if (name == "phant") {
            auto body = named(e, "e");
            if (!body) return {};
            return one(Phantom{std::move(*body)});
        }
        if (name == "m") return matrix(e);
        if (name == "eqArr") return equation_array(e);
        // Other names give nothing, and their content goes with them. This is also how the rPr
        // that children meets inside a run stays out of the formula.
        return {};
    }

    // Properties are read before the content because they decide how it is read: as one raw Text,
    // as upright letters, as plain nodes, or as nodes wrapped in Styled.
    MathNodes run(const Element& r) {
        bool normal_text = false;
        bool upright = false;  // an explicit m:sty "p" without a math alphabet
        MathVariant variant = MathVariant::Normal;
        if (const Element* props = xml::first_child(r, "rPr")) {
            // Style "p" is also what a run without m:sty gets, so style_given records whether it
            // was written out; only then are letters set upright.
            std::string style = "p";
            std::string script;
            bool style_given = false;
            for (const auto& child : props->children) {
                const auto* ce = std::get_if<Element>(&child);
                if (!ce) continue;
                const auto v = val(*ce);
                if (ce->local_name == "nor") {
                    normal_text = !(v && is_off(*v));
                } else if (v && ce->local_name == "sty") {
                    style = std::string(*v);
                    style_given = true;
                } else if (v && ce->local_name == "scr") {
                    script = std::string(*v);
                }
            }
            variant = run_variant(script, style);
            // With scr "fraktur" and sty "p" the variant is Fraktur and upright stays false; sty
            // "p" alone gives Normal and upright true.
            upright = variant == MathVariant::Normal && style == "p" && style_given;
        }
        // Normal text bypasses math_text, so its digits, spaces and signs stay together in one
        // string instead of being split into nodes.
        if (normal_text) {
            std::string text;
            for (const auto& child : r.children) {
                const auto* ce = std::get_if<Element>(&child);
                if (!ce || ce->local_name != "t") continue;
                if (const auto t = xml::first_text(*ce)) text += *t;
            }
            return one(Text{std::move(text), variant});
        }
        MathNodes nodes = children(r);
        if (upright) return upright_nodes(r, std::move(nodes));
        if (variant == MathVariant::Normal) return nodes;
        return one(Styled{variant, std::move(nodes)});
    }

    // Letters set upright on purpose keep that: a word is an operator name
    // (\operatorname{Var}), other letters are \mathrm; the rest is as it is.
    static MathNodes upright_nodes(const Element& r, MathNodes nodes) {
        // math_text keeps a text that starts with a backslash whole as a Letter; such a Letter
        // does not count here. A run of only those, numbers or operators is returned unchanged.
        const bool has_letter = std::any_of(nodes.begin(), nodes.end(), [](const MathNode& n) {
            const auto* l = std::get_if<Letter>(&n);
            return l && !l->text.empty() && l->text.front() != '\\';
        });
        if (!has_letter) return nodes;
        // word holds just the last m:t, so it speaks for the whole run only when there is exactly
        // one. The count guards against losing the earlier texts.
        std::size_t texts = 0;
        std::string_view word;
        for (const auto& child : r.children) {
            const auto* ce = std::get_if<Element>(&child);
            if (!ce || ce->local_name != "t") continue;
            ++texts;
            word = xml::first_text(*ce).value_or("");
        }
        // "Var" becomes Function "Var", while a lone "d" is too short and becomes Styled around
        // its Letter. Names that math_text already turned into a Function have no Letter and left
        // above.
        if (texts == 1 && is_operator_name(word)) return one(Function{std::string(word)});
        return one(Styled{MathVariant::Normal, std::move(nodes)});
    }

    // Two or more ASCII letters, or one of the spaced limit names.
    static bool is_operator_name(std::string_view word) {
        if (word == "lim inf" || word == "lim sup") return true;
        return word.size() >= 2 && std::all_of(word.begin(), word.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
               });
    }

    // Combinations without an alphabet of their own fall back: "bi" with script or fraktur gives
    // the regular weight, and monospace and double-struck ignore the style. An unlisted script
    // value leaves the choice to the style alone.
    static MathVariant run_variant(std::string_view script, std::string_view style) {
        const bool b = style == "b", i = style == "i", bi = style == "bi";
        if (script == "script") return b ? MathVariant::BoldScript : MathVariant::Script;
        if (script == "fraktur") return b ? MathVariant::BoldFraktur : MathVariant::Fraktur;
        if (script == "monospace") return MathVariant::Monospace;
        if (script == "sans-serif") {
            return b ? MathVariant::SansSerifBold
                 : i ? MathVariant::SansSerifItalic
                 : bi ? MathVariant::SansSerifBoldItalic
                      : MathVariant::SansSerif;
        }
        if (script == "double-struck") return MathVariant::DoubleStruck;
        return b ? MathVariant::Bold : i ? MathVariant::Italic : bi ? MathVariant::BoldItalic : MathVariant::Normal;
    }

    // Tries meanings of the whole text first and splits it into characters only when none fits.
    // The order matters: a lone U+200B has to be caught before the character loop, which would
    // make it a Space of width 0 instead of an empty Row.
    static MathNodes math_text(const Element& t) {
        const auto text = xml::first_text(t);
        if (!text || text->empty()) return {};
        bool numeric = true;
        for (std::size_t i = 0; i < text->size() && numeric;) {
            const auto d = utf8::decode_at(*text, i);
            numeric = is_numeric(d.cp);
            i += d.len;
        }
        // "3.14" does not pass as numeric because of its point; the character loop below still
        // makes it one Number through numeral_length.
        if (numeric) return one(Number{std::string(*text)});
        if (is_math_function_name(*text)) {
            return one(Function{std::string(*text)});
        }
        if (text->front() == '\\') return one(Letter{std::string(*text)});
        // A blank run stands for an empty group (TeX {}).
        if (*text == "\xE2\x80\x8B") return one(Row{});
        // A text of spaces only is one space of their total width.
        if (auto width = total_space_width(*text)) return one(std::move(*width));
        MathNodes out;
        for (std::size_t i = 0; i < text->size();) {
            // Takes the longest numeral or else one code point, so "2x10.5" gives Number 2, Letter
            // x and Number 10.5.
            if (const auto len = numeral_length(text->substr(i))) {
                out.push_back(Number{std::string(text->substr(i, len))});
                i += len;
                continue;
            }
            const auto d = utf8::decode_at(*text, i);
            out.push_back(math_char(d.cp, text->substr(i, d.len)));
            i += d.len;
        }
        return out;
    }

    // Length of the numeral at the start of the text, as TeX reads one:
    // ASCII digits with at most one decimal point between digits.
    static std::size_t numeral_length(std::string_view text) {
        const auto is_digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
        std::size_t i = 0;
        while (is_digit(i)) ++i;
        // The point belongs to the numeral only if a digit follows: "3.14" gives 4, "3." gives 1,
        // ".5" gives 0, and "1.2.3" gives 3. is_digit checks the bounds itself, so looking ahead
        // at the end of the text is allowed.
        if (i > 0 && i < text.size() && text[i] == '.' && is_digit(i + 1)) {
            ++i;
            while (is_digit(i)) ++i;
        }
        return i;
    }

    // Widths are fractions of an em. Each denominator must divide 18, because total_space_width
    // adds in whole eighteenths and its integer division would cut off a remainder.
    static std::optional<Space> space_of(char32_t c) {
        switch (c) {
            case 0x0020: case 0x00A0: case 0x2005: case 0x205F: return Space{2, 9};
            case 0x2000: case 0x2002: return Space{1, 2};
            case 0x2001: case 0x2003: return Space{1, 1};
            case 0x2004: case 0x2007: return Space{1, 3};
            case 0x2006: case 0x2008: case 0x2009: case 0x202F: return Space{1, 6};
            case 0x200A: return Space{1, 9};
            case 0x200B: return Space{0, 1};
            default: return std::nullopt;
        }
    }

    // Two or more space characters and nothing else: their widths added up
    // (all are whole eighteenths of an em).
    static std::optional<Space> total_space_width(std::string_view text) {
        std::int64_t eighteenths = 0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < text.size();) {
            const auto d = utf8::decode_at(text, i);
            const auto space = space_of(d.cp);
            if (!space) return std::nullopt;
            // U+2003 adds 18 and U+2009 adds 3; the sum of 21 has a gcd of 3 with 18, which gives
            // Space{7, 6}.
            eighteenths += std::int64_t{18} * space->numerator / space->denominator;
            ++count;
            i += d.len;
        }
        // One space is left to the character loop, where math_char takes its width from space_of.
        if (count < 2) return std::nullopt;
        // The sum is kept in 64 bits and capped before it is narrowed to 32. For a sum of 0 the
        // gcd is 18, so several zero width spaces give 0/1.
        eighteenths = std::min<std::int64_t>(eighteenths, std::numeric_limits<std::int32_t>::max());
        const auto g = std::gcd(eighteenths, std::int64_t{18});
        return Space{static_cast<std::int32_t>(eighteenths / g), static_cast<std::int32_t>(18 / g)};
    }

    // The first test that fits wins: letters, then digits, spaces and marks. A character that fits
    // none of them becomes an Operator, so no character is dropped.
    static MathNode math_char(char32_t c, std::string_view bytes) {
        std::string s(bytes);
        const bool ascii_letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
        if (ascii_letter || icu_uc::api().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
            return Letter{std::move(s)};
        }
        if (c >= U'0' && c <= U'9') return Number{std::move(s)};
        if (const auto space = space_of(c)) return *space;
        switch (symbol_class(c)) {
            case math_class::kDiacritic: return AccentMark{std::move(s)};
            case math_class::kOverBracket: return OverMark{std::move(s)};
            case math_class::kUnderBracket: return UnderMark{std::move(s)};
            default: return Operator{std::move(s)};
        }
    }

    // All arguments are kept, with the separator character between them.
    MathNodes delimiter(const Element& d) {
        // The defaults hold only while the property element is absent. One that is present without
        // a value means no character at all, so value_or("") must not fall back to the defaults.
        std::string open = "(", close = ")", separator = "|";
        if (const Element* props = xml::first_child(d, "dPr")) {
            for (const auto& child : props->children) {
                const auto* ce = std::get_if<Element>(&child);
                if (!ce) continue;
                const auto v = val(*ce);
                if (ce->local_name == "begChr") open = std::string(v.value_or(""));
                if (ce->local_name == "endChr") close = std::string(v.value_or(""));
                if (ce->local_name == "sepChr") separator = std::string(v.value_or(""));
            }
        }
        Fenced fenced{std::move(open), std::move(close), {}};
        bool first = true;
        for (const auto& child : d.children) {
            const auto* ce = std::get_if<Element>(&child);
            if (!ce || ce->local_name != "e") continue;
            // Arguments a and b with separator "|" give a, Middle "|", b. An empty first argument
            // still clears the flag, so the separator after it is kept.
            if (!first && !separator.empty()) fenced.items.emplace_back(Middle{separator});
            first = false;
            MathNode arg = as_node(element(*ce));
            // An argument of several nodes arrives as a Row and is unpacked, so the fence holds
            // its nodes directly and an empty argument adds no item.
            if (auto* row = std::get_if<Row>(&arg)) {
                for (auto& n : row->nodes) fenced.items.emplace_back(std::move(n));
            } else {
                fenced.items.emplace_back(std::move(arg));
            }
        }
        return one(std::move(fenced));
    }

    MathNodes fraction(const Element& f) {
        auto num = named(f, "num");
        auto den = named(f, "den");
        if (!num || !den) return {};
        FracKind kind = FracKind::Normal;
        if (const Element* props = xml::first_child(f, "fPr")) {
            // Only "noBar" changes the kind. A missing type compares unequal, so it stays Normal,
            // as do the other types.
            if (child_val(props, "type") == "noBar") kind = FracKind::NoLine;
        }
        return one(Frac{std::move(*num), std::move(*den), kind});
    }

    MathNodes radical(const Element& rad) {
        auto radicand = named(rad, "e");
        if (!radicand) return {};
        auto degree = named(rad, "deg");
        // An empty m:deg arrives as an empty Row, so testing for presence alone would give a Root
        // with a blank degree.
        if (!degree || is_empty_row(*degree)) return one(Sqrt{std::move(*radicand)});
        return one(Root{std::move(*degree), std::move(*radicand)});
    }

    // An operator keeps its character whichever limits are given; a missing
    // limit or operand is empty.
    MathNodes nary(const Element& n) {
        auto operand = named(n, "e");
        auto sub = named(n, "sub");
        auto sup = named(n, "sup");
        if (!operand && !sub && !sup) return {};
        if (!operand) operand = empty_row();
        if (!sub) sub = empty_row();
        if (!sup) sup = empty_row();
        const Element* props = xml::first_child(n, "naryPr");
        // The integral sign stands when chr is missing or has no value.
        std::string op = "\xE2\x88\xAB";  // U+222B
        if (const auto chr = child_val(props, "chr")) op = std::string(*chr);
        MathNodes out;
        // With limits above and below, a sum gets implicit true and an integral false. is_integral
        // has to look at op before it is moved into the node. Any other limLoc, or none, gives
        // side scripts.
        if (child_val(props, "limLoc") == "undOvr") {
            // Integrals take their limits as scripts unless told otherwise.
            const bool implicit = !is_integral(op);
            out.push_back(UnderOver{Operator{std::move(op)}, std::move(*sub), std::move(*sup), implicit});
        } else {
            out.push_back(SubSup{Operator{std::move(op)}, std::move(*sub), std::move(*sup)});
        }
        if (!is_empty_row(*operand)) out.push_back(std::move(*operand));
        return out;
    }

    // U+222B to U+2233: the integral signs.
    static bool is_integral(std::string_view op) {
        if (op.empty()) return false;
        const auto d = utf8::decode_at(op, 0);
        // Comparing the decoded length with the size rejects a longer text that merely begins with
        // an integral sign.
        return d.len == op.size() && d.cp >= 0x222B && d.cp <= 0x2233;
    }

    // Scripts before the base: an empty base carries them, then the base.
    MathNodes pre_scripts(const Element& s) {
        auto base = named(s, "e");
        auto sub = named(s, "sub");
        auto sup = named(s, "sup");
        if (!base || !sub || !sup) return {};
        MathNodes out;
        // For base X with sub 1 and sup 2 the result is two nodes: a SubSup with an empty Row as
        // its base, then X.
        out.push_back(SubSup{empty_row(), std::move(*sub), std::move(*sup)});
        if (!is_empty_row(*base)) out.push_back(std::move(*base));
        return out;
    }

    MathNodes accent(const Element& a) {
        auto base = named(a, "e");
        if (!base) return {};
        std::string chr = "\xCC\x82";  // U+0302
        if (const auto v = child_val(xml::first_child(a, "accPr"), "chr")) chr = std::string(*v);
        return one(Over{std::move(*base), AccentMark{std::move(chr)}});
    }

    MathNodes bar(const Element& b) {
        auto base = named(b, "e");
        if (!base) return {};
        const auto pos = child_val(xml::first_child(b, "barPr"), "pos");
        // Only an explicit "top" puts the bar above; a missing pos compares unequal and leaves it
        // below.
        if (pos == "top") return one(Over{std::move(*base), OverMark{"\xCC\x85"}});  // U+0305
        return one(Under{std::move(*base), UnderMark{"\xCC\xB2"}});                  // U+0332
    }

    MathNodes group_char(const Element& g) {
        auto base = named(g, "e");
        if (!base) return {};
        std::string chr = "\xEF\xB8\xB7";  // U+FE37
        std::string pos = "top";
        if (const Element* props = xml::first_child(g, "groupChrPr")) {
            for (const auto& child : props->children) {
                const auto* ce = std::get_if<Element>(&child);
                if (!ce) continue;
                const auto v = val(*ce);
                // A property without a value is skipped and leaves the default in place, unlike in
                // delimiter, where it clears the character.
                if (!v) continue;
                if (ce->local_name == "chr") chr = std::string(*v);
                if (ce->local_name == "pos") pos = std::string(*v);
            }
        }
        if (pos == "bot") return one(Under{std::move(*base), UnderMark{std::move(chr)}});
        return one(Over{std::move(*base), UnderMark{std::move(chr)}});
    }

    MathNodes matrix(const Element& m) {
        Matrix out;
        for (const auto& child : m.children) {
            const auto* mr = std::get_if<Element>(&child);
            if (!mr || mr->local_name != "mr") continue;
            MatrixRow row;
            for (const auto& cell_child : mr->children) {
                const auto* ce = std::get_if<Element>(&cell_child);
                if (!ce || ce->local_name != "e") continue;
                MathNodes cell = element(*ce);
                // A lone empty Row, as U+200B gives, or a zero width Space only holds the place of
                // a blank cell. Clearing it gives the same form as a cell without content; the
                // cell itself stays, so later cells keep their columns.
                if (cell.size() == 1) {
                    const auto* sp = std::get_if<Space>(&cell.front());
                    if ((sp && sp->numerator == 0) || is_empty_row(cell.front())) cell.clear();
                }
                row.push_back(std::move(cell));
            }
            out.rows.push_back(std::move(row));
        }
        const Element* props = xml::first_child(m, "mPr");
        if (!props) {
            // One centred entry is set here however many cells the rows hold. With an mPr that
            // describes no columns the list stays empty.
            out.column_aligns = {ColumnAlign::Center};
        } else {
            for (const auto& child : props->children) {
                const auto* mcs = std::get_if<Element>(&child);
                if (!mcs || mcs->local_name != "mcs") continue;
                for (const auto& mc_child : mcs->children) {
                    const auto* mc = std::get_if<Element>(&mc_child);
                    if (!mc) continue;
                    const Element* mc_props = xml::first_child(*mc, "mcPr");
                    const auto jc = child_val(mc_props, "mcJc");
                    if (!jc) continue;
                    // Any value other than "right" and "center" counts as left; a description
                    // without mcJc was skipped above and adds no column.
                    const ColumnAlign align = *jc == "right"    ? ColumnAlign::Right
                                              : *jc == "center" ? ColumnAlign::Center
                                                                : ColumnAlign::Left;
                    // A description stands for `count` columns.
                    std::size_t count = 1;
                    if (const auto c = child_val(mc_props, "count")) {
                        std::size_t n = 0;
                        // "12" gives 12 and "100" is cut to 64, while "0", "3x" and "12345" leave
                        // the count at 1. For a very long text n may wrap around, but digits is
                        // then false and n is not used.
                        bool digits = !c->empty() && c->size() <= 4;
                        for (const char ch : *c) {
                            if (ch < '0' || ch > '9') digits = false;
                            else n = n * 10 + static_cast<std::size_t>(ch - '0');
                        }
                        if (digits && n >= 1) count = std::min(n, kMaxColumnCount);
                    }
                    // The second condition caps the total over all descriptions: two with a count
                    // of 40 give 40 and then 24 columns.
                    for (std::size_t k = 0; k < count && out.column_aligns.size() < kMaxColumnCount; ++k) {
                        out.column_aligns.push_back(align);
                    }
                }
            }
        }
        return one(std::move(out));
    }

    MathNodes equation_array(const Element& eq) {
        Matrix out;
        // The pair fits equations with one "&": the text before it is set to the right and the
        // text after it to the left, so both meet at the mark.
        out.column_aligns = {ColumnAlign::Right, ColumnAlign::Left};
        for (const auto& child : eq.children) {
            const auto* ce = std::get_if<Element>(&child);
            if (!ce || ce->local_name != "e") continue;
            // Starting with one empty cell keeps row.back() valid and gives an equation without
            // "&" a row of one cell.
            MatrixRow row(1);
            for (auto& n : element(*ce)) {
                // The mark itself is dropped, so a, "&", b gives two cells. Only marks at the top
                // level split the row; one inside a fraction or fence stays in that node.
                if (const auto* op = std::get_if<Operator>(&n); op && op->text == "&") {
                    row.emplace_back();
                } else {
                    row.back().push_back(std::move(n));
                }
            }
            out.rows.push_back(std::move(row));
        }
        return one(std::move(out));
    }
};

}  // namespace

// Each call uses a Converter of its own, so the depth starts at zero and nothing carries over
// between elements.
MathNodes convert_omml_element(const xml::Element& element) { return Converter().element(element); }

}  // namespace veltro::math
