// Test support for the XML event reader: the direct scan compared with expat
// alone, over a document in memory and read in small pieces.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "common/xml_events.h"

namespace veltro::xml::test_support {

// Hands out a document a few bytes at a time, `step(offset)` bytes from each
// offset, so a second pass after rewind() is cut the same way.
class Trickle : public Input {
public:
    using Step = std::size_t (*)(std::size_t offset);
    static std::size_t three_bytes(std::size_t) { return 3; }

    explicit Trickle(std::string_view bytes, Step step = three_bytes) : bytes_(bytes), step_(step) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, step_(offset_), bytes_.size() - offset_});
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    void rewind() override { offset_ = 0; }

private:
    std::string_view bytes_;
    Step step_;
    std::size_t offset_ = 0;
};

// Every field of every event and the depth after it, through the end of the
// document or the error.
inline std::string render_events(EventReader& reader) {
    std::string out;
    for (int i = 0; i < 100000; ++i) {
        const Event& e = reader.next();
        out += std::to_string(static_cast<int>(e.kind)) + std::string(e.prefix) + ":" + std::string(e.local) + "{" + std::string(e.ns) + "}";
        for (const auto& a : e.attributes) {
            out += " " + a.prefix + ":" + a.local + "{" + std::string(a.ns) + "}=" + a.value;
        }
        for (const auto& d : e.namespace_decls) out += " ns " + d.prefix + "=" + d.uri;
        out += "[" + e.text + "]" + std::to_string(reader.depth()) + "\n";
        if (e.kind == EventKind::EndDocument || e.kind == EventKind::Error) break;
    }
    return out;
}

struct Renderings {
    std::string direct;
    std::string expat;
};

// The document read by the direct scan and by expat alone: first from
// memory, then cut by `step`. Expat's own events before a fault depend on
// how the input is cut, so each way of reading is compared with expat
// reading the same way.
inline std::array<Renderings, 2> render_both_scanners(std::string_view doc,
                                                      Trickle::Step step = Trickle::three_bytes) {
    EventReader expat(doc, Scanner::Expat);
    EventReader direct(doc);
    Trickle expat_input(doc, step);
    EventReader expat_streamed(expat_input, Scanner::Expat);
    Trickle input(doc, step);
    EventReader streamed(input);
    return {{{render_events(direct), render_events(expat)}, {render_events(streamed), render_events(expat_streamed)}}};
}

}  // namespace veltro::xml::test_support
