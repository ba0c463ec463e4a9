// A whole document through format_document: the path the DOCX side takes.
#include "citer/csl/document.h"

#include <gtest/gtest.h>

#include "citer/csl/archive.h"
#include "citer/csl/csl_json.h"
#include "common/task_pool.h"

namespace veltro::citer::csl {
namespace {

// Flattens rendered elements to their bare text, going down into nested ElementNode children in
// order. Formatting and link targets are dropped and an element of another kind adds nothing, so
// comparisons made with it see wording and punctuation but not italics or URLs.
std::string text_of(const std::vector<RenderedElement>& elements) {
    std::string out;
    for (const auto& e : elements) {
        if (const auto* t = std::get_if<TextPiece>(&e.variant())) out += t->text;
        else if (const auto* l = std::get_if<LinkPiece>(&e.variant())) out += l->text.text;
        else if (const auto* n = std::get_if<ElementNode>(&e.variant())) out += text_of(n->children);
    }
    return out;
}

// The two Doe books share author and year, so an author-date style must tell them apart with 2001a
// and 2001b. The item "uncited" is in no cluster of these tests; it is there to show that
// format_document leaves such items out of the references.
std::vector<Item> items() {
    return read_items(json::parse(R"([
        {"id": "doe", "type": "book", "author": [{"family": "Doe", "given": "Jane"}], "title": "First book",
         "issued": {"date-parts": [[2001]]}},
        {"id": "doe2", "type": "book", "author": [{"family": "Doe", "given": "Jane"}], "title": "Second book",
         "issued": {"date-parts": [[2001]]}},
        {"id": "roe", "type": "book", "author": [{"family": "Roe", "given": "Richard"}], "title": "Other book",
         "issued": {"date-parts": [[1999]]}},
        {"id": "uncited", "type": "book", "title": "Never cited"}
    ])"));
}

CiteItem cite(const char* id) {
    CiteItem c;
    c.id = id;
    return c;
}

TEST(CslDocument, AuthorDateCitationsAndReferences) {
    CiteItem prose = cite("roe");
    prose.author_in_text = true;
    // No label is set with the locator, and the expected text shows it printed as a page: "p. 5".
    prose.locator = "5";
    CiteItem suppressed = cite("doe");
    suppressed.suppress_author = true;
    // "missing" matches no item, so it is never registered with the processor and leaves no trace
    // in the first citation.
    const std::vector<Cluster> clusters = {
        {{cite("doe"), cite("doe2"), cite("missing")}, 0},
        {{prose}, 0},
        {{suppressed}, 0},
    };
    const auto doc = format_document(builtin_style("apa"), items(), clusters);
    // An assertion that stops the test, because the lines below index into the vector.
    ASSERT_EQ(doc.citations.size(), 3u);
    EXPECT_EQ(text_of(doc.citations[0]), "(Doe, 2001a, 2001b)");
    EXPECT_EQ(text_of(doc.citations[1]), "Roe (1999, p. 5)");
    EXPECT_EQ(text_of(doc.citations[2]), "(2001a)");
    // Only cited items, in the style's order, with the year suffixes.
    ASSERT_EQ(doc.references.entries.size(), 3u);
    EXPECT_EQ(text_of(doc.references.entries[0].content), "Doe, J. (2001a). First book.");
    EXPECT_EQ(text_of(doc.references.entries[2].content), "Roe, R. (1999). Other book.");
    // Without a left-margin and right-inline pair at the top of the entry, to_rendered_entry puts
    // everything in content and leaves first_field unset.
    EXPECT_FALSE(doc.references.entries[0].first_field.has_value());
    EXPECT_TRUE(doc.references.hanging_indent);
}

TEST(CslDocument, CitesOfOneAuthorGroupTogether) {
    // The second Doe cite moves next to the first and collapses.
    const auto doc = format_document(builtin_style("apa"), items(), {{{cite("doe"), cite("roe"), cite("doe2")}, 0}});
    EXPECT_EQ(text_of(doc.citations[0]), "(Doe, 2001a, 2001b; Roe, 1999)");
}

TEST(CslDocument, NumericStyleNumbersByFirstCitationWithFirstField) {
    // Numbers follow the first cite: roe is 1, doe 2 and doe2 3. The second cluster therefore
    // holds 2, 1, 3, which sorts to 1, 2, 3 and collapses into a range.
    const std::vector<Cluster> clusters = {{{cite("roe")}, 0}, {{cite("doe"), cite("roe"), cite("doe2")}, 0}};
    const auto doc = format_document(builtin_style("ieee"), items(), clusters);
    EXPECT_EQ(text_of(doc.citations[0]), "[1]");
    EXPECT_EQ(text_of(doc.citations[1]), "[1]\u2013[3]");  // sorted and collapsed
    ASSERT_EQ(doc.references.entries.size(), 3u);
    ASSERT_TRUE(doc.references.entries[0].first_field.has_value());
    // first_field is one element while text_of takes a list, hence the braces around it. The
    // number stands only here; the content checked next starts with the author.
    EXPECT_EQ(text_of({*doc.references.entries[0].first_field}), "[1]");
    EXPECT_EQ(text_of(doc.references.entries[0].content), "R. Roe, Other book. 1999.");
    EXPECT_FALSE(doc.references.hanging_indent);
}

TEST(CslDocument, ACiteWithoutPrintedFormSaysSo) {
    // The layout prints nothing but "note", a variable the cited item does not have. The cite is
    // known but comes out empty, and a visible message takes the place of a blank citation.
    const Style style = parse_style(
        R"(<style xmlns="http://purl.org/net/xbiblio/csl" version="1.0"><info/>)"
        R"(<citation><layout><text variable="note"/></layout></citation></style>)");
    const auto doc = format_document(style, items(), {{{cite("doe")}, 0}});
    EXPECT_EQ(text_of(doc.citations[0]), "[CSL STYLE ERROR: reference with no printed form.]");
}

TEST(CslDocument, NothingCitedGivesNothing) {
    // An unknown id differs from a known item without text: it gives no message. The cluster still
    // yields one empty citation, so citations keep matching clusters by index.
    const auto doc = format_document(builtin_style("apa"), items(), {{{cite("missing")}, 0}});
    ASSERT_EQ(doc.citations.size(), 1u);
    EXPECT_TRUE(doc.citations[0].empty());
    EXPECT_TRUE(doc.references.entries.empty());
}

// The citation and the reference entry (without the spaces some styles
// leave at its end) of one item in one style.
std::pair<std::string, std::string> one_item(const Style& style, const char* json) {
    // The JSON must be an array holding an item with the id "x", since that is the id cited here.
    const auto doc = format_document(style, read_items(json::parse(json)), {{{cite("x")}, 0}});
    // An unexpected count gives two empty strings, so the caller's comparison fails instead of
    // reading past the end.
    if (doc.citations.size() != 1) return {};
    std::string entry = doc.references.entries.empty() ? "" : text_of(doc.references.entries[0].content);
    while (entry.ends_with(' ')) entry.pop_back();
    return {text_of(doc.citations[0]), entry};
}

TEST(CslDocument, SubstitutedVariablesAreOnlyLeftOutOfTheOutput) {
    // The editor stands in for the author: later cs:names leave it out, but
    // conditions still see it.
    const Style style = parse_style(
        R"(<style xmlns="http://purl.org/net/xbiblio/csl" version="1.0"><info/>)"
        R"(<citation><layout><names variable="author"><substitute><names variable="editor"/></substitute></names>)"
        R"(<choose><if variable="editor"><text value=" [edited]"/></if></choose>)"
        R"(<choose><if is-numeric="volume"><text value=" [numbered]"/></if></choose>)"
        R"(<names variable="editor" prefix=" by "/><text variable="title" prefix=" "/></layout></citation></style>)");
    // Traced through the layout: no author, so the editor gives "Jo Doe"; the editor condition
    // still holds and adds " [edited]"; volume "3" is numeric and adds " [numbered]"; the later
    // editor names vanish together with their " by " prefix; the title adds " T".
    EXPECT_EQ(one_item(style, R"([{"id": "x", "editor": [{"family": "Doe", "given": "Jo"}], "title": "T",
                                   "volume": "3"}])")
                  .first,
              "Jo Doe [edited] [numbered] T");
    // ISO 690 names editors in the author's place and keeps the title and
    // the year.
    const auto [citation, entry] = one_item(builtin_style("iso-690-author-date"), R"([{"id": "x", "type": "book",
        "title": "Handbook of Things", "editor": [{"family": "Williams", "given": "Rachel"},
        {"family": "Zhang", "given": "Wei"}], "publisher": "MIT Press", "publisher-place": "Cambridge, MA",
        "issued": {"date-parts": [[2015]]}}])");
    EXPECT_EQ(citation, "(Williams, Zhang 2015)");
    // Only the two ends of the entry are compared; whatever the style puts between them is left
    // open.
    EXPECT_TRUE(entry.starts_with("WILLIAMS, Rachel and ZHANG, Wei (eds.), 2015. Handbook of Things.")) << entry;
    EXPECT_TRUE(entry.ends_with("Cambridge, MA: MIT Press.")) << entry;
}

