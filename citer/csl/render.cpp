/*
 * Renders one bibliographic item as a tree of output nodes by walking the elements of a citation
 * style. element() hands each style element to its handler, which appends nodes to the caller's
 * vector, and groups and macros then fold the tail of that vector into one node. The counters
 * called and nonempty run along with the walk and tell a group whether its variables all came out
 * empty, in which case its fixed text is dropped too. Suppressed variables, the placed year-suffix
 * and the number of disambiguation conditions met build up in rendering order, so the entry points
 * at the end make a fresh Renderer for each call.
 */
#include "citer/csl/render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "citer/csl/numbers.h"
#include "citer/csl/render_impl.h"
#include "citer/csl/rich_text.h"
#include "common/utf8.h"

namespace veltro::citer::csl {

// Counts in letters with no zero digit: 1 is "a", 26 is "z", 27 is "aa". For 28 the first round
// leaves 27, writes "b" and keeps 1; the second leaves 0 and puts "a" in front, giving "ab". Zero
// and negative numbers give an empty string.
std::string year_suffix_letters(int n) {
    std::string out;
    while (n > 0) {
        // Shifts the digits from 1..26 to 0..25 before the division. Without it 1 would print as
        // "b" and 26 as "ba".
        --n;
        out.insert(out.begin(), static_cast<char>('a' + n % 26));
        n /= 26;
    }
    return out;
}

// The item's own language decides when it has one; only without it does the style's locale count,
// and a style with no locale passes as English. The item's tag must be "en" alone or be followed
// by a separator, so "enm" does not pass.
bool is_english(const Style& style, const Item& item) {
    const std::string* lang = item.find_text("language");
    const bool style_english = style.default_locale.empty() || style.default_locale.starts_with("en");
    if (!lang) return style_english;
    const std::string& l = *lang;
    return l == "en" || l.starts_with("en-") || l.starts_with("en_") || l.starts_with("English") ||
           l.starts_with("english");
}

namespace detail {

namespace {

// Bounds the nesting of elements() calls, so that a macro that calls itself, directly or through
// others, ends instead of using up the stack. Content nested deeper is left out without an error.
constexpr int kMaxRenderDepth = 200;

bool is_page_like(std::string_view v) { return v == "page" || v == "locator"; }

// The variables value() makes or looks up under other names.
bool is_made_variable(std::string_view v) {
    // The length rules out most names before any characters are compared. A new name has to stand
    // under its exact length, or it is never recognised.
    switch (v.size()) {
        case 7: return v == "locator";
        case 10: return v == "page-first";
        case 11: return v == "year-suffix" || v == "title-short";
        case 14: return v == "citation-label";
        case 15: return v == "citation-number";
        case 21: return v == "container-title-short";
        case 27: return v == "first-reference-note-number";
        default: return false;
    }
}

// Variables that hold links.
bool is_link_variable(std::string_view v) { return v == "URL" || v == "DOI" || v == "PMID" || v == "PMCID"; }

// The address a link variable points to, which may differ from the text shown. A DOI that already
// starts with "http" is taken as a full address; other DOIs get the resolver put in front.
// Variables without links give an empty string.
std::string link_target(std::string_view variable, const std::string& value) {
    if (variable == "URL") return value;
    if (variable == "DOI") return value.starts_with("http") ? value : "https://doi.org/" + value;
    if (variable == "PMID") return "https://www.ncbi.nlm.nih.gov/pubmed/" + value;
    if (variable == "PMCID") return "https://www.ncbi.nlm.nih.gov/pmc/articles/" + value;
    return {};
}

// Zero-fills to ten digits so that keys compared as text sort like numbers: 9 becomes "0000000009"
// and comes before "0000000010", where plain "9" would come after "10". Negative numbers count as
// 0. A number of more than ten digits is printed whole, and then this ordering no longer holds.
std::string pad_number(long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010ld", n < 0 ? 0 : n);
    return buf;
}

}  // namespace

namespace {

// A bibliography request for a style without a bibliography section falls back to the citation
// section. layout() makes the same choice, so the name options and the layout come from the same
// section.
NameOptions inherited_options(const Style& style, RenderMode mode) {
    if (mode == RenderMode::Bibliography && style.bibliography)
        return style.bibliography->name_options.over(style.name_options);
    return style.citation.name_options.over(style.name_options);
}

// The result refers either to the request's cache or to `own`, so whichever holds it must outlive
// the reference. Cache slots are told apart by mode alone: a cache may be shared between requests
// for one style, but not between styles.
const NameOptions& cached_inherited(const RenderRequest& req, std::optional<NameOptions>& own) {
    if (!req.name_options) return own.emplace(inherited_options(*req.style, req.mode));
    std::optional<NameOptions>& kept = req.name_options->inherited[static_cast<int>(req.mode)];
    if (!kept) kept = inherited_options(*req.style, req.mode);
    return *kept;
}

}  // namespace

// The style, term and item pointers of the request are followed unchecked and must be set.
// `inherited` and `index_` may refer to own_inherited_ and own_index_, which are filled while the
// references are bound, so the class has to declare those two members before the references.
Renderer::Renderer(const RenderRequest& request)
    : req(request),
      style(*request.style),
      terms(*request.terms),
      item(*request.item),
      inherited(cached_inherited(request, own_inherited_)),
      index_(request.index ? *request.index : own_index_.emplace(*request.item)) {
    // When the style prints the year-suffix variable itself in this section, the renderer must not
    // add one of its own, or the letter would appear twice.
    const bool explicit_suffix = req.mode == RenderMode::Bibliography ? style.bibliography_renders_year_suffix
                                                                      : style.citation_renders_year_suffix;
    implicit_year_suffix = !explicit_suffix;
}

const std::string& Renderer::term(std::string_view name, TermForm form, bool plural) const {
    return terms.text(name, form, plural);
}

// Finds how much of a given name to show, starting from the style's own level. Global levels are
// looked up by the address of the Name, so callers must pass the stored object and not a copy.
// Under the two primary-name rules, only the first name of a list takes a global level.
GivenLevel Renderer::given_level(const std::string& variable, int index, const Name& name) const {
    GivenLevel level = GivenLevel::Style;
    const GivennameRule rule = style.citation.givenname_rule;
    const bool primary_only = rule == GivennameRule::PrimaryName || rule == GivennameRule::PrimaryNameWithInitials;
    if (req.global_names && !req.global_names->empty() && (!primary_only || index == 0)) {
        if (const auto it = req.global_names->find(&name); it != req.global_names->end()) level = it->second;
    }
    // A level set for this cite is keyed by variable and position and can only raise the result.
    // std::max relies on the GivenLevel values being ordered from least to most.
    if (req.disambiguation && !req.disambiguation->given.empty()) {
        if (const auto it = req.disambiguation->given.find({variable, index}); it != req.disambiguation->given.end())
            level = std::max(level, it->second);
    }
    return level;
}

// The lookup for output: a suppressed variable comes back empty. Conditions use item_value()
// instead, which ignores suppression.
std::string Renderer::value(std::string_view variable, TermForm form) const {
    if (!is_made_variable(variable) && form != TermForm::Short) {
        // Most variables: the item's text as it stands.
        const std::string* s = text_of(variable);
        if (!s || is_suppressed(variable)) return {};
        return *s;
    }
    if (is_suppressed(variable)) return {};
    return item_value(variable, form);
}

// Tries the sources in a fixed order: values made from the request, then aliases and short forms,
// then the item's plain text, and last the generated label. An empty string means that none of
// them had anything.
std::string Renderer::item_value(std::string_view variable, TermForm form) const {
    if (!is_made_variable(variable) && form != TermForm::Short) {
        const std::string* s = text_of(variable);
        return s ? *s : std::string();
    }
    if (variable == "locator") return locator().second;
    if (variable == "citation-number") return req.citation_number > 0 ? std::to_string(req.citation_number) : std::string();
    if (variable == "year-suffix") {
        const int n = req.disambiguation ? req.disambiguation->year_suffix : 0;
        return n > 0 ? year_suffix_letters(n) : std::string();
    }
    // Only a later cite refers back to a note, so the number is empty at the first one even when
    // it is known.
    if (variable == "first-reference-note-number")
        return req.first_reference_note > 0 && !req.position.first ? std::to_string(req.first_reference_note)
                                                                    : std::string();
    // A stored first page wins. Otherwise the first numeric part of "page" is used, so "123-130"
    // gives "123"; pages without a number give nothing.
    if (variable == "page-first") {
        if (const std::string* p = text_of("page-first")) return *p;
        if (const std::string* p = text_of("page")) {
            const auto parts = split_numbers(*p);
            for (const auto& part : parts)
                if (part.number) return part.text;
        }
        return {};
    }
    // The short forms under their CSL-JSON aliases.
    if (variable == "container-title-short")
        if (const std::string* s = text_of("journalAbbreviation"); s && !text_of(variable)) return *s;
    if (variable == "title-short")
        if (const std::string* s = text_of("shortTitle"); s && !text_of(variable)) return *s;
    // A missing short form falls through to the long text: for "title" the order is "title-short",
    // "shortTitle", "title".
    if (form == TermForm::Short) {
        // "{variable}-short", made on the stack when it fits.
        char buf[64];
        std::string long_name;
        std::string_view short_name;
        // Names of up to 58 characters fit together with the six of "-short". short_name is only a
        // view into buf or long_name, so both are declared outside the branches to stay alive for
        // the lookups below.
        if (variable.size() + 6 <= sizeof buf) {
            std::memcpy(buf, variable.data(), variable.size());
            std::memcpy(buf + variable.size(), "-short", 6);
            short_name = std::string_view(buf, variable.size() + 6);
        } else {
            long_name = std::string(variable) + "-short";
            short_name = long_name;
        }
        if (const std::string* s = text_of(short_name)) return *s;
        if (variable == "container-title")
            if (const std::string* s = text_of("journalAbbreviation")) return *s;
        if (variable == "title")
            if (const std::string* s = text_of("shortTitle")) return *s;
    }
    if (const std::string* s = text_of(variable)) return *s;
    // Comes after the plain lookup, so a label stored on the item takes precedence over the
    // generated one.
    if (variable == "citation-label") return trigraph();
    return {};
}

// Conditions see the item as it is: a variable that a substitution
// suppressed is only left out of the output.
bool Renderer::has_variable(std::string_view variable) const {
    // The index answers for ordinary names without building a string. A made variable such as
    // "locator" can have a value that the item does not store, so it has to be worked out and
    // tested.
    if (!is_made_variable(variable)) return index_.holds(variable);
    return names_of(variable) || date_of(variable) || !item_value(variable).empty();
}

// The default citation label: letters of the first authors' family names
// (four of one, two each of two, one each of three or four) and the year in
// two digits ("Asth00", "RoNo78").
std::string Renderer::trigraph() const {
    const std::vector<Name>* names = nullptr;
    // The first list found is used alone; editors do not fill up a short author list.
    for (const char* v : {"author", "editor", "translator"})
        if ((names = names_of(v))) break;
    std::string label;
    if (names) {
        const std::size_t count = names->size();
        const std::size_t take = count == 1 ? 4 : count == 2 ? 2 : 1;
        // Names after the fourth add nothing, so an item with six authors still gets four letters.
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 4); ++i) {
            const Name& n = (*names)[i];
            std::string_view family = n.is_literal() ? (n.literal.empty() ? n.family : n.literal) : n.family;
            // A particle written into the name ("vonDipheria") does not count.
            std::size_t at = 0;
            while (at < family.size() && family[at] >= 'a' && family[at] <= 'z') ++at;
            // The whole name was lower case, so there was no particle to skip. Starting again at
            // the front keeps "bell" from giving no letters at all.
            if (at == family.size()) at = 0;
            std::size_t chars = 0;
            while (at < family.size() && chars < take) {
                // Steps by whole UTF-8 characters, so an accented letter counts as one and is
                // never cut in the middle.
                const auto d = utf8::decode_at(family, at);
                label.append(family.substr(at, d.len));
                at += d.len;
                ++chars;
            }
        }
    }
    if (const DateValue* d = date_of("issued"); d && d->has_parts()) {
        char buf[8];
        // Keeps the last two digits and drops the sign: 1978 gives "78", 2005 gives "05" and -44
        // gives "44".
        std::snprintf(buf, sizeof buf, "%02d", std::abs(d->start.year) % 100);
        label += buf;
    }
    return label;
}

