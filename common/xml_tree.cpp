/*
 * Turns XML text into a tree of elements and leaves by running expat over it with a set of
 * handlers. parse_tree creates the parser, points its user data at one Builder and feeds it the
 * text; the handlers add nodes below the innermost open element as expat reports them. A handler
 * that refuses something records a failure in the Builder and stops the parser, and parse_tree
 * turns that, or expat's own error, into a TreeError. The lookup functions at the end return views
 * and pointers into the tree, so the tree must outlive them.
 */
#include "common/xml_tree.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace veltro::xml {
namespace {

// Separates namespace, local name and prefix in expat's names. U+0001 cannot
// occur in a well-formed XML 1.0 name or namespace name.
constexpr char kSeparator = '\x01';

// Frees the parser on each way out of parse_tree, the throws included.
struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct SplitName {
    std::string namespace_uri;
    std::string local_name;
    std::string prefix;
};

// With triplets on, "urn:a", "item" and "p" arrive joined by the separator and are split in that
// order. Two parts mean a namespace without a prefix, as under a default declaration; a name
// without a separator is in no namespace.
SplitName split_name(const XML_Char* raw) {
    const std::string_view name(raw);
    const auto first = name.find(kSeparator);
    if (first == std::string_view::npos) return {{}, std::string(name), {}};
    SplitName out;
    out.namespace_uri = std::string(name.substr(0, first));
    const auto rest = name.substr(first + 1);
    const auto second = rest.find(kSeparator);
    if (second == std::string_view::npos) {
        out.local_name = std::string(rest);
    } else {
        out.local_name = std::string(rest.substr(0, second));
        out.prefix = std::string(rest.substr(second + 1));
    }
    return out;
}

struct Builder {
    XML_Parser parser = nullptr;
    TreeOptions options;
    Document document;
    bool has_root = false;
    // The pointers reach into the children vectors of the elements before them. They stay valid
    // because a vector only grows while its owner is innermost, when none of its own children is
    // open.
    std::vector<Element*> open;  // innermost last
    std::size_t nodes = 0;
    std::string failure;  // set when a handler stopped the parser

    // Only the first failure is kept, with the position expat has at that moment. Expat counts
    // columns from 0, hence the + 1.
    void stop(std::string description) {
        if (failure.empty()) {
            failure = std::move(description) + " (line " +
                      std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                      std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ")";
        }
        XML_StopParser(parser, XML_FALSE);
    }

    // With max_nodes 2 the third node stops the parse. Elements and leaves share the one count.
    bool count_node() {
        ++nodes;
        if (options.max_nodes != 0 && nodes > options.max_nodes) {
            stop("too many nodes (more than " + std::to_string(options.max_nodes) + ")");
            return false;
        }
        return true;
    }

