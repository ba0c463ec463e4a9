/*
 * Pins down how CSL-JSON text is read: the wording and position of failures, the contents of
 * records, and the filtered reading that keeps whole just the items asked for. Small helpers run
 * the reader and reduce its result to a list or a message, so that the tests compare plain values.
 * The table of failing texts goes through both the full and the filtered reading, which must
 * report the same thing. The last test reads the INPUT sections of the CSL suite when that corpus
 * is on disk, and accepts two reasons for failure there.
 */
#include "citer/csl_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/scratch_testing.h"

namespace veltro::citer {
namespace {

// For texts that should read. ADD_FAILURE records a failure without stopping the test, and an
// empty list comes back, so callers that index the list assert its size first.
std::vector<CslJsonItem> items(std::string_view text) {
    auto result = parse_csl_json(text);
    if (const auto* e = std::get_if<CslJsonError>(&result)) {
        ADD_FAILURE() << text << ": " << e->message;
        return {};
    }
    return std::get<std::vector<CslJsonItem>>(std::move(result));
}

// For texts that should fail. One that reads gives "(parsed)", which matches no expected message,
// so an unexpected success shows up as an ordinary mismatch.
std::string error(std::string_view text) {
    auto result = parse_csl_json(text);
    if (const auto* e = std::get_if<CslJsonError>(&result)) return e->message;
    return "(parsed)";
}

// The items read with `wanted` holding for the given keys only.
std::vector<CslJsonItem> wanted_items(std::string_view text, std::set<std::string> keys,
                                      std::optional<CslJsonError>* failure = nullptr) {
    // Filled through the callback one item at a time, so the items before a failure are still
    // returned.
    std::vector<CslJsonItem> out;
    auto e = read_csl_json(
        text, [&](CslJsonItem& item) { out.push_back(std::move(item)); },
        [&](const std::string& key) { return keys.count(key) > 0; });
    // A caller that passes `failure` takes over the check: it is overwritten in either case and
    // ends up empty on success. Without it, an error fails the test.
    if (failure) *failure = std::move(e);
    else if (e) ADD_FAILURE() << text << ": " << e->message;
    return out;
}

// The other four fields stay unset, so comparing with == also proves that the reader left them
// absent.
CslName name(std::string family, std::string given) {
    CslName n;
    n.family = std::move(family);
    n.given = std::move(given);
    return n;
}

// nested(3) is "[[[]]]": the argument is the number of levels added to whatever encloses the text.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(CslJson, EveryErrorTextWithItsPosition) {
    struct Case {
        // A std::string and not a literal, since the nesting cases are put together at run time.
        std::string text;
        const char* message;  // after "Failed to parse CSL JSON: "
    };
    // A wrong type is placed at the first character of the value, a duplicate at the start of the
    // second key, a missing field at the closing brace. In [{"id": null}] eight characters come
    // before the value, hence column 9. A text that ends early is reported at its last character,
    // so "[" gives column 1. Column 0 means that nothing of the line has been read yet.
    const Case cases[] = {
        // Whole file.
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n", "EOF while parsing a value at line 2 column 0"},
        {R"({"id": "a"})", "invalid type: map, expected a sequence at line 1 column 1"},
        {R"("a")", "invalid type: string \"a\", expected a sequence at line 1 column 1"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"[]\n]", "trailing characters at line 2 column 1"},
        // Record shapes.
        {R"([{"title": "t"}])", "missing field `id` at line 1 column 15"},
        {R"([{"id": "a", "title": null, "title": "x"}])", "duplicate field `title` at line 1 column 29"},
        {R"([{"id": "a", "id": "b"}])", "duplicate field `id` at line 1 column 14"},
        {"[\n{\"id\": 7}]", "invalid type: integer `7`, expected a string at line 2 column 8"},
        {R"([{"id": null}])", "invalid type: null, expected a string at line 1 column 9"},
        {R"([{"id": -3}])", "invalid type: integer `-3`, expected a string at line 1 column 9"},
        {R"([{"id": 1e3}])", "invalid type: floating point `1000.0`, expected a string at line 1 column 9"},
        {R"([{"id": 2.5}])", "invalid type: floating point `2.5`, expected a string at line 1 column 9"},
        {R"([{"id": true}])", "invalid type: boolean `true`, expected a string at line 1 column 9"},
        {R"([{"id": ["a"]}])", "invalid type: sequence, expected a string at line 1 column 9"},
        {R"([{"id": "a", "page": 12}])", "invalid type: integer `12`, expected a string at line 1 column 22"},
        {R"([{"id": "a", "number": 5}])", "invalid type: integer `5`, expected a string at line 1 column 24"},
        {R"([{"id": "a", "number-of-pages": 5}])", "invalid type: integer `5`, expected a string at line 1 column 33"},
        {R"([{"id": "a", "issued": "2020"}])", "invalid type: string \"2020\", expected struct CslDate at line 1 column 24"},
        {R"([{"id": "a", "issued": "a\"b\n\\"}])",
         "invalid type: string \"a\\\"b\\n\\\\\", expected struct CslDate at line 1 column 24"},
        {R"([{"id": "a", "issued": {"date-parts": [2020]}}])",
         "invalid type: integer `2020`, expected a sequence at line 1 column 40"},
        {R"([{"id": "a", "issued": {"date-parts": [null]}}])",
         "invalid type: null, expected a sequence at line 1 column 40"},
        {R"([{"id": "a", "issued": {"date-parts": {}}}])", "invalid type: map, expected a sequence at line 1 column 39"},
        {R"([{"id": "a", "author": {"family": "X"}}])", "invalid type: map, expected a sequence at line 1 column 24"},
        {R"([{"id": "a", "author": [null]}])", "invalid type: null, expected struct CslName at line 1 column 25"},
        {R"([{"id": "a", "author": ["X"]}])", "invalid type: string \"X\", expected struct CslName at line 1 column 25"},
        {R"([{"id": "a", "author": [{"family": 1}]}])", "invalid type: integer `1`, expected a string at line 1 column 36"},
        {R"([null])", "invalid type: null, expected struct CslJsonItem at line 1 column 2"},
        {R"([7])", "invalid type: integer `7`, expected struct CslJsonItem at line 1 column 2"},
        {R"([["a"]])", "invalid length 1, expected struct CslJsonItem with 29 elements at line 1 column 6"},
        {R"([{"id": "a", "issued": [null]}])", "invalid length 1, expected struct CslDate with 2 elements at line 1 column 29"},
        {R"([{"id": "a", "issued": ["2020"]}])", "invalid type: string \"2020\", expected a sequence at line 1 column 25"},
        {R"([{"id": "a", "author": [["X"]]}])", "invalid length 1, expected struct CslName with 6 elements at line 1 column 29"},
        {R"([{"id": "a", "author": [[null, null, null, null, null, null, null]]}])",
         "trailing characters at line 1 column 62"},
        {R"([{"id": "a", "author": [[null, null, null, null, null, null,]]}])", "trailing comma at line 1 column 61"},
        // Syntax, also inside keys that are not read.
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[{\"id\": \"a\"}", "EOF while parsing a list at line 1 column 12"},
        {"[{\"id\"", "EOF while parsing an object at line 1 column 6"},
        {"[{\"id\": \"a", "EOF while parsing a string at line 1 column 10"},
        {"[{\"id\": ", "EOF while parsing a value at line 1 column 8"},
        {R"([{"id" "a"}])", "expected `:` at line 1 column 8"},
        {R"([{"id": "a"]])", "expected `,` or `}` at line 1 column 12"},
        {R"([{"id": "a"} {}])", "expected `,` or `]` at line 1 column 14"},
        {R"([{"id": "a",}])", "trailing comma at line 1 column 13"},
        {R"([{"id": "a"},])", "trailing comma at line 1 column 14"},
        {R"([{id: "a"}])", "key must be a string at line 1 column 3"},
        {R"([{"id": "a", "doi": nul}])", "expected ident at line 1 column 24"},
        {R"([{"id": "a", "doi": [1,]}])", "trailing comma at line 1 column 24"},
        {R"([{"id": "a", "season": {"x": 1,}}])", "trailing comma at line 1 column 32"},
        {R"([{"id": "a", "volume": 01}])", "invalid number at line 1 column 25"},
        {R"([{"id": "a", "volume": 1e999}])", "number out of range at line 1 column 24"},
        {R"([{"id": "a", "volume": +1}])", "expected value at line 1 column 24"},
        {R"([{"id": "\x"}])", "invalid escape at line 1 column 11"},
        {R"([{"id": "\uDC00"}])", "invalid unicode code point at line 1 column 15"},
        {R"([{"id": "\uD800x"}])", "lone leading surrogate in hex escape at line 1 column 16"},
        {"[{\"id\": \"\\u12", "unexpected end of hex escape at line 1 column 13"},
        {"[{\"id\": \"a\tb\"}]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"[{\"id\": \"a\nb\"}]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        // The same in texts that an unwanted item only checks.
        {R"([{"id": "a", "title": "bc\x"}])", "invalid escape at line 1 column 27"},
        {"[{\"id\": \"a\", \"title\": \"bc\x01\"}]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
        {"[{\"id\": \"a\", \"title\": \"bc\xFF\"}]", "invalid unicode code point at line 1 column 26"},
        // Nesting: level 128 counted from the outer array, for read values only.
        {R"([{"id": "a", "volume": )" + nested(126) + "}]", "recursion limit exceeded at line 1 column 149"},
        {R"([{"id": "a", "issued": {"date-parts": [[)" + nested(123) + "]]}}]",
         "recursion limit exceeded at line 1 column 163"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error(c.text), std::string("Failed to parse CSL JSON: ") + c.message) << c.text;
        // An item nobody wants is checked all the same.
        std::optional<CslJsonError> failure;
        // With an empty key set the predicate holds for nothing, so the items take the checking
        // path. A shortcut there that skipped validation would show as another message or none.
        wanted_items(c.text, {}, &failure);
        EXPECT_EQ(failure ? failure->message : "(parsed)", std::string("Failed to parse CSL JSON: ") + c.message)
            << c.text;
    }
}

// The five items meet the filter at different moments: an id after other fields, no wanted key at
// all, a citation-key after skipped fields, a citation-key before the id, and the positional form.
TEST(CslJson, UnwantedItemsKeepOnlyTheirKeys) {
    const std::string text = R"([
      {"title": "before the id", "id": "a", "author": [{"family": "A"}], "issued": {"date-parts": [[2001]]}},
      {"id": "b", "title": "B", "volume": 3, "author": [{"family": "B"}],
       "issued": {"date-parts": [[2002, 1]], "raw": "x"}, "citation-key": "b-key"},
      {"id": "c", "title": "C", "author": [{"family": "C"}], "issued": {"date-parts": [[2003, 2]]},
       "citation-key": "wanted-key", "page": "7"},
      {"citation-key": "wanted-key", "title": "D", "id": "d"},
      ["e", null, "E", null, null, null, null, null, null, null, null, null, null, null, null, null, null, null,
       null, null, null, null, null, null, null, null, null, null, "wanted-key"]
    ])";
    // "a" matches an id and "wanted-key" a citation-key. Both go through the same predicate, and
    // either match is enough.
    const auto list = wanted_items(text, {"a", "wanted-key"});
    // Unwanted items are delivered too, cut down, so positions in the list match those in the
    // text.
    ASSERT_EQ(list.size(), 5u);
    // Wanted by id: whole, also what came before the id.
    EXPECT_EQ(list[0].title, "before the id");
    ASSERT_TRUE(list[0].author && list[0].author->size() == 1);
    EXPECT_EQ((*list[0].author)[0].family, "A");
    EXPECT_TRUE(list[0].issued);
    // Not wanted: only its keys.
    EXPECT_EQ(list[1].id, "b");
    EXPECT_EQ(list[1].citation_key, "b-key");
    // The text gives all four of these for "b", so their absence shows that they were dropped.
    EXPECT_FALSE(list[1].title || list[1].volume || list[1].author || list[1].issued);
    // Wanted by a citation-key read after fields were skipped: read again whole.
    EXPECT_EQ(list[2].title, "C");
    ASSERT_TRUE(list[2].author && list[2].author->size() == 1);
    EXPECT_EQ((*list[2].author)[0].family, "C");
    // page follows the citation-key in the text while title comes before it, so nothing on either
    // side of the match may be lost.
    EXPECT_EQ(list[2].page, "7");
    ASSERT_TRUE(list[2].issued && list[2].issued->date_parts);
    const std::vector<std::vector<json::Value>> parts = {{json::Value(2003), json::Value(2)}};
    EXPECT_EQ(*list[2].issued->date_parts, parts);
    // Wanted by a citation-key read before the id, and in positional form.
    EXPECT_EQ(list[3].title, "D");
    // In positional form the citation-key is the last element, so the match on it comes when the
    // title has already gone by.
    EXPECT_EQ(list[4].title, "E");
    EXPECT_EQ(list[4].citation_key, "wanted-key");

    // Without `wanted`, all are whole.
    const auto all = items(text);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1].title, "B");
}

