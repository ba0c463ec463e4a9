/*
 * Tests how citation text becomes Cite inlines, and that the functions reading citations agree
 * with that rewrite. The syntax tests run parse_citations on small inline lists and render the
 * result with describe(), so whole trees can be compared as short strings. The walk tests start
 * from block trees, rewrite them with walk_citations and read the keys back through
 * collect_citation_ids. One of them also runs for_each_text_citation on unchanged text and expects
 * the same citations in the same order.
 */
#include "citer/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltro::citer {
namespace {

// Declared ahead because describe_one and describe call each other for nested content.
std::string describe(const Inlines& inlines);

// Used for prefixes, suffixes and Cite content, which the parser builds from Str alone. Another
// kind of inline shows as "<?>", so it breaks the comparison instead of vanishing.
std::string quoted(const Inlines& inlines) {
    std::string out = "'";
    for (const Inline& x : inlines) {
        if (const auto* s = std::get_if<Str>(&x))
            out += s->text;
        else
            out += "<?>";
    }
    return out + "'";
}

// Str as 'text', Space as _, a Cite as {mode key [p='prefix'] [s='suffix'];
// ... | 'source'}, with the modes A (author in text), S (suppress author)
// and N (normal); containers as Name(...).
std::string describe_one(const Inline& x) {
    if (const auto* s = std::get_if<Str>(&x)) return "'" + s->text + "'";
    if (std::holds_alternative<Space>(x)) return "_";
    if (const auto* c = std::get_if<Cite>(&x)) {
        std::string out = "{";
        for (std::size_t i = 0; i < c->citations->size(); ++i) {
            const Citation& ci = (*c->citations)[i];
            if (i > 0) out += "; ";
            out += ci.mode == CitationMode::AuthorInText ? "A " : ci.mode == CitationMode::SuppressAuthor ? "S " : "N ";
            out += ci.id;
            if (!ci.prefix.empty()) out += " p=" + quoted(ci.prefix);
            if (!ci.suffix.empty()) out += " s=" + quoted(ci.suffix);
            // Printed only when one of them is not 0, so each expected string without "(numbered)"
            // also asserts that the parser left both at 0.
            if (ci.note_num != 0 || ci.hash != 0) out += " (numbered)";
        }
        return out + " | " + quoted(c->content) + "}";
    }
    if (const auto* e = std::get_if<Emph>(&x)) return "Emph(" + describe(e->content) + ")";
    if (const auto* e = std::get_if<Strikeout>(&x)) return "Strikeout(" + describe(e->content) + ")";
    // Kinds without a branch above all look alike here; give a kind its own branch before a table
    // relies on it.
    return "<other>";
}

std::string describe(const Inlines& inlines) {
    std::string out;
    for (const Inline& x : inlines) {
        // An empty Str renders as '' and not as nothing, so an empty result means an empty list.
        if (!out.empty()) out += " ";
        out += describe_one(x);
    }
    return out;
}

std::string parsed(std::string text) {
    Inlines inlines{Str{std::move(text)}};
    parse_citations(inlines);
    return describe(inlines);
}

// In a bracket group each ";" piece gives at most one citation: find_key takes the leftmost key,
// so in "[see @alpha and @beta]" the second key is plain suffix text. A piece without a key is
// dropped from the citations but stays in the source text. In "[a [b @alpha] c]" the search
// restarts at the inner "[", which leaves the outer brackets as text.
TEST(CitationSyntax, BracketGroupsAndBareKeys) {
    struct Case {
        const char* text;
        const char* result;
    };
    // The guard on bare keys looks at the one byte before "@". In "[@alpha]x@beta" that is "x", so
    // no citation follows; in "[@alpha]@beta" the text after the group starts at "@" and nothing
    // guards it. The last byte of U+00E9 is not ASCII, so that key counts. In "a@b [1] @c" the
    // guarded "@b [1]" is passed over without being given out, so it stays in one Str with the
    // text around it.
    const Case cases[] = {
        {"[@alpha]", "{N alpha | '[@alpha]'}"},
        {"[see @alpha, p. 33; -@beta]", "{N alpha p='see ' s=', p. 33'; S beta | '[see @alpha, p. 33; -@beta]'}"},
        {"[ @alpha ]", "{N alpha s=' ' | '[ @alpha ]'}"},
        {"[see @alpha and @beta]", "{N alpha p='see ' s=' and @beta' | '[see @alpha and @beta]'}"},
        {"[note; @alpha]", "{N alpha | '[note; @alpha]'}"},
        {"[@alpha;]", "{N alpha | '[@alpha;]'}"},
        {"[no key here]", "'[no key here]'"},
        {"[@ alpha]", "'[@ alpha]'"},
        {"[see abc@def]", "{N def p='see abc' | '[see abc@def]'}"},
        {"[a [b @alpha] c]", "'[a ' {N alpha p='b ' | '[b @alpha]'} ' c]'"},
        {"[@-x]", "{N -x | '[@-x]'}"},
        {"[see\n@alpha]", "{N alpha p='see\n' | '[see\n@alpha]'}"},
        // Leading Unicode white space of a piece goes; U+00A0, U+0085, U+3000.
        {"[\xC2\xA0see @a;\xC2\x85@b;\xE3\x80\x80-@c]", "{N a p='see '; N b; S c | '[\xC2\xA0see @a;\xC2\x85@b;\xE3\x80\x80-@c]'}"},
        {"@alpha says", "{A alpha | '@alpha'} ' says'"},
        {"@alpha [p. 4]", "{A alpha s='p. 4' | '@alpha [p. 4]'}"},
        {"@alpha\xC2\xA0[p. 4]", "{A alpha s='p. 4' | '@alpha\xC2\xA0[p. 4]'}"},
        {"@alpha\xC2\x85[p. 4]", "{A alpha s='p. 4' | '@alpha\xC2\x85[p. 4]'}"},
        {"@alpha\xE3\x80\x80[p. 4]", "{A alpha s='p. 4' | '@alpha\xE3\x80\x80[p. 4]'}"},
        {"@alpha\n[p.\n4]", "{A alpha s='p.\n4' | '@alpha\n[p.\n4]'}"},
        {"@alpha []", "{A alpha | '@alpha []'}"},
        {"@alpha [p. 4", "{A alpha | '@alpha'} ' [p. 4'"},
        {"@alpha x[p. 4]", "{A alpha | '@alpha'} ' x[p. 4]'"},
        {"see @alpha.", "'see ' {A alpha. | '@alpha.'}"},
        {"abc@def", "'abc@def'"},
        {"x-@alpha", "'x-@alpha'"},
        {"a+@b", "'a+@b'"},
        {"a_@b a.@b", "'a_@b a.@b'"},
        {"\xC3\xA9@alpha", "'\xC3\xA9' {A alpha | '@alpha'}"},
        {"(@alpha)", "'(' {A alpha | '@alpha'} ')'"},
        {"@-alpha", "'@-alpha'"},
        {"@Alpha_1:x/y", "{A Alpha_1:x/y | '@Alpha_1:x/y'}"},
        {"[@alpha]@beta", "{N alpha | '[@alpha]'} {A beta | '@beta'}"},
        {"[@alpha]x@beta", "{N alpha | '[@alpha]'} 'x@beta'"},
        {"a@b [1] @c", "'a@b [1] ' {A c | '@c'}"},
        {"no citation", "'no citation'"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.result) << c.text;
}

// Only adjacent Str inlines form a run. A Space ends it, so "[see", Space, "@alpha]" never forms a
// bracket group and the key is read as a bare one, with "]" left over as text.
TEST(CitationSyntax, StrRunsAreJoinedAndOtherInlinesKept) {
    struct Case {
        Inlines in;
        const char* result;
    };
    // A Cite already in the list ends a run and is moved over as it is; its content "@kept" is not
    // parsed again.
    const Cite existing{{Citation{.id = "kept", .prefix = {}, .suffix = {}}}, {Str{"@kept"}}};
    const Case cases[] = {
        {{Str{"["}, Str{"@alpha"}, Str{"]"}}, "{N alpha | '[@alpha]'}"},
        {{Str{"[see"}, Space{}, Str{"@alpha]"}}, "'[see' _ {A alpha | '@alpha'} ']'"},
        {{Str{"a"}, Str{"b"}}, "'ab'"},
        {{Str{""}}, ""},
        {{Str{"x"}, Space{}, Str{""}, Space{}}, "'x' _ _"},
        {{existing, Str{"@beta"}}, "{N kept | '@kept'} {A beta | '@beta'}"},
        {{Str{"x"}, existing, Str{"@beta"}}, "'x' {N kept | '@kept'} {A beta | '@beta'}"},
        {{Emph{{Str{"@a"}}}, Strikeout{{Str{"@b"}}}}, "Emph({A a | '@a'}) Strikeout('@b')"},
    };
    for (const Case& c : cases) {
        // Copied because parse_citations rewrites the list in place and the cases are const.
        Inlines inlines = c.in;
        parse_citations(inlines);
        EXPECT_EQ(describe(inlines), c.result);
    }
}

// Every key of a tree's Cite inlines, in collect order.
std::vector<std::string> collected_keys(const Blocks& blocks) {
    std::vector<std::string> keys;
    for (const CitationGroup& group : collect_citation_ids(blocks))
        for (const Citation& c : group) keys.push_back(c.id);
    return keys;
}

Inlines text(const char* s) { return {Str{s}}; }
Blocks para(const char* s) { return {Para{text(s)}}; }

// Each key names the place it stands in, so the expected list shows both which containers are
// entered and in what order.
TEST(CitationWalk, EntersTheSameContainersInDocumentOrder) {
    Table table;
    table.caption = text("@caption");
    table.header = {para("@h1"), para("@h2")};
    table.rows = {{para("@r1"), para("@r2")}, {para("@r3"), Blocks{}}};
    // The checks below use positions in this list: blocks 6 to 11 are the table and the kinds not
    // entered, and block 1 holds the Link at 2 and the Span at 10. New entries must not shift
    // them.
    Blocks blocks{
        Header{1, {}, text("@head")},
        Para{{Emph{text("@emph")}, Strong{text("@strong")}, Link{{}, text("@link"), {"@url", ""}},
              Image{{}, text("@image"), {"", ""}}, Note{para("@note")}, Strikeout{text("@strike")},
              Superscript{text("@sup")}, Subscript{text("@sub")}, SmallCaps{text("@sc")},
              Quoted{QuoteType::DoubleQuote, text("@quoted")}, Span{{}, text("@span")}, Str{" @para"}}},
        Plain{text("@plain")},
        BlockQuote{para("@quote")},
        OrderedList{{}, {para("@o1"), para("@o2")}},
        BulletList{{para("@b1")}},
        table,
        Div{{}, para("@div")},
        LineBlock{{text("@line")}},
        DefinitionList{{DefinitionItem{text("@term"), {para("@def")}}}},
        CodeBlock{{}, "@code"},
        RawBlock{"html", "@raw"},
    };
    const Blocks untouched_copy = blocks;
    walk_citations(blocks);
    EXPECT_EQ(collected_keys(blocks),
              (std::vector<std::string>{"head", "emph", "strong", "link", "image", "note", "para", "plain", "quote",
                                        "o1", "o2", "b1", "h1", "h2", "r1", "r2", "r3"}));
    // What is not entered is unchanged.
    for (std::size_t i : {6u, 7u, 8u, 9u, 10u, 11u}) {
        // The cells of the table are rewritten, so only its caption can be compared.
        if (i == 6) {
            EXPECT_EQ(std::get<Table>(blocks[i]).caption, table.caption);
        } else {
            EXPECT_EQ(blocks[i], untouched_copy[i]);
        }
    }
    const auto& inlines = std::get<Para>(blocks[1]).content;
    EXPECT_EQ(std::get<Link>(inlines[2]).target->url, "@url");
    EXPECT_EQ(std::get<Span>(inlines[10]).content, text("@span"));
}

TEST(CitationWalk, CollectGivesOneGroupPerCite) {
    // Gives a Cite with two citations, the Str " and " and a Cite with one, which is why the
    // second Cite is at index 2. Repeated keys are not merged.
    Blocks blocks = para("[@alpha; @alpha] and @alpha");
    walk_citations(blocks);
    const auto groups = collect_citation_ids(blocks);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[1].size(), 1u);
    EXPECT_EQ(groups[1][0].id, "alpha");
    // References into the tree.
    EXPECT_EQ(&groups[1][0], &(*std::get<Cite>(std::get<Para>(blocks[0]).content[2]).citations)[0]);

    // A Cite without citations still yields a group, an empty one, so groups and Cites keep
    // matching by position.
    const Blocks empty_cite{Para{{Cite{{}, text("x")}}}};
    ASSERT_EQ(collect_citation_ids(empty_cite).size(), 1u);
    EXPECT_TRUE(collect_citation_ids(empty_cite)[0].empty());
}

TEST(CitationWalk, VisitFindsWhatTheWalkMakes) {
    // A citation as id, mode, prefix and suffix.
    const auto line = [](const Citation& c) {
        return c.id + " " + std::to_string(static_cast<int>(c.mode)) + " " + quoted(c.prefix) + " " + quoted(c.suffix);
    };
    // Bracket groups with a key are split off first, so "[@j; nothing]" is a group of its own and
    // not the locator of "@i", while "[p. 4]" holds no key and becomes the locator of "@c".
    for (const char* source :
         {"[see @a, p. 3; -@b] and @c [p. 4]", "[no key here] @d", "[x @e] mail a@f.org @g's", "[@h]@i [@j; nothing]",
          "(@k) [[@l]] @m.", "plain text", "[see] [@n, chap. 2] @o [ch. 1] [-@p]"}) {
        Blocks walked = para(source);
        walk_citations(walked);
        std::vector<std::string> expected;
        for (const CitationGroup& group : collect_citation_ids(walked))
            for (const Citation& c : group) expected.push_back(line(c));
        std::vector<std::string> visited;
        for_each_text_citation(para(source), [&](const Citation& c) { visited.push_back(line(c)); });
        EXPECT_EQ(visited, expected) << source;
    }
}

TEST(CitationWalk, DeepTreesStopAtTheCap) {
    // Quotes nested far beyond the cap: the shallow citation is converted,
    // the deepest stays text, and nothing overflows.
    Blocks blocks = para("@deep");
    // With the cap at 500 this makes 1000 quotes, each one level deeper, so the walk returns long
    // before it reaches "@deep".
    for (std::size_t i = 0; i < 2 * kMaxCitationWalkDepth; ++i) blocks = Blocks{BlockQuote{std::move(blocks)}};
    // Inserted after the wrapping, so that it stays at the top level.
    blocks.insert(blocks.begin(), Para{text("@top")});
    walk_citations(blocks);
    EXPECT_EQ(collected_keys(blocks), std::vector<std::string>{"top"});
}

}  // namespace
}  // namespace veltro::citer
