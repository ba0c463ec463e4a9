/*
 * Checks the JSON writer, its streaming form and the reader against literal texts, exact failure
 * messages, damaged input, nesting limits and generated trees. Read tests build their input by
 * wrapping a snippet in a small valid document, then compare either the resulting tree or the
 * failure text. Messages pass through failure, and reason cuts the inner cause out of the longer
 * format message. The round-trip test draws random trees from TreeGen, whose methods recurse into
 * each other and share one random engine. The tests keep no state between them, so they can run
 * alone or in any order.
 */
#include "model/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "common/error.h"
#include "common/json_reader.h"

namespace veltro {
namespace {

// Turns the outcome of a read into a string that can be compared: the message of a veltro::Error,
// or a marker when the read succeeds. Other exception types are not caught here and so fail the
// calling test.
std::string failure(std::string_view json) {
    try {
        pandoc_from_json(json);
    } catch (const Error& e) {
        return e.what();
    }
    return "(read)";
}

// The reason inside a "json is not in the pandoc format" failure.
std::string reason(std::string_view json) {
    const std::string msg = failure(json);
    // The prefix ends at the opening quotation mark of the quoted reason, so prefix.size() is the
    // index of the reason's first character.
    const std::string prefix = "json is not in the pandoc format: Error(\"";
    // rfind with start position 0 can match at the very beginning alone, which makes it a
    // starts-with test. A message of another kind comes back whole behind a marker, so that a
    // failed comparison shows what was really thrown.
    if (msg.rfind(prefix, 0) != 0) return "(other failure) " + msg;
    // Undo the quoting of the diagnostic form.
    std::string out;
    // The loop ends at the first quotation mark that has no backslash before it, which closes the
    // reason. Escaped ones are consumed inside the body and do not end it.
    for (std::size_t i = prefix.size(); i < msg.size() && msg[i] != '"'; ++i) {
        if (msg[i] == '\\' && i + 1 < msg.size()) {
            const char c = msg[++i];
            // n, t and r become control characters and any other escaped character stands for
            // itself. A backslash followed by a quotation mark thus gives the mark, and two
            // backslashes give one.
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            out += msg[i];
        }
    }
    return out;
}

// The argument is the text between the brackets of the block list: nothing, one element or several
// with commas. It is pasted in unchecked, so tests can pass elements of the wrong type or shape.
std::string doc_with_blocks(std::string_view blocks) {
    return R"({"pandoc-api-version":[1,20],"meta":{},"blocks":[)" + std::string(blocks) + "]}";
}
// Puts the inline in the contents of a Para, so the reader must get through a valid block before
// it reaches the part under test.
std::string doc_with_inline(std::string_view inl) { return doc_with_blocks(R"({"t":"Para","c":[)" + std::string(inl) + "]}"); }

// Attributes with an identifier but no classes or pairs; attr("h") is written as ["h",[],[]].
Attributes attr(std::string id) { return Attributes{std::move(id), {}, {}}; }

// Compares the output byte for byte, so a change in member order, number format, escaping or white
// space fails here even if the result would still be valid JSON.
TEST(PandocJsonWrite, ExactText) {
    struct Case {
        const char* name;
        Pandoc doc;
        std::string json;
    };
    // Leaves meta and api_version at their defaults. The text from wrap must match those defaults,
    // so it also pins the default version to 1.20.
    auto with = [](Blocks blocks) {
        Pandoc d;
        d.blocks = std::move(blocks);
        return d;
    };
    auto wrap = [](const std::string& blocks) {
        return R"({"meta":{},"blocks":[)" + blocks + R"(],"pandoc-api-version":[1,20]})";
    };
    Table table;
    table.aligns = {Alignment::AlignLeft, Alignment::AlignDefault};
    // Covers the number format: a whole value keeps its ".0", a third takes the digits
    // 0.3333333333333333, and infinity and NaN, which JSON cannot express, become null. The reader
    // refuses null as a width, so such a table cannot be read back.
    table.widths = {0.5, 2.0, 0.0, 1.0 / 3, INFINITY, NAN};
    // The header has two cells, the second one empty. Below it, rows holds a single row whose two
    // cells are an empty one and one with a Null block, so the nesting is rows, then cells, then
    // blocks.
    table.header = {{Plain{{Str{"h"}}}}, {}};
    table.rows = {{{}, {Null{}}}};
    Citation cite{"key", {Str{"p"}}, {}, CitationMode::AuthorInText, -1, 7};
    Pandoc with_meta;
    // The keys go in as title, Title, a and are expected out as Title, a, title: sorted by byte
    // value, upper case first, whatever the order of insertion.
    with_meta.meta["title"] = MetaInlines{{Str{"T"}, Space{}}};
    with_meta.meta["Title"] = MetaBool{true};
    with_meta.meta["a"] = MetaMap{{{"k", MetaList{{MetaString{"s"}, MetaBlocks{{HorizontalRule{}}}}}}}};
    // A version with three components is written in full, not cut down to the two that the range
    // check is about.
    with_meta.api_version = {1, 17, 5};

    const Case cases[] = {
        {"empty", Pandoc{}, R"({"meta":{},"blocks":[],"pandoc-api-version":[1,20]})"},
        {"units", with({Plain{{Space{}, SoftBreak{}, LineBreak{}}}, HorizontalRule{}, Null{}}),
         wrap(R"({"t":"Plain","c":[{"t":"Space"},{"t":"SoftBreak"},{"t":"LineBreak"}]},{"t":"HorizontalRule"},{"t":"Null"})")},
        {"escapes", with({Plain{{Str{std::string("\t\"\x01\\/\x7f\xC3\xA9\b\f\n\r\x1f", 13)}}}}),
         wrap("{\"t\":\"Plain\",\"c\":[{\"t\":\"Str\",\"c\":\"\\t\\\"\\u0001\\\\/\x7f\xC3\xA9\\b\\f\\n\\r\\u001f\"}]}")},
        {"header", with({Header{2, attr("h"), {Str{"A"}}}}),
         wrap(R"({"t":"Header","c":[2,["h",[],[]],[{"t":"Str","c":"A"}]]})")},
        {"table", with({table}),
         wrap(R"({"t":"Table","c":[[],[{"t":"AlignLeft"},{"t":"AlignDefault"}],[0.5,2.0,0.0,0.3333333333333333,null,null],[[{"t":"Plain","c":[{"t":"Str","c":"h"}]}],[]],[[[],[{"t":"Null"}]]]]})")},
        {"inlines",
         with({Para{{Emph{{Strong{{Strikeout{{Superscript{{Subscript{{SmallCaps{}}}}}}}}}}},
                     Quoted{QuoteType::SingleQuote, {}}, Cite{{cite}, {Str{"@key"}}},
                     Code{Attributes{"i", {"a", "b"}, {{"k", "v"}}}, "x"}, Math{MathType::DisplayMath, "x^2"},
                     RawInline{"html", "<b>"}, Link{attr(""), {Str{"l"}}, {"http://x/?a=1&b", "t"}},
                     Image{attr(""), {}, {"i.png", ""}}, Note{{Para{{Str{"n"}}}}}, Span{attr("s"), {}}}}}),
         wrap(R"({"t":"Para","c":[{"t":"Emph","c":[{"t":"Strong","c":[{"t":"Strikeout","c":[{"t":"Superscript","c":[{"t":"Subscript","c":[{"t":"SmallCaps","c":[]}]}]}]}]}]},)"
              R"({"t":"Quoted","c":[{"t":"SingleQuote"},[]]},)"
              R"({"t":"Cite","c":[[{"citationId":"key","citationPrefix":[{"t":"Str","c":"p"}],"citationSuffix":[],"citationMode":{"t":"AuthorInText"},"citationNoteNum":-1,"citationHash":7}],[{"t":"Str","c":"@key"}]]},)"
              R"({"t":"Code","c":[["i",["a","b"],[["k","v"]]],"x"]},{"t":"Math","c":[{"t":"DisplayMath"},"x^2"]},)"
              R"({"t":"RawInline","c":["html","<b>"]},{"t":"Link","c":[["",[],[]],[{"t":"Str","c":"l"}],["http://x/?a=1&b","t"]]},)"
              R"({"t":"Image","c":[["",[],[]],[],["i.png",""]]},{"t":"Note","c":[{"t":"Para","c":[{"t":"Str","c":"n"}]}]},)"
              R"({"t":"Span","c":[["s",[],[]],[]]}]})")},
        {"blocks",
         with({LineBlock{{{Str{"a"}}, {}}}, CodeBlock{attr("c"), "x\ny"}, RawBlock{"tex", "\\x"},
               BlockQuote{{Null{}}}, OrderedList{{-3, ListNumberStyle::LowerRoman, ListNumberDelim::TwoParens}, {{}, {Null{}}}},
               BulletList{{{Plain{}}}}, DefinitionList{{{{Str{"t"}}, {{Plain{}}, {}}}}}, Div{attr("d"), {}}}),
         wrap(R"({"t":"LineBlock","c":[[{"t":"Str","c":"a"}],[]]},{"t":"CodeBlock","c":[["c",[],[]],"x\ny"]},)"
              R"({"t":"RawBlock","c":["tex","\\x"]},{"t":"BlockQuote","c":[{"t":"Null"}]},)"
              R"({"t":"OrderedList","c":[[-3,{"t":"LowerRoman"},{"t":"TwoParens"}],[[],[{"t":"Null"}]]]},)"
              R"({"t":"BulletList","c":[[{"t":"Plain","c":[]}]]},{"t":"DefinitionList","c":[[[{"t":"Str","c":"t"}],[[{"t":"Plain","c":[]}],[]]]]},)"
              R"({"t":"Div","c":[["d",[],[]],[]]})")},
        {"meta", with_meta,
         R"({"meta":{"Title":{"t":"MetaBool","c":true},"a":{"t":"MetaMap","c":{"k":{"t":"MetaList","c":[{"t":"MetaString","c":"s"},{"t":"MetaBlocks","c":[{"t":"HorizontalRule"}]}]}}},)"
         R"("title":{"t":"MetaInlines","c":[{"t":"Str","c":"T"},{"t":"Space"}]}},"blocks":[],"pandoc-api-version":[1,17,5]})"},
    };
    for (const auto& c : cases) {
        const std::string json = pandoc_to_json(c.doc);
        EXPECT_EQ(json, c.json) << c.name;
    }
    // The empty document takes 11 bytes up to the comma after meta, 12 for blocks, 21 for the
    // version key with its colon, 6 for [1,20] and 1 for the closing brace: 51. The
    // trailing-character columns in the entry failure test rest on this length.
    EXPECT_EQ(pandoc_to_json(Pandoc{}).size(), 51u);
}

// A document made a block at a time, its paragraphs in slices, in pieces
// of any size, gives the text pandoc_to_json gives of it whole.
TEST(PandocJsonWrite, StreamGivesTheWholeText) {
    Pandoc doc;
    doc.meta["title"] = MetaInlines{{Str{"T"}}};
    doc.api_version = {1, 17, 5};
    // Six inlines, some with nested contents. The run of 300 letters is far longer than the small
    // piece sizes below, so a single string has to cope with a full buffer.
    const Inlines long_para = {Str{"a"}, Space{}, Emph{{Str{"b"}}}, Str{std::string(300, 'c')}, Note{{Para{{Str{"n"}}}}},
                               Math{MathType::InlineMath, "x"}};
    doc.blocks = {Para{long_para}, Header{1, attr("h"), {Str{"H"}}}, Para{}, Para{long_para}, HorizontalRule{}};
    // One entry for each block, by index; entries of blocks that are not paragraphs stay empty and
    // unused. The sizes must add up to the number of inlines: 2 + 0 + 4 = 6. The empty slice in
    // the middle must not produce a stray comma, and the third block is a paragraph that gets no
    // slice at all.
    const std::vector<std::vector<std::size_t>> slicings = {{2, 0, 4}, {}, {}, {6}, {}};  // slice sizes
    // One byte and seven bytes force output in the middle of tokens; the last size is larger than
    // the whole text.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        std::string text;
        std::size_t pieces = 0;
        // The callback holds references to text and pieces, which are therefore declared before
        // the stream and outlive it. The view is copied at once by appending it.
        PandocJsonStream stream(doc.meta, [&](std::string_view p) {
            text += p;
            ++pieces;
        }, piece);
        for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
            // Paragraphs take the route through slices and other blocks go through add, so the
            // test also covers switching between the two, including commas between neighbouring
            // blocks.
            const auto* para = std::get_if<Para>(&doc.blocks[i].variant());
            if (para == nullptr) {
                stream.add(doc.blocks[i]);
                continue;
            }
            stream.begin_paragraph();
            std::size_t at = 0;
            for (const std::size_t n : slicings[i]) {
                // subspan needs at + n to stay within the contents; at moves on by each slice size
                // so that the slices join without gap or overlap.
                stream.add_inlines(std::span(para->content).subspan(at, n));
                at += n;
            }
            stream.end_paragraph();
        }
        // Read before finish, because finish hands out whatever is still buffered and would raise
        // the count in every case.
        const std::size_t before_finish = pieces;
        stream.finish(doc.api_version);
        EXPECT_EQ(text, pandoc_to_json(doc)) << piece;
        // Output must start before finish exactly when the text is longer than one piece. With the
        // size of 1 MiB nothing may come early, and with 1 or 7 something must.
        EXPECT_EQ(before_finish > 0, piece < text.size()) << piece;
    }
}