TEST(CslJson, RecordsHoldWhatTheFileSays) {
    EXPECT_TRUE(items("[]").empty());
    EXPECT_TRUE(items(" \t\r\n[ ]\n").empty());
    // The last depth that reads: the outer array and the item take two levels, so 125 more make
    // 127, while the 126 in the error table reach 128.
    EXPECT_EQ(items(R"([{"id": "a", "volume": )" + nested(125) + "}]").size(), 1u);
    // Key "x" is outside the record. Its value is skipped, and skipping is not held to the nesting
    // limit.
    EXPECT_EQ(items(R"([{"id": "a", "x": )" + nested(5000) + "}]").size(), 1u);

    const auto list = items(R"([
      {"id": "one", "type": "Book", "title": null, "volume": 12, "issue": "12", "edition": 2.0,
       "author": [], "editor": [{"family": "Ed", "given": "A", "x": [1], "literal": null}],
       "issued": {"date-parts": [["2020", "05"], [2021, null]], "season": 2, "raw": "x"},
       "accessed": {"raw": "2020"},
       "doi": "lower-case key", "DOI": "10.1/x", "container-title-short": "C", "citation-key": "k1"},
      {"id": "two", "issued": {"date-parts": []}, "volume": {"a": [null]}, "note": "\u00e9\n"},
      {"id": "two"}
    ])");
    ASSERT_EQ(list.size(), 3u);
    const CslJsonItem& one = list[0];
    EXPECT_EQ(one.id, "one");
    EXPECT_EQ(one.type, "Book");
    EXPECT_FALSE(one.title);
    // The number 12 and the string "12" stay different JSON values; volume and issue are not
    // brought to a common form.
    EXPECT_EQ(one.volume, json::Value(12));
    EXPECT_EQ(one.volume->kind(), json::Kind::Unsigned);
    EXPECT_EQ(one.issue, json::Value("12"));
    // 2.0 keeps the Float kind although its value is whole.
    EXPECT_EQ(one.edition->kind(), json::Kind::Float);
    ASSERT_TRUE(one.author);
    // An empty list is present and empty, unlike translator, whose key is missing and which stays
    // unset.
    EXPECT_TRUE(one.author->empty());
    ASSERT_TRUE(one.editor);
    // The unknown key "x" is skipped and the null literal counts as absent, so the editor equals a
    // name with just two fields.
    EXPECT_EQ(*one.editor, (std::vector<CslName>{name("Ed", "A")}));
    EXPECT_FALSE(one.translator);
    ASSERT_TRUE(one.issued && one.issued->date_parts);
    // Parts are kept as written: "05" stays a string with its leading zero, and a null part is
    // held as a value instead of being dropped.
    EXPECT_EQ(*one.issued->date_parts, (std::vector<std::vector<json::Value>>{{"2020", "05"}, {2021, nullptr}}));
    EXPECT_EQ(one.issued->raw, "x");
    EXPECT_EQ(one.accessed, (CslDate{std::nullopt, "2020"}));
    // Keys are matched with their case: "DOI" fills the field and "doi" is skipped as unknown, so
    // the two are no duplicate.
    EXPECT_EQ(one.doi, "10.1/x");
    EXPECT_EQ(one.citation_key, "k1");
    // "container-title-short" is an unknown key and must not spill into this field.
    EXPECT_FALSE(one.container_title);

    EXPECT_TRUE(list[1].issued->date_parts->empty());
    // Even an object is kept whole as a volume, with the null inside it.
    EXPECT_EQ(list[1].volume, json::Value(json::Object{{"a", json::Array{nullptr}}}));
    // The escape for U+00E9 becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(list[1].note, "\xC3\xA9\n");
    EXPECT_EQ(list[2].id, "two");  // repeated ids both stay
}