namespace {

// What an element puts around its output when sort keys are rendered.
const Common& no_common() {
    // One shared instance, so that callers can choose between it and an element's own attributes
    // by reference, without a copy.
    static const Common none;
    return none;
}

bool has_text_from(const std::vector<Node>& nodes, std::size_t from) {
    for (std::size_t i = from; i < nodes.size(); ++i)
        if (has_text(nodes[i])) return true;
    return false;
}

void drop_from(std::vector<Node>& nodes, std::size_t from) {
    // Used both to take back output that turned out empty and to clear away nodes whose content
    // has been moved into a group.
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(from), nodes.end());
}

// Must test the same fields that take_common() copies. A field missing here would be lost whenever
// it is the only one set, because callers then skip take_common().
bool adds_nothing(const Common& c) {
    return !c.quotes && c.decorations.empty() && c.prefix.empty() && c.suffix.empty() && c.display == Display::None;
}

// Whether a node has attributes of its own that a wrapper must not take
// over (a leaf takes no affixes).
bool needs_wrapper(const Node& content) {
    // Children and the delimiter are not tested, since take_common() leaves both as they are.
    return content.leaf || !content.decorations.empty() || content.quotes || !content.prefix().empty() ||
           !content.suffix().empty() || content.display != Display::None || content.role != Role::None ||
           !content.url().empty() || content.nocase || content.atomic;
}