TEST(PandocJsonRead, AcceptedShapes) {
    struct Case {
        std::string json;
        Inline expected;
    };
    const Case cases[] = {
        {R"({"c":"x","t":"Str","note":1})", Str{"x"}},
        {R"({"t":"Space","c":null})", Space{}},
        {R"({"t":"Space"})", Space{}},
        {R"({"t":"Str","c":"a","c":"b","t":"Emph","c":[]})", Emph{}},
        {R"({"t":"Math","c":[{"t":"InlineMath","x":[1]},"\\u0041\u00e9"]})", Math{MathType::InlineMath, "\\u0041\xC3\xA9"}},
        {R"({"t":"Cite","c":[[{"citationSuffix":[],"citationPrefix":[],"citationId":"k","citationNoteNum":0,"citationHash":-9223372036854775808,"citationMode":{"t":"NormalCitation"},"extra":true}],[]]})",
         Cite{{Citation{"k", {}, {}, CitationMode::NormalCitation, 0, INT64_MIN}}, {}}},
    };
    for (const auto& c : cases) {
        const Pandoc doc = pandoc_from_json(doc_with_inline(c.json));
        ASSERT_EQ(doc.blocks.size(), 1u) << c.json;
        EXPECT_EQ(doc.blocks[0], Block(Para{{c.expected}})) << c.json;
    }
    // A whole document with white space on both sides and a version of four components, which are
    // all kept. The header level is the smallest 64-bit value, where a reader that parses the
    // digits first and negates afterwards would overflow.
    const Pandoc doc = pandoc_from_json(
        " \t\r\n{\"pandoc-api-version\":[1,17,5,4],\"meta\":{\"b\":{\"t\":\"MetaBool\",\"c\":false}},"
        "\"blocks\":[{\"t\":\"Table\",\"c\":[[],[],[1,0.5,-2,1e2],[],[]]},{\"t\":\"Header\",\"c\":[-9223372036854775808,[\"\",[],[]],[]]}]} \n");
    EXPECT_EQ(doc.api_version, (std::vector<std::uint32_t>{1, 17, 5, 4}));
    EXPECT_EQ(doc.meta.at("b"), MetaValue(MetaBool{false}));
    // Width fields take integers and exponents: 1 becomes 1.0 and 1e2 becomes 100.0. Integer
    // fields are stricter and refuse 1.0 and 1e2, as the expectation texts show.
    EXPECT_EQ(std::get<Table>(doc.blocks[0]).widths, (std::vector<double>{1.0, 0.5, -2.0, 100.0}));
    EXPECT_EQ(std::get<Header>(doc.blocks[1]).level, INT64_MIN);
}

