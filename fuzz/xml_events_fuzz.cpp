// The XML event stream is the same whether the document is scanned directly
// or by expat alone, from memory or read in small pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/xml_events.h"

namespace {

using namespace veltro::xml;

// Hands out the bytes a few at a time, cut by offset alone (a second pass
// after rewind() is cut the same way).
class Trickle : public Input {
public:
    explicit Trickle(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t step = 1 + (offset_ * 7) % 13;
        const std::size_t n = std::min({size, step, bytes_.size() - offset_});
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    void rewind() override { offset_ = 0; }

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

std::string render(EventReader& reader) {
    std::string out;
    for (int i = 0; i < 100000; ++i) {
        const Event& e = reader.next();
        out += std::to_string(static_cast<int>(e.kind)) + "|" + e.prefix + ":" + e.local + "{" + std::string(e.ns) +
               "}";
        for (const auto& a : e.attributes) {
            out += " " + a.prefix + ":" + a.local + "{" + std::string(a.ns) + "}=" + a.value;
        }
        for (const auto& d : e.namespace_decls) out += " xmlns:" + d.prefix + "=" + d.uri;
        out += "[" + e.text + "]@" + std::to_string(reader.depth()) + "\n";
        if (e.kind == EventKind::EndDocument || e.kind == EventKind::Error) break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Expat's events before a fault depend on how the input is cut: each way
    // of reading is compared with expat reading the same way.
    EventReader expat(bytes, Scanner::Expat);
    EventReader direct(bytes);
    if (render(direct) != render(expat)) std::abort();
    Trickle expat_input(bytes);
    EventReader expat_streamed(expat_input, Scanner::Expat);
    Trickle input(bytes);
    EventReader streamed(input);
    if (render(streamed) != render(expat_streamed)) std::abort();
    return 0;
}
