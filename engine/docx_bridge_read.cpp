#include <cstdint>

#include "common/error.h"
#include "convert/reader/reader.h"
#include "docx/reader/reader.h"
#include "engine/docx_bridge.h"
#include "engine/messages.h"
#include "engine/text_template.h"

namespace veltro::docx_bridge {
namespace {

// The input package; a broken one fails with "Failed to parse DOCX: {}".
docx::DocxPackage open_package(std::string_view bytes) {
    try {
        return docx::parse_docx_package(bytes);
    } catch (const docx::ReaderFailure& failure) {
        throw Error(fill_template(messages::kParseDocx, {failure.what()}));
    }
}

// Main documents from this size up are read a body child at a time instead
// of as one package model (several times the size of their XML).
constexpr std::uint64_t kStreamedBodyFrom = std::uint64_t{4} << 20;

// Reads a big main document a body child at a time: the parts around the
// body first, then the body twice (heading links, conversion), so that no
// block reaches `sink` before the whole package has been read once. False
// when the main document is small, or when the read failed before the first
// block: the whole-package read then decides the outcome, and reports its
// failures in its own order.
bool read_streamed(std::string_view bytes, const RunOptions& options, const std::function<void(Block&&)>& sink) {
    bool started = false;
    try {
        docx::PackageReader reader(bytes, docx::ReaderLimits{});
        if (reader.main_document_size() < kStreamedBodyFrom) return false;
        const docx::DocxPackage parts = reader.read_parts();
        convert::read_docx_blocks(
            parts, [&](const convert::BodyChildSink& each) { reader.read_body(each); }, options.directory,
            options.media.value_or(""), options.convert_math, [&](Block&& block) {
                started = true;
                sink(std::move(block));
            });
        return true;
    } catch (...) {
        if (started) throw;
        return false;
    }
}

}  // namespace

Pandoc read_document(std::string_view package_bytes, const RunOptions& options) {
    return convert::read_docx(open_package(package_bytes), options.directory, options.media.value_or(""),
                              options.convert_math);
}

void read_document_blocks(std::string package_bytes, const RunOptions& options,
                          const std::function<void(Block&&)>& sink) {
    if (read_streamed(package_bytes, options, sink)) return;
    docx::DocxPackage package = open_package(package_bytes);
    std::string().swap(package_bytes);
    convert::read_docx_blocks(std::move(package), options.directory, options.media.value_or(""), options.convert_math,
                              sink);
}

std::vector<std::string> list_package_images(std::string_view package_bytes, const RunOptions& options) {
    return convert::list_docx_images(open_package(package_bytes), options.directory, options.media.value_or(""));
}

}  // namespace veltro::docx_bridge
