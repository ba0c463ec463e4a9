#include "common/xml_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/xml_events_test_util.h"

namespace veltro::xml {
namespace {

// Renders the event stream compactly: S(name) E(name) T[text] W[ws] C[cdata]
// P(target) END ERR.
std::string stream(std::string_view doc, int limit = 1000) {
    EventReader r(doc);
    std::string out;
    for (int i = 0; i < limit; ++i) {
        const Event& e = r.next();
        switch (e.kind) {
            case EventKind::StartElement: {
                out += "S(" + (e.prefix.empty() ? "" : std::string(e.prefix) + ":") + std::string(e.local);
                for (const auto& a : e.attributes) {
                    out += " " + (a.prefix.empty() ? "" : a.prefix + ":") + a.local + "=" + a.value;
                }
                out += ")";
                break;
            }
            case EventKind::EndElement: out += "E(" + std::string(e.local) + ")"; break;
            case EventKind::Text: out += "T[" + e.text + "]"; break;
            case EventKind::Whitespace: out += "W[" + e.text + "]"; break;
            case EventKind::CData: out += "C[" + e.text + "]"; break;
            case EventKind::ProcessingInstruction: out += "P(" + std::string(e.local) + ")"; break;
            case EventKind::EndDocument: return out + "END";
            case EventKind::Error: return out + "ERR";
        }
    }
    return out;
}

TEST(XmlEvents, StreamCases) {
    struct Case {
        const char* doc;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"<a>x</a>", "S(a)T[x]E(a)END"},
        // References and text around comments are joined into one event.
        {"<a>x&amp;y&#65;<!-- c -->z</a>", "S(a)T[x&yAz]E(a)END"},
        {"<a>  <b/>\n</a>", "S(a)W[  ]S(b)E(b)W[\n]E(a)END"},
        {"<a> x </a>", "S(a)T[ x ]E(a)END"},
        {"<a><![CDATA[<b>]]></a>", "S(a)C[<b>]E(a)END"},
        {"<?xml version=\"1.0\"?>\n<a><?pi data?></a>\n", "S(a)P(pi)E(a)END"},
        // Namespace declarations are not attributes; prefixes are kept.
        {"<w:a xmlns:w=\"urn:w\" w:v=\"1\" x=\"2\"/>", "S(w:a w:v=1 x=2)E(a)END"},
        // The fault is reported where it is met, after the events before it.
        {"<a><b>x</a>", "S(a)S(b)T[x]ERR"},
        {"<a>", "S(a)ERR"},
        {"", "ERR"},
        {"<a>&undefined;</a>", "S(a)ERR"},
        {"<a/><b/>", "S(a)E(a)ERR"},
        {"<!DOCTYPE a><a/>", "ERR"},
        // Namespace faults end the stream before the element.
        {"<r><p:a/></r>", "S(r)ERR"},
        {"<a p:x=\"1\"/>", "ERR"},
        {"<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", "ERR"},
        {"<a xmlns:p=\"\"/>", "ERR"},
        {"<a:b:c xmlns:a=\"u\"/>", "ERR"},
        {"<a xmlns:xml=\"u\"/>", "ERR"},
        {"<a xml:space=\"preserve\"/>", "S(a xml:space=preserve)E(a)END"},
    };
    for (const auto& c : cases) EXPECT_EQ(stream(c.doc), c.expected) << c.doc;
}

TEST(XmlEvents, EndAndErrorAreSticky) {
    for (const char* doc : {"<a/>", "<a>"}) {
        EventReader r(doc);
        EventKind last = r.next().kind;
        while (last != EventKind::EndDocument && last != EventKind::Error) last = r.next().kind;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.next().kind, last);
    }
}

TEST(XmlEvents, NamespacesInScope) {
    EventReader r("<r xmlns=\"urn:d\" xmlns:m=\"urn:m\" xmlns:w=\"urn:w\"><m:x xmlns:a=\"urn:a\"/><m:y/></r>");
    const Event& root = r.next();
    ASSERT_TRUE(root.is_start());
    EXPECT_EQ(root.ns, "urn:d");
    EXPECT_EQ(root.namespace_decls.size(), 3u);
    const Event& x = r.next();
    ASSERT_TRUE(x.is_start());
    EXPECT_EQ(x.ns, "urn:m");
    ASSERT_EQ(x.namespace_decls.size(), 1u);
    auto scope = r.namespaces_in_scope();
    ASSERT_EQ(scope.size(), 4u);
    EXPECT_EQ(scope[0].prefix, "");
    EXPECT_EQ(scope[1].prefix, "a");
    EXPECT_EQ(scope[2].prefix, "m");
    EXPECT_EQ(scope[3].prefix, "w");
    EXPECT_EQ(r.next().ns, "urn:m");  // end of x
    EXPECT_EQ(r.namespaces_in_scope().size(), 3u);
    EXPECT_EQ(r.depth(), 1u);
    // An undeclared default namespace leaves elements without one.
    EventReader inner("<r xmlns=\"urn:d\"><a xmlns=\"\"><b/></a><c/></r>");
    std::string seen;
    for (const Event* e = &inner.next(); e->kind != EventKind::EndDocument; e = &inner.next()) {
        if (e->is_start()) seen += std::string(e->local) + "{" + std::string(e->ns) + "}";
    }
    EXPECT_EQ(seen, "r{urn:d}a{}b{}c{urn:d}");
}

