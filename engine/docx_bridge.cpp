/*
 * Answers the DOCX commands with an Error in place of a result. The two functions that take
 * package bytes parse them first, so a malformed package is reported as such and only a
 * well-formed one gets the message that reading is unavailable. The writing functions fail at
 * once, without looking at their input.
 */
#include "engine/docx_bridge.h"

#include "common/error.h"
#include "docx/reader/reader.h"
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

Pandoc read_document(std::string_view package_bytes, const RunOptions&) {
    const docx::DocxPackage package = open_package(package_bytes);
    throw Error(std::string(messages::kDocxReadingUnavailable));
}

// Parses in the same order as read_document, so both give the same message for the same broken
// package.
std::vector<std::string> list_package_images(std::string_view package_bytes, const RunOptions&) {
    const docx::DocxPackage package = open_package(package_bytes);
    throw Error(std::string(messages::kDocxReadingUnavailable));
}

void write_document(Pandoc, const RunOptions&) { throw Error(std::string(messages::kDocxWritingUnavailable)); }

std::vector<std::string> list_markdown_images(std::string_view, const RunOptions&) {
    throw Error(std::string(messages::kDocxWritingUnavailable));
}

void write_folder_document(const RunOptions&) { throw Error(std::string(messages::kDocxWritingUnavailable)); }

}  // namespace veltro::docx_bridge
