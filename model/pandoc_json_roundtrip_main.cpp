// pandoc-json-roundtrip FILE: reads a Pandoc JSON document, writes it back
// in compact form to standard output. Failures go to standard error, exit 1.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/sys_error.h"
#include "model/json.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pandoc-json-roundtrip FILE\n";
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "Failed to read file " << argv[1] << ": " << veltro::SysError{errno}.display() << "\n";
        return 1;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        std::cerr << "Failed to read file " << argv[1] << "\n";
        return 1;
    }
    try {
        const veltro::Pandoc doc = veltro::pandoc_from_json(buf.str());
        std::cout << veltro::pandoc_to_json(doc) << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return std::cout.flush() ? 0 : 1;
}
