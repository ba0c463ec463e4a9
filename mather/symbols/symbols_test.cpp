/*
 * Pins the generated symbol data and the lookups built on it. The table tests check size, order
 * and chosen rows, since the binary searches give wrong answers on unsorted data. The lookup tests
 * then go through the public functions, including characters and names that have no entry.
 */
#include "mather/symbols/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace veltro::math {
namespace {

// Scans linearly, so it works even if the table's order is broken. The "<absent>" marker keeps a
// missing character apart from an entry that has no names, which gives an empty list.
std::vector<std::string> names_of(char32_t c) {
    const auto table = math_symbol_table();
    const auto it = std::find_if(table.begin(), table.end(), [c](const MathSymbol& s) { return s.code_point == c; });
    if (it == table.end()) return {"<absent>"};
    std::vector<std::string> out;
    for (auto n : symbol_names(*it)) out.emplace_back(n);
    return out;
}

TEST(MathSymbolTable, SortedAndSized) {
    const auto table = math_symbol_table();
    EXPECT_EQ(table.size(), 2758u);  // the list's 2755 and three characters only KaTeX names
    EXPECT_EQ(table.front().code_point, U'\u0021');
    EXPECT_EQ(table.back().code_point, U'\U0001D7FF');
    // Strict order also rules out duplicate code points. ASSERT stops at the first bad pair.
    for (std::size_t i = 1; i < table.size(); ++i) ASSERT_LT(table[i - 1].code_point, table[i].code_point);
    // 12 is the gap in the math_class constants, between kAlphabetic and kRadical.
    for (const auto& s : table) ASSERT_NE(s.math_class, 12);
}

// `names` holds the leading names expected, in order of preference, and not necessarily the full
// list.
struct FixedRow {
    char32_t code_point;
    MathClass math_class;
    std::vector<std::string> names;
};

TEST(MathSymbolTable, FixedRows) {
    const std::vector<FixedRow> rows = {
        {0x21, 6, {"!"}},
        {0x2A, 0, {"*", "\\ast"}},
        {0x2D, 2, {}},
        {0x2E, 11, {"."}},
        {0x41, 11, {"A", "\\mathrm{A}"}},
        {0x7A, 11, {"z", "\\mathrm{z}"}},
        {0x5B, 4, {"\\lbrack"}},
        {0x5E, 11, {"\\hat{}"}},
        {0x7C, 8, {"|", "\\vert"}},
        {0xA0, 0, {"~"}},
        {0xB0, 0, {"{^\\circ}"}},
        {0x3B5, 11, {"\\varepsilon"}},
        {0x3F5, 11, {"\\epsilon"}},
        {0x201C, 6, {"``"}},
        {0x2192, 3, {"\\rightarrow", "\\to"}},
        {0x2211, 1, {"\\sum"}},
        {0x221A, 13, {"\\sqrt"}},
        {0x221B, 13, {"\\sqrt[3]"}},
        {0x2264, 3, {"\\leq", "\\le"}},
        {0x2329, 4, {"\\langle"}},
        {0x27E8, 4, {"\\langle"}},
        {0x3008, 4, {"\\langle"}},
        {0x23DE, 9, {"\\overbrace"}},
        {0x1D400, 11, {"\\mathbf{A}"}},
        {0x1D7FF, 0, {"\\mathtt{9}"}},
    };
    // KaTeX's own names may follow the listed ones.
    for (const auto& row : rows) {
        // The cast makes the trace print the code point as a number.
        SCOPED_TRACE(static_cast<unsigned>(row.code_point));
        EXPECT_EQ(symbol_class(row.code_point), row.math_class);
        std::vector<std::string> names = names_of(row.code_point);
        // Cuts the actual list to the expected length: U+2192 has three names and is compared on
        // two. A list that is too short stays short and fails. With no expected names, as for
        // U+002D, the class check alone decides.
        names.resize(std::min(names.size(), row.names.size()));
        EXPECT_EQ(names, row.names);
    }
    EXPECT_EQ(names_of(0x2192), (std::vector<std::string>{"\\rightarrow", "\\to", "\\rarr"}));
}

// Compares the whole set, so a missing or an extra large operator fails. `expected` must be built
// in ascending order because `actual` follows the table. The ranges add up to 59 characters, with
// U+2A0A left out of the last run.
TEST(MathSymbolTable, LargeOperatorsExactly) {
    std::vector<char32_t> expected = {0x2140};
    for (char32_t c = 0x220F; c <= 0x2211; ++c) expected.push_back(c);
    for (char32_t c = 0x222B; c <= 0x2233; ++c) expected.push_back(c);
    for (char32_t c = 0x22C0; c <= 0x22C3; ++c) expected.push_back(c);
    for (char32_t c = 0x27D5; c <= 0x27D9; ++c) expected.push_back(c);
    expected.insert(expected.end(), {0x29F8, 0x29F9});
    for (char32_t c = 0x2A00; c <= 0x2A21; ++c)
        if (c != 0x2A0A) expected.push_back(c);
    expected.insert(expected.end(), {0x2AFC, 0x2AFF});
    std::vector<char32_t> actual;
    for (const auto& s : math_symbol_table())
        if (s.math_class == math_class::kLargeOperator) actual.push_back(s.code_point);
    EXPECT_EQ(actual, expected);
}

TEST(SymbolLookups, ClassAndCommand) {
    EXPECT_EQ(symbol_class(U'A'), 11);
    EXPECT_EQ(symbol_class(U'+'), 2);
    EXPECT_EQ(symbol_class(U'\u221A'), 13);
    // A space has no entry, so its class is 255, kNotInTable.
    EXPECT_EQ(symbol_class(U' '), 255);
    EXPECT_EQ(symbol_command(U'\u2264'), "\\leq");
    EXPECT_EQ(symbol_command(U'*'), "*");
    // U+002D has an entry with class 2 but no name, while the space below has no entry; both give
    // an empty result.
    EXPECT_EQ(symbol_command(U'-'), std::nullopt);
    EXPECT_EQ(symbol_command(U' '), std::nullopt);
}

TEST(StyledLetterTable, SortedAndSized) {
    const auto table = styled_letter_table();
    EXPECT_EQ(table.size(), 1030u);
    EXPECT_EQ(table.front().code_point, U'\u2102');
    EXPECT_EQ(table.back().code_point, U'\U0001D7FF');
    for (std::size_t i = 1; i < table.size(); ++i) ASSERT_LT(table[i - 1].code_point, table[i].code_point);
    // A successful lookup therefore always reports a real style and not Normal.
    for (const auto& s : table) ASSERT_NE(s.variant, MathVariant::Normal);
}

TEST(StyledLetterTable, Lookups) {
    using P = std::optional<std::pair<MathVariant, char32_t>>;
    EXPECT_EQ(styled_letter_base(U'\U0001D400'), P({MathVariant::Bold, U'A'}));
    // Some styled letters lie outside the U+1D400 block, as this one does, so the base cannot be
    // computed from an offset and needs the table.
    EXPECT_EQ(styled_letter_base(U'\u211D'), P({MathVariant::DoubleStruck, U'R'}));
    EXPECT_EQ(styled_letter_base(U'\u2113'), P({MathVariant::Script, U'l'}));
    // U+210E, the Planck constant, stands in Unicode where an italic h would be, but the table has
    // no entry for it.
    EXPECT_EQ(styled_letter_base(U'\u210E'), std::nullopt);
    EXPECT_EQ(styled_letter_base(U'\U0001D7CE'), P({MathVariant::Bold, U'0'}));
    EXPECT_EQ(styled_letter_base(U'A'), std::nullopt);
    EXPECT_EQ(styled_letter_base(U'\U0001D6B9'), P({MathVariant::Bold, U'\u03F4'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D6A4'), P({MathVariant::Italic, U'\u0131'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D7CA'), P({MathVariant::Bold, U'\u03DC'}));
    // The base need not be a letter: the double-struck summation sign maps to U+2211.
    EXPECT_EQ(styled_letter_base(U'\u2140'), P({MathVariant::DoubleStruck, U'\u2211'}));
    EXPECT_EQ(styled_letter_base(U'\u212D'), P({MathVariant::Fraktur, U'C'}));
    EXPECT_EQ(styled_letter_base(U'\u2145'), P({MathVariant::DoubleStruck, U'D'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D5D4'), P({MathVariant::SansSerifBold, U'A'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D63C'), P({MathVariant::SansSerifBoldItalic, U'A'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D608'), P({MathVariant::SansSerifItalic, U'A'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D56C'), P({MathVariant::BoldFraktur, U'A'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D4D0'), P({MathVariant::BoldScript, U'A'}));
    EXPECT_EQ(styled_letter_base(U'\U0001D670'), P({MathVariant::Monospace, U'A'}));
}

TEST(CommandSymbolMap, Keys) {
    // Builds a fresh map, apart from the calling thread's shared one, which the two command_symbol
    // checks at the end use.
    const auto map = build_symbol_name_map();
    EXPECT_EQ(map.at("alpha"), U'\u03B1');
    EXPECT_EQ(map.at("ast"), U'*');
    // This key comes from a command spelled with a backslash; the literal "|" of U+007C is not
    // stored.
    EXPECT_EQ(map.at("|"), U'\u2016');
    EXPECT_EQ(map.at("&"), U'&');
    EXPECT_EQ(map.at("leq"), U'\u2264');
    EXPECT_EQ(map.at("le"), U'\u2264');
    // Three entries share this name, U+2329, U+27E8 and U+3008, and the lowest wins.
    EXPECT_EQ(map.at("langle"), U'\u2329');
    // \mathrm occurs in names such as \mathrm{A}, whose key keeps the braces, so the bare word is
    // no key.
    EXPECT_FALSE(map.contains("mathrm"));
    // KaTeX's names: the list's meaning of a name stays.
    EXPECT_EQ(map.at("Alpha"), U'\u0391');
    EXPECT_EQ(map.at("implies"), U'\u27F9');
    EXPECT_EQ(map.at("S"), U'\u00A7');
    EXPECT_EQ(map.at("diagup"), U'\u2571');
    EXPECT_EQ(map.at("imath"), U'\u0131');
    EXPECT_EQ(command_symbol("infty"), U'\u221E');
    EXPECT_EQ(command_symbol("nosuchname"), std::nullopt);
}

}  // namespace
}  // namespace veltro::math