// These keys are lenient where others are strict: a repeated "title" ends the read in the error
// table, a repeated "event" does not.
TEST(CslJson, ShortTitleAndEventFromObjectsOnly) {
    const auto list = items(R"([
      {"id": "a", "title-short": "Short", "event-title": "Conference", "event": "Old name"},
      {"id": "b", "event": "First", "event": "Second", "title-short": 5, "event-title": {"x": [1]}},
      {"id": "c", "event": "Kept", "event": null, "title-short": null}
    ])");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title_short, "Short");
    EXPECT_EQ(list[0].event_title, "Conference");
    EXPECT_EQ(list[0].event, "Old name");
    // Repeated, or of another kind than a string: no failure, as before
    // these keys were read.
    EXPECT_EQ(list[1].event, "Second");
    EXPECT_FALSE(list[1].title_short);
    EXPECT_FALSE(list[1].event_title);
    // Values that are not strings are passed over, so the null after "Kept" does not clear it.
    EXPECT_EQ(list[2].event, "Kept");
    EXPECT_FALSE(list[2].title_short);
    // Syntax inside them still counts.
    EXPECT_EQ(error(R"([{"id": "a", "event": [1,]}])"), "Failed to parse CSL JSON: trailing comma at line 1 column 26");
}

TEST(CslJson, PositionalRecords) {
    // 29 fields in table order, null for absent ones.
    auto positional = [](std::vector<std::string> first, std::string last) {
        std::string out = "[";
        // Places beyond `first` become "null". The loop writes 28 elements and `last` adds the
        // 29th, so a `last` of "null, null" makes 30.
        for (int i = 0; i < 28; ++i) out += (i < static_cast<int>(first.size()) ? first[i] : "null") + ", ";
        return out + last + "]";
    };
    // In the second record title is the third element, author the fourth and issued the seventh,
    // which ties the expected values to the field order. The name and the date inside it are
    // positional as well, with 6 and 2 elements.
    const auto list = items("[" + positional({R"("only")"}, "null") + ", " +
                            positional({R"("a")", R"("book")", R"("T")", R"([["F", "G", null, null, null, null]])",
                                        "null", "null", "[[[2001]], null]"},
                                       R"("ck")") +
                            "]");
    ASSERT_EQ(list.size(), 2u);
    CslJsonItem only;
    only.id = "only";
    // Compares whole records: the nulls must leave their fields just as a default item has them.
    EXPECT_EQ(list[0], only);
    EXPECT_EQ(list[1].type, "book");
    EXPECT_EQ(list[1].title, "T");
    EXPECT_EQ(list[1].author, (std::vector<CslName>{name("F", "G")}));
    EXPECT_EQ(list[1].issued, (CslDate{std::vector<std::vector<json::Value>>{{2001}}, std::nullopt}));
    EXPECT_EQ(list[1].citation_key, "ck");
    // The 30th element is the error. Two brackets, 5 characters for the id and its separator, and
    // 28 times "null, " (168) come before it, so it starts at column 176.
    EXPECT_EQ(error("[" + positional({R"("a")"}, "null, null") + "]"),
              "Failed to parse CSL JSON: trailing characters at line 1 column 176");
}

