// Fuzzes the DOCX package reader: any bytes either give a package or fail
// with veltro::Error (a ReaderFailure or one of the reader's stops); nothing
// crashes, hangs or grows without bound; reading in steps agrees with
// reading whole, and so do a skim and a read in parts. Inputs that are not
// ZIP archives go straight to the part readers, so that mutations reach the
// XML readers without being stopped by the archive's checksums.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>

#include "common/error.h"
#include "docx/reader/element_readers.h"
#include "docx/reader/reader.h"
#include "docx/reader/relationships.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro::docx;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.substr(0, 2) == "PK") {
        ReaderLimits limits;
        limits.max_entry_size = 64u << 20;
        limits.max_package_size = 128u << 20;
        // Read whole and in steps (parts, then the body twice): both succeed
        // or both fail, with the same body.
        std::optional<std::size_t> whole;
        try {
            whole = parse_docx_package(bytes, limits).document.children.size();
        } catch (const veltro::Error&) {
        }
        std::optional<std::size_t> steps;
        try {
            PackageReader reader(bytes, limits);
            const DocxPackage parts = reader.read_parts();
            std::size_t first = 0;
            std::size_t second = 0;
            reader.read_body([&](DocumentChild&) { ++first; });
            reader.read_body([&](DocumentChild&) { ++second; });
            if (first != second) std::abort();
            steps = first;
        } catch (const veltro::Error&) {
        }
        if (whole != steps) std::abort();
        // A skim and a read in parts fail where the read fails, and give
        // as many body children (unless a paragraph cannot be skimmed).
        std::optional<std::size_t> parts;
        bool incomplete = false;
        try {
            PackageReader reader(bytes, limits);
            reader.read_parts();
            std::size_t skimmed = 0;
            reader.skim_body([](const ParagraphProperty& p) { return p.style.has_value(); },
                             [&](DocumentChild&) { ++skimmed; });
            std::size_t streamed = 0;
            reader.stream_body(2, [&](DocumentChild& child, ParagraphRest* rest) {
                if (rest != nullptr) {
                    auto& paragraph = std::get<Paragraph>(child.variant());
                    while (rest->next(paragraph)) {}
                }
                ++streamed;
            });
            if (skimmed != streamed) std::abort();
            parts = skimmed;
        } catch (const SkimIncomplete&) {
            incomplete = true;
        } catch (const veltro::Error&) {
        }
        if (!incomplete && parts != steps) std::abort();
        return 0;
    }
    const auto guarded = [](auto read) {
        try {
            read();
        } catch (const ReaderFailure&) {
        }
    };
    guarded([&] { reader::read_document(bytes); });
    guarded([&] { reader::read_styles(bytes); });
    guarded([&] { reader::read_numberings(bytes); });
    guarded([&] { reader::read_footnotes(bytes); });
    guarded([&] { reader::read_relationships(bytes); });
    reader::parse_content_types(bytes);
    return 0;
}