// The checks run in a set order: the text must parse, the top level must be an object, the version
// key must be present, the contents must have the right shape, and last the version must be in
// range. Thus {} reports the missing version and not the missing meta.
TEST(PandocJsonRead, EntryFailuresInOrder) {
    // The first text belongs to an absent version key, the second to a version that is present but
    // outside the range, whether too old, too new or too short.
    const std::string update = "Please update your pandoc to at least version 1.18 or use an older version of `leafwork`";
    const std::string bug = "please file a bug report against `leafwork` to update for the newest pandoc version";
    struct Case {
        std::string json;
        std::string message;
    };
    // The valid document is 51 bytes long, so a second brace right after it stands at column 52,
    // and an x after one space at column 53. With 200 opening brackets the failure is at column
    // 128, the first bracket beyond the 127 permitted levels. A byte order mark is not skipped and
    // counts as an unexpected character.
    const Case cases[] = {
        {"[]", "broken pandoc json"},
        {"null", "broken pandoc json"},
        {"\"x\"", "broken pandoc json"},
        {"1", "broken pandoc json"},
        {"{}", update},
        {R"({"meta":{},"blocks":[]})", update},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1,16]})", bug},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1,21]})", bug},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[2,20]})", bug},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1]})", bug},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[]})", bug},
        {"\xEF\xBB\xBF{\"meta\":{},\"blocks\":[],\"pandoc-api-version\":[1,20]}",
         "failed to parse json: expected value at line 1 column 1"},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1,20]} x)",
         "failed to parse json: trailing characters at line 1 column 53"},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1,20]}{})",
         "failed to parse json: trailing characters at line 1 column 52"},
        {"", "failed to parse json: EOF while parsing a value at line 1 column 1"},
        {std::string(200, '[') + std::string(200, ']'), "failed to parse json: recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.json), c.message) << c.json;

    // Both ends of the range are included, and a third component does not affect the check.
    for (const char* ok : {"[1,17]", "[1,20]", "[1,18,0]"}) {
        EXPECT_NO_THROW(pandoc_from_json(std::string(R"({"meta":{},"blocks":[],"pandoc-api-version":)") + ok + "}"))
            << ok;
    }
    // The version test comes last: malformed blocks win over an unknown version.
    EXPECT_EQ(reason(R"({"meta":{},"blocks":[1],"pandoc-api-version":[1,22]})"),
              "invalid type: integer `1`, expected adjacently tagged enum Block");
    // A null version counts as present, so it fails as a wrong type and not with the update
    // message.
    EXPECT_EQ(reason(R"({"meta":{},"blocks":[],"pandoc-api-version":null})"), "invalid type: null, expected a sequence");
}