// Overwrites instead of merging, so it is only for nodes that needs_wrapper() has cleared or for a
// wrapper just made.
void take_common(Node& n, const Common& c) {
    n.quotes = c.quotes;
    n.decorations = c.decorations;
    n.set_prefix(c.prefix);
    n.set_suffix(c.suffix);
    n.display = c.display;
}

}  // namespace

// Does for a single node what emit() does for a list. transform() runs before the affixes of `c`
// are attached, so it works on the content alone.
Node Renderer::decorate(Node content, const Common& c, bool apply_case) const {
    transform(content, c, apply_case);
    if (adds_nothing(c)) return content;
    Node n = needs_wrapper(content) ? Node::wrap(std::move(content)) : std::move(content);
    take_common(n, c);
    return n;
}

// Folds everything from `mark` to the end of `out` into one node. `mark` is the size of `out`
// before the children were rendered, and the callers have already checked that the tail contains
// some text.
void Renderer::close_group(std::vector<Node>& out, std::size_t mark, const Common& c, bool apply_case,
                           const std::string* delimiter) const {
    const std::size_t count = out.size() - mark;
    // One node that nothing is put around prints as its group would.
    if (count == 1 && adds_nothing(c)) {
        transform(out[mark], c, apply_case);
        return;
    }
    Node g = Node::group();
    g.children.reserve(count);
    for (std::size_t i = mark; i < out.size(); ++i) g.children.push_back(std::move(out[i]));
    // The moved-from nodes have to go before emit() appends, or they would stay as empty nodes in
    // front of the group.
    drop_from(out, mark);
    // A delimiter stands only between children.
    if (count > 1 && delimiter) g.set_delimiter(*delimiter);
    emit(out, std::move(g), c, apply_case);
}