TEST(XmlEvents, BindingsInScopeAtEveryEvent) {
    // The bindings after each event are the same whether the direct scan
    // gives it, expat gives it after taking over (at the comment), or expat
    // reads alone; expat's own bindings run ahead of the events pulled.
    const std::string doc =
        "<r xmlns='urn:d' xmlns:a='urn:a'><u><a:x xmlns:a='urn:a2' xmlns:b='urn:b'><b:t><s/></b:t><b:y xmlns=''/>"
        "<s/></a:x></u><!-- c --><a:z xmlns:c='urn:c'><c:w/></a:z><v/></r>";
    for (const bool cut : {false, true}) {
        test_support::Trickle direct_input(doc);
        test_support::Trickle expat_input(doc);
        EventReader direct = cut ? EventReader(direct_input) : EventReader(doc);
        EventReader expat = cut ? EventReader(expat_input, Scanner::Expat) : EventReader(doc, Scanner::Expat);
        for (;;) {
            const EventKind kind = direct.next().kind;
            ASSERT_EQ(expat.next().kind, kind);
            ASSERT_EQ(direct.depth(), expat.depth());
            for (const std::string_view prefix : {"", "a", "b", "c", "d"}) {
                EXPECT_EQ(direct.namespace_uri(prefix), expat.namespace_uri(prefix)) << prefix;
            }
            const auto in_scope = [](const EventReader& r) {
                std::string out;
                for (const auto& b : r.namespaces_in_scope()) out += b.prefix + "=" + b.uri + " ";
                return out;
            };
            EXPECT_EQ(in_scope(direct), in_scope(expat));
            if (kind == EventKind::EndDocument || kind == EventKind::Error) break;
        }
        EXPECT_FALSE(direct.scanning_directly());
        EXPECT_FALSE(direct.namespace_uri("a").has_value());
    }
}

TEST(XmlEvents, FindAttributeByLocalName) {
    EventReader r("<a xmlns:r=\"urn:r\" r:id=\"rId1\" name=\"n\"/>");
    const Event& e = r.next();
    ASSERT_NE(find_attribute(e.attributes, "id"), nullptr);
    EXPECT_EQ(*find_attribute(e.attributes, "id"), "rId1");
    EXPECT_EQ(find_attribute(e.attributes, "missing"), nullptr);
}

TEST(XmlEvents, BillionLaughsIsRefusedAtOnce) {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doc += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        doc += "\">";
    }
    doc += "]><lolz>&lol9;</lolz>";
    EventReader r(doc);
    const Event& e = r.next();
    EXPECT_EQ(e.kind, EventKind::Error);
    EXPECT_NE(e.text.find("document type"), std::string::npos) << e.text;
}

TEST(XmlEvents, LargeDocumentAcrossChunks) {
    std::string doc = "<r>";
    for (int i = 0; i < 50000; ++i) doc += "<p a=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</p>";
    doc += "</r>";
    EventReader r(doc);
    int starts = 0;
    std::string last_text;
    for (;;) {
        const Event& e = r.next();
        if (e.kind == EventKind::EndDocument) break;
        ASSERT_NE(e.kind, EventKind::Error) << e.text;
        if (e.is_start()) ++starts;
        if (e.kind == EventKind::Text) last_text = e.text;
    }
    EXPECT_EQ(starts, 50001);
    EXPECT_EQ(last_text, "text 49999");
}