TEST(CslDocument, BuiltInStylesAtTheirEdges) {
    struct Case {
        const char* style;
        const char* item;
        const char* citation;
        const char* entry;
    };
    // The year -44 in the JSON prints as 44 with an era term: the sign goes and the number is not
    // shifted by one.
    const Case cases[] = {
        // A quoted title's own question mark ends it; no full stop follows
        // the closing quotation mark.
        {"harvard-cite-them-right",
         R"({"id": "x", "type": "article", "title": "Does it work with R²?", "author": [{"family": "Doe",
             "given": "Jane"}], "issued": {"date-parts": [[2010]]}})",
         "(Doe, 2010)", "Doe, J. (2010) ‘Does it work with R²?’"},
        // apa's era term brings its own space.
        {"apa",
         R"({"id": "x", "type": "book", "title": "Commentarii", "author": [{"family": "Caesar", "given": "Julius"}],
             "issued": {"date-parts": [[-44]]}})",
         "(Caesar, 44 B.C.E.)", "Caesar, J. (44 B.C.E.). Commentarii."},
        {"harvard-cite-them-right",
         R"({"id": "x", "type": "book", "title": "Commentarii", "author": [{"family": "Caesar", "given": "Julius"}],
             "issued": {"date-parts": [[-44]]}})",
         "(Caesar, 44 BC)", "Caesar, J. (44 BC) Commentarii."},
        // Initials without hyphens keep the lower-case part of a hyphenated
        // given name; with hyphens it gives no initial.
        {"vancouver",
         R"({"id": "x", "type": "article-journal", "title": "Hyphens", "container-title": "J",
             "author": [{"family": "Kim", "given": "Soo-jin"}, {"family": "Lee", "given": "Jean-Paul"}],
             "issued": {"date-parts": [[2019]]}})",
         "(1)", "Kim S jin, Lee JP. Hyphens. J. 2019;"},
        {"apa",
         R"({"id": "x", "type": "book", "title": "Hyphens",
             "author": [{"family": "Kim", "given": "Soo-jin"}, {"family": "Lee", "given": "Jean-Paul"}],
             "issued": {"date-parts": [[2019]]}})",
         "(Kim & Lee, 2019)", "Kim, S., & Lee, J.-P. (2019). Hyphens."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The table holds single objects, so the brackets make the array that read_items is given.
        // The joined string is a temporary that lives until the whole expression ends, which keeps
        // the c_str() pointer valid during the call.
        const auto [citation, entry] = one_item(builtin_style(c.style), (std::string("[") + c.item + "]").c_str());
        EXPECT_EQ(citation, c.citation);
        EXPECT_EQ(entry, c.entry);
    }
}