// Takes over the content and returns the outermost node it appended. The reference is good only
// until `out` grows again, so callers set a role on it at once.
Node& Renderer::emit(std::vector<Node>& out, Node&& content, const Common& c, bool apply_case) const {
    transform(content, c, apply_case);
    // Lists of output mostly take a few nodes: room for them at once.
    if (out.capacity() == 0) out.reserve(4);
    // Nothing to put around the content: no wrapper (one without attributes
    // would change no later stage). A leaf stays a leaf, so a caller that
    // adds affixes afterwards wraps it first.
    if (adds_nothing(c)) return out.emplace_back(std::move(content));
    if (!needs_wrapper(content)) {
        Node& n = out.emplace_back(std::move(content));
        take_common(n, c);
        return n;
    }
    // The content already has attributes of its own. An extra node around it lets both sets apply,
    // the element's on the outside.
    Node& n = out.emplace_back();
    n.children.reserve(1);
    n.children.push_back(std::move(content));
    take_common(n, c);
    return n;
}

// The depth is restored on the early return too, so a branch that went too deep does not shorten
// the room for its siblings.
void Renderer::elements(const Elements& els, std::vector<Node>& out) {
    if (++depth > kMaxRenderDepth) {
        --depth;
        return;
    }
    for (const auto& e : els) element(e, out);
    --depth;
}

// There is no final else: an element type without a line here would compile and print nothing.
void Renderer::element(const Element& el, std::vector<Node>& out) {
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, TextElement>) text(e, out);
            else if constexpr (std::is_same_v<T, NumberElement>) number(e, out);
            else if constexpr (std::is_same_v<T, LabelElement>) label(e, out);
            else if constexpr (std::is_same_v<T, DateElement>) date(e, out);
            else if constexpr (std::is_same_v<T, Boxed<NamesElement>>) names(*e, out);
            else if constexpr (std::is_same_v<T, GroupElement>) group(e, out);
            else if constexpr (std::is_same_v<T, ChooseElement>) choose(e, out);
        },
        static_cast<const ElementVariant&>(el));
}

