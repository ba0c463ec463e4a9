/*
 * Feeds argument vectors straight to parse_run_options and checks the result, with no command run.
 * Accepted vectors are checked field by field on the returned RunOptions. For refused ones and
 * help requests, failure_of turns the thrown Error into its message, which is searched for a
 * telling part rather than compared whole, so the wording around it may change.
 */
#include "engine/options.h"

#include <gtest/gtest.h>

#include "common/classify.h"
#include "common/error.h"

namespace veltro {
namespace {

// Fills the program-name slot, which the parser does not count as an argument. Tests that need
// another name, or no slot at all, build the vector by hand.
std::vector<std::string> argv_of(std::initializer_list<std::string> args) {
    std::vector<std::string> v{"/usr/bin/veltro"};
    v.insert(v.end(), args);
    return v;
}

// Only Error is caught; any other exception leaves the helper and fails the test. An accepted
// vector yields no message, so the callers' searches fail and show it.
std::string failure_of(const std::vector<std::string>& args) {
    try {
        parse_run_options(args);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(CommandLine, FullVector) {
    // Options stand before, between and after the positionals, which still fill command, input,
    // output and directory in order. Values come both ways: as the next element (--media media)
    // and after an equals sign (--template=t.docx).
    const RunOptions o = parse_run_options(argv_of({"--wrap", "write", "in.md", "--tight-lists", "out.docx", "dir",
                                                    "--media", "media", "--template=t.docx", "--narrow-indents",
                                                    "--code-backticks", "--preserve-html", "--tools-path",
                                                    "/does/not/exist", "--citation-style", "apa"}));
    EXPECT_EQ(o.command, "write");
    EXPECT_EQ(o.input, "in.md");
    EXPECT_EQ(o.output, "out.docx");
    EXPECT_EQ(o.directory, "dir");
    EXPECT_EQ(o.media, "media");
    EXPECT_EQ(o.template_path, std::filesystem::path("t.docx"));
    // The path need not exist: parsing stores it without looking at the disk.
    EXPECT_EQ(o.tools_path, std::filesystem::path("/does/not/exist"));
    EXPECT_EQ(o.citation_style, "apa");
    EXPECT_TRUE(o.wrap && o.tight_lists && o.narrow_indents && o.code_backticks && o.preserve_html);
    EXPECT_TRUE(o.convert_math);
}

TEST(CommandLine, DefaultsAndStandardStreams) {
    // A lone "-" counts as a positional, while "-x" and "-5" below are refused.
    const RunOptions o = parse_run_options(argv_of({"reformat", "-", "-", "."}));
    EXPECT_EQ(o.input, "-");
    EXPECT_EQ(o.output, "-");
    EXPECT_FALSE(o.media.has_value());
    EXPECT_FALSE(o.template_path.has_value());
    EXPECT_FALSE(o.citation_style.has_value());
    EXPECT_FALSE(o.wrap || o.tight_lists || o.narrow_indents || o.code_backticks || o.preserve_html);
    EXPECT_TRUE(o.convert_math);
}

TEST(CommandLine, ConvertMathIsAlwaysOn) {
    // The value is consumed but changes nothing. Were "false" left over, it would be a fifth
    // positional and refused, as "extra" is below.
    EXPECT_TRUE(parse_run_options(argv_of({"read", "a", "b", "c", "--convert-math", "false"})).convert_math);
    EXPECT_TRUE(parse_run_options(argv_of({"read", "a", "b", "c", "--convert-math=false"})).convert_math);
    EXPECT_TRUE(parse_run_options(argv_of({"read", "a", "b", "c"})).convert_math);
}

TEST(CommandLine, VectorsThatDoNotFit) {
    struct Case {
        std::vector<std::string> args;
        std::string expected_part;
    };
    // A short vector is reported by the first positional it lacks: "read in" names output. An
    // option is not taken as another's value, so "--media --wrap" fails on --media, and switches
    // refuse even "=true".
    const Case cases[] = {
        {{}, "command"},
        {{"veltro"}, "command"},
        {argv_of({"read"}), "input"},
        {argv_of({"read", "in"}), "output"},
        {argv_of({"read", "in", "out"}), "directory"},
        // --convert-math takes the next element, leaving a positional short.
        {argv_of({"read", "--convert-math", "in", "out", "dir"}), "directory"},
        {argv_of({"read", "in", "out", "dir", "extra"}), "extra"},
        {argv_of({"read", "in", "out", "dir", "--unknown"}), "--unknown"},
        {argv_of({"read", "in", "out", "dir", "-x"}), "-x"},
        {argv_of({"read", "in", "out", "-5"}), "-5"},
        {argv_of({"read", "in", "out", "dir", "-hx"}), "-hx"},
        {argv_of({"read", "in", "out", "dir", "--media"}), "--media"},
        {argv_of({"read", "in", "out", "dir", "--convert-math"}), "--convert-math"},
        {argv_of({"read", "in", "out", "dir", "--wrap=yes"}), "--wrap"},
        {argv_of({"read", "in", "out", "dir", "--wrap=true"}), "--wrap"},
        {argv_of({"read", "in", "out", "dir", "--media", "--wrap"}), "--media"},
    };
    for (const auto& c : cases) {
        const std::string message = failure_of(c.args);
        EXPECT_NE(message.find(c.expected_part), std::string::npos)
            << "vector of " << c.args.size() << " elements gave: " << message;
        // The category is derived from the message text alone, so parser wording must not match
        // another category.
        EXPECT_EQ(classify_error(message), "unknown") << message;
    }
}

TEST(CommandLine, HelpIsAFailureCarryingTheHelpText) {
    for (const char* flag : {"-h", "--help"}) {
        const std::string help = failure_of(argv_of({flag}));
        EXPECT_NE(help.find("veltro"), std::string::npos) << help;
        // Every argument appears, in the order of definition.
        std::size_t at = 0;
        for (const char* name : {"command", "input", "output", "directory", "--media", "--template", "--wrap",
                                  "--tight-lists", "--narrow-indents", "--code-backticks", "--preserve-html",
                                  "--tools-path", "--convert-math", "--citation-style"}) {
            // Searching from the previous hit enforces the order: a name that appears only earlier
            // is not found.
            const std::size_t found = help.find(name, at);
            // Stops here on a miss, since carrying npos into the next search would make every
            // later name fail too.
            ASSERT_NE(found, std::string::npos) << name << " in " << help;
            at = found;
        }
        EXPECT_NE(help.find("--convert-math convert-math"), std::string::npos) << help;
    }
}

TEST(CommandLine, ProgramNameIsTheFileNamePart) {
    const std::string help = failure_of({"/opt/tools/my-host", "--help"});
    EXPECT_NE(help.find("my-host"), std::string::npos) << help;
    EXPECT_EQ(help.find("/opt/tools"), std::string::npos) << help;
}

}  // namespace
}  // namespace veltro
