#include "common/xml_events.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace veltro::xml {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kBatch = 64;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Namespace URIs of one document, each kept once; views of them stay valid
// while the pool lives.
class UriPool {
public:
    std::string_view intern(std::string_view uri) {
        if (last_ != nullptr && *last_ == uri) return *last_;
        last_ = &*uris_.emplace(uri).first;
        return *last_;
    }

private:
    std::unordered_set<std::string> uris_;  // nodes do not move
    const std::string* last_ = nullptr;
};

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";

// Splits a qualified name at its colon; false when it is not a QName (more
// than one colon, or an empty prefix or local part).
bool split_qname(std::string_view name, std::string_view& prefix, std::string_view& local) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        prefix = {};
        local = name;
        return !name.empty();
    }
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
    return !prefix.empty() && !local.empty() && local.find(':') == std::string_view::npos;
}

}  // namespace

const std::string* find_attribute(const std::vector<Attribute>& attributes, std::string_view local) {
    for (const auto& a : attributes) {
        if (a.local == local) return &a.value;
    }
    return nullptr;
}

struct EventReader::Parser {
    XML_Parser xp = nullptr;
    std::string_view input;
    std::size_t offset = 0;
    bool suspended = false;
    bool finished = false;   // the sticky last event is queued
    bool fed_final = false;
    std::string refusal;     // why a handler aborted the parse

    // Ring of events; slots are reused to keep their buffers.
    std::vector<Event> ring{kBatch * 2};
    std::size_t head = 0;
    std::size_t count = 0;
    bool holding = false;  // the head slot is the event handed out last

    std::string pending;      // character data not yet delivered
    bool in_cdata = false;
    UriPool uris;

    Event& push(EventKind kind) {
        if (count == ring.size()) {
            // Grow: unroll the ring into a larger vector.
            std::vector<Event> bigger(ring.size() * 2);
            for (std::size_t i = 0; i < count; ++i) bigger[i] = std::move(ring[(head + i) % ring.size()]);
            ring = std::move(bigger);
            head = 0;
        }
        Event& e = ring[(head + count) % ring.size()];
        ++count;
        e.kind = kind;
        e.local.clear();
        e.prefix.clear();
        e.ns = {};
        e.attributes.clear();
        e.namespace_decls.clear();
        e.text.clear();
        return e;
    }

    void flush_text() {
        if (pending.empty()) return;
        const bool blank = std::all_of(pending.begin(), pending.end(), is_xml_space);
        Event& e = push(blank ? EventKind::Whitespace : EventKind::Text);
        e.text.swap(pending);
        pending.clear();
    }

    // Parsing pauses once a batch of events is queued; namespace scope is
    // applied as events are pulled, so batching does not change it.
    void suspend() {
        if (count >= kBatch && !suspended_in_handler()) XML_StopParser(xp, XML_TRUE);
    }
    bool suspended_in_handler() const {
        XML_ParsingStatus status;
        XML_GetParsingStatus(xp, &status);
        return status.parsing == XML_SUSPENDED || status.parsing == XML_FINISHED;
    }

    // After a refusal expat may still call a handler or two (the end of an
    // empty element); nothing more is queued.
    bool stopped() const { return !refusal.empty(); }

    void refuse(const char* why) {
        if (refusal.empty()) refusal = why;
        XML_StopParser(xp, XML_FALSE);
    }

    // Namespace bindings while parsing (the reader applies them again as
    // events are pulled, since parsing runs ahead of the caller): the URIs
    // bound to each prefix, innermost last, and the prefixes in order of
    // declaration with a mark for each open element.
    std::unordered_map<std::string, std::vector<std::string_view>> bound;
    std::vector<std::string> declared;
    std::vector<std::size_t> scope_marks;
    std::string key;  // lookup buffer
    // The last prefix looked up, while the bindings are unchanged.
    std::string cached_prefix;
    std::string_view cached_uri;
    bool cache_valid = false;

    // The namespace of a prefix; false when it is not bound.
    bool resolve(std::string_view prefix, std::string_view& uri) {
        if (prefix == "xml") {
            uri = kXmlUri;
            return true;
        }
        if (cache_valid && cached_prefix == prefix) {
            uri = cached_uri;
            return true;
        }
        key.assign(prefix);
        const auto found = bound.find(key);
        if (found == bound.end()) {
            uri = {};
            return prefix.empty();
        }
        uri = found->second.back();
        cached_prefix.assign(prefix);
        cached_uri = uri;
        cache_valid = true;
        return true;
    }