// Handles variables, macros, terms and fixed values. Variables and macros update called and
// nonempty for the enclosing group; terms and values leave them alone.
void Renderer::text(const TextElement& e, std::vector<Node>& out) {
    switch (e.source) {
        case TextElement::Source::Variable: {
            // Compared with names below: a view compares the sizes first.
            const std::string_view var = e.name;
            std::string v = value(var, e.form);
            // The year-suffix is the processor's own: empty, it does not
            // make a group empty.
            if (var != "year-suffix" || !v.empty()) ++called;
            // The variable has been counted in called but not in nonempty, which is how an
            // enclosing group learns that something was asked for and nothing came.
            if (v.empty()) return;
            ++nonempty;
            // While a substitute is being rendered, a variable that gives output is kept from
            // printing again later. Its value is already in `v`, so this use is not affected.
            if (substituting) suppress(var);
            Node content;
            // A sort key takes the bare text, without markup, affixes or roles. The citation
            // number is padded so that 10 does not sort before 9.
            if (req.sort_key) {
                if (var == "citation-number") v = pad_number(req.citation_number);
                content = Node::text_leaf(std::move(v));
                out.push_back(std::move(content));
                return;
            }
            if (is_page_like(var)) {
                // A locator follows the style's page format only when it counts pages. A section
                // or a verse gets no range format, but still the locale's delimiter, or an en dash
                // when the locale has none.
                const bool page_locator = var == "page" || locator().first == "page";
                const PageRangeFormat fmt = page_locator ? style.page_range_format : PageRangeFormat::None;
                std::string_view delim = term("page-range-delimiter", TermForm::Long, false);
                if (delim.empty()) delim = "\u2013";
                std::string text = format_ranges(v, fmt, delim);
                // "&" between numbers in the locale's form.
                const Term* symbol = terms.find("and", TermForm::Symbol);
                // The form is checked so that a term of another form, such as the written-out
                // word, does not replace the sign.
                const std::string amp = symbol && symbol->form == TermForm::Symbol ? symbol->single : std::string();
                // Only the sign itself is replaced, not the spaces: with "und" as symbol, "3 & 5"
                // becomes "3 und 5". The search goes on from the last character of the symbol, so
                // the space after it can still begin the next match.
                if (!amp.empty() && amp != "&")
                    for (std::size_t at = text.find(" & "); at != std::string::npos; at = text.find(" & ", at + amp.size()))
                        text.replace(at + 1, 1, amp);
                content = Node::text_leaf(std::move(text));
            } else if (is_link_variable(var)) {
                // A prefix that is the start of the address ("https://doi.org/")
                // belongs to the link.
                Common common = e.common;
                // Works on a copy of the attributes, since the style's element stays in use for
                // other items.
                if (common.prefix.starts_with("http://") || common.prefix.starts_with("https://")) {
                    // Text and address both become prefix plus value. The prefix is then cleared,
                    // or emit() would print it a second time.
                    v = common.prefix + v;
                    common.prefix.clear();
                    content = Node::text_leaf(v);
                    content.set_url(v);
                } else {
                    content = Node::text_leaf(v);
                    content.set_url(link_target(var, v));
                }
                emit(out, std::move(content), common);
                return;
            } else if (var == "citation-number" || var == "year-suffix") {
                // Both are made by the processor, so there is no markup to read in them.
                content = Node::text_leaf(std::move(v));
            } else {
                content = parse_rich_text_of(std::move(v));
            }
            if (var == "citation-label" && implicit_year_suffix && !year_suffix_placed && req.disambiguation &&
                req.disambiguation->year_suffix > 0) {
                // The year-suffix goes with the label when the label is shown.
                Node suffix = Node::text_leaf(year_suffix_letters(req.disambiguation->year_suffix));
                suffix.role = Role::YearSuffix;
                // Label and suffix share one node, so the element's affixes go around both:
                // brackets give "[Asth00a]", not "[Asth00]a".
                content = Node::wrap(std::move(content), std::move(suffix));
                // Keeps a second label in the same rendering from adding the letter again.
                year_suffix_placed = true;
            }
            Node& n = emit(out, std::move(content), e.common);
            if (var == "year-suffix") n.role = Role::YearSuffix;
            else if (var == "citation-number") n.role = Role::CitationNumber;
            else if (var == "locator") n.role = Role::Locator;
            return;
        }
        case TextElement::Source::Macro: {
            // The macro counts from zero, so that variables outside it do not decide whether it is
            // empty. The outer counts come back right after its children are done.
            const int outer_called = called, outer_nonempty = nonempty;
            called = nonempty = 0;
            // The macro's output goes at the end of `out` and is taken as
            // one group from `mark` on.
            const std::size_t mark = out.size();
            if (e.macro < style.macros.size()) elements(style.macros[e.macro].children, out);
            const int inner_called = called, inner_nonempty = nonempty;
            called = outer_called;
            nonempty = outer_nonempty;
            // A macro acts as a group: when it calls variables and all are
            // empty, its terms are not printed either.
            if (inner_called > 0 && inner_nonempty == 0) {
                // The caller sees one empty variable, however many the macro tried. A macro with
                // the term "In" and an empty container-title thus leaves no "In" behind, and can
                // make the group around it empty as well.
                ++called;
                drop_from(out, mark);
                return;
            }
            if (!has_text_from(out, mark)) {
                // A macro that neither called a variable nor printed text leaves the outer
                // counters as they were.
                if (inner_called > 0) ++called;
                drop_from(out, mark);
                return;
            }
            // A macro with output counts as a variable with output.
            ++called;
            ++nonempty;
            // Text case is applied to the macro's output as a whole, and there is no delimiter,
            // since macro parts follow each other directly.
            close_group(out, mark, req.sort_key ? no_common() : e.common, true, nullptr);
            return;
        }
        case TextElement::Source::Term: {
            // Terms do not count as variables. They cannot save a group whose variables are all
            // empty, yet a group made of terms alone still prints, because its called stays at
            // zero.
            std::string t = term(e.name, e.form, e.plural);
            if (t.empty()) return;
            if (req.sort_key) return;
            emit(out, parse_rich_text_of(std::move(t)), e.common).role = Role::Term;
            return;
        }
        case TextElement::Source::Value: {
            if (e.name.empty()) return;
            if (req.sort_key) return;
            emit(out, parse_rich_text(e.name), e.common);
            return;
        }
    }
}

// Renders a macro on its own, for sort keys. No attributes are applied, and an index outside the
// style's macros gives an empty group.
Node Renderer::macro(std::size_t index) {
    Node g = Node::group();
    if (index < style.macros.size()) elements(style.macros[index].children, g.children);
    return g;
}

// Counts for the enclosing group like a text variable. The value is tried first as plain numbers,
// then as numbers with labels written in, and is printed unchanged when neither fits.
void Renderer::number(const NumberElement& e, std::vector<Node>& out) {
    ++called;
    const std::string v = value(e.variable);
    if (v.empty()) return;
    ++nonempty;
    if (substituting) suppress(e.variable);
    if (req.sort_key) {
        // A value that starts with a number sorts by that number; others sort as text.
        if (const auto n = leading_integer(v)) out.push_back(Node::text_leaf(pad_number(*n)));
        else out.push_back(Node::text_leaf(v));
        return;
    }
    Node content;
    if (is_numeric(v)) {
        content = Node::text_leaf(numbers_text(v, e.form, e.variable));
    } else if (auto labelled = labelled_numbers(v, e.form, e.variable)) {
        content = Node::text_leaf(std::move(*labelled));
    } else {
        content = Node::text_leaf(v);  // numbers are not read for markup
    }
    emit(out, std::move(content), e.common);
}

