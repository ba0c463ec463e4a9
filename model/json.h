// The Pandoc JSON form of the document tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ast.h"

namespace veltro {

// Deepest array/object nesting the writer produces. Trees that would need
// more fail with "serialization failed: recursion limit exceeded" instead of
// exhausting the stack. (The reader accepts at most 127 levels.)
inline constexpr std::size_t kMaxJsonWriteDepth = 1000;

// Compact JSON text of the document: no white space, members in fixed order.
std::string pandoc_to_json(const Pandoc& doc);

// The same text for a document whose blocks come one at a time, a long
// paragraph a slice of its inlines at a time, so that neither the tree nor
// its text need be held whole: the text goes to `out` in pieces of about
// `piece_size` bytes as it is made, the last one at finish. Fails as
// pandoc_to_json does.
class PandocJsonStream {
public:
    using Out = std::function<void(std::string_view)>;

    PandocJsonStream(const Meta& meta, Out out, std::size_t piece_size = std::size_t{1} << 20);
    ~PandocJsonStream();
    PandocJsonStream(const PandocJsonStream&) = delete;
    PandocJsonStream& operator=(const PandocJsonStream&) = delete;

    void add(const Block& block);
    // A Para whose inlines come in slices: begin_paragraph, add_inlines
    // with each slice in order, end_paragraph.
    void begin_paragraph();
    void add_inlines(std::span<const Inline> slice);
    void end_paragraph();
    // Ends the text with the version list; the stream is spent.
    void finish(const std::vector<std::uint32_t>& api_version);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads a document from JSON text, checking its top level and its API
// version (1.17 to 1.20). Throws veltro::Error with the failure message.
Pandoc pandoc_from_json(std::string_view json);

namespace detail {
// The two ways pandoc_from_json reads, before its version check: straight
// from the text (strict about shape: returns false on anything unusual,
// duplicate or unknown keys included), and through the generic JSON value,
// which accepts every valid form and gives each failure its exact message.
// Exposed for tests and fuzzing.
bool pandoc_from_json_direct(std::string_view json, Pandoc& out);
Pandoc pandoc_from_json_generic(std::string_view json);
}  // namespace detail

}  // namespace veltro
