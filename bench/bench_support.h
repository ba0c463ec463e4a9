// Shared helpers of the benchmark programs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veltro::bench {

// The third-party corpus: $VELTRO_CORPUS_DIR when set, else the build's.
inline std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("VELTRO_CORPUS_DIR")) return env;
    return VELTRO_CORPUS_DIR;
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The pandoc manual of the corpus, read once; empty when it is absent.
inline const std::string& manual() {
    static const std::string text = read_file(corpus_dir() / "markdown" / "pandoc-manual.md");
    return text;
}

}  // namespace veltro::bench
