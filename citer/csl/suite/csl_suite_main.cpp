// Runs the fixtures of the CSL test suite through the processor and compares
// the output with each fixture's RESULT.
//
//   veltro_csl_suite [--fixtures DIR] [--locales DIR] [--targets FILE]...
//                    [--min-pass N] [--verbose] [--only NAME]...
//
// Prints the pass count per fixture-name prefix, then "N passed, N failed"
// (over the targets when given, else over every fixture). With --min-pass the
// exit status says whether at least N passed; 77 when the fixtures are absent.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "citer/csl/suite/fixture.h"

namespace fs = std::filesystem;
using namespace veltro::citer::csl;

namespace {

std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        // "name  # remark": the remark is not part of the name.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path fixtures = fs::path(VELTRO_CORPUS_DIR) / "csl-suite" / "fixtures";
    fs::path locales = "/usr/share/citation-style-language/locales";
    std::vector<fs::path> target_files;
    std::set<std::string> only;
    long min_pass = -1;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value after " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--fixtures") fixtures = next();
        else if (a == "--locales") locales = next();
        else if (a == "--targets") target_files.emplace_back(next());
        else if (a == "--min-pass") min_pass = std::stol(next());
        else if (a == "--verbose") verbose = true;
        else if (a == "--only") only.insert(next());
        else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    if (!fs::is_directory(fixtures)) {
        std::cout << "no fixtures at " << fixtures << "; skipped\n";
        return 77;
    }
    std::vector<std::string> names;
    for (const auto& f : target_files) {
        if (!fs::exists(f)) {
            std::cout << "no target list " << f << "; skipped\n";
            return 77;
        }
        for (auto& n : read_lines(f)) names.push_back(std::move(n));
    }
    if (names.empty()) {
        for (const auto& e : fs::directory_iterator(fixtures))
            if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
        std::sort(names.begin(), names.end());
    }
    if (!only.empty()) {
        std::vector<std::string> kept;
        for (auto& n : names)
            if (only.count(n)) kept.push_back(n);
        names = std::move(kept);
    }
    const LocaleSource source = directory_locales(locales.string());
    std::map<std::string, std::pair<int, int>> by_prefix;  // prefix -> passed, total
    int passed = 0, failed = 0;
    for (const auto& name : names) {
        const fs::path file = fixtures / (name + ".txt");
        const FixtureResult r = run_fixture_file(file.string(), source);
        const std::string prefix = name.substr(0, name.find('_'));
        auto& [p, t] = by_prefix[prefix];
        ++t;
        if (r.passed) {
            ++p;
            ++passed;
        } else {
            ++failed;
            if (verbose) {
                std::cout << "FAIL " << name;
                if (!r.error.empty()) std::cout << " (" << r.error << ")";
                std::cout << "\n--- expected\n" << r.expected << "\n--- got\n" << r.actual << "\n";
            } else {
                std::cout << "FAIL " << name << (r.error.empty() ? "" : " (" + r.error + ")") << "\n";
            }
        }
    }
    for (const auto& [prefix, counts] : by_prefix)
        std::cout << prefix << ": " << counts.first << "/" << counts.second << "\n";
    std::cout << passed << " passed, " << failed << " failed\n";
    if (min_pass >= 0) return passed >= min_pass ? 0 : 1;
    return 0;
}
