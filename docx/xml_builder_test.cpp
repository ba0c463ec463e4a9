/*
 * Pins the exact bytes that XmlBuilder and escape_xml_text produce. The builder tests chain calls
 * that open, fill and close elements, then move the builder into build() and compare the whole
 * string, so line breaks, indentation and the form of an empty element are all under test. The
 * table at the end checks escaping on its own, without a builder.
 */
#include "docx/xml_builder.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace veltro::docx {
namespace {

// Child elements go on their own lines, two spaces deeper per level, while an element that holds
// text keeps its end tag on the same line.
TEST(XmlBuilder, WorkedExampleDocument) {
    XmlBuilder b;
    b.declaration(true).open("w:document").open("w:body").leaf("w:b");
    b.open("w:t").text("hi").close();
    b.close().close();
    EXPECT_EQ(std::move(b).build(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<w:document>\n"
              "  <w:body>\n"
              "    <w:b />\n"
              "    <w:t>hi</w:t>\n"
              "  </w:body>\n"
              "</w:document>");
}

// A child inserted as a string goes in as it stands: its own line breaks stay, and no break or
// indentation is added around it.
TEST(XmlBuilder, WorkedExampleInsertedChild) {
    XmlBuilder b;
    b.open("w:p").add_child("<w:r>\n  <w:rPr />\n</w:r>").close();
    EXPECT_EQ(std::move(b).build(), "<w:p><w:r>\n  <w:rPr />\n</w:r></w:p>");
}

TEST(XmlBuilder, ShortcutInsertsEqualBuiltChildren) {
    // insert_leaf / insert_escaped_text_element against the child built apart.
    for (const char* text : {"", "a<b & \"c\"\n", "plain"}) {
        XmlBuilder fast;
        fast.open("w:r").insert_leaf("w:rPr").insert_escaped_text_element("w:t", {{"xml:space", "preserve"}}, text);
        fast.close();
        XmlBuilder leaf;
        leaf.open("w:rPr").close();
        XmlBuilder t;
        t.escaped_text_element("w:t", {{"xml:space", "preserve"}}, text);
        XmlBuilder slow;
        slow.open("w:r").add_child(std::move(leaf).build()).add_child(std::move(t).build()).close();
        EXPECT_EQ(std::move(fast).build(), std::move(slow).build()) << text;
    }
}

TEST(XmlBuilder, DeclarationWithoutStandalone) {
    XmlBuilder b;
    b.declaration(false).open_types("u").close();
    EXPECT_EQ(std::move(b).build(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"u\" />");
}

// An element closed with nothing put in it collapses to one tag. Adding text or a child, even an
// empty string, finishes the start tag, so a separate end tag follows.
TEST(XmlBuilder, EmptyElementsAndEmptyText) {
    XmlBuilder b;
    b.open("wp:inline", {{"distT", "0"}, {"distB", "0"}, {"distL", "0"}, {"distR", "0"}}).close();
    EXPECT_EQ(std::move(b).build(), "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" />");

    XmlBuilder t;
    t.text_element("w:t", {{"xml:space", "preserve"}}, "");
    EXPECT_EQ(std::move(t).build(), "<w:t xml:space=\"preserve\"></w:t>");

    XmlBuilder c;
    c.open("x").add_child("").close();
    EXPECT_EQ(std::move(c).build(), "<x></x>");
}

// Escaping is asked for by the attribute's third value: v keeps its raw characters, e comes out as
// entities, and text() escapes nothing.
TEST(XmlBuilder, WritesValuesUnchangedUnlessMarked) {
    XmlBuilder b;
    b.open("a", {{"v", "&<\""}, {"e", "&<\"", true}}).text("&<").close();
    EXPECT_EQ(std::move(b).build(), "<a v=\"&<\"\" e=\"&amp;&lt;&quot;\">&<</a>");
}

TEST(XmlBuilder, NumbersAsAttributes) {
    XmlBuilder b;
    b.leaf("w:ind", {{"w:left", XmlNum(-120)}, {"w:right", XmlNum(std::size_t{42})}});
    EXPECT_EQ(std::move(b).build(), "<w:ind w:left=\"-120\" w:right=\"42\" />");
}

// FAIL() is reached only if the call before it did not throw. The three cases are a close with
// nothing open, a second declaration, and a child that is not valid UTF-8.
TEST(XmlBuilder, InvariantStops) {
    XmlBuilder b;
    try {
        b.close();
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "should end");
    }
    XmlBuilder d;
    d.declaration(true);
    try {
        d.declaration(true);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "should write to buf");
    }
    XmlBuilder c;
    c.open("x");
    try {
        c.add_child("\xff");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "called `Result::unwrap()` on an `Err` value");
    }
}

TEST(EscapeXmlText, Table) {
    // Existing entities are not recognised, so the ampersand of "a&lt;" is escaped again. In
    // "bad\xC3(" the lead byte lacks its continuation: it alone becomes U+FFFD and the bracket
    // stays. The surrogate's three bytes are replaced one by one.
    const std::pair<std::string, std::string> cases[] = {
        {"a&lt;", "a&amp;lt;"},
        {"x\r\ny", "x&#xA;y"},
        {"'\"", "&apos;&quot;"},
        {"<>", "&lt;&gt;"},
        {"tab\there", "tab\there"},
        {"ctl\x01\x08\x1f.", "ctl."},                        // controls XML 1.0 does not allow
        {"\xEF\xBF\xBE\xEF\xBF\xBFok", "ok"},                // U+FFFE, U+FFFF
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"bad\xC3(", "bad\xEF\xBF\xBD("},                   // invalid UTF-8
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_xml_text(in), out) << in;
}

}  // namespace
}  // namespace veltro::docx