// The INPUT sections of the CSL test suite fixtures.
std::map<std::string, std::string> suite_inputs(const std::filesystem::path& dir) {
    // Keyed by file name, so the run goes in name order whatever order the directory iterator
    // gives.
    std::map<std::string, std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string text = test_support::slurp(entry.path());
        const std::size_t open = text.find("=== INPUT ===");
        if (open == std::string::npos) continue;
        const std::size_t start = text.find('\n', open) + 1;
        const std::size_t close = text.find("<<==", start);
        // The section ends at the newline before the closing marker, which leaves out the whole
        // marker line, including what precedes "<<==" on it.
        std::size_t end = text.rfind('\n', close);
        inputs[entry.path().filename().string()] = text.substr(start, end - start);
    }
    return inputs;
}

TEST(CslJson, TestSuiteInputs) {
    const std::filesystem::path dir = std::filesystem::path(VELTRO_CORPUS_DIR) / "csl-suite" / "fixtures";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no CSL suite at " << dir;
    const auto inputs = suite_inputs(dir);
    // A wrong path or other section markers could leave few inputs or none, and the loop below
    // would then prove nothing.
    ASSERT_GT(inputs.size(), 800u);
    std::size_t parsed = 0;
    std::map<std::string, std::size_t> reasons;  // error text without its position -> count
    for (const auto& [name, text] : inputs) {
        const auto result = parse_csl_json(text);
        if (std::holds_alternative<std::vector<CslJsonItem>>(result)) {
            ++parsed;
            continue;
        }
        std::string message = std::get<CslJsonError>(result).message;
        // Keeps the full message for each failing fixture among the test's properties, since its
        // position is cut off next.
        RecordProperty(name, message);
        // Positions differ from file to file; without them, equal reasons share one count.
        message = message.substr(0, message.rfind(" at line "));
        // "integer `17`" -> "integer `N`"
        if (const std::size_t tick = message.find("integer `"); tick != std::string::npos)
            message.replace(tick + 9, message.find('`', tick + 9) - tick - 9, "N");
        // Ids such as 17 and 23 give the same text by now, so numeric ids add up under one reason.
        ++reasons[message];
    }
    std::string summary = std::to_string(parsed) + " of " + std::to_string(inputs.size()) + " parse";
    for (const auto& [reason, count] : reasons) summary += "; " + std::to_string(count) + " x " + reason;
    std::cout << summary << "\n";
    // Every failure is one the reader means: an item without "id", or an id
    // given as a number.
    for (const auto& [reason, count] : reasons)
        EXPECT_TRUE(reason == "Failed to parse CSL JSON: missing field `id`" ||
                    reason == "Failed to parse CSL JSON: invalid type: integer `N`, expected a string")
            << reason << " (" << count << ")";
}

}  // namespace
}  // namespace veltro::citer