// Rewrites the numbers in the wanted form and evens out the separators between them. In roman form
// "2-4" splits into "2", "-" and "4" and comes out as "ii–iv".
std::string Renderer::numbers_text(std::string_view v, NumberForm form, std::string_view variable) const {
    // Page ranges with a format set by the style go through format_ranges() whole, so the ordinal
    // and roman forms have no effect on them.
    if (is_page_like(variable) && style.page_range_format != PageRangeFormat::None) {
        std::string_view delim = term("page-range-delimiter", TermForm::Long, false);
        if (delim.empty()) delim = "\u2013";
        return format_ranges(v, style.page_range_format, delim);
    }
    const Gender gender = terms.gender_of(variable);
    std::string text;
    for (const auto& p : split_numbers(v)) {
        if (p.number) {
            // A part can be a number without having an integer value; it then keeps its text in
            // every form.
            if (p.value && form == NumberForm::Ordinal) text += terms.ordinal(*p.value, gender);
            else if (p.value && form == NumberForm::LongOrdinal) text += terms.long_ordinal(*p.value, gender);
            else if (p.value && form == NumberForm::Roman) text += roman_lower(*p.value);
            else text += p.text;
            continue;
        }
        // Separators: "2 - 4" -> "2–4", "2,3" -> "2, 3", "2&3" -> "2 & 3".
        std::string sep;
        // Spaces are removed for the comparison only, so "2-4" and "2 - 4" take the same branch. A
        // separator that is not recognised is copied with its spacing.
        for (const char c : p.text)
            if (c != ' ') sep += c;
        if (sep == "-" || sep == "\u2013") {
            const std::string& delim = term("page-range-delimiter", TermForm::Long, false);
            text += is_page_like(variable) && !delim.empty() ? std::string_view(delim) : std::string_view("\u2013");
        } else if (sep == ",") {
            text += ", ";
        } else if (sep == "&") {
            text += " & ";
        } else {
            text += p.text;
        }
    }
    return text;
}

// Worked out on first use and kept, since text, labels and conditions all ask for it. The first
// half is the label's term name, the second the locator text. label() holds a view into the
// result, so it must not be computed anew.
const std::pair<std::string, std::string>& Renderer::locator() const {
    if (!locator_) locator_ = find_locator();
    return *locator_;
}

// Outside a citation, or without a cite, both halves are empty. A cite without a label counts as
// "page", even when it has no locator text.
std::pair<std::string, std::string> Renderer::find_locator() const {
    if (!req.cite || req.mode != RenderMode::Citation) return {};
    std::string label = req.cite->label.empty() ? "page" : req.cite->label;
    // Brings the spelling with a space to the term name, which term lookups and locator conditions
    // compare with.
    if (label == "sub verbo") label = "sub-verbo";
    // Trimming comes first, because a leading blank would make the first word empty and hide a
    // label written there. Where "vol." is the locale's short form, "vol. 1, fol. 186" gives
    // "volume" and "1, fol. 186"; the second label stays in the text.
    std::string_view l = req.cite->locator;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    // "vol. 1, fol. 186": a label written at the start is the cite's label.
    if (const auto space = l.find(' '); space != std::string_view::npos)
        if (auto t = locator_term(l.substr(0, space))) return {*t, std::string(l.substr(space + 1))};
    return {label, std::string(l)};
}

// Matches a written word with the locale's short forms, singular or plural, and returns the term's
// name. The comparison is exact, including case, so which words are recognised depends on the
// locale in use.
std::optional<std::string> Renderer::locator_term(std::string_view word) const {
    static constexpr std::string_view kLocators[] = {
        "act",    "appendix", "article-locator", "book",  "canon",   "chapter",  "column",       "elocation",
        "equation", "figure", "folio",           "issue", "line",    "note",     "opus",         "page",
        "paragraph", "part",  "rule",            "scene", "section", "sub-verbo", "supplement", "table",
        "timestamp", "title-locator", "verse",   "version", "volume",
    };
    // Only words ending in a full stop can be labels. This also spares ordinary words the lookups
    // below.
    if (word.empty() || word.back() != '.') return std::nullopt;
    // If two terms share a short form, the one listed first wins.
    for (const auto name : kLocators) {
        const Term* t = terms.find(name, TermForm::Short);
        if (t && (t->single == word || (t->has_multiple && t->multiple == word))) return std::string(name);
    }
    return std::nullopt;
}

