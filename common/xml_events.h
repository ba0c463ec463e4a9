// A pull reader of XML events over a byte buffer or a byte stream.
//
// The common shape of a document (UTF-8, ASCII names, plain start and end
// tags, text with the predefined entities) is scanned directly; the first
// construct outside it (comments, CDATA, processing instructions, character
// references, any fault...) hands the document to expat, which reads it
// again from the start and carries on after the events already given, so
// the stream is the same either way.
//
// Events come in document order: start and end elements with local name,
// prefix and namespace; attributes in document order without the namespace
// declarations; character data with adjacent pieces joined into one event
// (not trimmed), white-space-only character data as its own event; CDATA
// sections and processing instructions as their own events; comments are not
// delivered. After the root element closes the reader gives EndDocument; on
// malformed input it gives Error at the point where the fault is met. Both
// are sticky: every further pull returns the same event again.
//
// Every document type declaration is refused (this also stops entity
// expansion attacks).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_namespace_stack.h"

namespace veltro::xml {

enum class EventKind {
    StartElement,
    EndElement,
    Text,
    Whitespace,
    CData,
    ProcessingInstruction,
    EndDocument,
    Error,
};

// Namespace URIs are views into storage owned by the reader; they stay
// valid as long as the reader lives.
struct Attribute {
    std::string local;
    std::string prefix;
    std::string_view ns;
    std::string value;
};

struct NamespaceBinding {
    std::string prefix;  // empty for the default namespace
    std::string uri;     // empty when a default namespace is undeclared
};

// Element names (and a processing instruction's target) are views into the
// reader; they stay valid until the next event is pulled.
struct Event {
    EventKind kind = EventKind::EndDocument;
    // Elements: the name. Processing instructions: the target in `local`.
    std::string_view local;
    std::string_view prefix;
    std::string_view ns;
    std::vector<Attribute> attributes;            // StartElement
    std::vector<NamespaceBinding> namespace_decls;  // StartElement: declared on this element
    // Text, Whitespace, CData: the characters. ProcessingInstruction: the
    // data. Error: the description with line and column.
    std::string text;

    bool is_start() const { return kind == EventKind::StartElement; }
    bool is_end() const { return kind == EventKind::EndElement; }
};

// The value of the first attribute with this local name (any namespace), or
// nullptr.
const std::string* find_attribute(const std::vector<Attribute>& attributes, std::string_view local);

// A document read in pieces.
class Input {
public:
    virtual ~Input() = default;
    // Up to `size` bytes into `buffer`; 0 once the document is done.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Back to the first byte, for a second pass.
    virtual void rewind() = 0;
};

// Direct: scan the common shape directly (expat takes over where needed).
// Expat: expat from the start (for comparisons).
enum class Scanner { Direct, Expat };

class EventReader {
public:
    // `bytes` must outlive the reader.
    explicit EventReader(std::string_view bytes, Scanner scanner = Scanner::Direct);
    // `input` must outlive the reader; it is read as the events are pulled.
    explicit EventReader(Input& input, Scanner scanner = Scanner::Direct);
    ~EventReader();
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // The next event; the reference stays valid until the next call.
    const Event& next();

    // The text of the event pulled last, moved out: the event is left
    // without it. Saves a copy of a long text that a caller keeps.
    std::string take_text();

    // The bindings in scope, one per prefix (the innermost), sorted by
    // prefix; `xml` is never listed and an undeclared default is left out.
    std::vector<NamespaceBinding> namespaces_in_scope() const;

    // The namespace URI of the innermost binding of a prefix in scope after
    // the last pulled event ("" for the default namespace), or nullopt;
    // constant time however many bindings are in scope. The view stays
    // valid until the next event is pulled.
    std::optional<std::string_view> namespace_uri(std::string_view prefix) const;

    // Element depth after the last pulled event (1 inside the root element).
    std::size_t depth() const { return depth_; }

    // False once expat has taken over from the direct scan.
    bool scanning_directly() const { return direct_ != nullptr; }

private:
    struct Parser;
    struct Direct;

    const Event& next_direct();
    const Event& next_expat();
    void switch_to_expat();
    void apply_scope(const Event& e);

    std::unique_ptr<Input> owned_input_;
    Input& input_;
    std::unique_ptr<Direct> direct_;
    std::unique_ptr<Parser> parser_;
    std::size_t delivered_ = 0;  // events given by the direct scan
    std::size_t depth_ = 0;
    NamespaceStack namespaces_;  // after the last pulled event, while expat reads

    const NamespaceStack& namespaces() const;
};

}  // namespace veltro::xml
