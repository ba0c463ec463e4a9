// Fuzzes the DOCX package reader: any bytes either give a package or fail
// with veltro::Error (a ReaderFailure or one of the reader's stops); nothing
// crashes, hangs or grows without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "docx/reader/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro::docx;
    ReaderLimits limits;
    limits.max_entry_size = 64u << 20;
    limits.max_package_size = 128u << 20;
    try {
        const DocxPackage package =
            parse_docx_package(std::string_view(reinterpret_cast<const char*>(data), size), limits);
        (void)package;
    } catch (const veltro::Error&) {
    }
    return 0;
}