    void close_scope() {
        if (scope_marks.empty()) return;
        while (declared.size() > scope_marks.back()) {
            const auto found = bound.find(declared.back());
            found->second.pop_back();
            if (found->second.empty()) bound.erase(found);
            declared.pop_back();
            cache_valid = false;
        }
        scope_marks.pop_back();
    }

    // Records an xmlns attribute; false when the declaration is not allowed.
    bool declare(std::string_view prefix, std::string_view uri, Event& e) {
        if (prefix == "xmlns" || uri == kXmlnsUri) return false;
        if ((prefix == "xml") != (uri == kXmlUri)) return false;
        if (!prefix.empty() && uri.empty()) return false;
        const std::string_view interned = uri.empty() ? std::string_view() : uris.intern(uri);
        declared.emplace_back(prefix);
        bound[declared.back()].push_back(interned);
        cache_valid = false;
        e.namespace_decls.push_back({std::string(prefix), std::string(uri)});
        return true;
    }

    // Ends the parse on a namespace fault; the start tag is not delivered.
    void refuse_start(const char* why) {
        --count;
        refuse(why);
    }

    static void on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
        auto* p = static_cast<Parser*>(ud);
        if (p->stopped()) return;
        p->flush_text();
        Event& e = p->push(EventKind::StartElement);
        p->scope_marks.push_back(p->declared.size());
        std::string_view prefix;
        std::string_view local;
        for (const XML_Char** a = atts; *a != nullptr; a += 2) {
            const std::string_view attr_name(a[0]);
            if (attr_name == "xmlns") {
                if (!p->declare({}, a[1], e)) return p->refuse_start("reserved namespace declaration");
            } else if (attr_name.substr(0, 6) == "xmlns:") {
                if (!split_qname(attr_name, prefix, local) || !p->declare(local, a[1], e)) {
                    return p->refuse_start("reserved or empty namespace declaration");
                }
            }
        }
        if (!split_qname(name, prefix, local)) return p->refuse_start("malformed qualified name");
        e.local.assign(local);
        e.prefix.assign(prefix);
        if (!p->resolve(prefix, e.ns)) return p->refuse_start("unbound prefix");
        for (const XML_Char** a = atts; *a != nullptr; a += 2) {
            const std::string_view attr_name(a[0]);
            if (attr_name == "xmlns" || attr_name.substr(0, 6) == "xmlns:") continue;
            if (!split_qname(attr_name, prefix, local)) return p->refuse_start("malformed qualified name");
            Attribute& attr = e.attributes.emplace_back();
            attr.local.assign(local);
            attr.prefix.assign(prefix);
            attr.value.assign(a[1]);
            if (!prefix.empty()) {
                if (!p->resolve(prefix, attr.ns)) return p->refuse_start("unbound prefix");
                // Two prefixes of one namespace must not name the same attribute.
                for (std::size_t i = 0; i + 1 < e.attributes.size(); ++i) {
                    const Attribute& other = e.attributes[i];
                    if (other.ns == attr.ns && other.local == attr.local) {
                        return p->refuse_start("duplicate attribute");
                    }
                }
            }
        }
        p->suspend();
    }

    static void on_end(void* ud, const XML_Char* name) {
        auto* p = static_cast<Parser*>(ud);
        if (p->stopped()) return;
        p->flush_text();
        Event& e = p->push(EventKind::EndElement);
        std::string_view prefix;
        std::string_view local;
        split_qname(name, prefix, local);
        e.local.assign(local);
        e.prefix.assign(prefix);
        p->resolve(prefix, e.ns);
        p->close_scope();
        p->suspend();
    }

    static void on_chars(void* ud, const XML_Char* s, int len) {
        auto* p = static_cast<Parser*>(ud);
        if (p->stopped()) return;
        p->pending.append(s, static_cast<std::size_t>(len));
    }

    static void on_cdata_start(void* ud) {
        auto* p = static_cast<Parser*>(ud);
        p->flush_text();
        p->in_cdata = true;
    }

    static void on_cdata_end(void* ud) {
        auto* p = static_cast<Parser*>(ud);
        if (p->stopped()) return;
        p->in_cdata = false;
        Event& e = p->push(EventKind::CData);
        e.text.swap(p->pending);
        p->pending.clear();
        p->suspend();
    }

    static void on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
        auto* p = static_cast<Parser*>(ud);
        if (p->stopped()) return;
        p->flush_text();
        Event& e = p->push(EventKind::ProcessingInstruction);
        e.local.assign(target);
        e.text.assign(data != nullptr ? data : "");
        p->suspend();
    }

    static void on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Parser*>(ud)->refuse("document type declarations are not allowed");
    }

    static void on_entity_decl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<Parser*>(ud)->refuse("entity declarations are not allowed");
    }

    explicit Parser(std::string_view bytes) : input(bytes) {
        // Namespaces are resolved here rather than by expat, which is about
        // twice as fast without its own namespace processing.
        xp = XML_ParserCreate(nullptr);
        XML_SetUserData(xp, this);
        XML_SetElementHandler(xp, on_start, on_end);
        XML_SetCharacterDataHandler(xp, on_chars);
        XML_SetCdataSectionHandler(xp, on_cdata_start, on_cdata_end);
        XML_SetProcessingInstructionHandler(xp, on_pi);
        XML_SetStartDoctypeDeclHandler(xp, on_doctype);
        XML_SetEntityDeclHandler(xp, on_entity_decl);
        // No external entities or parameter entities are ever loaded.
        XML_SetParamEntityParsing(xp, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    ~Parser() {
        if (xp != nullptr) XML_ParserFree(xp);
    }

    std::string error_text() const {
        std::string what = refusal.empty() ? XML_ErrorString(XML_GetErrorCode(xp)) : refusal;
        return "XML error at line " + std::to_string(XML_GetCurrentLineNumber(xp)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(xp) + 1) + ": " + what;
    }
};

EventReader::EventReader(std::string_view bytes) : parser_(std::make_unique<Parser>(bytes)) {}

EventReader::~EventReader() = default;

std::vector<NamespaceBinding> EventReader::namespaces_in_scope() const {
    std::map<std::string, std::string> latest;
    for (const auto& b : bindings_) latest[b.prefix] = b.uri;
    std::vector<NamespaceBinding> out;
    for (auto& [prefix, uri] : latest) {
        if (prefix == "xml" || (prefix.empty() && uri.empty())) continue;
        out.push_back({prefix, uri});
    }
    return out;
}

// Runs expat until at least one event is queued or the input is done.
void EventReader::pump() {
    Parser& p = *parser_;
    while (p.count == 0 && !p.finished) {
        XML_Status status;
        if (p.suspended) {
            status = XML_ResumeParser(p.xp);
        } else if (!p.fed_final) {
            const std::size_t left = p.input.size() - p.offset;
            const std::size_t take = std::min(left, kChunk);
            const bool final = take == left;
            status = XML_Parse(p.xp, p.input.data() + p.offset, static_cast<int>(take), final ? 1 : 0);
            p.offset += take;
            p.fed_final = final;
        } else {
            status = XML_STATUS_OK;
        }
        if (status == XML_STATUS_SUSPENDED) {
            p.suspended = true;
            continue;
        }
        p.suspended = false;
        if (status == XML_STATUS_ERROR) {
            // Events before the fault are still delivered first.
            p.flush_text();
            Event& e = p.push(EventKind::Error);
            e.text = p.error_text();
            p.finished = true;
        } else if (p.fed_final) {
            p.push(EventKind::EndDocument);
            p.finished = true;
        }
    }
}

const Event& EventReader::next() {
    Parser& p = *parser_;
    if (p.holding) {
        const Event& last = p.ring[p.head];
        if (last.kind == EventKind::EndDocument || last.kind == EventKind::Error) return last;
        p.head = (p.head + 1) % p.ring.size();
        --p.count;
        p.holding = false;
    }
    pump();
    // pump() always queues an event unless the stream already ended, in
    // which case the sticky event was kept above.
    Event& e = p.ring[p.head];
    p.holding = true;
    if (e.kind == EventKind::StartElement) {
        marks_.push_back(bindings_.size());
        for (const auto& d : e.namespace_decls) bindings_.push_back(d);
    } else if (e.kind == EventKind::EndElement && !marks_.empty()) {
        bindings_.resize(marks_.back());
        marks_.pop_back();
    }
    return e;
}

}  // namespace veltro::xml