TEST(XmlEvents, ManyNestedDeclarations) {
    // Each level binds a prefix of its own; the root's prefix stays visible
    // throughout and every binding ends with its element.
    const int depth = 100000;
    std::string doc = "<w:r xmlns:w=\"urn:w\">";
    for (int i = 0; i < depth; ++i) doc += "<w:e xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\">";
    doc += "<p0:x/>";
    for (int i = 0; i < depth; ++i) doc += "</w:e>";
    doc += "<w:y/></w:r>";
    EventReader r(doc);
    int with_w = 0;
    std::string last;
    for (;;) {
        const Event& e = r.next();
        if (e.kind == EventKind::EndDocument) break;
        ASSERT_NE(e.kind, EventKind::Error) << e.text;
        if (e.is_start() && e.ns == "urn:w") ++with_w;
        if (e.is_start()) last = std::string(e.local) + "{" + std::string(e.ns) + "}";
        if (e.is_start() && e.local == "x") {
            EXPECT_EQ(e.ns, "urn:0");
        }
    }
    EXPECT_EQ(with_w, depth + 2);
    EXPECT_EQ(last, "y{urn:w}");
    EXPECT_TRUE(r.namespaces_in_scope().empty());
    EXPECT_EQ(stream("<w:r xmlns:w=\"urn:w\"><w:e xmlns:p=\"urn:p\"/><p:x/></w:r>"), "S(w:r)S(w:e)E(e)ERR");
}

TEST(XmlEvents, ManyAttributesAndDeclarationsOnOneTag) {
    // Tens of thousands of attributes or declarations on one tag are read
    // (a pairwise check of them took seconds); a duplicate among them, by
    // name or by namespace and local name, is still found.
    const int n = 20000;
    std::string many = "<r xmlns:a=\"urn:x\" xmlns:b=\"urn:x\"";
    for (int i = 0; i < n; ++i) many += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    for (int i = 0; i < n; ++i) many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    const std::string tail = "><a:x/></r>";
    for (const auto& r : test_support::render_both_scanners(many + tail)) {
        EXPECT_EQ(r.direct, r.expat);
        EXPECT_NE(r.direct.find("a19999{}=19999"), std::string::npos);
        EXPECT_NE(r.direct.find("x{urn:x}"), std::string::npos);
    }
    for (const std::string duplicate : {" a7=\"again\"", " a:q=\"1\" b:q=\"2\""}) {
        for (const auto& r : test_support::render_both_scanners(many + duplicate + tail)) {
            EXPECT_EQ(r.direct, r.expat);
            EXPECT_EQ(r.direct.rfind("7:{}[", 0), 0u) << r.direct.substr(0, 200);  // the error, at once
        }
    }
}

TEST(XmlEvents, LongTokenReadInTinyPieces) {
    // A start tag or comment cut by many reads is scanned again only a few
    // times (it was scanned again from its start on every read).
    const std::string value(1 << 20, 'v');
    const auto one_byte = [](std::size_t) -> std::size_t { return 1; };
    for (const std::string before : {"", "<!-- expat reads this one -->"}) {
        const std::string doc = "<r>" + before + "<a v=\"" + value + "\"/><!--" + value + "--></r>";
        for (const auto scanner : {Scanner::Direct, Scanner::Expat}) {
            test_support::Trickle input(doc, one_byte);
            EventReader r(input, scanner);
            std::size_t starts = 0;
            for (;;) {
                const Event& e = r.next();
                ASSERT_NE(e.kind, EventKind::Error) << e.text;
                if (e.kind == EventKind::EndDocument) break;
                if (e.is_start() && e.local == "a") {
                    ++starts;
                    EXPECT_EQ(e.attributes.at(0).value.size(), value.size());
                }
            }
            EXPECT_EQ(starts, 1u);
        }
    }
}

TEST(XmlEvents, StartTagCutAnywhere) {
    // A start tag cut by a read is taken up again where it stopped, in a
    // name, between attributes, around "=" or inside a value (a reference,
    // a line end or a character cut in two), and reads as expat reads it.
    const std::string doc =
        "<r xmlns:w=\"urn:w\"  xmlns='urn:d'><w:p w:a = \"x&amp;y&#x1F600;\r\nz\" b='\xC3\xA9\xE2\x82\xAC\"'"
        "\tw:c=\"\"   /><q w:d=\"" + std::string(300, 'v') + "&lt;" + std::string(300, 'w') + "\"/>"
        "</r>";
    using test_support::Trickle;
    const Trickle::Step steps[] = {
        [](std::size_t) -> std::size_t { return 1; },
        [](std::size_t) -> std::size_t { return 2; },
        [](std::size_t at) -> std::size_t { return at % 7 + 1; },
        [](std::size_t at) -> std::size_t { return at % 13 + 5; },
    };
    const std::string duplicate = doc.substr(0, doc.size() - 4) + "<q a=\"1\" a=\"2\"/></r>";
    for (const Trickle::Step step : steps) {
        for (const std::string& d : {doc, duplicate}) {
            for (const auto& r : test_support::render_both_scanners(d, step)) EXPECT_EQ(r.direct, r.expat);
        }
        Trickle input(doc, step);
        EventReader r(input);
        EventKind last = EventKind::StartElement;
        while (last != EventKind::EndDocument && last != EventKind::Error) last = r.next().kind;
        EXPECT_EQ(last, EventKind::EndDocument);
        EXPECT_TRUE(r.scanning_directly());
    }
}

