/*
 * Turns a math node tree into OMML elements and, through write_omml, into a complete XML document.
 * write_omml first groups operators with their operands, then node_at converts one node at a time
 * and calls itself through helpers for fences, matrices, limits and n-ary operators. One node may
 * give no element, one or several, which is why the converters return vectors that their callers
 * splice together. Styling is applied afterwards to runs that are already built, and a property a
 * run already has is kept. The depth is passed down all the way, and content below the limit is
 * left out.
 */
#include "mather/writers/omml/writer.h"

#include <utility>

#include "mather/writers/omml/grouping.h"

namespace veltro::math {

namespace {

// Node depth the writer descends to; the grouped trees of the readers stay
// well inside it.
constexpr std::size_t kMaxWriteDepth = 8 * kMaxNestingDepth;

// Stands in for content that would otherwise be empty; it is a real character with no width.
constexpr std::string_view kZeroWidthSpace = "\u200B";

MathElement el(std::string_view name) { return new_math_element(name); }

MathElement val(std::string_view name, std::string_view value) {
    return with_attribute(new_math_element(name), "m:val", value);
}

// Carries no run properties, which leaves style_run free to set both script and style.
MathElement plain_run(std::string_view text) { return with_child(el("m:r"), with_text(el("m:t"), text)); }

// Colours the text red through a WordprocessingML property. The w: prefix is not declared on the
// root that write_omml builds, so whatever embeds the result has to declare it.
MathElement marked_run(std::string_view text) {
    MathElement rpr = with_child(el("w:rPr"), with_attribute(el("w:color"), "w:val", "FF0000"));
    return with_child(with_child(el("m:r"), std::move(rpr)), with_text(el("m:t"), text));
}

MathElement blank_run() { return plain_run(kZeroWidthSpace); }

std::vector<MathElement> nodes_at(const MathNodes& nodes, std::size_t depth);
std::vector<MathElement> node_at(const MathNode& node, std::size_t depth);

// Used for fence segments and matrix cells, where an empty list gets a blank run so that its m:e
// has something in it.
std::vector<MathElement> content_at(const MathNodes& nodes, std::size_t depth) {
    auto elements = nodes_at(nodes, depth);
    if (elements.empty()) elements.push_back(blank_run());
    return elements;
}

MathElement wrap(std::string_view name, std::vector<MathElement> children) {
    return with_children(el(name), std::move(children));
}

// An empty box gives no elements, so the caller writes an empty wrapper such as "<m:sub />".
std::vector<MathElement> child_at(const Box<MathNode>& child, std::size_t depth) {
    if (!child.get()) return {};
    return node_at(*child, depth);
}

std::vector<MathElement> one(MathElement e) {
    std::vector<MathElement> v;
    v.push_back(std::move(e));
    return v;
}

// Gives no value when the base is not an Operator, and the caller then writes the pair as an
// ordinary row. It does not ask for a big operator, so a "+" with two limits that was paired
// inside a fence also becomes an m:nary.
std::optional<MathElement> nary_at(std::string_view location, const MathNode& base, const MathNode& lower,
                                   const MathNode& upper, const MathNode& operand, std::size_t depth) {
    const auto* op = std::get_if<Operator>(&base);
    if (!op) return std::nullopt;
    MathElement pr = el("m:naryPr");
    pr = with_child(std::move(pr), val("m:chr", op->text));
    pr = with_child(std::move(pr), val("m:limLoc", location));
    // The hide flags do not remove the limits: m:sub and m:sup are written either way, and an
    // empty row inside them becomes a zero-width space.
    pr = with_child(std::move(pr), val("m:subHide", is_empty_row(lower) ? "on" : "off"));
    pr = with_child(std::move(pr), val("m:supHide", is_empty_row(upper) ? "on" : "off"));
    MathElement nary = with_child(el("m:nary"), std::move(pr));
    // The schema fixes the order of the children: properties, m:sub, m:sup, m:e.
    nary = with_child(std::move(nary), wrap("m:sub", node_at(lower, depth)));
    nary = with_child(std::move(nary), wrap("m:sup", node_at(upper, depth)));
    nary = with_child(std::move(nary), wrap("m:e", node_at(operand, depth)));
    return nary;
}

// False for a node that is neither an OverMark nor an UnderMark, whatever its text.
bool mark_is(const MathNode& n, std::initializer_list<std::string_view> texts) {
    std::string_view mark;
    if (const auto* m = std::get_if<OverMark>(&n)) mark = m->mark;
    else if (const auto* u = std::get_if<UnderMark>(&n)) mark = u->mark;
    else return false;
    for (auto t : texts)
        if (mark == t) return true;
    return false;
}

// Here pos says on which side of the base the character goes, and vert which edge of the whole is
// aligned to the baseline; the callers pass opposite sides.
MathElement group_chr(std::string_view chr, std::string_view pos, std::string_view vert, std::vector<MathElement> base) {
    MathElement pr = el("m:groupChrPr");
    pr = with_child(std::move(pr), val("m:chr", chr));
    pr = with_child(std::move(pr), val("m:pos", pos));
    pr = with_child(std::move(pr), val("m:vertJc", vert));
    return with_child(with_child(el("m:groupChr"), std::move(pr)), wrap("m:e", std::move(base)));
}

MathElement bar(std::string_view pos, std::vector<MathElement> base) {
    return with_child(with_child(el("m:bar"), with_child(el("m:barPr"), val("m:pos", pos))),
                      wrap("m:e", std::move(base)));
}

// The type of the upper node picks the element: an accent gives m:acc, a line-like mark m:bar,
// other marks a stretched m:groupChr, and anything else a limit set above in m:limUpp.
MathElement over_at(const MathNode& base, const MathNode& over, std::size_t depth) {
    if (const auto* accent = std::get_if<AccentMark>(&over)) {
        return with_child(with_child(el("m:acc"), with_child(el("m:accPr"), val("m:chr", accent->mark))),
                          wrap("m:e", node_at(base, depth)));
    }
    if (const auto* mark = std::get_if<OverMark>(&over)) {
        if (mark_is(over, {"\u0305", "\u00AF", "\u0304", "\u0333"})) return bar("top", node_at(base, depth));
        return group_chr(mark->mark, "top", "bot", node_at(base, depth));
    }
    // A mark of the under kind keeps its place below the base even when it arrives as the upper
    // part.
    if (const auto* mark = std::get_if<UnderMark>(&over)) return group_chr(mark->mark, "bot", "top", node_at(base, depth));
    return with_child(wrap("m:limUpp", one(wrap("m:e", node_at(base, depth)))), wrap("m:lim", node_at(over, depth)));
}

// Takes the base as finished elements, not as a node, so that an UnderOver can pass in a base that
// already carries its upper part.
MathElement under_at(const std::vector<MathElement>& base_elements, const MathNode& under, std::size_t depth) {
    // mark_is accepts over marks too, and U+0333 is in both lists, so the type test is what limits
    // this branch to under marks.
    if (std::holds_alternative<UnderMark>(under) && mark_is(under, {"\u0332", "\u0333", "_"}))
        return bar("bot", base_elements);
    return with_child(wrap("m:limLow", one(wrap("m:e", base_elements))), wrap("m:lim", node_at(under, depth)));
}

// An m:d has a single separator character for all its gaps, so the first Middle decides it.
// Without any Middle the value is empty, which also keeps a reader from assuming a default
// separator.
MathElement fenced_at(const Fenced& f, std::size_t depth) {
    std::string sep;
    for (const auto& item : f.items) {
        if (const auto* m = std::get_if<Middle>(&item)) {
            sep = m->text;
            break;
        }
    }
    MathElement pr = el("m:dPr");
    // Schema order (begChr, sepChr, endChr): readers take them in sequence.
    pr = with_child(std::move(pr), val("m:begChr", f.open));
    pr = with_child(std::move(pr), val("m:sepChr", sep));
    pr = with_child(std::move(pr), val("m:endChr", f.close));
    pr = with_child(std::move(pr), el("m:grow"));
    MathElement d = with_child(el("m:d"), std::move(pr));
    // The fence (a|b) has two segments and gives two m:e elements, between which the reader draws
    // the separator itself. An empty segment still gives an m:e, so the number of gaps is
    // preserved.
    for (const auto& segment : fenced_segments(f.items)) d = with_child(std::move(d), wrap("m:e", content_at(segment, depth)));
    return d;
}

MathElement matrix_at(const Matrix& m, std::size_t depth) {
    MathElement pr = el("m:mPr");
    pr = with_child(std::move(pr), val("m:baseJc", "center"));
    pr = with_child(std::move(pr), val("m:plcHide", "on"));
    // Column properties come from the alignment list, not from the width of the rows.
    pr = with_child(std::move(pr), wrap("m:mcs", matrix_column_elements(m.column_aligns)));
    MathElement matrix = with_child(el("m:m"), std::move(pr));
    for (const auto& row : m.rows) {
        MathElement mr = el("m:mr");
        for (const auto& cell : row) mr = with_child(std::move(mr), wrap("m:e", content_at(cell, depth)));
        matrix = with_child(std::move(matrix), std::move(mr));
    }
    return matrix;
}

// The style covers weight and slant; the alphabet is chosen separately in scr_of. BoldFraktur, for
// example, gives "b" here and "fraktur" there, while DoubleStruck falls to the upright default.
std::string_view sty_of(MathVariant v) {
    switch (v) {
        case MathVariant::Bold:
        case MathVariant::SansSerifBold:
        case MathVariant::BoldScript:
        case MathVariant::BoldFraktur: return "b";
        case MathVariant::Italic:
        case MathVariant::SansSerifItalic: return "i";
        case MathVariant::BoldItalic:
        case MathVariant::SansSerifBoldItalic: return "bi";
        default: return "p";
    }
}

// No value means that m:scr is left out and the run stays in the default roman alphabet.
std::optional<std::string_view> scr_of(MathVariant v) {
    switch (v) {
        case MathVariant::Monospace: return "monospace";
        case MathVariant::SansSerif:
        case MathVariant::SansSerifBold:
        case MathVariant::SansSerifBoldItalic:
        case MathVariant::SansSerifItalic: return "sans-serif";
        case MathVariant::DoubleStruck: return "double-struck";
        case MathVariant::Script:
        case MathVariant::BoldScript: return "script";
        case MathVariant::Fraktur:
        case MathVariant::BoldFraktur: return "fraktur";
        default: return std::nullopt;
    }
}

// The central dispatch on the node type. Past the depth limit it returns nothing, so the recursion
// stops and the content from there on is dropped without an error.
std::vector<MathElement> node_at(const MathNode& node, std::size_t depth) {
    if (depth > kMaxWriteDepth) return {};
    const std::size_t d = depth + 1;
    return std::visit(
        [&](const auto& n) -> std::vector<MathElement> {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Row>) {
                // Zero width comes out as a zero-width space, so an empty row used as a limit or
                // operand still fills its element.
                if (n.nodes.empty()) return one(plain_run(space_text(0, 1)));
                // This is the shape the grouping step produces. Any two-node row that starts with
                // a SubSup or UnderOver on an Operator is treated the same, wherever it came from.
                if (n.nodes.size() == 2) {
                    if (const auto* ss = std::get_if<SubSup>(&n.nodes[0])) {
                        // Limits given as scripts are set beside the operator; those given as
                        // under and over go below and above it.
                        if (auto e = nary_at("subSup", *ss->base, *ss->subscript, *ss->superscript, n.nodes[1], d))
                            return one(std::move(*e));
                    } else if (const auto* uo = std::get_if<UnderOver>(&n.nodes[0])) {
                        if (auto e = nary_at("undOvr", *uo->base, *uo->under, *uo->over, n.nodes[1], d))
                            return one(std::move(*e));
                    }
                }
                // A Row leaves no element of its own, its contents are spliced into the parent.
                return nodes_at(n.nodes, d);
            } else if constexpr (std::is_same_v<T, SizedDelimiter>) {
                return child_at(n.delimiter, d);
            } else if constexpr (std::is_same_v<T, Number>) {
                return one(plain_run(n.text));
            } else if constexpr (std::is_same_v<T, Letter>) {
                // A letter whose text begins with a backslash is shown in red instead of as
                // ordinary math.
                if (!n.text.empty() && n.text.front() == '\\') return one(marked_run(n.text));
                return one(plain_run(n.text));
            } else if constexpr (std::is_same_v<T, Function>) {
                return one(upright_run(n.name));
            } else if constexpr (std::is_same_v<T, Operator>) {
                return one(upright_run(n.text));
            } else if constexpr (std::is_same_v<T, AccentMark> || std::is_same_v<T, OverMark> ||
                                 std::is_same_v<T, UnderMark>) {
                return one(upright_run(n.mark));
            } else if constexpr (std::is_same_v<T, Space>) {
                return one(plain_run(space_text(n.numerator, n.denominator)));
            } else if constexpr (std::is_same_v<T, Sub>) {
                return one(with_child(wrap("m:sSub", one(wrap("m:e", child_at(n.base, d)))),
                                      wrap("m:sub", child_at(n.subscript, d))));
            } else if constexpr (std::is_same_v<T, Sup>) {
                return one(with_child(wrap("m:sSup", one(wrap("m:e", child_at(n.base, d)))),
                                      wrap("m:sup", child_at(n.superscript, d))));
            } else if constexpr (std::is_same_v<T, SubSup>) {
                MathElement e = wrap("m:sSubSup", one(wrap("m:e", child_at(n.base, d))));
                e = with_child(std::move(e), wrap("m:sub", child_at(n.subscript, d)));
                return one(with_child(std::move(e), wrap("m:sup", child_at(n.superscript, d))));
            } else if constexpr (std::is_same_v<T, Over>) {
                // With a part missing the whole construct is dropped, unlike the script types
                // above, which write an empty wrapper.
                if (!n.base.get() || !n.over.get()) return {};
                return one(over_at(*n.base, *n.over, d));
            } else if constexpr (std::is_same_v<T, Under>) {
                if (!n.base.get() || !n.under.get()) return {};
                return one(under_at(node_at(*n.base, d), *n.under, d));
            } else if constexpr (std::is_same_v<T, UnderOver>) {
                if (!n.base.get() || !n.under.get() || !n.over.get()) return {};
                // The upper part is built first and becomes the base of the lower one. For a base
                // b with limits x below and y above, the result is an m:limLow whose m:e holds the
                // m:limUpp of b and y. The extra level of depth accounts for that nesting.
                return one(under_at(one(over_at(*n.base, *n.over, d + 1)), *n.under, d));
            } else if constexpr (std::is_same_v<T, Phantom>) {
                // Turning show off hides the content but keeps the space it takes up.
                MathElement pr = with_child(el("m:phantPr"), val("m:show", "off"));
                return one(with_child(with_child(el("m:phant"), std::move(pr)), wrap("m:e", child_at(n.body, d))));
            } else if constexpr (std::is_same_v<T, Boxed>) {
                return one(wrap("m:borderBox", one(wrap("m:e", child_at(n.body, d)))));
            } else if constexpr (std::is_same_v<T, Frac>) {
                const std::string_view type =
                    n.kind == FracKind::Inline ? "lin" : n.kind == FracKind::NoLine ? "noBar" : "bar";
                MathElement f = with_child(el("m:f"), with_child(el("m:fPr"), val("m:type", type)));
                f = with_child(std::move(f), wrap("m:num", child_at(n.numerator, d)));
                return one(with_child(std::move(f), wrap("m:den", child_at(n.denominator, d))));
            } else if constexpr (std::is_same_v<T, Root>) {
                MathElement r = wrap("m:rad", one(wrap("m:deg", child_at(n.degree, d))));
                return one(with_child(std::move(r), wrap("m:e", child_at(n.radicand, d))));
            } else if constexpr (std::is_same_v<T, Sqrt>) {
                MathElement r = with_child(el("m:rad"), with_child(el("m:radPr"), val("m:degHide", "on")));
                // The schema requires m:deg even for a square root, so it is written empty and
                // hidden by degHide.
                r = with_child(std::move(r), el("m:deg"));
                return one(with_child(std::move(r), wrap("m:e", child_at(n.radicand, d))));
            } else if constexpr (std::is_same_v<T, Fenced>) {
                return one(fenced_at(n, d));
            } else if constexpr (std::is_same_v<T, Matrix>) {
                return one(matrix_at(n, d));
            } else if constexpr (std::is_same_v<T, Text>) {
                // The text flag adds m:nor, which marks the run as normal text instead of math.
                return one(style_run(plain_run(n.text), n.variant, true));
            } else if constexpr (std::is_same_v<T, Styled>) {
                std::vector<MathElement> out;
                // Reaches just the runs at the top of the list: in a bold group holding x and a
                // fraction, x turns bold while the runs inside the fraction stay as they are.
                for (auto& e : nodes_at(n.nodes, d)) out.push_back(style_run(std::move(e), n.variant, false));
                return out;
            } else {
                return {};
            }
        },
        node.base());
}

// Joins the results in order into one flat list, since a single node can yield several elements.
std::vector<MathElement> nodes_at(const MathNodes& nodes, std::size_t depth) {
    std::vector<MathElement> out;
    for (const auto& n : nodes)
        for (auto& e : node_at(n, depth)) out.push_back(std::move(e));
    return out;
}

}  // namespace

