// The event stream of one package part as the element readers see it, and
// the attribute value rules they share.
//
// Markup-compatibility alternatives are read once: of an mc:AlternateContent
// the first mc:Choice is passed on and every further Choice and every
// mc:Fallback (wherever it stands) is skipped whole. Records of earlier
// formatting (w:rPrChange, w:pPrChange and their kin) are skipped whole too.
// A malformed part raises ReaderFailure(XMLReadError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_events.h"
#include "docx/reader/reader.h"

namespace veltro::docx::reader {

using xml::Attribute;
using xml::Event;
using xml::EventKind;
using Attributes = std::vector<Attribute>;

// How the paragraphs of a part are read: each child that may hold
// something to resolve (all but runs without pictures) is handed to
// `resolve` as soon as it is read. Given `whole`, the body is skimmed: paragraphs it
// picks from their properties are read whole; of the others, a child is
// kept only when it refers to a note or is a formula.
// With `properties_first` set, a paragraph whose properties come after its
// children raises SkimIncomplete even when read whole.
struct ParagraphSkim {
    std::function<bool(const ParagraphProperty&)> whole;
    std::function<void(ParagraphChild&)> resolve;
    bool properties_first = false;
};

class PartEvents {
public:
    static constexpr std::string_view kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    static constexpr std::string_view kWordStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
    static constexpr std::string_view kMarkupCompatibility =
        "http://schemas.openxmlformats.org/markup-compatibility/2006";

    explicit PartEvents(std::string_view bytes) : reader_(bytes) {}
    // `input` must outlive the events.
    explicit PartEvents(xml::Input& input) : reader_(input) {}

    // The next event; EndDocument once the root has closed (sticky).
    const Event& next() {
        const Event& e = reader_.next();
        return passes(e) ? e : next_after_skip();
    }

    // The text of the event pulled last, moved out (see EventReader).
    std::string take_text() { return reader_.take_text(); }

    // Consumes the rest of the element whose start tag was pulled last.
    void skip_element();

    std::size_t depth() const { return reader_.depth(); }

    // The skim paragraphs are read with, or nullptr; it must outlive its use.
    void set_skim(const ParagraphSkim* skim) { skim_ = skim; }
    const ParagraphSkim* skim() const { return skim_; }
    std::optional<std::string_view> namespace_uri(std::string_view prefix) const {
        return reader_.namespace_uri(prefix);
    }

    // True when `ns`, a namespace of an event of this part, is the
    // WordprocessingML main namespace (either form). The reader keeps the
    // URIs it names unchanged while it lives, so one found equal once is
    // known again by its address.
    bool is_word_main(std::string_view ns) {
        if (ns.data() == word_main_.data() && ns.size() == word_main_.size() && !ns.empty()) return true;
        if (ns != kWordMain && ns != kWordStrict) return false;
        word_main_ = ns;
        return true;
    }

    // The children of a paragraph as they are read. The first block is
    // gathered in room kept between paragraphs and copied once at its final
    // size; a paragraph longer than that grows in its own list's blocks,
    // so nothing beyond one block is ever held twice.
    class ChildList {
    public:
        template <typename... Args>
        ParagraphChild& emplace_back(Args&&... args) {
            ++size_;
            if (list_.empty() && first_.size() < ParagraphChildren::kBlock) {
                return first_.emplace_back(std::forward<Args>(args)...);
            }
            if (list_.empty()) list_ = take_first();
            return list_.emplace_back(std::forward<Args>(args)...);
        }
        std::size_t size() const { return size_; }
        ParagraphChild& back() { return list_.empty() ? first_.back() : list_.back(); }
        // Removes the child added last (a list that has grown past its
        // first block keeps more than a block).
        void pop_back() {
            --size_;
            if (list_.empty()) first_.pop_back();
            else list_.pop_back();
        }
        // The children, moved out; the list is left empty.
        ParagraphChildren take();
        void clear();

    private:
        std::vector<ParagraphChild> take_first();

        std::vector<ParagraphChild> first_;
        ParagraphChildren list_;
        std::size_t size_ = 0;
    };

