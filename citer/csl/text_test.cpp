// Field markup, text case and what happens where output pieces meet.
#include <gtest/gtest.h>

#include "citer/csl/output.h"
#include "citer/csl/rich_text.h"

namespace veltro::citer::csl {
namespace {

// Nodes must pass through finish before they can be printed. The node is taken by value, so a
// caller that passes a named node can go on using it.
std::string html_of(Node n, bool punctuation_in_quote = true) { return to_html(finish(std::move(n), {}, punctuation_in_quote)); }

TEST(CslRichText, MarkupQuotesAndApostrophes) {
    struct Case {
        const char* input;
        const char* html;
    };
    // Tags without a partner are text and come out escaped. Where pairs cross, as in the last
    // case, the bold pair closes first and both italic tags turn into text.
    const Case cases[] = {
        {"One <i>Two</i> Three", "One <i>Two</i> Three"},
        {"One TwoF</i> Three", "One TwoF&#60;/i&#62; Three"},
        {"<sc>Caps</sc> and <sup>2</sup>", "<span style=\"font-variant:small-caps;\">Caps</span> and <sup>2</sup>"},
        {"Say \"hello 'there'\"", "Say “hello ‘there’”"},
        {"D'Arcus's book", "D’Arcus’s book"},
        {"'90s", "’90s"},
        // Characters from U+2000 other than the curly quotation marks are text.
        {"pp. 1–10 … “quoted” and ‘single’", "pp. 1–10 … “quoted” and ‘single’"},
        {"a <b>bold <i>mix</b> up</i>", "a <b>bold &#60;i&#62;mix</b> up&#60;/i&#62;"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_of(parse_rich_text(c.input)), c.html) << c.input;
}

// Italic toggles: inside an italic parent the inner italic must come out as normal style. The HTML
// nests the spans, whereas the rendered form is a flat list of "My ", "Amazing" and " Title", each
// carrying its resolved style.
TEST(CslRichText, ItalicInsideItalicTurnsUpright) {
    Node n = Node::wrap(parse_rich_text("My <i>Amazing</i> Title"));
    n.decorations.font_style = FontStyle::Italic;
    EXPECT_EQ(html_of(n), "<i>My <span style=\"font-style:normal;\">Amazing</span> Title</i>");
    const auto rendered = to_rendered(finish(n, {}, true));
    ASSERT_EQ(rendered.size(), 3u);
    EXPECT_EQ(std::get<TextPiece>(rendered[1].variant()).formatting.font_style, FontStyle::Normal);
    EXPECT_EQ(std::get<TextPiece>(rendered[2].variant()).formatting.font_style, FontStyle::Italic);
}

// Opens 5000 tags and closes none, nesting far deeper than real field values. Only the survival of
// the "x" is checked, so the exact treatment of the surplus tags is left open.
TEST(CslRichText, DeepMarkupStaysText) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<i>";
    deep += "x";
    const std::string html = html_of(parse_rich_text(deep));
    EXPECT_NE(html.find("x"), std::string::npos);
}

TEST(CslTextCase, Cases) {
    struct Case {
        const char* input;
        TextCase text_case;
        bool english;
        const char* expected;
    };
    // Title case keeps words already in capitals ("IS"), leaves nocase spans alone and lowers
    // small words except after a colon. Parts of a hyphenated word are judged one by one, giving
    // "Out-of-Fashion". When the language is not English, title case changes nothing.
    const Case cases[] = {
        {"This IS a pen that is a <span class=\"nocase\">smith</span> pencil", TextCase::Title, true,
         "This IS a Pen That Is a smith Pencil"},
        {"Out-of-fashion initiatives: a second story", TextCase::Title, true, "Out-of-Fashion Initiatives: A Second Story"},
        {"proceedings of the 45th conference", TextCase::Title, true, "Proceedings of the 45th Conference"},
        {"review of book", TextCase::Title, false, "review of book"},
        {"this is a Pen", TextCase::CapitalizeFirst, true, "This is a Pen"},
        {"this is a pen", TextCase::CapitalizeAll, true, "This Is A Pen"},
        {"Ärger und Öl", TextCase::Uppercase, true, "ÄRGER UND ÖL"},
        {"Ärger UND Öl", TextCase::Lowercase, true, "ärger und öl"},
        // Pieces of ASCII and of other letters side by side, one left as is.
        {"new <i>élan</i> and <span class=\"nocase\">iPod</span> ÉTÉ", TextCase::Uppercase, true,
         "NEW ÉLAN AND iPod ÉTÉ"},
        {"A <b>Été</b> Tale", TextCase::Lowercase, true, "a été tale"},
    };
    for (const auto& c : cases) {
        Node n = parse_rich_text(c.input);
        apply_text_case(n, c.text_case, c.english);
        // Plain text drops the markup, so only the letters are compared, even where a case change
        // spans several nodes.
        EXPECT_EQ(plain_text(finish(n, {}, true)), c.expected) << c.input;
    }
}

// A quoted text with a suffix mark, then a prefix mark: what CSL makes of
// the two marks, and which move inside the closing quotation mark.
TEST(CslPunctuation, MarksMeetingAtQuotes) {
    struct Case {
        char suffix;
        char prefix;
        const char* expected;
    };
    // Full stops, commas, '!' and '?' move inside the closing quotation mark, while ':' and ';'
    // stay outside; a comma that follows ';' stays out with it. Equal marks merge into one, and
    // some pairs lose a mark: '!' then ':' keeps only the '!', and ':' then '.' only the ':'.
    const Case cases[] = {
        {':', ':', "“x”: y"},  {'.', ':', "“x.”: y"},  {'!', ':', "“x!” y"},  {',', '.', "“x,.” y"},
        {':', '.', "“x”: y"},  {':', ';', "“x”:; y"},  {':', '!', "“x!” y"},  {'?', '!', "“x?!” y"},
        {'!', '!', "“x!” y"},  {';', ',', "“x”;, y"},  {'.', ',', "“x.,” y"}, {',', ',', "“x,” y"},
    };
    for (const auto& c : cases) {
        Node quoted = Node::wrap(Node::text_leaf("x"));
        quoted.quotes = true;
        quoted.set_suffix(std::string(1, c.suffix));
        Node after = Node::wrap(Node::text_leaf("y"));
        // The space belongs to the prefix and has to survive even when the mark before it is
        // dropped, as in “x!” y.
        after.set_prefix(std::string(1, c.prefix) + " ");
        EXPECT_EQ(plain_text(finish(Node::wrap(std::move(quoted), std::move(after)), {}, true)), c.expected)
            << c.suffix << c.prefix;
    }
}

TEST(CslPunctuation, JointsOutsideQuotes) {
    const auto joined = [](const char* a, const char* b) {
        return plain_text(finish(Node::wrap(Node::text_leaf(a), Node::text_leaf(b)), {}, true));
    };
    // The full stop gives way to the question mark. In the next lines a doubled full stop shrinks
    // to one with its space kept, a comma after a full stop stays, and two meeting spaces become
    // one.
    EXPECT_EQ(joined("Title?", "."), "Title?");
    EXPECT_EQ(joined("Doe, J.", ". "), "Doe, J. ");
    EXPECT_EQ(joined("J.", ", "), "J., ");
    EXPECT_EQ(joined("a ", " b"), "a b");
    // Inside one field value nothing moves.
    EXPECT_EQ(html_of(parse_rich_text("'quote', x")), "“quote”, x");
    // Without punctuation-in-quote the comma stays out.
    Node quoted = Node::wrap(Node::text_leaf("x"));
    quoted.quotes = true;
    // The last argument switches off moving marks into quotes; the tests above pass true and would
    // expect the comma inside.
    EXPECT_EQ(plain_text(finish(Node::wrap(std::move(quoted), Node::text_leaf(", y")), {}, false)), "“x”, y");
}

// Text, link and display block must stay three separate pieces in their original order. std::get
// throws when a piece holds another alternative, so each line also checks the kind of piece.
TEST(CslOutput, LinksAndDisplayBlocksInRenderedOutput) {
    Node link = Node::text_leaf("https://doi.org/10.1/x");
    link.set_url("https://doi.org/10.1/x");
    Node block = Node::wrap(Node::text_leaf("Abstract"));
    block.display = Display::Indent;
    const auto out = to_rendered(finish(Node::wrap(Node::text_leaf("See "), std::move(link), std::move(block)), {}, true));
    // Stops the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(std::get<TextPiece>(out[0].variant()).text, "See ");
    EXPECT_EQ(std::get<LinkPiece>(out[1].variant()).url, "https://doi.org/10.1/x");
    EXPECT_EQ(std::get<ElementNode>(out[2].variant()).display, Display::Indent);
}

}  // namespace
}  // namespace veltro::citer::csl