// Maps a width given as a fraction to the nearest fitting space character. The width is taken in
// hundredths and truncated: 1/6 gives 16 and a thin space, 2/9 gives 22 and U+2005, 5/18 gives 27
// and U+2004, 1/1 gives 100 and U+2001, and 2/1 gives 200 and two of them. A zero denominator and
// negative widths end up as a zero-width space.
std::string space_text(std::int32_t numerator, std::int32_t denominator) {
    // Widened before multiplying, because a large numerator times 100 would overflow 32 bits.
    const std::int64_t width =
        denominator == 0 ? 0 : static_cast<std::int64_t>(numerator) * 100 / static_cast<std::int64_t>(denominator);
    if (width <= 0) return std::string(kZeroWidthSpace);
    if (width <= 17) return "\u2009";
    if (width <= 23) return "\u2005";
    if (width <= 50) return "\u2004";
    if (width <= 180) return "\u2001";
    return "\u2001\u2001";
}

// The explicit plain style overrides the default italic of math runs. It also means that an
// enclosing style does not change operators and function names, as style_run keeps an existing
// m:sty.
MathElement upright_run(std::string_view text) {
    MathElement rpr = with_child(el("m:rPr"), val("m:sty", "p"));
    return with_child(with_child(el("m:r"), std::move(rpr)), with_text(el("m:t"), text));
}

