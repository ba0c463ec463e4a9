/*
 * Runs the streaming JSON reader on small texts and compares the values, the failure reasons and
 * the failure positions it gives. Several tests go through read_pairs, which drives sequence,
 * record and finish in that order, while failure and outcome_of turn a thrown Error into a string
 * that can be compared with a literal or with the outcome of parse, the tree reader. Two tests
 * build record shapes of their own, for repeated fields and for key matching, and the last one
 * checks point_position by itself.
 */
#include "common/json_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltro::json {
namespace {

// A two-field record {"a": string (required), "b": any value}.
struct Pair {
    std::string a;
    // Empty both when the member is absent and when it is null, so the two cannot be told apart
    // from a Pair.
    std::optional<Value> b;
};

// The order matters: the index given to the record callback is the position here, so 0 is a and 1
// is b.
constexpr Field kPairFields[] = {{"a", true}, {"b", false}};
// The first text completes "expected ..." when the value has the wrong type, the last one when an
// array is too short.
constexpr RecordShape kPair{"struct Pair", kPairFields, "struct Pair with 2 elements"};

// With `drop`, b is checked and dropped.
std::vector<Pair> read_pairs(std::string_view text, bool drop = false) {
    StreamReader r(text);
    std::vector<Pair> out;
    r.sequence("a sequence", [&] {
        Pair p;
        r.record(kPair, [&](std::size_t i) {
            if (i == 0) {
                r.string_into(p.a);
            } else if (drop) {
                // Leaves p.b empty even for a valid value, so the drop mode shows only whether the
                // text passes or fails.
                r.drop_value();
            } else if (!r.null()) {
                p.b = r.value();
            }
        });
        out.push_back(std::move(p));
    });
    // Without this call, text after the closing bracket, as in "[...] x", would go unnoticed;
    // white space there is accepted.
    r.finish();
    return out;
}

// The reason and the point position of a failure, or "(read)".
std::string failure(std::string_view text) {
    try {
        read_pairs(text);
    } catch (const Error& e) {
        // The offset counts from 0 and the column from 1: in [{"a": 7}] the 7 is byte 7 and is
        // reported as 1:8.
        const Position at = point_position(text, e.offset());
        return e.reason() + " @" + std::to_string(at.line) + ":" + std::to_string(at.column);
    }
    return "(read)";
}

TEST(JsonStream, ReadsBothFormsAndSkipsUnlistedMembers) {
    // Far deeper than the nesting a read value may have, yet accepted, because it sits in an
    // unlisted member that is skipped. That member also appears twice, which is no duplicate since
    // only listed fields are tracked.
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    const auto pairs =
        read_pairs(R"([{"x": {"y": [1, "\u00e9", null]}, "a": "one", "x": )" + deep + R"(}, ["two", [1, 2.5]]])");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].a, "one");
    EXPECT_FALSE(pairs[0].b);
    EXPECT_EQ(pairs[1].a, "two");
    EXPECT_EQ(*pairs[1].b, Value(Array{Value(1), Value(2.5)}));
    EXPECT_TRUE(read_pairs(" [ ] ").empty());
}

