/*
 * Feeds byte strings to take_in_markdown and checks the outcome together with its traces: the text
 * or the message, the class that classify_error gives the message, and the run values left behind.
 * Those values outlive a call, so they are reset before each test and again before each table row.
 */
#include "intake/intake.h"

#include <gtest/gtest.h>

#include "common/classify.h"
#include "common/error.h"
#include "telemetry/run_context.h"

namespace veltro {
namespace {

using namespace std::string_literals;

class Intake : public ::testing::Test {
protected:
    void SetUp() override { reset_run_telemetry(); }
};

TEST_F(Intake, Rejections) {
    struct Case {
        std::string bytes;
        std::string message;
        std::string_view label;
    };
    // Rows with a zero byte need the s suffix: built from a plain literal, the string would end at
    // the first zero, and "text\0" would become the acceptable "text".
    const Case cases[] = {
        {"PK\x03\x04", "in.md is not a valid Markdown file (looks like a ZIP/DOCX archive)", "utf-8"},
        {"PK\x03\x04\x14\0\0\0"s, "in.md is not a valid Markdown file (looks like a ZIP/DOCX archive)", "utf-16-no-bom"},
        {"\0"s, "in.md is not a valid Markdown file (contains null bytes)", "utf-16-no-bom"},
        {"text\0"s, "in.md is not a valid Markdown file (contains null bytes)", "utf-16-no-bom"},
        {"\xFF\xFE\x00\x00"s, "in.md is not a valid Markdown file (contains null bytes)", "utf-32-le"},
        {"\xFF\xFE#\0"s, "in.md is not a valid Markdown file (contains null bytes)", "utf-16-le"},
    };
    for (const auto& c : cases) {
        reset_run_telemetry();
        try {
            take_in_markdown(c.bytes, "in.md");
            // Records the failure without leaving the loop, so the checks below and the later rows
            // still run.
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.bytes);
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(classify_error(e.what()), "invalid-markdown-format");
        }
        // The label is recorded before the checks.
        const auto values = run_telemetry_snapshot();
        EXPECT_EQ(values.at("encoding"), c.label);
        // This count is taken after decoding, so its absence shows that the rejection came first.
        EXPECT_FALSE(values.contains("replacement_char_count"));
    }
}

TEST_F(Intake, AcceptedTextAndRunValues) {
    struct Case {
        std::string bytes;
        std::string text;
        std::string_view label;
        std::uint64_t replacements;
        std::uint64_t tasks;
    };
    // The label does not choose a decoder: FF FE is labelled utf-16-le yet read as broken UTF-8,
    // giving one U+FFFD per byte. Replacement characters already present in valid input count too,
    // hence the 2 in a row labelled utf-8.
    const Case cases[] = {
        {"", "", "utf-8", 0, 0},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF", "utf-8-bom", 0, 0},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD", "utf-16-le", 2, 0},
        {"PK\x03", "PK\x03", "utf-8", 0, 0},
        {"a\xE9z", "a\xEF\xBF\xBDz", "non-utf8-legacy", 1, 0},
        // One replacement per maximal invalid subpart.
        {"a\xE2\x98" "b", "a\xEF\xBF\xBD" "b", "non-utf8-legacy", 1, 0},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD", "non-utf8-legacy", 1, 0},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "non-utf8-legacy", 3, 0},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "non-utf8-legacy", 2, 0},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "non-utf8-legacy", 4, 0},
        {"\xEF\xBF\xBD and \xEF\xBF\xBD", "\xEF\xBF\xBD and \xEF\xBF\xBD", "utf-8", 2, 0},
        {"- [ ] one\n- [x] two\n", "- [ ] one\n- [x] two\n", "utf-8", 0, 2},
    };
    for (const auto& c : cases) {
        reset_run_telemetry();
        EXPECT_EQ(take_in_markdown(c.bytes, "in.md"), c.text);
        const auto values = run_telemetry_snapshot();
        EXPECT_EQ(values.at("encoding"), c.label);
        EXPECT_EQ(values.at("replacement_char_count"), c.replacements);
        EXPECT_EQ(values.at("b_task_list"), c.tasks);
    }
}

}  // namespace
}  // namespace veltro
