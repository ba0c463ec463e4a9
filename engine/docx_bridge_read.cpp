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

}  // namespace

Pandoc read_document(std::string_view package_bytes, const RunOptions& options) {
    return convert::read_docx(open_package(package_bytes), options.directory, options.media.value_or(""),
                              options.convert_math);
}

void read_document_blocks(std::string package_bytes, const RunOptions& options,
                          const std::function<void(Block&&)>& sink) {
    if (convert::read_docx_streamed(package_bytes, options.directory, options.media.value_or(""),
                                    options.convert_math, sink)) {
        return;
    }
    docx::DocxPackage package = open_package(package_bytes);
    std::string().swap(package_bytes);
    convert::read_docx_blocks(std::move(package), options.directory, options.media.value_or(""), options.convert_math,
                              sink);
}

std::vector<std::string> list_package_images(std::string_view package_bytes, const RunOptions& options) {
    return convert::list_docx_images(open_package(package_bytes), options.directory, options.media.value_or(""));
}

}  // namespace veltro::docx_bridge