// "7, p. 3-8": numbers with locator labels written into the value. Each
// label is written in its short form, singular or plural by the numbers
// after it; nothing when the value has no label or other words.
std::optional<std::string> Renderer::labelled_numbers(std::string_view v, NumberForm form,
                                                      std::string_view variable) const {
    struct Piece {
        std::string label;  // term name, empty for the numbers before the first label
        std::string numbers;
    };
    // Starts with one unlabelled piece, so numbers before the first label have a place and back()
    // is valid from the beginning. "7, p. 3-8" becomes the pieces "7," without a label and "3-8"
    // under "page".
    std::vector<Piece> pieces(1);
    bool any_label = false;
    std::size_t i = 0;
    while (i < v.size()) {
        std::size_t e = v.find(' ', i);
        if (e == std::string_view::npos) e = v.size();
        const std::string_view word = v.substr(i, e - i);
        if (auto t = locator_term(word)) {
            pieces.push_back({*t, {}});
            any_label = true;
        } else {
            if (!pieces.back().numbers.empty()) pieces.back().numbers += ' ';
            pieces.back().numbers += word;
        }
        i = e + 1;
    }
    if (!any_label) return std::nullopt;
    std::string out;
    for (const auto& p : pieces) {
        // A trailing comma belongs between the pieces.
        std::string numbers = p.numbers;
        std::string tail;
        // The punctuation is set aside so that "7," can be tested as the number 7. Inserting at
        // the front keeps several marks in their order.
        while (!numbers.empty() && (numbers.back() == ',' || numbers.back() == ';')) {
            tail.insert(tail.begin(), numbers.back());
            numbers.pop_back();
        }
        // One piece that is not numeric gives up the whole value, and number() then prints it as
        // written. A label with no numbers after it is allowed.
        if (!numbers.empty() && !is_numeric(numbers)) return std::nullopt;
        if (!out.empty()) out += ' ';
        if (!p.label.empty()) {
            out += term(p.label, TermForm::Short, is_plural_value(numbers));
            if (!numbers.empty()) out += ' ';
        }
        // The requested form applies only to numbers before the first label: as ordinals, "2, p.
        // 5" becomes "2nd, p. 5" in English, with the page left plain.
        out += numbers_text(numbers, p.label.empty() ? form : NumberForm::Numeric, variable) + tail;
    }
    return out;
}

// Prints the term that goes with a variable's numbers. It reads value(), so an empty or suppressed
// variable gets no label, and it leaves called and nonempty alone, so a label cannot keep a group
// from being empty.
void Renderer::label(const LabelElement& e, std::vector<Node>& out) {
    if (req.sort_key) return;
    const std::string_view var = e.variable;
    const std::string v = value(var);
    if (v.empty()) return;
    // For a locator the term is the kind of locator the cite gives, such as "page" or "volume".
    const std::string_view term_name = var == "locator" ? std::string_view(locator().first) : var;
    bool plural = false;
    switch (e.plural) {
        case PluralMode::Always: plural = true; break;
        case PluralMode::Never: plural = false; break;
        case PluralMode::Contextual:
            // These values are amounts, not lists of numbers: "1" is singular and "250" plural,
            // though each is a single number.
            if (var == "number-of-pages" || var == "number-of-volumes") {
                const auto n = leading_integer(v);
                plural = n && *n > 1;
            } else {
                // Only the numbers before a label written into the value count.
                std::string_view own = v;
                for (std::size_t i = 0; i < v.size();) {
                    // Inside this loop `e` is the end of the word and hides the element of the
                    // same name. For "7, p. 3-8" the scan stops at "p." and only "7, " is looked
                    // at, so the range after the label has no say. A label at the very start is
                    // passed over, as nothing would be left before it.
                    std::size_t e = v.find(' ', i);
                    if (e == std::string::npos) e = v.size();
                    if (i > 0 && locator_term(std::string_view(v).substr(i, e - i))) {
                        own = std::string_view(v).substr(0, i);
                        break;
                    }
                    i = e + 1;
                }
                plural = is_plural_value(own, term("and", TermForm::Long, false));
            }
            break;
    }
    std::string t = term(term_name, e.form, plural);
    if (t.empty()) return;
    emit(out, Node::text_leaf(std::move(t)), e.common);
}

// Applies the same emptiness rule as a macro, and adds the delimiter between the children.
void Renderer::group(const GroupElement& e, std::vector<Node>& out) {
    const int outer_called = called, outer_nonempty = nonempty;
    called = nonempty = 0;
    // The children's output goes at the end of `out` and is taken as one
    // group from `mark` on.
    const std::size_t mark = out.size();
    elements(e.children, out);
    const bool empty = (called > 0 && nonempty == 0) || !has_text_from(out, mark);
    const bool had_calls = called > 0;
    called = outer_called;
    nonempty = outer_nonempty;
    if (empty) {
        // To the group around it, an empty group looks like one empty variable. If it called no
        // variables, it leaves no trace.
        if (had_calls) ++called;
        drop_from(out, mark);
        return;
    }
    // A group with output counts as a filled variable, even if it holds only terms, so it also
    // keeps the groups around it from being dropped.
    ++called;
    ++nonempty;
    close_group(out, mark, req.sort_key ? no_common() : e.common, false, &e.delimiter);
}