// Adds the variant's properties to a single run and returns any other element untouched. Inner
// nodes are styled before outer ones, so the innermost style wins: an italic run inside a bold
// group keeps "i". Properties merge one by one, so an outer script variant can still add m:scr to
// a run that has just an m:sty.
MathElement style_run(MathElement element, MathVariant variant, bool is_text) {
    if (element.name != "m:r") return element;
    MathElement* existing = nullptr;
    for (auto& c : element.children)
        if (c.name == "m:rPr") {
            existing = &c;
            break;
        }
    auto find = [](MathElement& rpr, std::string_view name) -> MathElement* {
        for (auto& c : rpr.children)
            if (c.name == name) return &c;
        return nullptr;
    };
    // Used when the run has no m:rPr yet, so the merge below works the same way in both cases.
    MathElement fresh = el("m:rPr");
    MathElement& rpr = existing ? *existing : fresh;
    // Merged in schema order (nor, scr, sty); what the run already has wins.
    std::vector<MathElement> merged;
    MathElement* nor = find(rpr, "m:nor");
    // Copied, not moved, because the old list is still searched by name in the steps that follow.
    if (nor) merged.push_back(*nor);
    else if (is_text) merged.push_back(el("m:nor"));
    if (MathElement* scr = find(rpr, "m:scr")) merged.push_back(*scr);
    else if (auto scr_value = scr_of(variant)) merged.push_back(val("m:scr", *scr_value));
    if (MathElement* sty = find(rpr, "m:sty")) merged.push_back(*sty);
    else merged.push_back(val("m:sty", sty_of(variant)));
    // Other properties are kept and placed after the three merged ones.
    for (auto& c : rpr.children)
        if (c.name != "m:nor" && c.name != "m:sty" && c.name != "m:scr") merged.push_back(std::move(c));
    rpr.children = std::move(merged);
    // Run properties must come before the text. The insertion may reallocate the children, which
    // is harmless here because existing is null and rpr refers to the local element.
    if (!existing) element.children.insert(element.children.begin(), std::move(fresh));
    return element;
}

