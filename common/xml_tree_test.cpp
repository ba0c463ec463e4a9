/*
 * Feeds short inline documents to parse_tree and compares either the resulting tree or the text of
 * the TreeError it throws. Success cases look into the Element tree directly and through
 * attribute, first_child and first_text. Most failure cases go through error_of, which turns the
 * exception into a string that fits in one comparison.
 */
#include "common/xml_tree.h"

#include <gtest/gtest.h>

namespace veltro::xml {
namespace {

// Gives a marker instead of an empty string when parsing succeeds, so a document that should have
// been refused shows up plainly in the failed comparison.
std::string error_of(std::string_view text, const TreeOptions& options = {}) {
    try {
        parse_tree(text, options);
    } catch (const TreeError& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(XmlTree, BuildsElementsAttributesAndText) {
    const auto doc = parse_tree(
        R"(<?xml version="1.0"?><!-- top --><a:r xmlns:a="urn:a" xmlns="urn:d" a:val="1" plain="p&amp;q">)"
        R"(x<![CDATA[<y>]]>z<b/><!--c--><?pi data?></a:r>)");
    const Element& root = doc.root;
    EXPECT_EQ(root.local_name, "r");
    EXPECT_EQ(root.prefix, "a");
    EXPECT_EQ(root.namespace_uri, "urn:a");
    ASSERT_EQ(root.attributes.size(), 2u);  // declarations are not attributes
    EXPECT_EQ(root.attributes[0].local_name, "val");
    EXPECT_EQ(root.attributes[0].namespace_uri, "urn:a");
    EXPECT_EQ(root.attributes[1].value, "p&q");
    EXPECT_EQ(attribute(root, "plain"), "p&q");
    EXPECT_EQ(attribute(root, "none"), std::nullopt);
    // The character data x, the CDATA section and z are joined into one text node, so the children
    // are that text, b, the comment and the processing instruction.
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(first_text(root), "x<y>z");
    const Element* b = first_child(root, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->namespace_uri, "urn:d");
    EXPECT_EQ(b->prefix, "");
    EXPECT_EQ(first_text(*b), std::nullopt);
    EXPECT_EQ(std::get<Comment>(root.children[2]).text, "c");
    EXPECT_EQ(std::get<ProcessingInstruction>(root.children[3]).target, "pi");
}

TEST(XmlTree, FirstTextNeedsATextFirstChild) {
    const auto doc = parse_tree("<a><!--c-->t</a>");
    EXPECT_EQ(first_text(doc.root), std::nullopt);
    EXPECT_EQ(first_text(parse_tree("<a>  </a>").root), "  ");
}

TEST(XmlTree, RejectsBadInputWithADescription) {
    struct Case {
        std::string text;
        std::string start;
    };
    const Case cases[] = {
        {"<m:r/>", "an unknown namespace prefix"},
        {R"(<a m:val="1"/>)", "an unknown namespace prefix"},
        {"", "no element found"},
        {"   ", "no element found"},
        {"<a/><b/>", "junk after document element"},
        {"<a><b></a>", "mismatched tag"},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "a document type declaration is not allowed"},
        {"<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>", "a document type declaration is not allowed"},
        {"<a>&nope;</a>", "undefined entity"},
        {"<a>&#1;</a>", "reference to invalid character number"},
    };
    for (const auto& c : cases) {
        const auto error = error_of(c.text);
        // rfind with position 0 matches only at the start, which leaves the line and column at the
        // end of the message out of the comparison.
        EXPECT_EQ(error.rfind(c.start, 0), 0u) << c.text << " -> " << error;
    }
    EXPECT_EQ(error_of("\n<m:r/>"), "an unknown namespace prefix (line 2, column 1)");
}

TEST(XmlTree, CapsDepthAndNodeCount) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    EXPECT_EQ(error_of(deep).rfind("elements nested too deeply", 0), 0u);
    // The root counts as level 1, so three nested elements break a limit of 2 and fit a limit of
    // 3.
    EXPECT_EQ(error_of("<a><a><a/></a></a>", {.max_depth = 2}).rfind("elements nested too deeply", 0),
              0u);
    EXPECT_NO_THROW(parse_tree("<a><a><a/></a></a>", {.max_depth = 3}));
    // The root counts here too: a and three b make four nodes against a limit of 3.
    EXPECT_EQ(error_of("<a><b/><b/><b/></a>", {.max_nodes = 3}).rfind("too many nodes", 0), 0u);
}

}  // namespace
}  // namespace veltro::xml
