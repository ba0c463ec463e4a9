// The engine's command line and the options of one run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltro {

struct RunOptions {
    std::string command;
    std::string input;   // "-": standard input where the command allows it
    std::string output;  // "-": standard output where the command allows it
    std::filesystem::path directory;
    std::optional<std::string> media;
    std::optional<std::filesystem::path> template_path;
    std::optional<std::filesystem::path> tools_path;  // accepted, unused
    std::optional<std::string> citation_style;
    bool wrap = false;
    bool tight_lists = false;
    bool narrow_indents = false;
    bool code_backticks = false;
    bool preserve_html = false;
    bool convert_math = true;
};

// Parses the argument vector (program-name slot first). A vector that does
// not fit, or a help request, throws veltro::Error with the parser's
// message or the help text; nothing is printed.
RunOptions parse_run_options(const std::vector<std::string>& args);

}  // namespace veltro
