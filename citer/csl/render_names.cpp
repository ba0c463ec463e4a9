// cs:names: name lists with et-al abbreviation, name forms and orders,
// initials, labels and substitution.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>

#include "citer/csl/render_impl.h"
#include "citer/csl/rich_text.h"
#include "common/ascii.h"
#include "common/icu_uc.h"
#include "common/utf8.h"

namespace veltro::citer::csl {

namespace {

// Only these three characters part words. A no-break space does not, so words joined by one are
// read as a single word.
bool is_space_char(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space_char(s[b])) ++b;
    while (e > b && is_space_char(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// A particle word: its first letter (after apostrophes) is lower case.
bool starts_lower(std::string_view word) {
    // Apostrophes are skipped, so "'t" counts as lower case because of its "t". A word with
    // nothing but apostrophes gives false, and so do letters of scripts that have no case.
    std::size_t i = 0;
    while (i < word.size()) {
        const auto d = utf8::decode_at(word, i);
        if (d.cp == U'\'' || d.cp == U'\u2019') {
            i += d.len;
            continue;
        }
        return icu_uc::api().is_lower(static_cast<UChar32>(d.cp)) != 0;
    }
    return false;
}

// Tells whether a particle is written against the name: "d'" and "al-" take no space after them,
// "van" does.
bool ends_with_joiner(std::string_view s) {
    return s.ends_with("'") || s.ends_with("\u2019") || s.ends_with("-") || s.ends_with("\u2013");
}

}  // namespace

// Splits a name as entered into the fields that one_name works with, changing it in place. The
// suffix is taken off the given name first, so that the later search for particles at its end sees
// "John" and not "John, Jr.".
void parse_name_particles(Name& n) {
    if (!n.literal.empty()) return;
    // A family name in quotation marks is taken as written: "\"Van Dyke\"".
    if (n.family.size() >= 2 && n.family.front() == '"' && n.family.back() == '"') {
        // Returning here also leaves the given name alone: neither a suffix nor a dropping
        // particle is looked for. The size test above keeps a lone quotation mark from counting as
        // both the opening and the closing one.
        n.family = n.family.substr(1, n.family.size() - 2);
        return;
    }
    // "John, Jr." and "John,! Jr." carry the suffix in the given name.
    if (n.suffix.empty()) {
        if (const auto comma = n.given.find(','); comma != std::string::npos) {
            std::string rest = n.given.substr(comma + 1);
            // The mark counts only directly after the comma. It sets comma_suffix, which makes
            // one_name print ", " before the suffix when the given name comes first; without the
            // mark a space is printed.
            if (!rest.empty() && rest[0] == '!') {
                n.comma_suffix = true;
                rest.erase(0, 1);
            }
            n.suffix = trim(rest);
            // Has to come after the suffix was copied out, since this assignment cuts the text
            // that the suffix came from.
            n.given = trim(n.given.substr(0, comma));
        }
    }
    // Runs only if the item gives neither kind of particle. If it gives either one, both names are
    // left as they were entered.
    if (n.non_dropping_particle.empty() && n.dropping_particle.empty()) {
        // Leading lower-case words of the family name: "van Gogh", "de la Fontaine", "al-One".
        std::string_view fam = n.family;
        // `cut` is the offset at which the family name proper begins. For "de la Fontaine" it goes
        // from 0 to 3 after "de" and to 6 after "la", and the capital in "Fontaine" ends the loop:
        // the particle is "de la", the family name "Fontaine".
        std::size_t cut = 0;
        std::size_t i = 0;
        while (i < fam.size()) {
            std::size_t e = i;
            while (e < fam.size() && !is_space_char(fam[e])) ++e;
            const std::string_view word = fam.substr(i, e - i);
            if (!starts_lower(word)) break;
            // "al-One", "d'Arcy": a particle joined to the name.
            std::size_t j = 0;
            bool joined = false;
            // Looks for the first hyphen or apostrophe after the word's first byte. In "al-One" it
            // stands at 2 and what follows is not lower case, so cut becomes 3 and the parts are
            // "al-" and "One". In "al-one" the rest is lower case and the word stays whole.
            while (j < word.size()) {
                const char c = word[j];
                if (j > 0 && (c == '-' || c == '\'')) {
                    if (j + 1 < word.size() && !starts_lower(word.substr(j + 1))) {
                        cut = i + j + 1;
                        joined = true;
                    }
                    break;
                }
                if (j > 0 && word.substr(j).starts_with("\u2019")) {
                    // The typographic apostrophe takes three bytes in UTF-8, hence the step of 3
                    // where the ASCII characters need 1.
                    if (j + 3 < word.size() && !starts_lower(word.substr(j + 3))) {
                        cut = i + j + 3;
                        joined = true;
                    }
                    break;
                }
                ++j;
            }
            if (joined) break;
            if (e >= fam.size()) break;  // the last word is the family name
            // "de' Frinkle": a particle that ends in an apostrophe and is
            // written apart keeps the name whole.
            if (word.ends_with("'") || word.ends_with("\u2019")) {
                // Going back to 0 also gives up the particle words counted before this one.
                cut = 0;
                break;
            }
            cut = e + 1;
            i = e + 1;
            while (i < fam.size() && is_space_char(fam[i])) ++i;
            cut = i;
        }
        // A cut at the very end would leave no family name, so nothing is split then.
        if (cut > 0 && cut < fam.size()) {
            n.non_dropping_particle = trim(fam.substr(0, cut));
            // `fam` is a view of n.family, so the family name is assigned last; after this line
            // the view must not be read.
            n.family = trim(fam.substr(cut));
        }
        // Trailing lower-case words of the given name: "Alexander von".
        std::string_view giv = n.given;
        std::size_t end = giv.size();
        std::size_t start = end;
        // Reads the words from the end backwards and stops at the first word of the name, so a
        // given name is never used up. "Alexander von" gives start 10: "von" becomes the dropping
        // particle and "Alexander" remains. A word with a period is an initial and stops the
        // search too.
        while (end > 0) {
            std::size_t b = end;
            while (b > 0 && !is_space_char(giv[b - 1])) --b;
            const std::string_view word = giv.substr(b, end - b);
            if (b == 0 || !starts_lower(word) || word.find('.') != std::string_view::npos) break;
            start = b;
            end = b;
            while (end > 0 && is_space_char(giv[end - 1])) --end;
        }
        if (start < giv.size() && start > 0) {
            n.dropping_particle = trim(giv.substr(start));
            // As with the family name, `giv` looks into the string assigned here, so this has to
            // be the last use of it.
            n.given = trim(giv.substr(0, start));
        }
    }
}

namespace detail {

namespace {

// Names in scripts that put the family name first and join without space.
bool family_first_script(const Name& n) {
    // A single letter of another script in either field makes the answer false, so a name with
    // mixed scripts is treated like a Latin one. Digits and punctuation are passed over, and a
    // name without any letters gives false.
    bool any = false;
    for (const std::string_view s : {std::string_view(n.family), std::string_view(n.given)}) {
        std::size_t i = 0;
        while (i < s.size()) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b < 0x80) {
                // An ASCII letter is Latin; other ASCII characters do not count.
                if (ascii::is_letter(static_cast<char>(b))) return false;
                ++i;
                continue;
            }
            const auto d = utf8::decode_at(s, i);
            i += d.len;
            if (icu_uc::api().is_alpha(static_cast<UChar32>(d.cp)) == 0) continue;
            UErrorCode err = U_ZERO_ERROR;
            const UScriptCode sc = icu_uc::api().script(static_cast<UChar32>(d.cp), &err);
            if (sc == USCRIPT_HAN || sc == USCRIPT_HIRAGANA || sc == USCRIPT_KATAKANA || sc == USCRIPT_HANGUL) any = true;
            else return false;
        }
    }
    return any;
}

// "John Edward" -> "J. E."; see the tests for the forms of given names kept
// as written. The words are read one by one: a word is followed by a period
// when one stands between it and the next word, and joined by a hyphen when
// one stands before it.
std::string initialize_given(std::string_view given, const std::string& with, bool initialize, bool hyphen) {
    // Separators are read but never copied to the output. What stands between the words is built
    // anew from `with`, spaces and hyphens.
    const auto separator = [](char c) { return c == ' ' || c == '.' || c == '-'; };
    const auto lower = [](char ch) { return ch >= 'a' && ch <= 'z'; };
    const auto upper = [](char ch) { return ch >= 'A' && ch <= 'Z'; };
    std::string out;
    out.reserve(given.size() + 2 * with.size());
    // Between two initials no space is added, because the spacing is part of `with`. For "John
    // Edward", ". " gives "J. E." once the blank at the end is removed, "." gives "J.E." and an
    // empty string gives "JE".
    bool prev_initial = false;
    bool first = true;
    bool hyphen_before = false;
    std::size_t i = 0;
    while (i < given.size() && separator(given[i])) hyphen_before = hyphen_before || given[i++] == '-';
    while (i < given.size()) {
        std::size_t e = i;
        while (e < given.size() && !separator(given[e])) ++e;
        // Never empty: leading separators were skipped before the loop, and each round skips those
        // after its word. Reading text[0] below depends on that.
        const std::string_view text = given.substr(i, e - i);
        // The separators after the word: a period marks it, a hyphen joins
        // the next word to it.
        bool period = false, hyphen_after = false;
        i = e;
        while (i < given.size() && separator(given[i])) {
            period = period || given[i] == '.';
            hyphen_after = hyphen_after || given[i] == '-';
            ++i;
        }
        bool joined = hyphen_before;
        hyphen_before = hyphen_after;

        // ASCII words (most) take the short way; the rules are the same.
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        // Counted in characters and not bytes, so a single accented letter is still one letter and
        // is handled like an initial.
        const std::size_t cps = ascii ? text.size() : utf8::char_count(text);
        const bool starts_lower =
            ascii ? lower(text[0]) : icu_uc::api().is_lower(static_cast<UChar32>(utf8::decode_at(text, 0).cp)) != 0;
        // How the word shows: as written and followed by `with` (marked), as
        // written (a particle, or kept), or as its initial.
        enum class Shape { Marked, Particle, AsciiInitial, Initial, Kept } shape;
        // A period in the input marks a word as already shortened, so it is kept in full and
        // followed by `with`: "Ph." stays "Ph" and does not become "P". With initialize off,
        // single letters still get `with` and longer words stay: "John E" becomes "John E." when
        // `with` is ".".
        if (period) shape = Shape::Marked;
        else if (initialize && starts_lower && cps > 1) shape = Shape::Particle;
        else if (initialize && ascii) shape = Shape::AsciiInitial;
        else if (initialize) shape = Shape::Initial;
        else shape = cps == 1 ? Shape::Marked : Shape::Kept;
        // A lower-case word ("de") is a particle, kept whole; joined by a
        // hyphen ("Guo-ping") it is part of the name before: it gives no
        // initial where initials keep their hyphens ("G."), and is kept
        // whole after a space where they do not ("G ping").
        if (shape == Shape::Particle && joined) {
            if (hyphen) {
                first = false;
                // The word leaves no trace, and prev_initial still describes the word before it,
                // so the next word is spaced as if it followed that one directly.
                continue;
            }
            joined = false;
        }
        const bool is_initial = shape != Shape::Particle && shape != Shape::Kept;
        if (!first) {
            // A hyphen survives if the style keeps hyphens between initials, or if either
            // neighbour is a whole word, as in "Jean-Luc". Blanks left by `with` are removed
            // first: "J.-P." with ". " gives "J.-P." and not "J. -P.". With hyphens off, the same
            // input gives "J. P.".
            if (joined && (hyphen || !is_initial || !prev_initial)) {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                out += '-';
            } else if (!is_initial || !prev_initial) {
                if (!out.empty() && out.back() != ' ') out += ' ';
            }
        }
        first = false;
        switch (shape) {
            case Shape::Marked:
                out.append(text);
                out += with;
                break;
            case Shape::Particle:
            case Shape::Kept: out.append(text); break;
            case Shape::AsciiInitial: {
                // A lower-case letter is made a capital; anything else, such as a digit, is taken
                // as it is.
                out += upper(text[0]) || !lower(text[0]) ? text[0] : static_cast<char>(text[0] - 'a' + 'A');
                const bool has_lower = std::any_of(text.begin(), text.end(), lower);
                // Adds a second letter if it is a capital with a lower-case letter after it: in
                // "TSerendorjiin" the "S" comes before "e" and gives "Ts". In "JOHN" no letter is
                // lower case, and in "McDonald" the second letter is no capital, so both give one
                // letter. This has to stay in step with the Unicode branch below.
                for (std::size_t at = 1; has_lower && at < text.size(); ++at) {
                    if (!upper(text[at]) || at + 1 >= text.size() || !lower(text[at + 1])) break;
                    out += static_cast<char>(text[at] - 'A' + 'a');
                }
                out += with;
                break;
            }
            case Shape::Initial: {
                const auto d = utf8::decode_at(text, 0);
                utf8::append(out, static_cast<char32_t>(icu_uc::api().to_upper(static_cast<UChar32>(d.cp))));
                // "TSerendorjiin" -> "Ts": a run of capitals before lower case
                // letters is one initial.
                std::size_t at = d.len;
                bool has_lower = false;
                for (std::size_t k = 0; k < text.size();) {
                    const auto c = utf8::decode_at(text, k);
                    has_lower = has_lower || icu_uc::api().is_lower(static_cast<UChar32>(c.cp));
                    k += c.len;
                }
                while (has_lower && at < text.size()) {
                    const auto c = utf8::decode_at(text, at);
                    if (!icu_uc::api().is_upper(static_cast<UChar32>(c.cp))) break;
                    // At the end of the word the next character is taken as NUL, which is not
                    // lower case, so a capital in last place is never added.
                    const auto next = at + c.len < text.size() ? utf8::decode_at(text, at + c.len).cp : U'\0';
                    if (!icu_uc::api().is_lower(static_cast<UChar32>(next))) break;
                    utf8::append(out, static_cast<char32_t>(icu_uc::api().to_lower(static_cast<UChar32>(c.cp))));
                    at += c.len;
                }
                out += with;
                break;
            }
        }
        prev_initial = is_initial;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Text-case works on the leaf before any wrapping. Decorations go on a group around it, and
// without them the bare leaf is returned.
Node styled_part(std::string text, const NamePartElement& part, bool english) {
    Node n = Node::text_leaf(std::move(text));
    if (part.common.text_case != TextCase::None) apply_text_case(n, part.common.text_case, english);
    if (part.common.decorations.empty()) return n;
    Node g = Node::wrap(std::move(n));
    g.decorations = part.common.decorations;
    return g;
}

Node with_part_affixes(Node single, const NamePartElement& part) {
    if (part.common.prefix.empty() && part.common.suffix.empty()) return single;
    Node g = Node::wrap(std::move(single));
    g.set_prefix(part.common.prefix);
    g.set_suffix(part.common.suffix);
    return g;
}

bool has_affixes(const NamePartElement& part) { return !part.common.prefix.empty() || !part.common.suffix.empty(); }

// A name-part's text with the part's text-case only: what a sort key reads
// of it.
std::string cased_part(std::string text, const NamePartElement& part, bool english) {
    // Returns the string untouched when there is nothing to change, which spares sort keys from
    // building a node for each part.
    if (part.common.text_case == TextCase::None || text.empty()) return text;
    Node leaf = Node::text_leaf(std::move(text));
    apply_text_case(leaf, part.common.text_case, english);
    return std::move(leaf.text);
}

// The nodes of one name, in one list: a name-part with affixes gets a group
// of its own around its nodes; one without them adds its nodes in place (a
// group without attributes would print the same).
struct NameNodes {
    // The caller works out the capacity so that one allocation is enough for the name. Calls come
    // in order: begin_part, the texts of the part, end_part.
    std::vector<Node> nodes;
    std::size_t part_start = 0;

    explicit NameNodes(std::size_t capacity) { nodes.reserve(capacity); }
    void begin_part() { part_start = nodes.size(); }
    void end_part(const NamePartElement& part) {
        // A part without nodes gets no group, so its affixes are not printed around nothing.
        if (!has_affixes(part) || part_start == nodes.size()) return;
        Node g = Node::group();
        g.children.reserve(nodes.size() - part_start);
        for (std::size_t i = part_start; i < nodes.size(); ++i) g.children.push_back(std::move(nodes[i]));
        // The nodes were moved into the group above; this drops the emptied ones so that the group
        // takes their place.
        nodes.resize(part_start);
        g.set_prefix(part.common.prefix);
        g.set_suffix(part.common.suffix);
        nodes.push_back(std::move(g));
    }
    void add_text(std::string_view text) { append_leaf(nodes, text); }
    // A name-part's text with the part's text-case and formatting.
    void add_styled(std::string text, const NamePartElement& part, bool english) {
        // Points into `nodes` or into the new group's children, so it holds only until the next
        // node is added. Text-case is applied at once for that reason.
        Node* leaf = nullptr;
        if (part.common.decorations.empty()) {
            leaf = &append_leaf(nodes, std::move(text));
        } else {
            Node& g = nodes.emplace_back();
            g.decorations = part.common.decorations;
            g.children.reserve(1);
            leaf = &append_leaf(g.children, std::move(text));
        }
        if (part.common.text_case != TextCase::None) apply_text_case(*leaf, part.common.text_case, english);
    }
};

}  // namespace

// Picks one of five layouts, tested in this order: literal names, names with the family part fixed
// in front, the short form, given name first, and inverted. The tests at the top return early, so
// particles and suffix are handled only by the layouts further down that read them.
Node Renderer::one_name(const NameElement& name, const NameOptions& o, const Name& n, bool inverted, NameForm form,
                        GivenLevel level) {
    const bool english = this->english();
    if (n.is_literal()) {
        // Takes the first field that has text, so a name with only a family or only a given name
        // is printed like an institution. It is styled as a family name.
        const std::string& text = !n.literal.empty() ? n.literal : !n.family.empty() ? n.family : n.given;
        return Node::wrap(styled_part(typographic_apostrophes(text), name.family, english));
    }
    const bool sort = req.sort_key;
    const DemoteParticle demote = style.demote_particle;
    // Expanding a name means showing its given part, which the short form leaves out, so any level
    // above the style's turns the short form into the long one.
    if (level != GivenLevel::Style && form == NameForm::Short) form = NameForm::Long;
    // The given name as shown (initialized as asked); the short form shows none.
    const auto shown_given = [&]() -> std::string {
        if (n.given.empty()) return {};
        const bool initialize = o.initialize.value_or(true) && level != GivenLevel::Full;
        // Without an initialize-with value the given name stays as written, whatever `initialize`
        // says. With one, the call is made even when `initialize` is off, because single letters
        // still get their mark.
        if (o.initialize_with && level != GivenLevel::Full)
            return typographic_apostrophes(
                initialize_given(n.given, *o.initialize_with, initialize, style.initialize_with_hyphen));
        return typographic_apostrophes(n.given);
    };
    const auto part_text = [](const std::string& text) {
        return text.empty() ? std::string() : typographic_apostrophes(text);
    };
    std::string family = typographic_apostrophes(n.family);

    // Here the inversion flag, the particles and the suffix play no part: the family name stands
    // first and is followed by the given name. A space joins the two only for statically ordered
    // names in other scripts.
    if (family_first_script(n) || n.static_ordering) {
        std::vector<Node> parts;
        parts.reserve(2);
        parts.push_back(with_part_affixes(styled_part(std::move(family), name.family, english), name.family));
        if (form != NameForm::Short)
            if (std::string given = shown_given(); !given.empty())
                parts.push_back(with_part_affixes(styled_part(std::move(given), name.given, english), name.given));
        Node g = Node::group(std::move(parts));
        g.set_delimiter(n.static_ordering && !family_first_script(n) ? " " : "");
        return g;
    }

    std::string ndp = part_text(n.non_dropping_particle);
    // A particle, and the space after it unless it ends in a joiner ("d'").
    const auto add_particle = [&](NameNodes& out, std::string text, const NamePartElement& style_of) {
        // Asked before the text is moved into the node, because the string can no longer be relied
        // on after that.
        const bool joins = ends_with_joiner(text);
        out.add_styled(std::move(text), style_of, english);
        if (!joins) out.add_text(" ");
    };
    // The short form keeps the non-dropping particle ("van Gogh") but neither the dropping one nor
    // the suffix.
    if (form == NameForm::Short) {
        if (ndp.empty() && !has_affixes(name.family)) return styled_part(std::move(family), name.family, english);
        NameNodes out(3);
        out.begin_part();
        if (!ndp.empty()) add_particle(out, std::move(ndp), name.family);
        out.add_styled(std::move(family), name.family, english);
        out.end_part(name.family);
        if (out.nodes.size() == 1) return std::move(out.nodes[0]);
        return Node::group(std::move(out.nodes));
    }

    std::string given = shown_given();
    std::string dp = part_text(n.dropping_particle);
    std::string suffix = part_text(n.suffix);
    // Three nodes for the given name, the text after it and the family name, and two more for each
    // particle or suffix: its own node and the space or separator beside it.
    const std::size_t capacity = 3 + (dp.empty() ? 0 : 2) + (ndp.empty() ? 0 : 2) + (suffix.empty() ? 0 : 2);
    if (!inverted) {
        // The family name-part's affixes enclose the particles before it.
        NameNodes out(capacity);
        if (!given.empty()) {
            out.begin_part();
            out.add_styled(std::move(given), name.given, english);
            out.end_part(name.given);
            // A given-name suffix that ends in a space (or a no-break space)
            // stands in for the space.
            const std::string& gs = name.given.common.suffix;
            if (!(gs.ends_with(" ") || gs.ends_with("\u00A0"))) out.add_text(" ");
        }
        // The order is dropping particle, non-dropping particle, family name, suffix. The dropping
        // particle is styled like the given name, although it stands inside the affixes of the
        // family name.
        out.begin_part();
        if (!dp.empty()) add_particle(out, std::move(dp), name.given);
        if (!ndp.empty()) add_particle(out, std::move(ndp), name.family);
        out.add_styled(std::move(family), name.family, english);
        if (!suffix.empty()) {
            out.add_text(n.comma_suffix ? ", " : " ");
            append_leaf(out.nodes, std::move(suffix));
        }
        out.end_part(name.family);
        return Node::group(std::move(out.nodes));
    }

    // Inverted: family first.
    const std::string_view sep =
        sort || !o.sort_separator ? std::string_view(", ") : std::string_view(*o.sort_separator);
    // A demoted particle moves behind the given name: "Gogh, Vincent van" in place of "van Gogh,
    // Vincent". With SortOnly this happens in sort keys while the printed name keeps the particle
    // in front.
    const bool demoted = demote == DemoteParticle::DisplayAndSort || (sort && demote == DemoteParticle::SortOnly);
    if (sort && !has_affixes(name.family) && !has_affixes(name.given)) {
        // A sort key reads only the text, and no part has affixes: the name
        // as one leaf with the text the nodes below would print.
        std::string text;
        // This shortcut and the node version below have to give the same text, so a change to the
        // order, the spaces or the separators in one belongs in the other as well. Sort keys whose
        // name parts have affixes still take the long way.
        if (!demoted && !ndp.empty()) {
            const bool joins = ends_with_joiner(ndp);
            text += cased_part(std::move(ndp), name.family, english);
            if (!joins) text += ' ';
        }
        text += cased_part(std::move(family), name.family, english);
        if (!given.empty() || !dp.empty() || (demoted && !ndp.empty())) {
            text += sep;
            bool first = true;
            for (std::string* part : {&given, &dp, demoted ? &ndp : nullptr}) {
                if (part == nullptr || part->empty()) continue;
                if (!first) text += ' ';
                text += cased_part(std::move(*part), name.given, english);
                first = false;
            }
        }
        if (!suffix.empty()) {
            text += sep;
            text += suffix;
        }
        return Node::text_leaf(std::move(text));
    }
    NameNodes out(capacity);
    out.begin_part();
    if (!demoted && !ndp.empty()) add_particle(out, std::move(ndp), name.family);
    out.add_styled(std::move(family), name.family, english);
    out.end_part(name.family);
    // The given name and the particles that follow it, each styled as given.
    if (!given.empty() || !dp.empty() || (demoted && !ndp.empty())) {
        out.add_text(sep);
        out.begin_part();
        // Remembers where the given part begins, so that a space goes only between pieces and not
        // before the first. If the given name is missing, the particle follows the separator
        // directly.
        const std::size_t first = out.nodes.size();
        const auto add_given_part = [&](std::string text) {
            if (text.empty()) return;
            if (out.nodes.size() > first) out.add_text(" ");
            out.add_styled(std::move(text), name.given, english);
        };
        add_given_part(std::move(given));
        add_given_part(std::move(dp));
        if (demoted) add_given_part(std::move(ndp));
        out.end_part(name.given);
    }
    if (!suffix.empty()) {
        out.add_text(sep);
        append_leaf(out.nodes, std::move(suffix));
    }
    return Node::group(std::move(out.nodes));
}

// The plural follows the number of names unless the label forces one or the other. `variable`
// doubles as the name of the term. If there is no such term an empty group is returned, so the
// label's affixes do not appear alone.
Node Renderer::names_label(const LabelElement& label, std::string_view variable, std::size_t count) {
    bool plural = count > 1;
    if (label.plural == PluralMode::Always) plural = true;
    if (label.plural == PluralMode::Never) plural = false;
    std::string t = term(variable, label.form, plural);
    if (t.empty()) return Node::group();
    return decorate(Node::text_leaf(std::move(t)), label.common);
}

// First settles how many names to show, then joins them in one of three ways: a bare number, a
// sort key, or the printed list with its "and" or et-al ending.
Node Renderer::name_list(const NamesElement& e, const NameElement& name, const EtAlElement& et_al,
                         const std::string& variable, const std::vector<Name>& list, const NameOptions& o,
                         bool has_label_term) {
    const NameForm form = o.form.value_or(NameForm::Long);
    const bool subsequent = req.mode == RenderMode::Citation && !req.position.first;
    std::optional<int> min = o.et_al_min;
    std::optional<int> use_first = o.et_al_use_first;
    // Each of the two subsequent options replaces its plain counterpart on its own; if only one is
    // set, the other keeps its usual value.
    if (subsequent && o.et_al_subsequent_min) min = o.et_al_subsequent_min;
    if (subsequent && o.et_al_subsequent_use_first) use_first = o.et_al_subsequent_use_first;
    bool use_last = o.et_al_use_last.value_or(false);
    // Comes after the subsequent-cite values, so what a sort key asks for wins over them.
    if (req.sort_key) {
        if (req.sort_names.min) min = req.sort_names.min;
        if (req.sort_names.use_first) use_first = req.sort_names.use_first;
        if (req.sort_names.use_last) use_last = *req.sort_names.use_last;
    }
    const int total = static_cast<int>(list.size());
    // A list that goes on beyond its names has at least one more, and always
    // ends with the et-al term.
    const bool goes_on = !item.names_et_al.empty() && item.has_names_et_al(variable);
    // Starts from the full list and cuts it down. Five names with min 4 and use-first 1 show one
    // name. Three names in a list that goes on count as four and reach the same minimum.
    int shown = total;
    if (min && use_first && *min > 0 && total + (goes_on ? 1 : 0) >= *min)
        shown = std::max(0, std::min(*use_first, total));
    // Disambiguation can only raise the number, and not beyond the names there are.
    if (req.disambiguation && req.disambiguation->names_shown > shown) shown = std::min(req.disambiguation->names_shown, total);
    if (req.all_names) shown = total;
    const bool truncated = shown < total || goes_on;
    // At least one name has to be left out between the last one shown and the final one. With five
    // names, showing three gives "A, B, C, … E", while showing four would hide nothing in between,
    // so that list ends with the et-al term.
    use_last = use_last && shown < total && !goes_on && shown >= 1 && shown + 2 <= total;

    if (form == NameForm::Count) {
        if (shown == 0) return Node::group();
        // Must stay a plain number: names() reads it back as text and adds up the lists.
        return Node::text_leaf(std::to_string(shown + (use_last ? 1 : 0)));
    }
    if (shown == 0) return Node::group();

    const NameAsSortOrder nso = o.name_as_sort_order.value_or(NameAsSortOrder::None);
    const auto inverted_at = [&](int i) {
        // Comes before the sort-key test, so that institutions keep their form there too. The
        // delimiter rules also ask this function, and for them an institution counts as not
        // inverted.
        if (i < total && list[i].is_literal()) return false;  // institutions are never inverted
        if (req.sort_key) return true;
        return nso == NameAsSortOrder::All || (nso == NameAsSortOrder::First && i == 0);
    };
    Node out = Node::group();
    const auto add_name = [&](int i) {
        Node one = one_name(name, o, list[i], inverted_at(i), form, given_level(variable, i, list[i]));
        emit(out.children, std::move(one), name.common, false).role = Role::Name;
    };
    const std::string_view delimiter = o.delimiter ? std::string_view(*o.delimiter) : std::string_view(", ");
    const auto add_text = [&](std::string_view text) { append_leaf(out.children, text); };
    // A key gets no "and", ellipsis or et-al term. The names become children of one group, and the
    // group's delimiter joins them.
    if (req.sort_key) {
        out.children.reserve(static_cast<std::size_t>(shown) + 1);
        for (int i = 0; i < shown; ++i) add_name(i);
        if (use_last)
            out.children.push_back(one_name(name, o, list.back(), true, form, given_level(variable, total - 1, list.back())));
        out.set_delimiter(std::string(delimiter));
        return out;
    }
    // Contextual compares the number of names shown with a threshold. The caller passes 3 before
    // "and", giving "A and B" but "A, B, and C", and 2 before et al., giving "A et al." but "A, B,
    // et al.".
    const auto rule_says = [&](DelimiterRule rule, int count, bool prev_inverted, int threshold) {
        switch (rule) {
            case DelimiterRule::Contextual: return count >= threshold;
            case DelimiterRule::AfterInvertedName: return prev_inverted;
            case DelimiterRule::Always: return true;
            case DelimiterRule::Never: return false;
        }
        return false;
    };
    std::string and_term;
    if (o.and_mode == AndMode::Text) and_term = term("and", TermForm::Long, false);
    else if (o.and_mode == AndMode::Symbol) and_term = "&";

    out.children.reserve(2 * static_cast<std::size_t>(shown) + 3);  // names, delimiters, "and", et al.
    for (int i = 0; i < shown; ++i) {
        if (i > 0) {
            // A truncated list has no "and", since the last name shown is not the last of the
            // list.
            const bool last = i == shown - 1 && !truncated;
            if (last && !and_term.empty()) {
                const bool delim = rule_says(o.delimiter_precedes_last.value_or(DelimiterRule::Contextual), shown,
                                             inverted_at(i - 1), 3);
                add_text(delim ? delimiter : std::string_view(" "));
                append_leaf(out.children, and_term + " ");
            } else {
                add_text(delimiter);
            }
        }
        add_name(i);
    }
    if (use_last) {
        add_text(delimiter);
        add_text("\u2026 ");
        Node last = one_name(name, o, list.back(), inverted_at(total - 1), form,
                             given_level(variable, total - 1, list.back()));
        emit(out.children, std::move(last), name.common, false);
    } else if (truncated) {
        std::string t = term(et_al.term, TermForm::Long, false);
        // If the term is empty the delimiter is left out with it, so the list does not end in a
        // stray comma.
        if (!t.empty()) {
            const bool delim = rule_says(o.delimiter_precedes_et_al.value_or(DelimiterRule::Contextual), shown,
                                         inverted_at(shown - 1), 2);
            add_text(delim ? delimiter : std::string_view(" "));
            emit(out.children, Node::text_leaf(std::move(t)), et_al.common);
        }
    }
    (void)e;
    (void)has_label_term;
    return out;
}

// With no cache the result is written to `scratch`, so the reference lives only as long as the
// caller's variable. With one, it refers into an unordered_map, whose entries keep their place as
// others are added. The modes have separate maps because the inherited options differ between
// them.
const NameOptions& Renderer::name_options(const NameElement& name, NameOptions& scratch) const {
    if (!req.name_options) return scratch = name.options.over(inherited);
    auto& resolved = req.name_options->resolved[static_cast<int>(req.mode)];
    const auto found = resolved.find(&name);
    if (found != resolved.end()) return found->second;
    return resolved.emplace(&name, name.options.over(inherited)).first->second;
}

// Collects the lists that have names, merges editor and translator where they agree, and renders
// each list with its label. If no list is left, the substitutes are tried in order until one gives
// text.
void Renderer::names(const NamesElement& e, std::vector<Node>& out) {
    const NamesElement* parent = substitute_parent;
    // Inside a substitute, an element without its own cs:name, et-al or label takes that of the
    // cs:names being replaced. One with its own cs:name but no label gets no label at all.
    const NameElement& name = e.has_name || !parent ? e.name : parent->name;
    const EtAlElement& et_al = e.has_et_al || !parent ? e.et_al : parent->et_al;
    const std::optional<LabelElement>& label = e.label || !parent || e.has_name ? e.label : parent->label;
    const bool label_after = e.label || !parent ? e.label_after_name : parent->label_after_name;
    NameOptions scratch;
    const NameOptions& options = name_options(name, scratch);
    ++called;
    // The lists that have names, in the element's order (a few: room for
    // them on the stack).
    using NameList = std::pair<std::string_view, const std::vector<Name>*>;
    std::array<std::byte, 8 * sizeof(NameList)> room;
    std::pmr::monotonic_buffer_resource arena(room.data(), room.size());
    std::pmr::vector<NameList> lists(&arena);
    lists.reserve(e.variables.size());
    for (const auto& v : e.variables) {
        // A variable already used as a substitute counts as absent, which can leave no lists and
        // start this element's own substitution.
        if (is_suppressed(v)) continue;
        if (const auto* l = names_of(v)) lists.emplace_back(v, l);
    }
    // Editor and translator with the same names print once.
    bool editortranslator = false;
    if (lists.size() >= 2) {
        for (std::size_t i = 0; i + 1 < lists.size(); ++i) {
            for (std::size_t j = i + 1; j < lists.size(); ++j) {
                // If the element has a label, merging also needs a term for the pair, as the
                // merged list would otherwise lose its label. Without that term the two lists stay
                // apart.
                const bool pair = ((lists[i].first == "editor" && lists[j].first == "translator") ||
                                   (lists[i].first == "translator" && lists[j].first == "editor")) &&
                                  (!label || !term("editortranslator", label->form, false).empty());
                if (pair && *lists[i].second == *lists[j].second) {
                    lists[i].first = "editortranslator";
                    // Erasing shifts the entries that both loops index, so both are left at once.
                    // The merged list keeps the place of whichever variable came first.
                    lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(j));
                    editortranslator = true;
                    break;
                }
            }
            if (editortranslator) break;
        }
    }

    if (lists.empty()) {
        if (!e.has_substitute) return;
        // Both fields are saved because substitutes can nest. The loop below leaves with break and
        // never returns, so they are put back in each case.
        const NamesElement* saved_parent = substitute_parent;
        substitute_parent = &e;
        const bool saved_substituting = substituting;
        substituting = true;
        for (const auto& s : e.substitute) {
            const int saved_called = called, saved_nonempty = nonempty;
            std::vector<Node> produced;
            element(s, produced);
            bool any = false;
            for (const auto& p : produced) any = any || has_text(p);
            if (!any) {
                // An alternative that gave nothing must not count for an enclosing group, so both
                // counters go back to what they were before it was tried.
                called = saved_called;
                nonempty = saved_nonempty;
                // A term or value ends the substitution even when empty.
                const auto* t = std::get_if<TextElement>(&s);
                if (t && (t->source == TextElement::Source::Term || t->source == TextElement::Source::Value)) break;
                continue;
            }
            Node g = Node::group(std::move(produced));
            names_seen = true;
            if (req.sort_key) out.emplace_back(std::move(g)).role = Role::Names;
            else emit(out, std::move(g), e.common, false).role = Role::Names;
            break;
        }
        substituting = saved_substituting;
        substitute_parent = saved_parent;
        return;
    }

    ++nonempty;
    Node all = Node::group();
    // One list (most often) stands for the whole: the delimiter between lists
    // does not show.
    const bool single = lists.size() == 1 && options.form != NameForm::Count;
    Node only;
    bool have_only = false;
    if (!single) {
        all.set_delimiter(e.delimiter ? *e.delimiter : inherited.names_delimiter.value_or(""));
        all.children.reserve(lists.size());
    }
    const auto put = [&](Node&& n) {
        if (single) {
            only = std::move(n);
            have_only = true;
        } else {
            all.children.push_back(std::move(n));
        }
    };
    for (const auto& [variable, list] : lists) {
        if (substituting) {
            // The merged name is not a variable of the item, so the two it stands for are
            // suppressed; otherwise either could print again later.
            if (variable == "editortranslator") {
                suppress("editor");
                suppress("translator");
            } else {
                suppress(variable);
            }
        }
        // Name expansions and the mark of a list that goes on are looked up by variable, so the
        // merged list uses the editor's entries. The label further down still gets the merged
        // name, to find the combined term.
        const std::string key_variable(variable == "editortranslator" ? std::string_view("editor") : variable);
        Node names_node = name_list(e, name, et_al, key_variable, *list, options, label.has_value());
        if (!has_text(names_node)) continue;
        if (options.form == NameForm::Count || req.sort_key || !label) {
            put(std::move(names_node));
            continue;
        }
        // The number is that of the whole list and not of the names shown, so "A et al." still
        // gets a plural label.
        Node lab = names_label(*label, variable, list->size());
        Node one = Node::group();
        one.children.reserve(2);
        if (label_after) {
            one.children.push_back(std::move(names_node));
            one.children.push_back(std::move(lab));
        } else {
            one.children.push_back(std::move(lab));
            one.children.push_back(std::move(names_node));
        }
        put(std::move(one));
    }
    // Each child holds one list's number as text. Two authors and one editor add up to "3".
    if (options.form == NameForm::Count) {
        // The count of all lists together.
        long sum = 0;
        for (const auto& c : all.children) {
            const std::string t = plain_text_of(c, QuoteTerms{}, false);
            sum += std::atol(t.c_str());
        }
        all = Node::text_leaf(sum > 0 ? std::to_string(sum) : std::string());
        if (sum == 0) {
            // A count of zero prints nothing, so the earlier increase is taken back and a group
            // around it sees no output here.
            --nonempty;
            return;
        }
    }
    if (!names_seen) names_seen = true;
    // A group with a single child is passed over in favour of the child, since its delimiter would
    // have nothing to join.
    Node& whole = have_only ? only
                  : options.form != NameForm::Count && all.children.size() == 1 ? all.children[0]
                                                                                 : all;
    // Sort keys skip the element's affixes and formatting, which would otherwise take part in the
    // comparison.
    if (req.sort_key) {
        out.push_back(std::move(whole));
        return;
    }
    emit(out, std::move(whole), e.common, false).role = Role::Names;
    (void)editortranslator;
}

}  // namespace detail
}  // namespace veltro::citer::csl
