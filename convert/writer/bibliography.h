// The rendered citations and references section a conversion writes.
#pragma once

#include <string>
#include <vector>

#include "docx/documents.h"

namespace veltro::convert {

struct RenderedBibliography {
    // One list of paragraph children per Cite of the document(s), in walk order.
    std::vector<std::vector<docx::ParagraphChild>> citations;
    // The references section: a heading and one paragraph per entry.
    std::vector<docx::DocumentChild> bibliography;
    std::vector<std::string> warnings;
    friend bool operator==(const RenderedBibliography&, const RenderedBibliography&) = default;
};

}  // namespace veltro::convert
