/*
 * Exercises the guarded conversion calls in three situations: sound input, the forced-failure
 * switch, and real failures. Since the switch is an environment variable read on each call, tests
 * pin it with ScopedEnv, and those that expect failures capture standard error to check the panic
 * lines or keep them out of the test output. The later tests cover how failures are worded and how
 * settings reach the formatter and the writer.
 */
#include "desktop/core/guarded.h"

#include <gtest/gtest.h>

#include "desktop/core/test_harness.h"
#include "docx/reader/reader.h"
#include "markdown/reader.h"

namespace veltro::desktop {
namespace {

using testing::ScopedEnv;

constexpr std::string_view kAddress = "help@example.org";
const std::string kSupport = "Something went wrong. Please contact us via website or email help@example.org.";

// Throws std::bad_variant_access when the call succeeded, so an unexpected success fails the test.
// The reference points into the argument, so copy it when that is a temporary.
template <class T>
const CommandFailure& failure_of(const Guarded<T>& g) {
    return std::get<CommandFailure>(g);
}

std::string json_text(std::string_view s) {
    std::string out;
    json::append_string(out, s);
    return out;
}

TEST(Guarded, ValidInputPassesThrough) {
    // Holds the switch off for this scope; a value from the surrounding environment would make the
    // guarded calls below fail.
    const ScopedEnv off(kForceErrorVariable.data(), nullptr);
    const Pandoc doc = read_markdown("# Title\n\nSome *text*.\n", false);
    const auto parsed = guarded_pandoc_from_json(pandoc_to_json(doc), kAddress);
    ASSERT_TRUE(std::holds_alternative<Pandoc>(parsed));
    // The document survives the trip to JSON and back unchanged.
    EXPECT_EQ(std::get<Pandoc>(parsed), doc);
    const auto text = guarded_format_markdown(doc, default_settings(), kAddress);
    EXPECT_EQ(std::get<std::string>(text), "# Title\n\nSome *text*.\n");
    const auto parts = guarded_write_docx(doc, default_settings(), ".", kAddress);
    EXPECT_TRUE(std::holds_alternative<docx::DocxParts>(parts));
}

TEST(Guarded, ForcedFailureFailsEveryMemberWhateverItsValue) {
    // Read with the unguarded function, so the document does not depend on the switch.
    const Pandoc doc = read_markdown("text\n", false);
    // A sound package: only the switch makes its read fail.
    const std::string package_bytes = [&] {
        const ScopedEnv off(kForceErrorVariable.data(), nullptr);
        return docx::zip_docx_parts(std::get<docx::DocxParts>(guarded_write_docx(doc, default_settings(), ".", kAddress)));
    }();
    // Being set is what counts: the empty value and "no" force a failure just as "1" does.
    for (const char* value : {"1", "", "no"}) {
        const ScopedEnv on(kForceErrorVariable.data(), value);
        ::testing::internal::CaptureStderr();
        // Braced initialisers run in order, and each call writes one line to the captured standard
        // error. The last call parses its package first, so the package must be sound for the
        // simulated failure to be what comes out.
        const std::vector<CommandFailure> failures = {
            failure_of(guarded_pandoc_from_json(pandoc_to_json(doc), kAddress)),
            failure_of(guarded_read_markdown("text", false, kAddress)),
            failure_of(guarded_format_markdown(doc, default_settings(), kAddress)),
            failure_of(guarded_write_docx(doc, default_settings(), ".", kAddress)),
            failure_of(guarded_read_docx(package_bytes, ".", "media", {}, kAddress)),
        };
        const std::string err = ::testing::internal::GetCapturedStderr();
        for (const CommandFailure& f : failures) {
            EXPECT_EQ(f.detail, "Simulated conversion failure for diagnostics testing");
            EXPECT_EQ(f.message, kSupport);
            EXPECT_EQ(f.category, "unknown");
        }
        std::string expected;
        // One line for each of the five calls and nothing else, so a failure reported twice would
        // show.
        for (int i = 0; i < 5; ++i) expected += "Veltro panic: Simulated conversion failure for diagnostics testing\n";
        EXPECT_EQ(err, expected) << "value '" << value << "'";
    }
}

TEST(Guarded, CaughtFailuresKeepTheirTextForTelemetryOnly) {
    const ScopedEnv off(kForceErrorVariable.data(), nullptr);
    ::testing::internal::CaptureStderr();
    // Well-formed JSON that is not a document, so the failure comes from the model's reader.
    const CommandFailure not_a_document = failure_of(guarded_pandoc_from_json("{}", kAddress));
    // An int is no std::exception and has no text, so caught_call falls back to "Unknown panic".
    const CommandFailure no_text = failure_of(caught_call<int>(kAddress, []() -> int { throw 42; }));
    const CommandFailure denied =
        failure_of(caught_call<int>(kAddress, []() -> int { throw Error("open: Access is denied."); }));
    const std::string err = ::testing::internal::GetCapturedStderr();

    // Asks the unguarded parser for the expected text instead of spelling it out, so the test
    // holds when the wording changes.
    try {
        pandoc_from_json("{}");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(not_a_document.detail, e.what());
    }
    EXPECT_EQ(not_a_document.message, kSupport);
    EXPECT_EQ(no_text.detail, "Unknown panic");
    EXPECT_EQ(no_text.category, "unknown");
    EXPECT_EQ(denied.category, "permission-denied");
    // The category depends on the text alone, so a message gets the same one here as when it is
    // thrown and caught.
    EXPECT_EQ(failure_from_message("open: Access is denied.").category, "permission-denied");
    // Searched for rather than compared, as the other two failures write their lines as well.
    EXPECT_NE(err.find("Veltro panic: Unknown panic\n"), std::string::npos);
}

TEST(Guarded, FailureFromMessageShowsItsOwnText) {
    const CommandFailure f = failure_from_message("Failed to read file: No such file or directory (os error 2)");
    // Unlike a caught failure, this one shows the user its own text, so both fields agree.
    EXPECT_EQ(f.detail, f.message);
    EXPECT_EQ(f.category, "file-not-found");
    // No "reason" key, because the message already says what failed.
    EXPECT_EQ(command_error_json(to_command_error(f)),
              "{\"message\":\"Failed to read file: No such file or directory (os error 2)\","
              "\"category\":\"file-not-found\"}");
}

// Without an address to write to, the user is told what failed, under the
// support message.
TEST(Guarded, SupportMessageNamesTheAddressOrTheFailureSaysWhatFailed) {
    EXPECT_EQ(support_message("help@example.org"), kSupport);
    EXPECT_EQ(support_message(""), "Something went wrong.");

    Settings settings = default_settings();
    // A style the writer does not know, which makes the conversion fail with a text of its own.
    settings.citation_style = "chicago-author-date";
    // Runs the same failing conversion for a given address and returns the JSON a command would
    // reject with.
    const auto shown = [&](std::string_view address) {
        ::testing::internal::CaptureStderr();
        const auto parts = guarded_write_docx(read_markdown("Text [@doe].\n", false), settings, ".", address);
        ::testing::internal::GetCapturedStderr();
        return command_error_json(to_command_error(failure_of(parts)));
    };
    // With no address the failure's own text appears as the reason.
    EXPECT_EQ(shown(""), "{\"message\":\"Something went wrong.\",\"category\":\"unknown\","
                         "\"reason\":\"Unknown citation style: chicago-author-date\"}");
    // With an address the reason is left out and the message names the address instead.
    EXPECT_EQ(shown(kAddress), "{\"message\":" + json_text(kSupport) + ",\"category\":\"unknown\"}");
}

TEST(Guarded, FormatOptionsComeFromExactTexts) {
    Settings s = default_settings();
    // The defaults are tight lists and backtick fences, with wrapping and narrow indents off.
    FormatOptions o = format_options(s);
    EXPECT_FALSE(o.wrap);
    EXPECT_TRUE(o.tight_lists);
    EXPECT_FALSE(o.narrow_indents);
    EXPECT_TRUE(o.code_backticks);
    // The fields are positional: wrapping, lists, indents, code blocks. Each value is the opposite
    // of its default, so every option must flip.
    s = Settings{"Enabled", "Loose", "Compact", "Tildes", "", "", ""};
    o = format_options(s);
    EXPECT_TRUE(o.wrap);
    EXPECT_FALSE(o.tight_lists);
    EXPECT_TRUE(o.narrow_indents);
    EXPECT_FALSE(o.code_backticks);
    // The right words in lower case switch nothing on, not even the options that are on by
    // default.
    s = Settings{"enabled", "tight", "compact", "backticks", "", "", ""};
    o = format_options(s);
    EXPECT_FALSE(o.wrap || o.tight_lists || o.narrow_indents || o.code_backticks);

    const ScopedEnv off(kForceErrorVariable.data(), nullptr);
    // Written with backticks and a tight list, so the tildes and the blank line checked below can
    // only come from the settings.
    const Pandoc doc = read_markdown("```\ncode\n```\n\n- a\n- b\n", false);
    s = default_settings();
    s.code_blocks_style = "Tildes";
    s.lists_style = "Loose";
    const std::string text = std::get<std::string>(guarded_format_markdown(doc, s, kAddress));
    EXPECT_TRUE(text.starts_with("~~~")) << text;
    EXPECT_EQ(text.find("```"), std::string::npos) << text;
    // A loose list puts a blank line between its items.
    EXPECT_NE(text.find("a\n\n-"), std::string::npos) << "a loose list: " << text;
}

TEST(Guarded, CitationStyleReachesTheWriterOnlyWhenSet) {
    const ScopedEnv off(kForceErrorVariable.data(), nullptr);
    const Pandoc doc = read_markdown("As @doe99 says.\n", false);
    Settings s = default_settings();
    // The same document converts with the default settings, so the failure below is due to the
    // style alone.
    EXPECT_TRUE(std::holds_alternative<docx::DocxParts>(guarded_write_docx(doc, s, ".", kAddress)));
    s.citation_style = "no-such-style";
    ::testing::internal::CaptureStderr();
    const auto styled = guarded_write_docx(doc, s, ".", kAddress);
    ::testing::internal::GetCapturedStderr();
    // An unknown style fails the conversion: the name was passed on.
    ASSERT_TRUE(std::holds_alternative<CommandFailure>(styled));
    // The detail carries the raw text of the failure; the message would hold only the support
    // sentence.
    EXPECT_NE(std::get<CommandFailure>(styled).detail.find("no-such-style"), std::string::npos);
}

}  // namespace
}  // namespace veltro::desktop
