#include "common/error.h"
#include "engine/docx_bridge.h"
#include "engine/messages.h"

namespace veltro::docx_bridge {

void write_document(Pandoc, const RunOptions&) { throw Error(std::string(messages::kDocxWritingUnavailable)); }

std::vector<std::string> list_markdown_images(std::string_view, const RunOptions&) {
    throw Error(std::string(messages::kDocxWritingUnavailable));
}

void write_folder_document(const RunOptions&) { throw Error(std::string(messages::kDocxWritingUnavailable)); }

}  // namespace veltro::docx_bridge
