// markdown-to-json FILE [--preserve-html]: reads a Markdown file (`-`:
// standard input) and writes the document tree as compact Pandoc JSON to
// standard output, as the desktop program hands it to its front end.
// Failures go to standard error, exit 1.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/sys_error.h"
#include "markdown/reader.h"
#include "model/json.h"

int main(int argc, char** argv) {
    const bool preserve_html = argc == 3 && std::strcmp(argv[2], "--preserve-html") == 0;
    if (argc != 2 && !preserve_html) {
        std::cerr << "usage: markdown-to-json FILE [--preserve-html]\n";
        return 1;
    }
    std::ostringstream buf;
    if (std::strcmp(argv[1], "-") == 0) {
        buf << std::cin.rdbuf();
    } else {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << "Failed to read file " << argv[1] << ": " << veltro::SysError{errno}.display() << "\n";
            return 1;
        }
        buf << in.rdbuf();
        if (in.bad()) {
            std::cerr << "Failed to read file " << argv[1] << "\n";
            return 1;
        }
    }
    std::cout << veltro::pandoc_to_json(veltro::read_markdown(buf.str(), preserve_html)) << "\n";
    return std::cout.flush() ? 0 : 1;
}