TEST(JsonStream, FailuresNameTheirReasonAndPoint) {
    // The outer array and the record take two levels, so 126 more make 128 and fail, while 125
    // make 127 and pass. The prefix is 17 bytes long, which puts the 126th bracket at column 17 +
    // 126 = 143, the position expected below.
    const std::string too_deep = "[{\"a\": \"x\", \"b\": " + std::string(126, '[') + std::string(126, ']') + "}]";
    const std::string deep_enough = "[{\"a\": \"x\", \"b\": " + std::string(125, '[') + std::string(125, ']') + "}]";
    EXPECT_EQ(failure(deep_enough), "(read)");
    struct Case {
        std::string text;
        const char* failure;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value @1:0"},
        {"{}", "invalid type: map, expected a sequence @1:1"},
        {"[\n{\"b\": 1}]", "missing field `a` @2:8"},
        {R"([{"a": "x", "b": null, "b": 2}])", "duplicate field `b` @1:24"},
        {R"([{"a": 7}])", "invalid type: integer `7`, expected a string @1:8"},
        {R"([{"a": "x\n"}])", "(read)"},
        {R"([{"a": null}])", "invalid type: null, expected a string @1:8"},
        {R"([true])", "invalid type: boolean `true`, expected struct Pair @1:2"},
        {R"([["x"]])", "invalid length 1, expected struct Pair with 2 elements @1:6"},
        {R"([["x", 1, 2]])", "trailing characters @1:11"},
        {R"([["x", 1,]])", "trailing comma @1:10"},
        {R"([{"a": "x",}])", "trailing comma @1:12"},
        {R"([{"a": "x"} {}])", "expected `,` or `]` @1:13"},
        {R"([{"a": "x", "z": [1,]}])", "trailing comma @1:21"},
        {R"([{"a": "x", "z": tru}])", "expected ident @1:21"},
        {"[{\"a\": \"x\"}]\n\n", "(read)"},
        {"[{\"a\": \"x\"}] x", "trailing characters @1:14"},
        {"[{\"a\":\n", "EOF while parsing a value @2:0"},
        {too_deep, "recursion limit exceeded @1:143"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.failure) << c.text;
}

// What reading gives: the failure's reason and byte, or "ok".
template <class Read>
std::string outcome_of(Read&& read) {
    try {
        read();
    } catch (const Error& e) {
        // Gives the raw byte instead of line and column, so that both readers are compared on
        // exactly what they report.
        return e.reason() + " @" + std::to_string(e.offset());
    }
    return "ok";
}

TEST(JsonStream, NumbersReadSkippedOrDroppedPassAndFailAlike) {
    // The tree reader's outcome for the same text: reason and byte, or "ok".
    const std::string cases[] = {
        "0", "-0", "7", "-12", "1234567890123456789", "9999999999999999999", "18446744073709551615",
        "18446744073709551616", "-9223372036854775809", "1" + std::string(309, '0'), "1.5", "2E+3", "1e400",
        "-1e400", "1e-400", "-", "01", "1.", "1.e", "1e", "1e+", "--1", "-a", "1x", "1 2"};
    // Each number is read as a value, dropped and skipped. All three must agree with parse, so a
    // malformed or out-of-range number cannot slip through just because its value is not kept.
    for (const std::string& n : cases) {
        const std::string read = R"([{"a": "s", "b": )" + n + "}]";
        const std::string skipped = R"([{"a": "s", "x": )" + n + "}]";  // the same bytes apart from the key
        const std::string expected = outcome_of([&] { parse(read); });
        EXPECT_EQ(outcome_of([&] { read_pairs(read); }), expected) << n;
        EXPECT_EQ(outcome_of([&] { read_pairs(read, true); }), expected) << n;
        // Comparable with the outcome for the other text because the keys b and x have the same
        // length, which keeps every byte offset equal.
        EXPECT_EQ(outcome_of([&] { read_pairs(skipped); }), expected) << n;
    }
}

TEST(JsonStream, IndentedLinesAfterCommasReadAsAnyWhiteSpace) {
    // Members and elements on lines of their own, indents shorter and longer
    // than a word, more white space after them, and the text ending within
    // a word of the comma; failures as the tree reader places them.
    for (std::size_t n = 0; n < 12; ++n) {
        for (const char* more : {"", "\t", "\r", "\n ", " \n"}) {
            const std::string line = ",\n" + std::string(n, ' ') + more;
            SCOPED_TRACE(std::to_string(n) + " spaces then \"" + more + "\"");
            // Puts the separator in each place where a comma may stand: between members, between
            // elements of a skipped and of a read array, and between records. The second record
            // uses the array form.
            const auto pairs =
                read_pairs("[{\"a\": \"x\"" + line + "\"z\": [1" + line + "2]" + line + "\"b\": [3" + line + "4]}" + line +
                           "[\"y\"" + line + "null]]");
            ASSERT_EQ(pairs.size(), 2u);
            EXPECT_EQ(pairs[0].a, "x");
            EXPECT_EQ(*pairs[0].b, Value(Array{Value(3), Value(4)}));
            EXPECT_EQ(pairs[1].a, "y");
            // Here the comma is followed by something that cannot follow it: a closing bracket of
            // either kind, or a number where a key belongs. The expected outcome comes from parse,
            // so no offsets have to be worked out for each indent.
            for (const std::string& text :
                 {"[{\"a\": \"x\"" + line + "}]", "[{\"a\": \"x\"" + line + "]", "[{\"a\": \"x\"" + line + "7}]",
                  "[{\"a\": \"x\"}" + line + "]", "[{\"a\": \"x\", \"b\": [1" + line + "]}]"}) {
                EXPECT_EQ(outcome_of([&] { read_pairs(text); }), outcome_of([&] { parse(text); })) << text;
            }
            // Ending after the indent (here the stream reader names the value
            // it expected).
            for (const std::string& text : {"[{\"a\": \"x\"}" + line, "[{\"a\": \"x\"" + line})
                EXPECT_EQ(outcome_of([&] { read_pairs(text); }), "EOF while parsing a value @" + std::to_string(text.size()));
        }
    }
}

TEST(JsonStream, FieldsBeyondThePositionalOnesAreReadFromObjectsAndMayRepeat) {
    const Field fields[] = {{"a", true}, {"b", false}, {"c", false}};
    // The final 2 limits the array form to a and b. Field c can then come only from an object, and
    // it is also the one that may repeat.
    const RecordShape shape{"a test record", fields, "a test record with 2 elements", 2};
    // The values read, by field, as "a=1 c=2".
    const auto read = [&](std::string_view text) {
        StreamReader r(text);
        std::string out;
        try {
            r.record(shape, [&](std::size_t i) {
                out += (out.empty() ? "" : " ") + std::string(fields[i].name) + "=" + to_compact(r.value());
            });
            r.finish();
        } catch (const Error& e) {
            // Values gathered before the failure are discarded, so a failing case shows its reason
            // alone.
            return e.reason();
        }
        return out;
    };
    EXPECT_EQ(read(R"({"c": 1, "a": 2, "c": 3})"), "c=1 a=2 c=3");
    EXPECT_EQ(read(R"({"a": 1, "a": 2})"), "duplicate field `a`");
    EXPECT_EQ(read(R"({"c": 1})"), "missing field `a`");
    EXPECT_EQ(read("[1, 2]"), "a=1 b=2");
    EXPECT_EQ(read("[1]"), "invalid length 1, expected a test record with 2 elements");
    // A third element is not taken as c; the array has to end after the positional fields.
    EXPECT_EQ(read("[1, 2, 3]"), "trailing characters");
}

TEST(JsonStream, KeysMatchOnlyTheFieldOfTheirExactName) {
    // Names sharing a length, differing at the first, a middle or the last
    // byte, longer than any length kept apart, of one byte, and beyond
    // ASCII (read only once decoded).
    const std::string long_a(40, 'x');
    std::string long_b = long_a;
    // Differs from long_a only at byte 20 of 40, so comparing the length and both ends would not
    // tell them apart.
    long_b[20] = 'y';
    const std::string longer(45, 'x');
    const Field fields[] = {{"", false},         {"ab", false},         {"ac", false},       {"abcd", false},
                            {"abce", false},     {"abcdef", false},     {"abcdeg", false},   {"abcdefgh", false},
                            {"bbcdefgh", false}, {"abcdefghij", false}, {"abcdefghik", false}, {long_a, false},
                            {long_b, false},     {longer, false},       {"z", false},        {"\xC3\xA9t\xC3\xA9", false}};
    const RecordShape shape{"a test record", fields, "a test record"};
    const std::vector<std::string> unlisted = {"a",          "abc",  "abcf",      "Abcd",          "abcdefgi",
                                               "abcdefghi",  "abcdefghil", std::string(41, 'x'), std::string(39, 'x'),
                                               "abcdefghij\\u0000", "zz", "\xC3\xA9t"};
    std::string text = "{";
    for (const Field& f : fields) text += "\"" + std::string(f.name) + "\": 0, ";
    for (const std::string& key : unlisted) text += "\"" + key + "\": 0, ";
    text += "\"ab\\u0063d\": 0}";  // an escaped spelling of a listed name: a duplicate
    StreamReader r(text);
    std::vector<std::size_t> seen;
    try {
        r.record(shape, [&](std::size_t i) {
            seen.push_back(i);
            // The callback has to consume the value, or the reader would not stand at the next
            // member.
            r.skip();
        });
        FAIL() << "the escaped duplicate was not found";
    } catch (const Error& e) {
        EXPECT_EQ(e.reason(), "duplicate field `abcd`");
    }
    // Listed fields come first in the text and in shape order, so seen must be exactly 0, 1, 2 and
    // so on. An unlisted key taken for a field would add an index or fail early as a duplicate.
    std::vector<std::size_t> all(std::size(fields));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(seen, all);
}

TEST(JsonStream, PointPositionCountsUpToAndIncludingTheByte) {
    const std::string_view text = "ab\ncd\n";
    EXPECT_EQ(point_position(text, 0).column, 1u);
    EXPECT_EQ(point_position(text, 2).line, 2u);  // the line feed itself
    EXPECT_EQ(point_position(text, 2).column, 0u);
    EXPECT_EQ(point_position(text, 4).line, 2u);
    EXPECT_EQ(point_position(text, 4).column, 2u);
    EXPECT_EQ(point_position(text, text.size()).line, 3u);
    EXPECT_EQ(point_position(text, text.size()).column, 0u);
    EXPECT_EQ(point_position("", 0).column, 0u);
}

}  // namespace
}  // namespace veltro::json