std::vector<MathElement> styled_omml_elements(const MathNodes& nodes, MathVariant variant) {
    std::vector<MathElement> out;
    for (auto& e : omml_elements(nodes)) out.push_back(style_run(std::move(e), variant, false));
    return out;
}

// Starts with one segment and opens another at each separator, so n separators give n + 1
// segments. The items [a, |, b] become [a] and [b], a separator at the end adds an empty segment,
// and an empty fence has one empty segment.
std::vector<MathNodes> fenced_segments(const std::vector<FencedItem>& items) {
    std::vector<MathNodes> segments(1);
    for (const auto& item : items) {
        if (std::holds_alternative<Middle>(item)) segments.emplace_back();
        else segments.back().push_back(std::get<MathNode>(item));
    }
    return segments;
}

std::vector<MathElement> matrix_row_elements(const std::vector<MatrixRow>& rows) {
    std::vector<MathElement> out;
    for (const auto& row : rows) out.push_back(wrap("m:mr", matrix_cell_elements(row)));
    return out;
}

// Converts the cells as they are, without grouping; operators in a cell become n-ary elements only
// if the cell was grouped beforehand.
std::vector<MathElement> matrix_cell_elements(const MatrixRow& cells) {
    std::vector<MathElement> out;
    for (const auto& cell : cells) out.push_back(wrap("m:e", write_omml_content(cell)));
    return out;
}

