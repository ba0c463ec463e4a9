/*
 * Pins down the JSON reader, the writers and the typed helpers by running small inputs and
 * comparing exact results, down to the wording, line and column of a failure. Syntax rows go
 * through parse_failure, which turns a thrown Error into its message. Typed rows go through
 * typed_failure, which parses first, runs a reader on the tree and then has locate turn its
 * TypeError into a place in the text. The tests share nothing but constants and helper functions,
 * so they can run in any order.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include "common/json_stream.h"

#include <cmath>
#include <string>

namespace veltro::json {
namespace {

// Success gives a marker instead of an empty result, so a row that parses against expectation
// shows up as an ordinary mismatch. An exception of another type is not caught here and fails the
// running test.
std::string parse_failure(std::string_view text) {
    try {
        parse(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(JsonParse, NumberClasses) {
    struct Case {
        const char* text;
        Kind kind;
    };
    // An integer keeps its exact kind while it fits 64 bits: 18446744073709551615 is 2^64 - 1 and
    // stays Unsigned, one more becomes Float. On the negative side -2^63 is the last exact value.
    // A fraction or an exponent makes a Float even when the value is whole, as in 1e2.
    const Case cases[] = {
        {"0", Kind::Unsigned},
        {"18446744073709551615", Kind::Unsigned},
        {"18446744073709551616", Kind::Float},
        {"-1", Kind::Negative},
        {"-9223372036854775808", Kind::Negative},
        {"-9223372036854775809", Kind::Float},
        {"-0", Kind::Float},
        {"1.0", Kind::Float},
        {"1e2", Kind::Float},
        {"1E+2", Kind::Float},
        {"-0.0", Kind::Float},
        {"1e-400", Kind::Float},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text).kind(), c.kind) << c.text;

    EXPECT_EQ(*parse("18446744073709551615").if_unsigned(), UINT64_MAX);
    EXPECT_EQ(*parse("-9223372036854775808").if_negative(), INT64_MIN);
    // Comparing with 0.0 would not show the sign, since -0.0 == 0.0 holds; signbit does. An
    // integer kind could not keep that sign.
    EXPECT_TRUE(std::signbit(*parse("-0").if_float()));
    // The least positive double is about 5e-324, so this rounds to zero and still parses, while
    // 1e400 in the syntax table is too large and fails.
    EXPECT_EQ(*parse("1e-400").if_float(), 0.0);
    EXPECT_EQ(*parse("0.1").if_float(), 0.1);
    // 2^64 is a power of two, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(*parse("18446744073709551616").if_float(), 18446744073709551616.0);
}

TEST(JsonParse, SyntaxFailuresWithPosition) {
    struct Case {
        std::string text;
        const char* message;
    };
    // Lines and columns count from 1. Text that ends early is reported one past its last byte:
    // "[1," has three bytes and fails at column 4. A number out of range is reported at its first
    // byte, so "[1e400]" gives column 2. A surrogate escape with a wrong partner is reported at
    // the partner's last hex digit: one quotation mark and two escapes of six bytes end at column
    // 13.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\n  tru", "EOF while parsing a value at line 2 column 6"},
        {"nul!", "expected ident at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "invalid unicode code point at line 1 column 13"},
        {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        {"\"\\u00", "unexpected end of hex escape at line 1 column 6"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.e", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 1"},
        {"[1e400]", "number out of range at line 1 column 2"},
        {"\f1", "expected value at line 1 column 1"},
        {"\r\n\t [", "EOF while parsing a list at line 2 column 4"},
        {"[1,", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
        {"\"abc", "EOF while parsing a string at line 1 column 5"},
        {"[}", "expected value at line 1 column 2"},
        {"1 1", "trailing characters at line 1 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_failure(c.text), c.message) << c.text;
}

TEST(JsonParse, DepthLimit) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(parse_failure(ok), "(parsed)");
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    // The failure is placed at the bracket that opens level 128, so 127 levels are the deepest
    // text accepted.
    EXPECT_EQ(parse_failure(deep), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    // Each step adds five bytes: 127 of them fill 635 columns, which puts the 128th brace at
    // column 636. The objects are left open because the limit is reached before the end of the
    // text.
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse_failure(objects), "recursion limit exceeded at line 1 column 636");
    // Huge inputs fail fast and without deep recursion.
    EXPECT_EQ(parse_failure(std::string(10'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonParse, ObjectsAreOrderedMapsWithLastKeyWinning) {
    const Value v = parse(R"({"t":"Str","c":"x","b":1,"c":"y","\u0061":2})");
    const Object& o = *v.if_object();
    ASSERT_EQ(o.size(), 4u);
    std::string keys;
    for (const auto& [k, _] : o) keys += k;
    EXPECT_EQ(keys, "abct");
    EXPECT_EQ(*o.find("c"), Value("y"));
    EXPECT_EQ(*o.find("a"), Value(2));
    EXPECT_EQ(o.find("z"), nullptr);
    // Byte order: upper case first, a prefix before its extensions, non-ASCII last.
    const Value w = parse(R"({"\u00e9":1,"title":1,"Title":1,"tit":1})");
    keys.clear();
    for (const auto& [k, _] : *w.if_object()) keys += k + "|";
    EXPECT_EQ(keys, "Title|tit|title|\xC3\xA9|");
}

TEST(JsonParse, StringEscapesDecode) {
    EXPECT_EQ(*parse(R"("a\"b\\c\/d\b\f\n\r\t")").if_string(), "a\"b\\c/d\b\f\n\r\t");
    // The last two escapes are halves of one surrogate pair and join into U+1F600, four bytes of
    // UTF-8; the first two give two and three bytes.
    EXPECT_EQ(*parse(R"("\u00e9\u20AC\ud83d\ude00")").if_string(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(*parse("\"\xE2\x98\x90 \xF0\x9F\x98\x80\"").if_string(), "\xE2\x98\x90 \xF0\x9F\x98\x80");
}

TEST(JsonParse, StringsStopAtTheirFirstSpecialByteWhereverItLies) {
    // Plain runs are scanned sixteen, then eight bytes at a time: each
    // special byte is tried at every place of a block, near the end of the
    // text too.
    struct Special {
        std::string raw;      // as written in the string
        std::string decoded;  // "" when the string must fail
    };
    const Special specials[] = {
        {R"(\n)", "\n"}, {"\xC3\xA9", "\xC3\xA9"}, {"\x1F", ""}, {"\xFF", ""}, {"\x7F", "\x7F"},
    };
    for (const auto& sp : specials) {
        // Up to 35 leading bytes move the special byte through two whole blocks of sixteen and
        // into a third.
        for (std::size_t before = 0; before < 36; ++before) {
            for (const std::size_t after : {0u, 1u, 9u}) {
                const std::string text = "\"" + std::string(before, 'a') + sp.raw + std::string(after, 'b') + "\"";
                SCOPED_TRACE(text);
                const std::string object = "{" + text + ": 1}";
                const std::string expected = std::string(before, 'a') + sp.decoded + std::string(after, 'b');
                // The stream reader takes keys its own way.
                const Field field[] = {{expected, true}};
                // Reading moves the cursor on, so each round makes a new reader and runs read_key
                // on it once.
                StreamReader keys(object);
                // The field is required and unlisted keys are skipped, so a key decoded wrongly
                // would end in a missing-field Error; not throwing therefore shows that the key
                // was matched. In the rows that must succeed, the name holds a byte that keeps it
                // out of RecordShape::by_start, so the match is made by field_index.
                const auto read_key = [&] {
                    keys.record({"struct K", field, "struct K with 1 elements"}, [&](std::size_t) { keys.skip(); });
                };
                if (sp.decoded.empty()) {
                    EXPECT_NE(parse_failure(text), "(parsed)");
                    EXPECT_NE(parse_failure(object), "(parsed)");
                    EXPECT_THROW(read_key(), Error);
                    continue;
                }
                EXPECT_EQ(*parse(text).if_string(), expected);
                EXPECT_TRUE(parse(object).if_object()->contains(expected));
                EXPECT_NO_THROW(read_key());
            }
        }
    }
}

TEST(JsonParse, WhiteSpaceRunsOfAnyLengthEndAtTheirFirstOtherByte) {
    // White space is passed sixteen bytes at a time: runs of every length
    // around that, ending in a value or in a byte that is not allowed.
    const std::string kinds = " \n\r\t";
    for (std::size_t n = 0; n < 40; ++n) {
        std::string run;
        for (std::size_t i = 0; i < n; ++i) run += kinds[i % kinds.size()];
        SCOPED_TRACE(n);
        // The same run fills all four gaps of the array: before and after each value.
        EXPECT_EQ(parse("[" + run + "1" + run + "," + run + "2" + run + "]"), Value(Array{Value(1), Value(2)}));
        try {
            parse("[" + run + "\x0B1]");
            ADD_FAILURE() << "a vertical tab is no white space";
        } catch (const Error& e) {
            // Offsets count from 0. The bracket and n bytes of white space come first, so with n =
            // 5 the refused byte is at offset 6.
            EXPECT_EQ(e.offset(), 1 + n);
        }
    }
}

TEST(JsonParse, IndentedLinesEndAtTheirFirstOtherByte) {
    // A line feed and an indent of spaces, shorter and longer than a word,
    // followed by a value, by more white space, or by a byte that is not
    // allowed; also with the text ending within a word of the line feed.
    for (std::size_t n = 0; n < 12; ++n) {
        const std::string indent = "\n" + std::string(n, ' ');
        SCOPED_TRACE(n);
        // Each suffix either lets the value follow the indent at once or prolongs the white space.
        // The last copy stands after the closing bracket, so the text also ends in white space.
        for (const char* more : {"", "\t", "\r", "\n", "\n  ", " \n "})
            EXPECT_EQ(parse("[" + indent + more + "1" + indent + more + "]" + indent + more), Value(Array{Value(1)}));
        try {
            parse("[" + indent + "\x0B1]");
            ADD_FAILURE() << "a vertical tab is no white space";
        } catch (const Error& e) {
            // For n = 3 the indent is four bytes long with its line feed, and the refused byte is
            // at offset 5.
            EXPECT_EQ(e.offset(), 1 + indent.size());
        }
    }
}

TEST(JsonParse, OffsetsPointAtValues) {
    const Value v = parse(" {\"a\": [1, {\"b\": null}]}");
    const Value& a = *v.if_object()->find("a");
    // Offsets are those of a value's first byte in the whole text, leading space included: the
    // outer brace is at 1, the array's bracket at 7 and the inner brace at 11.
    EXPECT_EQ(v.offset(), 1u);
    EXPECT_EQ(a.offset(), 7u);
    EXPECT_EQ((*a.if_array())[1].offset(), 11u);
}

TEST(JsonWrite, StringsAndDoubles) {
    std::string s;
    append_string(s, std::string("\t\"\\/\x01\x1f\x7f\b\f\n\r\xC3\xA9", 13));
    EXPECT_EQ(s, "\"\\t\\\"\\\\/\\u0001\\u001f\x7f\\b\\f\\n\\r\xC3\xA9\"");

    struct Case {
        double d;
        const char* text;
    };
    // Whole numbers keep a ".0" so that they read back as Float, not as Unsigned. JSON has no form
    // for infinity or NaN, so both become null.
    const Case cases[] = {
        {0.5, "0.5"}, {2.0, "2.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"}, {0.1, "0.1"},
        {1e300, "1e300"}, {1e-7, "1e-7"}, {5e-324, "5e-324"}, {100.0, "100.0"}, {1.0 / 3, "0.3333333333333333"},
        {INFINITY, "null"}, {NAN, "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_double(out, c.d);
        EXPECT_EQ(out, c.text);
        // A null would not read back as a number, so the round trip is limited to finite values.
        // Equality cannot tell -0.0 from 0.0; the text comparison above does.
        if (std::isfinite(c.d)) {
            EXPECT_EQ(*parse(out).if_float(), c.d) << out;
        }
    }
}

TEST(JsonWrite, PrettyAndCompact) {
    const Value v = parse(R"({"pandoc-api-version":[1,20],"meta":{},"blocks":[],"x":[{"a":null,"b":[true,-1,1.5,"s"]}]})");
    // Members come out in key order, not in the order of the input, and empty arrays and objects
    // stay on one line.
    EXPECT_EQ(to_pretty(v),
              "{\n"
              "  \"blocks\": [],\n"
              "  \"meta\": {},\n"
              "  \"pandoc-api-version\": [\n"
              "    1,\n"
              "    20\n"
              "  ],\n"
              "  \"x\": [\n"
              "    {\n"
              "      \"a\": null,\n"
              "      \"b\": [\n"
              "        true,\n"
              "        -1,\n"
              "        1.5,\n"
              "        \"s\"\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(to_compact(v), R"({"blocks":[],"meta":{},"pandoc-api-version":[1,20],"x":[{"a":null,"b":[true,-1,1.5,"s"]}]})");
    // The two texts place their values at different offsets, so this also requires equality to
    // leave offsets out.
    EXPECT_EQ(parse(to_pretty(v)), v);
    EXPECT_EQ(to_pretty(parse("[]")), "[]");
    EXPECT_EQ(to_pretty(parse("\"x\"")), "\"x\"");
}

TEST(JsonWrite, PrettyReportsAnchorPosition) {
    Value v = parse(R"({"a":[1,{"b":2}],"c":3})");
    const Value& inner = (*v.if_object()->find("a")->if_array())[1];
    const PrettyText start = to_pretty_at(v, inner, At::Start);
    const PrettyText end = to_pretty_at(v, inner, At::End);
    EXPECT_EQ(start.text, to_pretty(v));
    EXPECT_EQ(start.full_size, start.text.size());
    EXPECT_EQ(start.anchor.line, 4u);
    EXPECT_EQ(start.anchor.column, 5u);
    EXPECT_EQ(end.anchor.line, 6u);
    EXPECT_EQ(end.anchor.column, 5u);
    const Value& c = *v.if_object()->find("c");
    // The line is `  "c": 3`, whose single digit is at column 8. End means the last byte itself,
    // not the place after it.
    EXPECT_EQ(to_pretty_at(v, c, At::End).anchor.column, 8u);

    // A size limit keeps the head of the text (at a character boundary) and
    // still places the anchor in the whole.
    const Value w = parse("[\"\u00e9\u00e9\", [1, 2, 3], 4]");
    // The first five bytes are the bracket, the line feed, two spaces and a quotation mark. A
    // sixth would split the two-byte character after them, so the cut falls at five.
    const PrettyText cut = to_pretty_at(w, (*w.if_array())[2], At::Start, 6);
    EXPECT_EQ(cut.text, "[\n  \"");
    EXPECT_EQ(cut.full_size, to_pretty(w).size());
    EXPECT_EQ(cut.anchor.line, 8u);
    EXPECT_EQ(cut.anchor.column, 3u);
}

TEST(JsonWrite, InMemoryValuesDeeperThanTheLimitAreRefused) {
    Value v = Array{};
    // One empty array wrapped 200 times gives 201 levels. The value is built by hand because parse
    // would refuse such a text before the writer saw it.
    for (int i = 0; i < 200; ++i) v = Array{std::move(v)};
    EXPECT_THROW(to_compact(v), std::runtime_error);
}

// ---- typed helpers ----

std::string typed_failure(std::string_view text, void (*read)(Value&)) {
    // Parsing stays outside the try block: a syntax failure in a row's text is then a test failure
    // and not mistaken for a typed reason.
    Value v = parse(text);
    try {
        read(v);
    } catch (const TypeError& e) {
        // The TypeError is combined with the text here, because the line and column in the message
        // are worked out from it.
        return locate(text, e).what();
    }
    return "(read)";
}

TEST(JsonTyped, PrimitiveReasons) {
    struct Case {
        const char* text;
        // A plain function pointer is enough since the lambdas in the table capture nothing.
        void (*read)(Value&);
        const char* message;
    };
    // "Invalid type" means the wrong kind of value, "invalid value" an integer outside the range:
    // 1.0 is no integer at all, while 9223372036854775808 is 2^63, one more than an i64 holds.
    // "-0" is shown as -0.0 because it was parsed as a Float.
    const Case cases[] = {
        {"1.0", [](Value& v) { read_i64(v); }, "invalid type: floating point `1.0`, expected i64 at line 1 column 1"},
        {"-0", [](Value& v) { read_i64(v); }, "invalid type: floating point `-0.0`, expected i64 at line 1 column 1"},
        {"9223372036854775808", [](Value& v) { read_i64(v); },
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 1"},
        {"-1", [](Value& v) { read_u32(v); }, "invalid value: integer `-1`, expected u32 at line 1 column 1"},
        {"4294967296", [](Value& v) { read_u32(v); }, "invalid value: integer `4294967296`, expected u32 at line 1 column 1"},
        {"\"1\"", [](Value& v) { read_f64(v); }, "invalid type: string \"1\", expected f64 at line 1 column 1"},
        {"null", [](Value& v) { read_bool(v); }, "invalid type: null, expected a boolean at line 1 column 1"},
        {"true", [](Value& v) { read_string(v); }, "invalid type: boolean `true`, expected a string at line 1 column 1"},
        {" {}", [](Value& v) { read_array(v); }, "invalid type: map, expected a sequence at line 1 column 2"},
        {"[]", [](Value& v) { read_object(v); }, "invalid type: sequence, expected a map at line 1 column 1"},
        {"\"a\\\"\\n\"", [](Value& v) { read_u64(v); }, "invalid type: string \"a\\\"\\n\", expected u64 at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(typed_failure(c.text, c.read), c.message) << c.text;
    Value big = parse("9223372036854775807");
    EXPECT_EQ(read_i64(big), INT64_MAX);
    // Both sides round to 2^63, as a double cannot hold 2^63 - 1. The integer read just before has
    // left the value in place.
    EXPECT_EQ(read_f64(big), 9223372036854775807.0);
}

constexpr std::string_view kAB[] = {"A", "B"};
constexpr std::string_view kABC[] = {"A", "B", "C"};
// x and y are required and z is optional. The callbacks receive indexes into this array, so its
// order matters to them.
constexpr Field kFields[] = {{"x"}, {"y"}, {"z", false}};

void read_pair(Value& v) {
    // The first description is used for a value of the wrong kind, the second, with the count, for
    // an array that is too short.
    read_tuple(v, 2, "tuple variant T::P", "tuple variant T::P with 2 elements", [](std::size_t i, Value& e) {
        if (i == 0) {
            read_i64(e);
        } else {
            read_string(e);
        }
    });
}

TEST(JsonTyped, RecordsTuplesAndVariants) {
    struct Case {
        const char* text;
        void (*read)(Value&);
        const char* message;
    };
    // Wrong lengths are reported at the closing bracket, a missing field at the closing brace and
    // an unknown variant at the string's closing quotation mark. "[1.5]" is both too short and of
    // the wrong element type; the type is reported, so elements are read before the shortage is
    // noticed.
    const Case cases[] = {
        {"[1]", read_pair, "invalid length 1, expected tuple variant T::P with 2 elements at line 1 column 3"},
        {"[1,\"a\",3]", read_pair, "invalid length 3, expected 2 elements in sequence at line 1 column 9"},
        {"[1.5]", read_pair, "invalid type: floating point `1.5`, expected i64 at line 1 column 2"},
        {"{}", read_pair, "invalid type: map, expected tuple variant T::P at line 1 column 1"},
        {"[[]]", [](Value& v) { read_tuple(v, 1, tuple_expectation(1), tuple_expectation(1), [](std::size_t, Value& e) {
              read_tuple(e, 3, tuple_expectation(3), tuple_expectation(3), [](std::size_t, Value&) {});
          }); },
         "invalid length 0, expected a tuple of size 3 at line 1 column 3"},
        {"\"D\"", [](Value& v) { read_variant(v, kABC); },
         "unknown variant `D`, expected one of `A`, `B`, `C` at line 1 column 3"},
        {"\"a\"", [](Value& v) { read_variant(v, kAB); }, "unknown variant `a`, expected `A` or `B` at line 1 column 3"},
        {"1", [](Value& v) { read_variant(v, kAB); }, "invalid type: integer `1`, expected variant identifier at line 1 column 1"},
        {"{\n \"y\": 1,\n \"q\": 2\n}", [](Value& v) {
              read_record(v, "struct R", kFields, [](std::size_t, Value&) {});
          },
         "missing field `x` at line 4 column 1"},
        {"{\"x\":1,\"y\":\"s\"}", [](Value& v) {
              read_record(v, "struct R", kFields, [](std::size_t i, Value& e) { read_i64(e); });
          },
         "invalid type: string \"s\", expected i64 at line 1 column 12"},
        {"[]", [](Value& v) { read_record(v, "struct R", kFields, [](std::size_t, Value&) {}); },
         "invalid type: sequence, expected struct R at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(typed_failure(c.text, c.read), c.message) << c.text;
}

TEST(JsonTyped, RecordReadsMembersInKeyOrderAndSkipsOthers) {
    Value v = parse(R"({"z":3,"y":2,"q":[1,2],"x":1})");
    std::string order;
    // The callback sees x, y, z although the text has z, y, q, x. StreamReader::record calls back
    // in text order instead, so code that depends on the order cannot change from one to the other
    // unnoticed.
    read_record(v, "struct R", kFields, [&](std::size_t i, Value& e) { order += kFields[i].name; });
    EXPECT_EQ(order, "xyz");
}

TEST(JsonTyped, ReadTextPlacesFailuresInTheText) {
    struct Settings {
        std::string name;
        std::uint32_t width = 0;
    };
    // Static storage lets the nested lambda use the array without capturing it.
    static constexpr Field kSettingsFields[] = {{"name"}, {"width", false}};
    auto read = [](std::string_view text) {
        return read_text(text, [](Value& v) {
            Settings s;
            read_record(v, "struct Settings", kSettingsFields, [&](std::size_t i, Value& e) {
                // Index 0 is "name" and 1 is "width", as listed in kSettingsFields. When "width"
                // is not given, no call is made for it and the default 0 stays.
                if (i == 0) s.name = take_string(e);
                else s.width = read_u32(e);
            });
            return s;
        });
    };
    EXPECT_EQ(read(R"({"width":3,"name":"a"})").name, "a");
    try {
        read("{\n  \"name\": \"a\",\n  \"width\": -1\n}");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "invalid value: integer `-1`, expected u32 at line 3 column 12");
    }
    // A missing field and broken syntax both arrive as Error, so callers of read_text can handle
    // them with one catch.
    EXPECT_THROW(read("{\"width\":1}"), Error);
    EXPECT_THROW(read("{"), Error);
}

TEST(JsonError, DiagnosticForm) {
    const Error e("missing field `a\"b`", Position{3, 7});
    // The diagnostic form quotes the message and escapes the quotation mark inside it; what()
    // gives the message as it is.
    EXPECT_EQ(e.diagnostic(), "Error(\"missing field `a\\\"b`\", line: 3, column: 7)");
    EXPECT_STREQ(e.what(), "missing field `a\"b` at line 3 column 7");
}

}  // namespace
}  // namespace veltro::json