TEST(PandocJsonRead, FormatFailureCarriesPositionAndPrettyText) {
    EXPECT_EQ(failure(R"({"pandoc-api-version":[1,20],"blocks":[]})"),
              "json is not in the pandoc format: Error(\"missing field `meta`\", line: 7, column: 1)\n"
              "{\n"
              "  \"blocks\": [],\n"
              "  \"pandoc-api-version\": [\n"
              "    1,\n"
              "    20\n"
              "  ]\n"
              "}");
    // Positions are in the pretty text; a repeated key keeps its last value.
    EXPECT_EQ(failure(R"({"meta":{},"pandoc-api-version":[1,20],"blocks":[{"t":"Para","c":[{"t":"Para","c":[]}]}],"blocks":[{"t":"para"}]})"),
              "json is not in the pandoc format: Error(\"unknown variant `para`, expected one of `Plain`, `Para`, "
              "`LineBlock`, `CodeBlock`, `RawBlock`, `BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, "
              "`Header`, `HorizontalRule`, `Table`, `Div`, `Null`\", line: 4, column: 17)\n"
              "{\n"
              "  \"blocks\": [\n"
              "    {\n"
              "      \"t\": \"para\"\n"
              "    }\n"
              "  ],\n"
              "  \"meta\": {},\n"
              "  \"pandoc-api-version\": [\n"
              "    1,\n"
              "    20\n"
              "  ]\n"
              "}");
    // Quotation marks and control characters in a reason are escaped.
    const std::string msg = failure(doc_with_blocks(R"({"t":"Para","c":"a\"\n"})"));
    // The value is the letter a, a quotation mark and a newline. It is quoted once as part of the
    // reason, and the reason is quoted again, which doubles the backslashes. Since no raw newline
    // survives that, the first one in the message ends the first line. Column 12 is where the
    // string value opens in the pretty text.
    EXPECT_EQ(msg.substr(0, msg.find('\n')),
              "json is not in the pandoc format: Error(\"invalid type: string \\\"a\\\\\\\"\\\\n\\\", expected a sequence\", line: 4, column: 12)");
}

TEST(PandocJsonRead, FailureTextOfDeeplyNestedInputIsBounded) {
    // The pretty form of this 40 kB text would be about 4 MB.
    std::string json = R"({"pandoc-api-version":[1,20],"meta":{},"blocks":[)" + std::string(100, '[');
    // Each number would get a line of its own with over 200 spaces of indentation, which is what
    // makes the pretty form so large. The 100 arrays plus the two outer levels stay below the
    // reader's limit of 127, so the failure is one of format and not of nesting.
    for (int i = 0; i < 20000; ++i) json += "1,";
    json += "1" + std::string(100, ']') + "]}";
    const std::string msg = failure(json);
    // Checks just the start of the message: the position must still point at the first inner
    // array, and the pretty text must begin as usual even though its end is cut.
    EXPECT_EQ(msg.rfind("json is not in the pandoc format: Error(\"invalid type: sequence, expected adjacently tagged "
                        "enum Block\", line: 3, column: 5)\n{\n  \"blocks\": [\n    [\n",
                        0),
              0u);
    // With about 40 kB of input the bound comes to roughly 1.7 MB, well under the 4 MB of the full
    // form, so the test fails if the text is not cut.
    EXPECT_LT(msg.size(), 16 * json.size() + (1u << 20) + 200);
    EXPECT_NE(msg.find(" more bytes left out]"), std::string::npos);
}