TEST(XmlEvents, Utf16InputIsDecoded) {
    const std::string doc("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18);
    EXPECT_EQ(stream(doc), "S(a)T[\xC3\xA9]E(a)END");
}

TEST(XmlEvents, DirectScanAgreesWithExpat) {
    // Plain documents, and documents where expat takes over part way (the
    // events before it are not repeated, text around a comment is joined),
    // read from memory and in pieces.
    const std::vector<std::string> docs = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:d xmlns:w=\"urn:w\"><w:p w:a=\"1\">"
        "x</w:p></w:d>\n",
        "<?xml version='1.0'?><a/>",
        "<?xml version=\"1.1\"?><a/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>",
        "<?xml-stylesheet href=\"s\"?><a/>",
        " <?xml version=\"1.0\"?><a/>",
        "<a>one\r\ntwo\rthree\n</a>",
        "<a>&#65;&#x42;&#x1F600;&#9;&#13;&lt;&amp;&gt;&quot;&apos;</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a>&#x110000;</a>",
        "<a>&#;</a>",
        "<a>&nbsp;</a>",
        "<a v=\"t\tn\nr\rrn\r\n&#9;&#10;&#13;&amp;\" w='\"' x=\"'\"/>",
        "<a v=\"<\"/>",
        "<a v=\"1\"w=\"2\"/>",
        "<a v=\"1\" v=\"2\"/>",
        "<a>x<!-- c -->y<b/>z<?pi d?>w<![CDATA[c]]>v</a>",
        "<r><a>one</a><b>two]]>three</b></r>",
        "<r><a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a><b>\xEF\xBF\xBE</b></r>",
        "<r><a>\xC3</a></r>",
        "<r><a>\xED\xA0\x80</a></r>",
        "<r>\x01</r>",
        "<r><\xC3\xA9l\xC3\xA9ment/></r>",
        "<r><a:b:c xmlns:a=\"u\"/></r>",
        "<r><a></b></r>",
        "<r></r >\n<!-- end --><?pi?>  ",
        "<r/>junk",
        "<r>",
        "<r><a x=\"1\"",
        // Names repeated at one place: under other bindings, and where a
        // longer name in between left the same bytes behind.
        "<r xmlns:p='urn:1'><p:a/><p:a xmlns:p='urn:2'/><p:a/><s xmlns:p='urn:3'><p:a/></s><p:a/></r>",
        "<r xmlns:p='urn:p' xmlns:q='urn:q' xmlns:zq='urn:z'><x><p:ab/></x><zq:ab/><x><q:ab/></x></r>",
        // A name repeated at one place followed by more of a name,
        // attributes, spaces, a fault; text before other markup.
        "<r><a/><a/><ab/><a/><a x='1'/><a/><a >t</a><a>u</a><a>v<!--c-->w</a><a> </a><a>x&amp;y</a></r>",
        "<r><a></a><a/ ></r>",
        "<r><a>x</a><a>y</a><a\x01/></r>",
        "<r><a></a><a></a ><a>z<?p?></a></r>",
    };
    for (const auto& doc : docs) {
        for (const auto& r : test_support::render_both_scanners(doc)) EXPECT_EQ(r.direct, r.expat) << doc;
    }
}

TEST(XmlEvents, PlainDocumentIsScannedDirectlyToItsEnd) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<r xmlns:w=\"urn:w\">";
    for (int i = 0; i < 2000; ++i) doc += "<w:p w:a=\"&amp;\">t&#39;" + std::to_string(i) + "</w:p><w:q/>\n";
    doc += "</r>\n";
    test_support::Trickle input(doc);
    EventReader streamed(input);
    EventReader whole(doc);
    for (EventReader* r : {&streamed, &whole}) {
        while (r->next().kind != EventKind::EndDocument) {
        }
        EXPECT_TRUE(r->scanning_directly());
    }
}

TEST(XmlEvents, NamespaceViewsOutliveTheTakeOverByExpat) {
    // A comment late in the document hands it to expat after the first
    // elements were given by the direct scan.
    const std::string doc = "<w:r xmlns:w=\"urn:first\"><w:a/><x:b xmlns:x=\"urn:second\"/><!-- c --><w:c/></w:r>";
    EventReader reader(doc);
    std::vector<std::string_view> seen;
    for (const Event* e = &reader.next(); e->kind != EventKind::EndDocument; e = &reader.next()) {
        ASSERT_NE(e->kind, EventKind::Error) << e->text;
        if (e->is_start()) seen.push_back(e->ns);
    }
    EXPECT_FALSE(reader.scanning_directly());
    const std::vector<std::string_view> expected = {"urn:first", "urn:first", "urn:second", "urn:first"};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace veltro::xml
