/*
 * Pins down what the other code relies on in the tree types: defaults, map order, deep copies,
 * structural equality and the match between names and variant order. Each test builds its own
 * values, so they can run in any order.
 */
#include "model/ast.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(DocumentTree, EmptyDocumentIsComplete) {
    const Pandoc doc;
    EXPECT_TRUE(doc.meta.empty());
    EXPECT_TRUE(doc.blocks.empty());
    EXPECT_EQ(doc.api_version, (std::vector<std::uint32_t>{1, 20}));
}

// Assigning to an existing key replaces its value even when the kind changes, here from a string
// to a bool.
TEST(DocumentTree, MetaKeysOrderedByBytesAndUnique) {
    Meta meta;
    meta["title"] = MetaString{"b"};
    meta["Title"] = MetaString{"a"};
    meta["title"] = MetaBool{true};
    ASSERT_EQ(meta.size(), 2u);
    // Upper case sorts first, as the byte of T (0x54) is below that of t (0x74).
    EXPECT_EQ(meta.begin()->first, "Title");
    EXPECT_EQ(meta.at("title"), MetaValue(MetaBool{true}));
    // Byte order: a key that is a prefix of another comes first; bytes above 0x7F sort last.
    Meta m2{{"\xC3\xA9", MetaBool{}}, {"ab", MetaBool{}}, {"a", MetaBool{}}};
    std::vector<std::string> keys;
    for (const auto& [k, v] : m2) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "\xC3\xA9"}));
}

TEST(DocumentTree, StructuralEqualityAndDeepCopy) {
    EXPECT_EQ(Inline(Str{"a"}), Inline(Str{"a"}));
    const Inlines split{Str{"a"}, Str{"b"}};
    const Inlines joined{Str{"ab"}};
    // Adjacent texts are not merged for the comparison, though both lists read ab.
    EXPECT_NE(split, joined);

    Block quote = BlockQuote{{Para{{Emph{{Str{"x"}}}}}}};
    Block copy = quote;
    EXPECT_EQ(copy, quote);
    // Changes a leaf three levels down in the copy; were any level shared, the original would
    // change with it.
    std::get<Emph>(std::get<Para>(std::get<BlockQuote>(copy).content[0]).content[0]).content[0] = Str{"y"};
    EXPECT_NE(copy, quote);
}

TEST(DocumentTree, UnusualValuesAreRepresentable) {
    const Block h0 = Header{0, {}, {}};
    const Block h9 = Header{9, {}, {}};
    const Block ol = OrderedList{{-3, ListNumberStyle::Decimal, ListNumberDelim::Period}, {}};
    EXPECT_NE(h0, h9);
    EXPECT_EQ(std::get<OrderedList>(ol).numbering.start, -3);
    Table t;
    t.aligns = {Alignment::AlignLeft};
    // Three widths against one alignment: the type takes the mismatch as it is.
    t.widths = {0.5, 0.5, 0.0};
    EXPECT_EQ(Block(t), Block(t));
}

TEST(DocumentTree, VariantNamesFollowDeclarationOrder) {
    // The last alternative of each variant is asked for, which would show a name missing or
    // inserted anywhere before it.
    EXPECT_STREQ(variant_name(Inline(Span{})), "Span");
    EXPECT_STREQ(variant_name(Inline(Str{})), "Str");
    EXPECT_STREQ(variant_name(Block(Null{})), "Null");
    EXPECT_STREQ(variant_name(Block(DefinitionList{})), "DefinitionList");
    EXPECT_STREQ(variant_name(MetaValue(MetaBlocks{})), "MetaBlocks");
}

}  // namespace
}  // namespace veltro
