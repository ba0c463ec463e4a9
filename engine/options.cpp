/*
 * Turns the argument vector into RunOptions, or throws an Error whose text is ready to be shown.
 * check_vector first refuses forms the parser would let through, then a CLI11 parser built for
 * this run fills a Parsed, and its values are copied out. Parser exceptions, the request for help
 * among them, are turned into Error on the way.
 */
#include "engine/options.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <CLI/CLI.hpp>

#include "common/error.h"
#include "engine/messages.h"

namespace veltro {
namespace {

// The order counts: parse_run_options reads the flags by their index in this array.
constexpr std::array<std::string_view, 5> kFlags = {"--wrap", "--tight-lists", "--narrow-indents",
                                                     "--code-backticks", "--preserve-html"};
// Options whose next argument is their value; check_vector needs a new one listed here to check
// that value.
constexpr std::array<std::string_view, 5> kValueOptions = {"--media", "--template", "--tools-path",
                                                           "--convert-math", "--citation-style"};

// The parser writes into these strings through references and owns the Option objects pointed to,
// so a Parsed must stay in place while the parser lives, and the pointers end with it.
struct Parsed {
    std::string command, input, output, directory;
    std::string media, template_path, tools_path, convert_math, citation_style;
    CLI::Option* media_opt = nullptr;
    CLI::Option* template_opt = nullptr;
    CLI::Option* tools_opt = nullptr;
    CLI::Option* citation_opt = nullptr;
    std::array<CLI::Option*, 5> flags{};
};

std::string program_name(const std::vector<std::string>& args) {
    if (args.empty()) return "veltro";
    // "/usr/bin/veltro" gives "veltro"; a path ending in a slash has no file name and falls back
    // to the default.
    const std::string name = std::filesystem::path(args.front()).filename().string();
    return name.empty() ? "veltro" : name;
}

// The command-line definition, built anew for every run.
std::unique_ptr<CLI::App> build_command_line(const std::vector<std::string>& args, Parsed& p) {
    auto app = std::make_unique<CLI::App>("", program_name(args));
    app->set_help_flag("-h,--help");
    app->allow_extras(false);
    app->add_option("command", p.command)->required()->type_name("COMMAND");
    app->add_option("input", p.input)->required()->type_name("INPUT");
    app->add_option("output", p.output)->required()->type_name("OUTPUT");
    app->add_option("directory", p.directory)->required()->type_name("DIRECTORY");
    p.media_opt = app->add_option("--media", p.media)->type_name("MEDIA");
    p.template_opt = app->add_option("--template", p.template_path)->type_name("TEMPLATE");
    for (std::size_t i = 0; i < kFlags.size(); ++i) {
        p.flags[i] = app->add_flag(std::string(kFlags[i]))->disable_flag_override();
    }
    p.tools_opt = app->add_option("--tools-path", p.tools_path)->type_name("TOOLS_PATH");
    app->add_option("--convert-math", p.convert_math)->type_name("convert-math")->default_val("true");
    p.citation_opt = app->add_option("--citation-style", p.citation_style)->type_name("CITATION_STYLE");
    return app;
}

// Rules the parser does not enforce by itself: a flag takes no value, an
// option's value never begins with a hyphen (except "-" itself), and a
// hyphen-led element is never a positional value, not even a number.
void check_vector(const std::vector<std::string>& args) {
    // Starts at 1 to pass over the program-name slot.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" everything is positional, so hyphens are allowed from there on.
        if (arg == "--") return;
        // "-5" and "-x" are refused; "-" alone, which stands for a standard stream, and "-h" pass.
        if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h") {
            throw Error("The following argument was not expected: " + arg);
        }
        // "--wrap=1" is refused, while "--media=dir" goes on to the parser.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            const std::string_view name(arg.data(), eq);
            if (std::find(kFlags.begin(), kFlags.end(), name) != kFlags.end()) {
                throw Error(std::string(name) + " is a flag and does not take a value");
            }
            continue;
        }
        if (std::find(kValueOptions.begin(), kValueOptions.end(), arg) != kValueOptions.end() &&
            i + 1 < args.size()) {
            const std::string& value = args[i + 1];
            // For "--media --wrap" this reports the missing value instead of taking "--wrap" as
            // the directory. An option at the very end is left to the parser.
            if (value.size() > 1 && value[0] == '-') throw Error(arg + " needs a value, but the next argument " + value + " is an option");
            ++i;
        }
    }
}

}  // namespace

RunOptions parse_run_options(const std::vector<std::string>& args) {
    // Declared before app, so that it is destroyed after the parser that refers to it.
    Parsed p;
    auto app = build_command_line(args, p);
    // Runs ahead of the parser, so its errors win even over a request for help: "-h -x" reports
    // "-x".
    check_vector(args);
    try {
        // The parser takes the arguments after the program-name slot, last first.
        std::vector<std::string> reversed;
        // {"veltro", "write", "a"} becomes {"a", "write"}. The size check keeps rend() - 1 from
        // leaving an empty vector.
        if (args.size() > 1) reversed.assign(args.rbegin(), args.rend() - 1);
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Help is no success here: its text travels as the error message.
        throw Error(app->help());
    } catch (const CLI::CallForAllHelp&) {
        throw Error(app->help("", CLI::AppFormatMode::All));
    } catch (const CLI::ParseError& e) {
        throw Error(e.what());
    }

    RunOptions options;
    const std::pair<std::string*, std::string_view> positionals[] = {
        {&p.command, "command"}, {&p.input, "input"}, {&p.output, "output"}, {&p.directory, "directory"}};
    for (const auto& [value, id] : positionals) {
        if (app->count(std::string(id)) == 0) throw Error(std::string(messages::kMissingArgument) + std::string(id));
    }
    options.command = p.command;
    options.input = p.input;
    options.output = p.output;
    options.directory = p.directory;
    // count() tells an option that was given from one left out, which an empty string could not;
    // those left out keep the RunOptions default.
    if (p.media_opt->count() > 0) options.media = p.media;
    if (p.template_opt->count() > 0) options.template_path = p.template_path;
    // The indexes follow kFlags: 0 is --wrap, 4 is --preserve-html.
    options.wrap = p.flags[0]->count() > 0;
    options.tight_lists = p.flags[1]->count() > 0;
    options.narrow_indents = p.flags[2]->count() > 0;
    options.code_backticks = p.flags[3]->count() > 0;
    options.preserve_html = p.flags[4]->count() > 0;
    if (p.tools_opt->count() > 0) options.tools_path = p.tools_path;
    // The option always has a value (its default "true"), so math is always
    // converted; the value itself is not read.
    options.convert_math = true;
    if (p.citation_opt->count() > 0) options.citation_style = p.citation_style;
    return options;
}

}  // namespace veltro