// Renders the first branch that matches and no other; a branch without conditions matches at once
// and so serves as the else. The children write straight to `out` and to the current counters, as
// if they stood in the enclosing group themselves.
void Renderer::choose(const ChooseElement& e, std::vector<Node>& out) {
    for (const auto& branch : e.branches) {
        bool match = true;
        if (!branch.conditions.empty()) {
            switch (branch.match) {
                case Match::All:
                    match = true;
                    // After the first failure the remaining conditions are not evaluated, and a
                    // disambiguate condition that is skipped takes no number from
                    // disambiguate_seen.
                    for (const auto& c : branch.conditions) match = match && condition(c, Match::All);
                    break;
                case Match::Any:
                    match = false;
                    for (const auto& c : branch.conditions) match = match || condition(c, Match::Any);
                    break;
                case Match::None:
                    match = true;
                    // Asks with Match::Any, so that one passing value is enough to rule the branch
                    // out: with the types "book" and "chapter", neither may be the item's type.
                    for (const auto& c : branch.conditions) match = match && !condition(c, Match::Any);
                    break;
            }
        }
        if (match) {
            elements(branch.children, out);
            return;
        }
    }
}

// All values (Match::All) or any value (otherwise) pass.
bool Renderer::condition(const Condition& c, Match match) {
    if (c.kind == Condition::Kind::Disambiguate) {
        // The conditions met in rendering order hold one by one as
        // disambiguation asks for more.
        const bool want = c.values.empty() || c.values[0] == "true";
        // Numbers the conditions from 0 as they are evaluated. With a level of 2 the first two
        // hold and the third does not. The counter moves even without disambiguation data, so the
        // order of evaluation must stay the same between renderings.
        const int index = disambiguate_seen++;
        const bool holds = req.disambiguation && index < req.disambiguation->condition;
        return holds == want;
    }
    if (c.values.empty()) return false;
    const bool all = match == Match::All;
    // The most common tests, answered in place.
    if (c.kind == Condition::Kind::Type) {
        // One loop serves both modes by stopping at the first value that settles the answer: a
        // failing one returns false when all must pass, a passing one returns true when any will
        // do. Running through to the end means the opposite, which is `all` itself.
        for (const auto& v : c.values)
            if ((item.type == v) != all) return !all;
        return all;
    }
    if (c.kind == Condition::Kind::Variable) {
        for (const auto& v : c.values)
            if (has_variable(v) != all) return !all;
        return all;
    }
    for (const auto& v : c.values)
        if (test(c, v) != all) return !all;
    return all;
}

bool Renderer::test(const Condition& c, const std::string& v) const {
    switch (c.kind) {
        // condition() answers this kind itself, as it has to advance a counter and this method is
        // const.
        case Condition::Kind::Disambiguate: return false;
        case Condition::Kind::IsNumeric: {
            // Reads the item past any suppression, in line with has_variable().
            const std::string s = item_value(v);
            return !s.empty() && is_numeric(s);
        }
        case Condition::Kind::IsUncertainDate: {
            const DateValue* d = date_of(v);
            return d && d->circa;
        }
        case Condition::Kind::Locator: {
            const auto& [label, text] = locator();
            // The label alone is not enough: a cite without a locator still carries "page" by
            // default and would pass.
            return !text.empty() && label == v;
        }
        case Condition::Kind::Position: {
            // A bibliography entry has no position, so even "first" fails there.
            if (req.mode != RenderMode::Citation) return false;
            const Position& p = req.position;
            if (v == "first") return p.first;
            if (v == "subsequent") return p.subsequent;
            // A repeat with a different locator also counts as "ibid", so a style that tests both
            // must ask for "ibid-with-locator" first.
            if (v == "ibid") return p.ibid || p.ibid_with_locator;
            if (v == "ibid-with-locator") return p.ibid_with_locator;
            if (v == "near-note") return p.near_note;
            return false;
        }
        case Condition::Kind::Type: return item.type == v;
        case Condition::Kind::Variable: return has_variable(v);
    }
    return false;
}

// Renders the children of the section that fits the mode into one bare group, which is empty when
// nothing printed.
Node Renderer::layout() {
    const Layout& l = req.mode == RenderMode::Bibliography && style.bibliography ? style.bibliography->layout
                                                                                  : style.citation.layout;
    Node g = Node::group();
    elements(l.children, g.children);
    return g;
}

}  // namespace detail

Node render_item(const RenderRequest& request) {
    detail::Renderer r(request);
    return r.layout();
}

Node render_item(const RenderRequest& request, bool& key_rule_used) {
    detail::Renderer r(request);
    Node n = r.layout();
    // Read after layout(), so that it reflects what happened during rendering.
    key_rule_used = r.key_rule_used;
    return n;
}

// Flattens the macro's nodes to plain text. It does not switch on sort_key itself: the padded
// numbers and the missing affixes depend on the request having it set.
std::string render_macro_key(const RenderRequest& request, std::size_t macro) {
    detail::Renderer r(request);
    Node n = r.macro(macro);
    return plain_text_of(n, QuoteTerms{}, false);
}

}  // namespace veltro::citer::csl
