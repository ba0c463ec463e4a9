// Enumerates the math symbol commands of the KaTeX package the tests use
// (its symbol table, src/symbols.ts) and counts how many our TeX reader
// converts without falling back to marking an unknown command.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "common/regex.h"
#include "mather/readers/tex/parser.h"

namespace veltro::math {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> katex_symbols_file() {
    const fs::path here = fs::path(VELTRO_SOURCE_DIR) / "mather" / "testdata" / "node_modules" / "katex";
    const fs::path desktop = fs::path(VELTRO_SOURCE_DIR) / "desktop" / "web" / "node_modules" / "katex";
    for (const fs::path& dir : {here, desktop}) {
        if (fs::is_regular_file(dir / "src" / "symbols.ts")) return dir / "src" / "symbols.ts";
    }
    return std::nullopt;
}

struct SymbolCommand {
    std::string name;  // without the backslash
    bool accent = false;
};

// The commands of defineSymbol(math, font, group, replace, "\\name"). Names
// with "@" are KaTeX's own, not available to a formula.
std::vector<SymbolCommand> katex_math_symbol_commands(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const Regex pattern(R"re(defineSymbol\(\s*math\s*,\s*\w+\s*,\s*(\w+)\s*,\s*[^,]*,\s*"\\\\([^"]+)")re");
    std::vector<SymbolCommand> out;
    std::set<std::string> seen;
    const std::string source = text.str();
    re2::StringPiece rest(source);
    std::string group;
    std::string name;
    while (re2::RE2::FindAndConsume(&rest, pattern.re2(), &group, &name)) {
        if (name.find('@') != std::string::npos || !seen.insert(name).second) continue;
        out.push_back({name, group == "accent"});
    }
    return out;
}

TEST(KatexSymbolCommands, NearlyAllConvert) {
    const auto file = katex_symbols_file();
    if (!file) GTEST_SKIP() << "KaTeX is not installed (scripts/setup installs it into mather/testdata)";
    const std::vector<SymbolCommand> commands = katex_math_symbol_commands(*file);
    ASSERT_GT(commands.size(), 400u) << "the symbol table of " << *file << " was not recognised";

    std::vector<std::string> failed;
    for (const SymbolCommand& c : commands) {
        const std::string tex = "\\" + c.name + (c.accent ? "{x}" : "");
        if (std::holds_alternative<std::string>(parse_tex(tex, false))) failed.push_back(tex);
    }
    const std::size_t converted = commands.size() - failed.size();
    const double share = static_cast<double>(converted) / static_cast<double>(commands.size());
    std::printf("KaTeX math symbol commands converted: %zu of %zu (%.1f%%)\n", converted, commands.size(),
                share * 100);
    std::string list;
    for (const std::string& f : failed) list += " " + f;
    if (!list.empty()) std::printf("not converted:%s\n", list.c_str());
    EXPECT_GE(share, 0.98);
}

}  // namespace
}  // namespace veltro::math
