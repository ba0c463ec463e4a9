// Fuzzes DOCX reading end to end: package, document tree, Markdown. Any
// bytes either give Markdown or fail with veltro::Error; pictures land in a
// private scratch folder that is removed at exit.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/error.h"
#include "convert/reader/reader.h"
#include "docx/reader/reader.h"
#include "markdown/formatter.h"

namespace {

struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "veltro-read-docx-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) ::abort();
        path = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro;
    static const ScratchFolder scratch;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    docx::ReaderLimits limits;
    limits.max_entry_size = 64u << 20;
    limits.max_package_size = 128u << 20;
    try {
        docx::DocxPackage package = docx::parse_docx_package(bytes, limits);
        convert::ReadOptions options;
        options.directory = scratch.path;
        options.media = "media";
        (void)convert::list_docx_images(package, options);
        const Pandoc doc = convert::read_docx(std::move(package), options);
        (void)format_markdown(doc, FormatOptions{});
    } catch (const Error&) {
    }
    return 0;
}