TEST(PandocJsonRead, ExpectationTexts) {
    struct Case {
        std::string json;
        std::string reason;
    };
    // The contents are raw JSON text, while the name is put between quotation marks. Cases that
    // need a tag of another type, or none, spell out the element themselves.
    auto blk = [](const std::string& name, const std::string& c) {
        return doc_with_blocks(R"({"t":")" + name + R"(","c":)" + c + "}");
    };
    auto inl = [](const std::string& name, const std::string& c) {
        return doc_with_inline(R"({"t":")" + name + R"(","c":)" + c + "}");
    };
    // The reasons depend on the order of reading. Citation members are visited by sorted key, so a
    // bad citationHash is reported before a bad citationNoteNum, while missing fields are named
    // starting with citationId. One above the largest i64 is still an integer and gives "invalid
    // value"; one below the smallest has become a floating point number and gives "invalid type".
    // A short list is reported against the tuple size, and a list that is too long against the
    // number of elements read.
    std::vector<Case> cases = {
        // Tagged elements.
        {doc_with_blocks("5"), "invalid type: integer `5`, expected adjacently tagged enum Block"},
        {doc_with_inline("[]"), "invalid type: sequence, expected adjacently tagged enum Inline"},
        {R"({"pandoc-api-version":[1,20],"blocks":[],"meta":{"a":"x"}})",
         "invalid type: string \"x\", expected adjacently tagged enum MetaValue"},
        {doc_with_blocks(R"({"c":[]})"), "missing field `t`"},
        {doc_with_blocks(R"({"t":"Para"})"), "missing field `c`"},
        {doc_with_blocks(R"({"t":5,"c":[]})"), "expected value"},
        {doc_with_inline(R"({"t":5,"c":[]})"), "invalid type: integer `5`, expected string or map"},
        {doc_with_blocks(R"({"t":"para","c":[]})"),
         "unknown variant `para`, expected one of `Plain`, `Para`, `LineBlock`, `CodeBlock`, `RawBlock`, "
         "`BlockQuote`, `OrderedList`, `BulletList`, `DefinitionList`, `Header`, `HorizontalRule`, `Table`, `Div`, "
         "`Null`"},
        {R"({"pandoc-api-version":[1,20],"blocks":[],"meta":{"a":{"t":"Meta"}}})",
         "unknown variant `Meta`, expected one of `MetaMap`, `MetaList`, `MetaBool`, `MetaString`, `MetaInlines`, "
         "`MetaBlocks`"},
        // Unit variants.
        {inl("Space", "[]"), "invalid type: sequence, expected unit variant Inline::Space"},
        {inl("SoftBreak", "0"), "invalid type: integer `0`, expected unit variant Inline::SoftBreak"},
        {inl("LineBreak", "false"), "invalid type: boolean `false`, expected unit variant Inline::LineBreak"},
        {blk("HorizontalRule", "{}"), "invalid type: map, expected unit variant Block::HorizontalRule"},
        {blk("Null", "\"\""), "invalid type: string \"\", expected unit variant Block::Null"},
        // Enumerations without contents.
        {blk("Table", R"([[],["AlignLeft"],[],[],[]])"),
         "invalid type: string \"AlignLeft\", expected internally tagged enum Alignment"},
        {blk("Table", R"([[],[{"t":"Left"}],[],[],[]])"),
         "unknown variant `Left`, expected one of `AlignLeft`, `AlignRight`, `AlignCenter`, `AlignDefault`"},
        {blk("Table", R"([[],[{"c":1}],[],[],[]])"), "missing field `t`"},
        {blk("Table", R"([[],[{"t":1}],[],[],[]])"), "invalid type: integer `1`, expected variant identifier"},
        {blk("OrderedList", R"([[1,null,{"t":"Period"}],[]])"),
         "invalid type: null, expected internally tagged enum ListNumberStyle"},
        {blk("OrderedList", R"([[1,{"t":"Decimal"},[]],[]])"),
         "invalid type: sequence, expected internally tagged enum ListNumberDelim"},
        {inl("Quoted", R"([1,[]])"), "invalid type: integer `1`, expected internally tagged enum QuoteType"},
        {inl("Quoted", R"([{"t":"Double"},[]])"), "unknown variant `Double`, expected `SingleQuote` or `DoubleQuote`"},
        {inl("Math", R"(["x","x"])"), "invalid type: string \"x\", expected internally tagged enum MathType"},
        {inl("Cite", R"([[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":"x","citationNoteNum":0,"citationHash":0}],[]])"),
         "invalid type: string \"x\", expected internally tagged enum CitationMode"},
        // Citation.
        {inl("Cite", R"([[[]],[]])"), "invalid type: sequence, expected struct Citation"},
        {inl("Cite", R"([[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"NormalCitation"},"citationNoteNum":0}],[]])"),
         "missing field `citationHash`"},
        {inl("Cite", R"([[{"citationHash":0}],[]])"), "missing field `citationId`"},
        {inl("Cite", R"([[{"citationId":"k","citationPrefix":[],"citationSuffix":[],"citationMode":{"t":"NormalCitation"},"citationNoteNum":1.5,"citationHash":"h"}],[]])"),
         "invalid type: string \"h\", expected i64"},
        // Numbers.
        {blk("Header", R"([1.0,["",[],[]],[]])"), "invalid type: floating point `1.0`, expected i64"},
        {blk("Header", R"([-0,["",[],[]],[]])"), "invalid type: floating point `-0.0`, expected i64"},
        {blk("Header", R"([1e2,["",[],[]],[]])"), "invalid type: floating point `100.0`, expected i64"},
        {blk("Header", R"([9223372036854775808,["",[],[]],[]])"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {blk("Header", R"([-9223372036854775809,["",[],[]],[]])"),
         "invalid type: floating point `-9223372036854775808.0`, expected i64"},
        {blk("Table", R"([[],[],[null],[],[]])"), "invalid type: null, expected f64"},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1,-20]})", "invalid value: integer `-20`, expected u32"},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1,4294967296]})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"meta":{},"blocks":[],"pandoc-api-version":[1,20.0]})", "invalid type: floating point `20.0`, expected u32"},
        // Other shapes.
        {R"({"meta":[],"blocks":[],"pandoc-api-version":[1,20]})", "invalid type: sequence, expected a map"},
        {R"({"meta":{},"blocks":{},"pandoc-api-version":[1,20]})", "invalid type: map, expected a sequence"},
        {R"({"blocks":[],"pandoc-api-version":[1,20],"meta":{"a":{"t":"MetaBool","c":1}}})",
         "invalid type: integer `1`, expected a boolean"},
        {inl("Str", "1"), "invalid type: integer `1`, expected a string"},
        {blk("CodeBlock", R"([["",[],[]],"x",3])"), "invalid length 3, expected 2 elements in sequence"},
        {blk("CodeBlock", R"([[""],"x"])"), "invalid length 1, expected a tuple of size 3"},
        {blk("CodeBlock", R"([["",[],[["k"]]],"x"])"), "invalid length 1, expected a tuple of size 2"},
        {blk("CodeBlock", R"([["",[],[["k","v","w"]]],"x"])"), "invalid length 3, expected 2 elements in sequence"},
        {inl("Link", R"([["",[],[]],[],["u"]])"), "invalid length 1, expected a tuple of size 2"},
        {blk("DefinitionList", R"([[[]]])"), "invalid length 1, expected a tuple of size 2"},
        {blk("OrderedList", R"([[1],[]])"), "invalid length 1, expected a tuple of size 3"},
        // Elements are read before the length is checked.
        {blk("CodeBlock", R"([5])"), "invalid type: integer `5`, expected a tuple of size 3"},
    };
    // Every tuple variant: wrong type and too few elements.
    const std::pair<std::string, int> tuple_variants[] = {
        {"Block::CodeBlock", 2}, {"Block::RawBlock", 2}, {"Block::OrderedList", 2}, {"Block::Header", 3},
        {"Block::Table", 5},     {"Block::Div", 2},      {"Inline::Quoted", 2},    {"Inline::Cite", 2},
        {"Inline::Code", 2},     {"Inline::Math", 2},    {"Inline::RawInline", 2}, {"Inline::Link", 3},
        {"Inline::Image", 3},    {"Inline::Span", 2},
    };
    // Adds two cases for each name: an object where a list is needed, and an empty list. The
    // number is the element count that the second message must state.
    for (const auto& [qualified, n] : tuple_variants) {
        const auto sep = qualified.find("::");
        const std::string type = qualified.substr(0, sep);
        // Skips the two colons, so Block::Header splits into Block and Header.
        const std::string name = qualified.substr(sep + 2);
        // The part before the colons decides whether the element is placed directly in the block
        // list or inside a paragraph.
        auto make = [&](const std::string& c) { return type == "Block" ? blk(name, c) : inl(name, c); };
        cases.push_back({make("{}"), "invalid type: map, expected tuple variant " + qualified});
        cases.push_back({make("[]"),
                         "invalid length 0, expected tuple variant " + qualified + " with " + std::to_string(n) + " elements"});
    }
    for (const auto& c : cases) EXPECT_EQ(reason(c.json), c.reason) << c.json;
}

