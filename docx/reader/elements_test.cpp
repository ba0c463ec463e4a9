/*
 * Pins the small parsers that the readers share: names to element kinds, border types and
 * justifications, attribute text to numbers, and reader errors to debug text, plus the event
 * stream over an XML part. Failures are compared by their exact text, through failure_of() or a
 * local try block, so rewording an error breaks these tests. The parser cases are single calls
 * with no shared state, while the PartEvents cases pull events from a string until EndDocument or
 * a failure.
 */
#include "docx/reader/elements.h"

#include <gtest/gtest.h>

#include "docx/reader/fragment_test_util.h"
#include "docx/reader/part_events.h"

namespace veltro::docx::reader {
namespace {

using testing::failure_of;

TEST(ElementKinds, LocalNamesOnlyCaseSensitive) {
    // "italic" goes through parse_longer_xml_element() and "i" through the inline switch, so the
    // two paths must agree on I. The capital "I" has one letter too and ends in the default of
    // that switch.
    EXPECT_EQ(parse_xml_element("italic"), XMLElement::I);
    EXPECT_EQ(parse_xml_element("i"), XMLElement::I);
    EXPECT_EQ(parse_xml_element("Italic"), XMLElement::Unsupported);
    EXPECT_EQ(parse_xml_element("I"), XMLElement::Unsupported);
    EXPECT_EQ(parse_xml_element("sectPr"), XMLElement::Unsupported);
    EXPECT_EQ(parse_xml_element("pBdr"), XMLElement::PBdr);
    EXPECT_EQ(parse_drawing_element("inline"), DrawingElement::Other);
    EXPECT_EQ(parse_drawing_element("anchor"), DrawingElement::Anchor);
    EXPECT_EQ(parse_drawingml_element("blip"), DrawingMLElement::Blip);
    EXPECT_EQ(parse_drawingml_element("pic"), DrawingMLElement::Other);
}

TEST(ElementKinds, BorderTypes) {
    EXPECT_EQ(parse_border_type("Single"), BorderType::Single);
    // Empty and unknown names fall back without an error, so a caller cannot tell "wave" from a
    // real single border. "nil" must keep a value of its own, or a border switched off would be
    // drawn as a line.
    EXPECT_EQ(parse_border_type(""), BorderType::Single);
    EXPECT_EQ(parse_border_type("wave"), BorderType::Single);
    EXPECT_EQ(parse_border_type("dotDotDash"), BorderType::DotDotDash);
    EXPECT_EQ(parse_border_type("triple"), BorderType::Triple);
    EXPECT_EQ(parse_border_type("nil"), BorderType::Nil);
}

TEST(ElementKinds, Justification) {
    // start and end are the bidi-aware names of left and right.
    EXPECT_EQ(paragraph_justification("start"), "left");
    EXPECT_EQ(paragraph_justification("end"), "right");
    EXPECT_EQ(paragraph_justification("both"), "both");
    EXPECT_EQ(paragraph_justification("distribute"), "distribute");
    EXPECT_EQ(paragraph_justification("Center"), std::nullopt);
    EXPECT_EQ(paragraph_justification(""), std::nullopt);
    EXPECT_EQ(table_justification("start"), "left");
    EXPECT_EQ(table_justification("end"), "right");
    EXPECT_EQ(table_justification("center"), "center");
    // A paragraph accepts "both" above and a table raises on it, so the two functions are not
    // interchangeable.
    EXPECT_EQ(failure_of([] { table_justification("both"); }), "TypeError(FromStrError)");
}

TEST(AttributeValues, Integers) {
    struct Case {
        const char* text;
        const char* expected;  // value or debug text
    };
    // A plus sign is accepted but needs a digit after it, and a lone sign is InvalidDigit, not
    // Empty. Blanks are not trimmed, and "-5" counts as a bad digit, not as an overflow. The last
    // two rows straddle the 64-bit limit: 2^64 - 1 parses and 2^64 is PosOverflow.
    const std::vector<Case> unsigned_cases = {
        {"+5", "5"},
        {"0", "0"},
        {"-5", "NumError(ParseIntError { kind: InvalidDigit })"},
        {"", "NumError(ParseIntError { kind: Empty })"},
        {"+", "NumError(ParseIntError { kind: InvalidDigit })"},
        {"x", "NumError(ParseIntError { kind: InvalidDigit })"},
        {" 5", "NumError(ParseIntError { kind: InvalidDigit })"},
        {"3.0", "NumError(ParseIntError { kind: InvalidDigit })"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "NumError(ParseIntError { kind: PosOverflow })"},
    };
    // Value and failure end up in the same string, so one table can hold both kinds of row.
    for (const auto& c : unsigned_cases) {
        std::string got;
        try {
            got = std::to_string(parse_unsigned(c.text));
        } catch (const ReaderFailure& f) {
            got = f.what();
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // The limits are those of 32 bits: -2147483648 parses, and one step further out on either side
    // gives NegOverflow or PosOverflow.
    const std::vector<Case> signed_cases = {
        {"-720", "-720"},
        {"+7", "7"},
        {"-2147483648", "-2147483648"},
        {"2147483648", "NumError(ParseIntError { kind: PosOverflow })"},
        {"-2147483649", "NumError(ParseIntError { kind: NegOverflow })"},
        {"-", "NumError(ParseIntError { kind: InvalidDigit })"},
        {"720.5", "NumError(ParseIntError { kind: InvalidDigit })"},
    };
    for (const auto& c : signed_cases) {
        std::string got;
        try {
            got = std::to_string(parse_i32(c.text));
        } catch (const ReaderFailure& f) {
            got = f.what();
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(AttributeValues, Decimals) {
    // The fraction is cut towards zero: -12.9 becomes -12, where rounding down would give -13.
    EXPECT_EQ(float_to_i64(parse_float("1e3")), 1000);
    EXPECT_EQ(float_to_i64(parse_float("-12.9")), -12);
    EXPECT_EQ(float_to_i64(parse_float("+1440.7")), 1440);
    // 1e400 is beyond the range of a double, yet it is no parse failure: the conversion saturates
    // at INT64_MAX, and NaN becomes 0. A plain cast of an infinity or a NaN to an integer would be
    // undefined behaviour.
    EXPECT_EQ(float_to_i64(parse_float("1e400")), INT64_MAX);
    EXPECT_EQ(float_to_i64(parse_float("NaN")), 0);
    EXPECT_EQ(failure_of([] { parse_float(""); }), "NumFloatError(ParseFloatError { kind: Empty })");
    EXPECT_EQ(failure_of([] { parse_float("abc"); }), "NumFloatError(ParseFloatError { kind: Invalid })");
    // Hexadecimal text is refused although strtod() would read it as 16.
    EXPECT_EQ(failure_of([] { parse_float("0x10"); }), "NumFloatError(ParseFloatError { kind: Invalid })");
    EXPECT_EQ(failure_of([] { parse_float("--1"); }), "NumFloatError(ParseFloatError { kind: Invalid })");
}

TEST(ReaderErrors, DebugTexts) {
    EXPECT_EQ(debug_text(ReaderError::zip_error(ZipErrorKind::FileNotFound)), "ZipError(FileNotFound)");
    EXPECT_EQ(debug_text(ReaderError::zip_error(ZipErrorKind::InvalidArchive, "Invalid zip header")),
              "ZipError(InvalidArchive(\"Invalid zip header\"))");
    EXPECT_EQ(debug_text(ReaderError::num_error(IntErrorKind::InvalidDigit)),
              "NumError(ParseIntError { kind: InvalidDigit })");
    EXPECT_EQ(debug_text(ReaderError::type_error(TypeErrorKind::Unknown)), "TypeError(Unknown)");
    EXPECT_EQ(debug_text(ReaderError::xml_read_error("line 3")), "XMLReadError");
    EXPECT_EQ(debug_text(ReaderError::of(ReaderErrorKind::DocumentRelsNotFoundError)), "DocumentRelsNotFoundError");
}

TEST(PartEvents, AlternateContentReadOnceAtEveryLevel) {
    const std::string doc =
        "<r xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:AlternateContent><mc:Choice Requires=\"a\"><x/></mc:Choice><mc:Choice Requires=\"b\"><y/></mc:Choice>"
        "<mc:Fallback><z/></mc:Fallback></mc:AlternateContent>"
        "<mc:Fallback><stray/></mc:Fallback>"
        "<w:rPrChange xmlns:w=\"urn:w\"><old/></w:rPrChange><after/></r>";
    PartEvents events(doc);
    std::string seen;
    for (;;) {
        const Event& e = events.next();
        if (e.kind == EventKind::EndDocument) break;
        if (e.is_start()) seen += std::string(e.local) + " ";
    }
    // Only the first Choice is entered, whatever its Requires says, so x is seen and y and z are
    // not. The Fallback outside an AlternateContent and the w:rPrChange are dropped together with
    // their children, and reading goes on at "after".
    EXPECT_EQ(seen, "r AlternateContent Choice x after ");
}

TEST(PartEvents, MalformedPartIsXmlReadError) {
    // The end tag of a arrives while b is still open. If the stream accepted that, the loop would
    // stop at EndDocument and failure_of() would return "no failure".
    PartEvents events("<a><b></a>");
    const std::string text = failure_of([&] {
        for (;;) {
            if (events.next().kind == EventKind::EndDocument) break;
        }
    });
    EXPECT_EQ(text, "XMLReadError");
}

}  // namespace
}  // namespace veltro::docx::reader