// Writes one m:mc with a count of 1 per column, without merging neighbours that share an
// alignment.
std::vector<MathElement> matrix_column_elements(const std::vector<ColumnAlign>& aligns) {
    std::vector<MathElement> out;
    for (const auto a : aligns) {
        const std::string_view jc = a == ColumnAlign::Left ? "left" : a == ColumnAlign::Right ? "right" : "center";
        MathElement pr = with_child(el("m:mcPr"), val("m:count", "1"));  // schema order: count, mcJc
        pr = with_child(std::move(pr), val("m:mcJc", jc));
        out.push_back(with_child(el("m:mc"), std::move(pr)));
    }
    return out;
}

// This and the entry points below start at depth 0, and none of them groups operators except
// write_omml.
std::vector<MathElement> write_omml_node(const MathNode& node) { return node_at(node, 0); }

std::vector<MathElement> omml_elements(const MathNodes& nodes) { return nodes_at(nodes, 0); }

std::vector<MathElement> write_omml_content(const MathNodes& nodes) { return content_at(nodes, 0); }

// Has no value when the base is not an Operator node, so callers need a fallback.
std::optional<MathElement> write_omml_nary(std::string_view limit_location, const MathNode& base,
                                           const MathNode& lower, const MathNode& upper, const MathNode& operand) {
    return nary_at(limit_location, base, lower, upper, operand, 0);
}

std::string write_omml(const MathNodes& nodes) {
    MathNodes grouped;
    grouped.reserve(nodes.size());
    // The argument is a copy, so the caller's nodes stay intact. This step groups the lists inside
    // each node, and the call after the loop then pairs the top-level list; both are needed, as
    // neither does the work of the other.
    for (const auto& n : nodes) grouped.push_back(group_nary_operands(n));
    grouped = group_nary_row(std::move(grouped));

    MathElement para = with_attribute(el("m:oMathPara"), "xmlns:m", kOmmlNamespace);
    para = with_child(std::move(para), with_child(el("m:oMathParaPr"), val("m:jc", "center")));
    // Uses nodes_at without the blank-run filler, so an empty formula gives an empty m:oMath.
    para = with_child(std::move(para), wrap("m:oMath", nodes_at(grouped, 0)));
    return serialize_math_document(para);
}

}  // namespace veltro::math