TEST(PandocJsonRead, MalformedTextAlwaysFailsCleanly) {
    Pandoc doc;
    doc.meta["k"] = MetaInlines{{Str{"v"}}};
    doc.blocks = {Header{1, attr("h"), {Str{"A"}}}, Para{{Emph{{Str{"x\n\"y"}}}, Note{{Plain{{Math{}}}}}}},
                  Table{{}, {Alignment::AlignCenter}, {0.25}, {{}}, {{{Null{}}}}}};
    const std::string json = pandoc_to_json(doc);
    // Makes sure the undamaged text reads back first; otherwise the failures below would prove
    // nothing.
    ASSERT_EQ(pandoc_from_json(json), doc);
    // Every proper prefix and every single-byte corruption fails with an Error.
    for (std::size_t n = 0; n < json.size(); ++n) {
        EXPECT_THROW(pandoc_from_json(std::string_view(json).substr(0, n)), Error) << n;
    }
    for (std::size_t i = 0; i < json.size(); ++i) {
        // A changed byte may leave readable text, for example 9 in place of a digit, or the same
        // byte again. A normal return and an Error are therefore both accepted; another exception
        // type or a crash fails the test.
        for (const char c : {'\0', '"', '}', '[', '9', '\xff'}) {
            std::string bad = json;
            bad[i] = c;
            try {
                pandoc_from_json(bad);
            } catch (const Error&) {
            }
        }
    }
}

// ---- nesting ----

Block nested_quotes(int depth) {
    // The innermost block is a Null, which is one more object level but has no contents. A depth
    // of 0 returns it bare.
    Block b = Null{};
    for (int i = 0; i < depth; ++i) b = BlockQuote{{std::move(b)}};
    return b;
}

