// Test support: parses TeX formulas with KaTeX through node and
// mather/testdata/katex_check.mjs. Only for tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace veltro::math::testing {

inline std::string json_string(std::string_view s) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 sequences, are not negative and do not
    // fall into the control character branch below; they are copied unchanged.
    for (const unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Index -> KaTeX message for each formula KaTeX rejects; nothing when node
// or KaTeX is not available.
inline std::optional<std::map<std::size_t, std::string>> katex_failures(const std::vector<std::string>& formulas) {
    if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
    // The process id keeps test processes running at the same time apart, as an unseeded rand()
    // gives each the same sequence.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("veltro-katex-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    const auto input = dir / "formulas.json";
    const auto output = dir / "result.txt";
    {
        // The inner scope closes the stream, so the formulas are flushed to disk before node reads
        // them.
        std::ofstream out(input, std::ios::binary);
        out << "[";
        for (std::size_t i = 0; i < formulas.size(); ++i) out << (i ? "," : "") << json_string(formulas[i]);
        out << "]";
    }
    const std::string script = std::string(VELTRO_SOURCE_DIR) + "/mather/testdata/katex_check.mjs";
    const std::string command = "node '" + script + "' '" + input.string() + "' > '" + output.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(output);
    std::stringstream text;
    // Read in full before the directory is removed. An empty result leaves the stream in a failed
    // state, so the loop below yields no lines and the map stays empty.
    text << in.rdbuf();
    std::filesystem::remove_all(dir);
    // Exit codes 0 and 1 both count as a finished run whose output is parsed; another code or
    // death by signal gives nullopt.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) return std::nullopt;
    std::map<std::size_t, std::string> failures;
    std::string line;
    while (std::getline(text, line)) {
        // Splits at the first tab, so a message may itself contain tabs; lines without one are
        // skipped.
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        failures[std::stoul(line.substr(0, tab))] = line.substr(tab + 1);
    }
    return failures;
}

}  // namespace veltro::math::testing