// Entries made on helper threads come out as those made on the calling
// thread, in the same order, also when some entries have no text.
TEST(CslDocument, HelperThreadsChangeNothing) {
    std::vector<Item> many;
    std::vector<Cluster> clusters;
    const char* families[] = {"Doe", "Roe", "Moe", "Poe"};
    // The cycles of different length make some items share author and year: items 1 and 29 are
    // both by Jane Roe from 1991. An author-date style has to tell these apart, which depends on
    // more than one entry at a time.
    for (int i = 0; i < 40; ++i) {
        Item it;
        it.id = "item" + std::to_string(i);
        it.type = "book";
        Name author;
        author.family = families[i % 4];
        author.given = i % 3 ? "Jane" : "John";
        it.names["author"] = {author};
        // Every fifth item, from item0 to item35, has no title, so under titles_only its entry has
        // no text.
        if (i % 5) it.text["title"] = "Book " + std::to_string(i);
        DateParts year;
        year.year = 1990 + i % 7;
        year.has_year = true;
        it.dates["issued"].start = year;
        many.push_back(std::move(it));
        // The id is read from many.back() because the item has just been moved out of its local
        // variable.
        clusters.push_back({{cite(many.back().id.c_str())}, 0});
        // Adds repeated cites: cluster 9 also cites item4, and cluster 0 cites item0 twice. The
        // index i / 2 is at most i, so that item is already in the vector.
        if (i % 3 == 0) clusters.back().items.push_back(cite(many[i / 2].id.c_str()));
    }
    const Style titles_only = parse_style(
        R"(<style xmlns="http://purl.org/net/xbiblio/csl" version="1.0"><info/>)"
        R"(<citation><layout><text variable="title"/></layout></citation>)"
        R"(<bibliography><layout><text variable="title"/></layout></bibliography></style>)");
    // One string per citation and then per entry. The "|" after a first field makes text that
    // slips between first field and content show up as a difference.
    const auto texts = [](const FormattedDocument& doc) {
        std::vector<std::string> out;
        for (const auto& c : doc.citations) out.push_back(text_of(c));
        for (const auto& e : doc.references.entries)
            out.push_back((e.first_field ? text_of({*e.first_field}) + "|" : "") + text_of(e.content));
        return out;
    };
    for (const char* name : {"apa", "ieee", "modern-language-association", ""}) {
        SCOPED_TRACE(name);
        const Style style = *name ? builtin_style(name) : titles_only;
        TaskPool pool(3);
        ProcessorOptions helped;
        helped.helpers = &pool;
        // format_document takes the style and items by value and empties its own copies, so both
        // runs start from the same data. This run has default options and no helper pool; its
        // result is the yardstick for the other.
        const auto serial = texts(format_document(style, many, clusters));
        EXPECT_EQ(texts(format_document(style, many, clusters, helped)), serial);
    }
}

}  // namespace
}  // namespace veltro::citer::csl