TEST(PandocJsonDepth, ReadableDepthRoundTripsAndDeeperTextFails) {
    // Each BlockQuote takes two levels (object and contents); the document
    // and its block list take two more.
    Pandoc ok;
    // 62 quotes take 124 levels, the document and its block list 2, and the innermost Null 1: 127,
    // exactly the reader's limit.
    ok.blocks = {nested_quotes(62)};
    const std::string text = pandoc_to_json(ok);
    EXPECT_EQ(pandoc_from_json(text), ok);
    Pandoc deep;
    // One more quote makes 129 levels. The writer still accepts them, so the failure comes from
    // the reader.
    deep.blocks = {nested_quotes(63)};
    EXPECT_EQ(failure(pandoc_to_json(deep)).rfind("failed to parse json: recursion limit exceeded at line 1 column ", 0), 0u);
}

TEST(PandocJsonDepth, WriterRefusesTreesBeyondItsLimit) {
    Pandoc doc;
    // 1000 / 2 - 2 gives 498 quotes, or 996 levels plus 3 by the same count: 999, just inside the
    // writer's limit.
    doc.blocks = {nested_quotes(static_cast<int>(kMaxJsonWriteDepth / 2 - 2))};
    EXPECT_NO_THROW(pandoc_to_json(doc));
    // 1000 quotes need about twice the permitted number of levels.
    doc.blocks = {nested_quotes(static_cast<int>(kMaxJsonWriteDepth))};
    try {
        pandoc_to_json(doc);
        // Reached only if the writer did not throw; without it the test would pass in silence.
        ADD_FAILURE() << "written";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "serialization failed: recursion limit exceeded");
    }
}

// ---- round trip on generated trees ----

class TreeGen {
public:
    // The seed alone decides the draws, so within one build a reported seed brings back the same
    // tree.
    explicit TreeGen(std::uint32_t seed) : rng_(seed) {}