    // An empty child list for a paragraph being read, kept between
    // paragraphs. Lists are handed out as a stack.
    class ChildBuffer {
    public:
        explicit ChildBuffer(PartEvents& events);
        ~ChildBuffer();
        ChildBuffer(const ChildBuffer&) = delete;
        ChildBuffer& operator=(const ChildBuffer&) = delete;
        ChildList& operator*() { return buffer_; }
        ChildList* operator->() { return &buffer_; }

    private:
        PartEvents& events_;
        ChildList& buffer_;
    };

private:
    struct Alternate {
        std::size_t depth;  // depth of the mc:AlternateContent element
        bool choice_taken = false;
    };

    // Only records of earlier formatting (their names end in "Change") and
    // markup-compatibility elements are skipped or tracked.
    static bool may_skip(const Event& e) {
        return e.local.ends_with("Change") || e.ns.empty() || e.ns.size() == kMarkupCompatibility.size();
    }
    bool should_skip(const Event& e);
    // False for a start tag to be skipped whole.
    bool passes(const Event& e) {
        switch (e.kind) {
            case EventKind::Error: fail_at(e);
            case EventKind::StartElement: return !(may_skip(e) && should_skip(e));
            case EventKind::EndElement:
                if (!alternates_.empty() && alternates_.back().depth == reader_.depth() + 1) alternates_.pop_back();
                return true;
            default: return true;
        }
    }
    // Skips the element just started and those to skip after it.
    const Event& next_after_skip();
    [[noreturn]] static void fail_at(const Event& e);

    xml::EventReader reader_;
    std::vector<Alternate> alternates_;
    std::vector<std::unique_ptr<ChildList>> child_buffers_;
    std::size_t child_buffers_in_use_ = 0;
    const ParagraphSkim* skim_ = nullptr;
    std::string_view word_main_;  // the last URI is_word_main() matched
};

// Walks the content of the element whose start tag was just pulled: next()
// gives each event inside it and nullptr once its end tag has been pulled.
// A child handed to a sub-reader is consumed whole by that reader.
class ElementContent {
public:
    explicit ElementContent(PartEvents& events) : events_(events), depth_(events.depth()) {}
    const Event* next() {
        const Event& e = events_.next();
        if (e.kind == EventKind::EndDocument) fail_at_end();
        if (e.is_end() && events_.depth() < depth_) return nullptr;
        return &e;
    }
    PartEvents& events() { return events_; }

private:
    [[noreturn]] static void fail_at_end();

    PartEvents& events_;
    std::size_t depth_;
};

[[noreturn]] void fail(ReaderError error);
[[noreturn]] void fail_missing_value(std::string_view element);

// Attribute lookups by local name (any namespace). The last attribute of a
// name wins, as when every match is stored in turn.
const std::string* attribute(const Attributes& attributes, std::string_view local);

// The value of a single-value element: its `val` attribute (any prefix);
// nullptr when it has none.
const std::string* value_of(const Attributes& attributes);
// The same, failing with XMLReadError when the element has no value.
const std::string& required_value(const Attributes& attributes, std::string_view element);

// On/off values: "0", "false" and "off" are off; anything else, and no
// value at all, is on.
bool is_on(const Attributes& attributes);

// Decimal integers: digits with an optional leading "+" (and "-" for signed
// ones), nothing else. Failures raise NumError with their kind.
std::uint64_t parse_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX);
std::int64_t parse_signed(std::string_view text, std::int64_t min, std::int64_t max);
inline std::int32_t parse_i32(std::string_view text) {
    return static_cast<std::int32_t>(parse_signed(text, INT32_MIN, INT32_MAX));
}
inline std::size_t parse_size(std::string_view text) { return static_cast<std::size_t>(parse_unsigned(text)); }

// A decimal floating-point number; NumFloatError(Empty/Invalid) otherwise.
double parse_float(std::string_view text);
// Truncated toward zero, saturating; NaN gives 0.
std::int64_t float_to_i64(double value);

}  // namespace veltro::docx::reader
