// Test helper: runs one element reader over an XML fragment.
#pragma once

#include <string>

#include "docx/reader/element_readers.h"
#include "docx/reader/test_zip.h"

namespace veltro::docx::testing {

// Wraps `element` in a root that declares the usual prefixes, pulls the
// root and the element's start tag and calls reader(events, attributes).
template <class Reader>
auto read_fragment(const std::string& element, Reader reader) {
    const std::string doc = std::string("<root ") + kWordNs + ">" + element + "</root>";
    reader::PartEvents events(doc);
    events.next();
    const reader::Attributes attributes = events.next().attributes;
    return reader(events, attributes);
}

// The debug text of the ReaderFailure that `f` raises, or "no failure".
template <class F>
std::string failure_of(F f) {
    try {
        f();
    } catch (const ReaderFailure& failure) {
        return failure.what();
    }
    return "no failure";
}

}  // namespace veltro::docx::testing