    template <typename T>
    void add_leaf(T node) {
        // Expat may still deliver some events after being stopped, so a recorded failure also
        // blocks new nodes.
        if (open.empty() || !failure.empty()) return;  // outside the root element
        if (!count_node()) return;
        open.back()->children.emplace_back(std::move(node));
    }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto& b = *static_cast<Builder*>(data);
    if (!b.failure.empty()) return;
    // The new element is not in open yet: with max_depth 1 the root passes (0 open) and its first
    // child is refused (1 open).
    if (b.open.size() >= b.options.max_depth) {
        b.stop("elements nested too deeply (more than " + std::to_string(b.options.max_depth) +
               " levels)");
        return;
    }
    if (!b.count_node()) return;
    Element element;
    auto split = split_name(name);
    element.local_name = std::move(split.local_name);
    element.namespace_uri = std::move(split.namespace_uri);
    element.prefix = std::move(split.prefix);
    // Expat passes names and values alternately, ended by a null name.
    for (const XML_Char** a = attrs; a[0] != nullptr; a += 2) {
        auto attr_name = split_name(a[0]);
        element.attributes.push_back(ElementAttribute{std::move(attr_name.local_name),
                                               std::move(attr_name.namespace_uri),
                                               std::move(attr_name.prefix), std::string(a[1])});
    }
    // The address is taken only once the element is in its final place, since a pointer to the
    // local would dangle.
    Element* slot = nullptr;
    if (b.open.empty()) {
        b.document.root = std::move(element);
        b.has_root = true;
        slot = &b.document.root;
    } else {
        auto& children = b.open.back()->children;
        children.emplace_back(std::move(element));
        slot = &std::get<Element>(children.back());
    }
    b.open.push_back(slot);
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto& b = *static_cast<Builder*>(data);
    // Expat can report the end of an empty element whose start was refused and never pushed. The
    // pop then removes its parent, which does no harm because the failure already discards the
    // tree.
    if (!b.open.empty()) b.open.pop_back();
}

void XMLCALL on_text(void* data, const XML_Char* s, int len) {
    auto& b = *static_cast<Builder*>(data);
    if (b.open.empty() || !b.failure.empty()) return;
    auto& children = b.open.back()->children;
    // Expat may split one run of text over several calls, for example around "&amp;" in "a&amp;b".
    // Appending keeps it one node and counts it once; a comment or element in between starts a new
    // one.
    if (!children.empty()) {
        if (auto* text = std::get_if<Text>(&children.back())) {
            text->text.append(s, static_cast<std::size_t>(len));
            return;
        }
    }
    b.add_leaf(Text{std::string(s, static_cast<std::size_t>(len))});
}

void XMLCALL on_comment(void* data, const XML_Char* text) {
    static_cast<Builder*>(data)->add_leaf(Comment{std::string(text)});
}

void XMLCALL on_pi(void* data, const XML_Char* target, const XML_Char* pi_data) {
    static_cast<Builder*>(data)->add_leaf(
        ProcessingInstruction{std::string(target), std::string(pi_data ? pi_data : "")});
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Builder*>(data)->stop("a document type declaration is not allowed");
}

std::string describe(XML_Parser parser) {
    const auto code = XML_GetErrorCode(parser);
    // Expat's own wording is replaced for this one error so that callers can match the shared
    // constant.
    std::string text = code == XML_ERROR_UNBOUND_PREFIX ? std::string(kUnknownPrefixText)
                                                        : std::string(XML_ErrorString(code));
    return text + " (line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ")";
}

}  // namespace

Document parse_tree(std::string_view text, const TreeOptions& options) {
    const XML_Char separator[] = {kSeparator, '\0'};
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(
        XML_ParserCreateNS("UTF-8", separator[0]));
    if (!parser) throw TreeError("out of memory creating the XML parser");
    XML_SetReturnNSTriplet(parser.get(), 1);

    Builder builder;
    builder.parser = parser.get();
    builder.options = options;
    // A depth of 0 would refuse even the root.
    if (builder.options.max_depth == 0) builder.options.max_depth = 1;
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetCommentHandler(parser.get(), on_comment);
    XML_SetProcessingInstructionHandler(parser.get(), on_pi);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);

    // expat takes int lengths: feed large texts in pieces.
    constexpr std::size_t kChunk = std::size_t{1} << 26;
    std::size_t pos = 0;
    // The body runs at least once, so an empty text still gets a final call and expat can report
    // the missing element.
    do {
        const std::size_t len = std::min(kChunk, text.size() - pos);
        const bool last = pos + len == text.size();
        const auto status =
            XML_Parse(parser.get(), text.data() + pos, static_cast<int>(len), last ? 1 : 0);
        // Checked before the status, because after a stop expat's own error only says that parsing
        // was aborted.
        if (!builder.failure.empty()) throw TreeError(builder.failure);
        if (status != XML_STATUS_OK) throw TreeError(describe(parser.get()));
        pos += len;
    } while (pos < text.size());
    if (!builder.has_root) throw TreeError("no element found");
    return std::move(builder.document);
}

// Namespaces are ignored: of a:id and b:id, the one written first wins. An empty value is still
// returned, unlike a missing attribute.
std::optional<std::string_view> attribute(const Element& element, std::string_view local_name) {
    for (const auto& a : element.attributes) {
        if (a.local_name == local_name) return std::string_view(a.value);
    }
    return std::nullopt;
}

const Element* first_child(const Element& element, std::string_view local_name) {
    for (const auto& child : element.children) {
        if (const auto* e = std::get_if<Element>(&child); e && e->local_name == local_name) return e;
    }
    return nullptr;
}

// A comment or element ahead of the text gives nullopt, as does an element without children.
std::optional<std::string_view> first_text(const Element& element) {
    if (element.children.empty()) return std::nullopt;
    if (const auto* t = std::get_if<Text>(&element.children.front())) return std::string_view(t->text);
    return std::nullopt;
}

}  // namespace veltro::xml