    Pandoc doc() {
        Pandoc d;
        // Up to three entries. Equal random keys overwrite each other, so there may be fewer.
        for (int i = pick(4); i > 0; --i) d.meta[text()] = meta(0);
        d.blocks = blocks(0);
        // Gives 17 to 20, the range the reader accepts. A wider draw would make the round trip
        // fail on the version check.
        d.api_version = {1, static_cast<std::uint32_t>(17 + pick(4))};
        // Up to two further components from the full 32-bit range, since the reader keeps them
        // without testing their size.
        for (int i = pick(3); i > 0; --i) d.api_version.push_back(static_cast<std::uint32_t>(rng_()));
        return d;
    }

private:
    // A number from 0 to n - 1. n must be positive, as zero would divide by zero. The remainder is
    // taken unsigned so that large draws do not turn negative.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    // Returns zero or one of the two extremes in three of four cases; the default shifts a 32-bit
    // draw down to the range from -2147483648 to 2147483647.
    std::int64_t integer() {
        switch (pick(4)) {
        case 0: return 0;
        case 1: return INT64_MIN;
        case 2: return INT64_MAX;
        default: return static_cast<std::int64_t>(rng_()) - (1LL << 31);
        }
    }
    double width() {
        switch (pick(5)) {
        case 0: return 0.0;
        case 1: return 0.5;
        case 2: return static_cast<double>(pick(100));
        // Negative zero compares equal to 0.0 as a double, so a lost sign would show up in the
        // comparison of the rewritten text and not in that of the values.
        case 3: return -0.0;
        default: {
            // Builds a double from 64 random bits, which reaches very large, very small and
            // awkward fractions that test whether the written digits are enough to restore the
            // exact value.
            std::uint64_t bits = (static_cast<std::uint64_t>(rng_()) << 32) | rng_();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            // Infinity and NaN are replaced by a subnormal number, because they would be written
            // as null and refused on reading.
            return std::isfinite(d) ? d : 1e-310;
        }
        }
    }
    // Joins up to five pieces. Each multi-byte character is a single piece, so the result is valid
    // UTF-8 in any combination, while quotation marks, backslashes, control characters and JSON
    // punctuation test the escaping.
    std::string text() {
        static const char* const kPieces[] = {"a", "Z", " ", "\"", "\\", "/", "\t", "\n", "\x01", "\x1f", "\x7f",
                                              "\xC3\xA9", "\xE2\x98\x90", "\xF0\x9F\x98\x80", "{", "]", ",", ":"};
        std::string s;
        for (int i = pick(6); i > 0; --i) s += kPieces[pick(static_cast<int>(std::size(kPieces)))];
        return s;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> v;
        for (int i = pick(3); i > 0; --i) v.push_back(text());
        return v;
    }
    Attributes attributes() {
        Attributes a{text(), texts(), {}};
        // Keys may repeat, and the list must keep both pairs in order. The two arguments have no
        // set order of evaluation, so another compiler may swap key and value for the same seed.
        for (int i = pick(3); i > 0; --i) a.pairs.emplace_back(text(), text());
        return a;
    }
    // Calls f between 0 and max times and collects the results, with the element type taken from
    // what f returns. The count is drawn once, before the first call.
    template <class F>
    auto many(int max, F&& f) {
        std::vector<decltype(f())> v;
        for (int i = pick(max + 1); i > 0; --i) v.push_back(f());
        return v;
    }
    Inlines inlines(int depth) {
        // Raises the depth for its elements and allows at most one of them once depth is above 3,
        // which thins the tree out before it stops.
        return many(depth > 3 ? 1 : 4, [&] { return inline_(depth + 1); });
    }
    Blocks blocks(int depth) {
        return many(depth > 3 ? 1 : 3, [&] { return block(depth + 1); });
    }
    std::vector<Blocks> block_lists(int depth) {
        // Passes depth unchanged, because blocks adds the level itself.
        return many(2, [&] { return blocks(depth); });
    }
    Citation citation(int depth) {
        // The casts here and below rely on the enumerations counting up from 0, so the number
        // given to pick has to follow the number of enumerators.
        return Citation{text(), inlines(depth), inlines(depth), static_cast<CitationMode>(pick(3)), integer(), integer()};
    }
    Inline inline_(int depth) {
        // Below depth 4 this yields 0 or 10, a Str or a Space, neither of which recurses. That
        // ends the recursion and keeps the tree well within the nesting the reader accepts. Higher
        // up all 19 kinds can occur, with 18 falling to the default.
        const int k = depth > 4 ? pick(2) * 10 : pick(19);
        switch (k) {
        case 0: return Str{text()};
        case 1: return Emph{inlines(depth)};
        case 2: return Strong{inlines(depth)};
        case 3: return Strikeout{inlines(depth)};
        case 4: return Superscript{inlines(depth)};
        case 5: return Subscript{inlines(depth)};
        case 6: return SmallCaps{inlines(depth)};
        case 7: return Quoted{static_cast<QuoteType>(pick(2)), inlines(depth)};
        case 8: return Cite{many(2, [&] { return citation(depth); }), inlines(depth)};
        case 9: return Code{attributes(), text()};
        case 10: return Space{};
        case 11: return SoftBreak{};
        case 12: return LineBreak{};
        case 13: return Math{static_cast<MathType>(pick(2)), text()};
        case 14: return RawInline{text(), text()};
        case 15: return Link{attributes(), inlines(depth), {text(), text()}};
        case 16: return Image{attributes(), inlines(depth), {text(), text()}};
        case 17: return Note{blocks(depth)};
        default: return Span{attributes(), inlines(depth)};
        }
    }
    Block block(int depth) {
        // Too deep a block becomes 13, which the default turns into a Null without contents.
        const int k = depth > 4 ? 13 : pick(14);
        switch (k) {
        case 0: return Plain{inlines(depth)};
        case 1: return Para{inlines(depth)};
        case 2: return LineBlock{many(2, [&] { return inlines(depth); })};
        case 3: return CodeBlock{attributes(), text()};
        case 4: return RawBlock{text(), text()};
        case 5: return BlockQuote{blocks(depth)};
        case 6:
            return OrderedList{{integer(), static_cast<ListNumberStyle>(pick(7)), static_cast<ListNumberDelim>(pick(4))},
                               block_lists(depth)};
        case 7: return BulletList{block_lists(depth)};
        case 8: return DefinitionList{many(2, [&] { return DefinitionItem{inlines(depth), block_lists(depth)}; })};
        case 9: return Header{integer(), attributes(), inlines(depth)};
        case 10: return HorizontalRule{};
        case 11:
            // Alignments, widths, header cells and rows are drawn separately, so their counts need
            // not agree. The round trip thereby also shows that the reader does not require
            // matching column counts.
            return Table{inlines(depth), many(3, [&] { return static_cast<Alignment>(pick(4)); }),
                         many(3, [&] { return width(); }), block_lists(depth),
                         many(2, [&] { return block_lists(depth); })};
        case 12: return Div{attributes(), blocks(depth)};
        default: return Null{};
        }
    }
    MetaValue meta(int depth) {
        // Beyond depth 3 the choice is 2 or 3, a boolean or a string, so maps and lists cannot
        // nest without end.
        const int k = depth > 3 ? 2 + pick(2) : pick(6);
        switch (k) {
        case 0: {
            MetaMap m;
            for (int i = pick(3); i > 0; --i) m.entries[text()] = meta(depth + 1);
            return m;
        }
        case 1: return MetaList{many(3, [&] { return meta(depth + 1); })};
        case 2: return MetaBool{pick(2) == 1};
        case 3: return MetaString{text()};
        case 4: return MetaInlines{inlines(depth)};
        default: return MetaBlocks{blocks(depth)};
        }
    }

    // Shared by all the methods above. An added, removed or reordered draw changes everything
    // generated after it, and with it the tree behind each seed.
    std::mt19937 rng_;
};

TEST(PandocJsonRoundTrip, GeneratedTreesReadBackEqual) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        TreeGen gen(seed);
        const Pandoc doc = gen.doc();
        const std::string json = pandoc_to_json(doc);
        Pandoc back;
        // Stops at the first failing seed and prints the text, which is enough to repeat the read
        // without the generator.
        ASSERT_NO_THROW(back = pandoc_from_json(json)) << "seed " << seed << ": " << json;
        ASSERT_EQ(back, doc) << "seed " << seed;
        // Writing again finds differences that comparing trees can miss, such as the sign of a
        // zero width.
        EXPECT_EQ(pandoc_to_json(back), json) << "seed " << seed;
        // Both reading paths agree; the direct one takes the writer's shape.
        Pandoc direct;
        // Asked directly, because it reports an unusual shape by returning false and the tree from
        // pandoc_from_json would not reveal such a refusal. The writer's own output must stay
        // within the shape it takes.
        ASSERT_TRUE(detail::pandoc_from_json_direct(json, direct)) << "seed " << seed;
        EXPECT_EQ(direct, doc) << "seed " << seed;
        EXPECT_EQ(detail::pandoc_from_json_generic(json), doc) << "seed " << seed;
        // The pretty form (keys sorted, "c" before "t") reads back the same.
        EXPECT_EQ(pandoc_from_json(json::to_pretty(json::parse(json))), doc) << "seed " << seed;
    }
}

}  // namespace
}  // namespace veltro
