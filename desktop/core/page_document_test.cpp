/*
 * Checks how a document JSON text is turned into the page's form: the escaped text, the start and
 * end of each top-level block, and the split of a long text into a reply and a held rest. The
 * first tests call page_document directly; the later ones go through document_reply and a
 * DocumentRests, whose tokens count up across the replies made with it.
 */
#include "desktop/core/page_document.h"

#include <gtest/gtest.h>

#include "markdown/reader.h"
#include "model/json.h"

namespace veltro::desktop {
namespace {

// The texts of the blocks at their places.
std::vector<std::string> block_texts(const PageDocument& page) {
    std::vector<std::string> out;
    // Places come in pairs, start then end; the i + 1 bound also makes an empty list yield no
    // texts.
    for (std::size_t i = 0; i + 1 < page.blocks.size(); i += 2) {
        out.push_back(page.text.substr(page.blocks[i], page.blocks[i + 1] - page.blocks[i]));
    }
    return out;
}

TEST(PageDocument, CharactersBeyondAsciiBecomeEscapes) {
    struct Case {
        std::string json;
        std::string text;
    };
    // U+1F600 lies above U+FFFF and so needs two escapes: 0xF600 past 0x10000 splits into d83d and
    // de00. The literal with \xFF is cut in two, as the b would otherwise be read as another hex
    // digit.
    const Case cases[] = {
        {R"({"blocks":[],"s":"Größe"})", R"({"blocks":[],"s":"Gr\u00f6\u00dfe"})"},
        {"{\"blocks\":[],\"s\":\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"}", R"({"blocks":[],"s":"\ud83d\ude00 \u20ac"})"},
        {"{\"blocks\":[],\"s\":\"a\xFF" "b\"}", R"({"blocks":[],"s":"a\ufffdb"})"},  // not UTF-8
        {R"({"blocks":[],"s":"\"\\ \u00e9"})", R"({"blocks":[],"s":"\"\\ \u00e9"})"},  // escapes stay
    };
    for (const Case& c : cases) EXPECT_EQ(page_document(c.json).text, c.text) << c.json;
}

TEST(PageDocument, PlacesOfTheTopLevelBlocks) {
    // Three traps for a plain search: a "blocks" key inside "meta", the string value "blocks", and
    // braces, brackets and an escaped quote inside a Str.
    const std::string json =
        R"({"pandoc-api-version":[1,20],"meta":{"blocks":{"t":"MetaBlocks","c":[{"t":"Null"}]}},)"
        R"("s":"blocks","blocks":[{"t":"Para","c":[{"t":"Str","c":"}]\"{["}]},)"
        R"({"t":"BlockQuote","c":[{"t":"Para","c":[]}]},{"t":"HorizontalRule"}]})";
    const PageDocument page = page_document(json);
    EXPECT_EQ(page.text, json);
    EXPECT_EQ(block_texts(page), (std::vector<std::string>{R"({"t":"Para","c":[{"t":"Str","c":"}]\"{["}]})",
                                                            R"({"t":"BlockQuote","c":[{"t":"Para","c":[]}]})",
                                                            R"({"t":"HorizontalRule"})"}));

    // Places count the escaped text, as the page holds it.
    const PageDocument escaped = page_document(pandoc_to_json(read_markdown("# Größe\n\nÄ b\n\n- ü\n", false)));
    // Each two-byte character grows to a six-byte escape, so places counted in the unescaped text
    // would fall four bytes short for each one before them.
    const std::vector<std::string> blocks = block_texts(escaped);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(blocks[0].starts_with(R"({"t":"Header")")) << blocks[0];
    EXPECT_TRUE(blocks[2].starts_with(R"({"t":"BulletList")")) << blocks[2];
    EXPECT_EQ(blocks[2], R"({"t":"BulletList","c":[[{"t":"Para","c":[{"t":"Str","c":"\u00fc"}]}]]})");
}

TEST(PageDocument, TheReplyCarriesThePlacesAndTheText) {
    DocumentRests rests;
    const CommandReply reply = document_reply(rests, "\"x\":1", R"({"blocks":[{"t":"Null"}],"s":"é"})");
    // The opening {"blocks":[ takes 11 bytes and {"t":"Null"} takes 12, hence the place 11 to 23.
    EXPECT_EQ(reply, (CommandReply{true, R"({"x":1,"blocks":[11,23]})", R"({"blocks":[{"t":"Null"}],"s":"\u00e9"})"}));
    EXPECT_EQ(document_reply(rests, "", R"({"blocks":[]})").json, R"({"blocks":[]})");
}

// A long text goes in two parts: up to the end of the block that reaches
// kDocumentHead, and the rest, held for the page once.
TEST(PageDocument, ALongTextGoesInTwoParts) {
    const std::string block = R"({"t":"Para","c":[{"t":"Str","c":")" + std::string(1000, 'x') + R"("}]})";
    std::string json = R"({"blocks":[)";
    for (int i = 0; i < 400; ++i) json += (i ? "," : "") + block;
    json += R"(],"pandoc-api-version":[1,20],"meta":{}})";
    DocumentRests rests;
    const CommandReply reply = document_reply(rests, "", json);
    // A block is 1037 bytes and each further one adds a comma: 1048 + 252 * 1038 = 262624 is the
    // first block end at or past 262144, so 253 of the 400 blocks go first.
    std::size_t head = 11 + block.size();
    while (head < kDocumentHead) head += block.size() + 1;
    ASSERT_EQ(reply.document->size(), head);
    EXPECT_EQ(reply.document->back(), '}');
    EXPECT_TRUE(reply.json.ends_with(R"(,"rest":"rest-1"})")) << reply.json.substr(reply.json.size() - 40);
    // The cut falls right after a brace, so the rest begins with the comma and both parts join
    // without a gap.
    EXPECT_EQ(*reply.document + *rests.take("rest-1"), json);
    EXPECT_EQ(rests.take("rest-1"), std::nullopt);

    // Only the last few kept when the page never asks.
    for (int i = 0; i < 6; ++i) document_reply(rests, "", json);
    EXPECT_EQ(rests.take("rest-2"), std::nullopt);
    EXPECT_NE(rests.take("rest-7"), std::nullopt);
}

}  // namespace
}  // namespace veltro::desktop
