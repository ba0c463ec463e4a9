#include "common/xml_events.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace veltro::xml {

namespace {

constexpr char kSeparator = '\x01';  // not an XML character, so never in a name or URI
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kBatch = 64;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits expat's "uri SEP local SEP prefix" form.
void split_name(const char* raw, std::string& local, std::string& prefix, std::string& ns) {
    const char* first = std::strchr(raw, kSeparator);
    if (first == nullptr) {
        local.assign(raw);
        prefix.clear();
        ns.clear();
        return;
    }
    ns.assign(raw, static_cast<std::size_t>(first - raw));
    const char* second = std::strchr(first + 1, kSeparator);
    if (second == nullptr) {
        local.assign(first + 1);
        prefix.clear();
    } else {
        local.assign(first + 1, static_cast<std::size_t>(second - first - 1));
        prefix.assign(second + 1);
    }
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
    std::vector<NamespaceBinding> pending_decls;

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
        e.ns.clear();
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

    void refuse(const char* why) {
        if (refusal.empty()) refusal = why;
        XML_StopParser(xp, XML_FALSE);
    }

    static void on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
        auto* p = static_cast<Parser*>(ud);
        p->flush_text();
        Event& e = p->push(EventKind::StartElement);
        split_name(name, e.local, e.prefix, e.ns);
        for (const XML_Char** a = atts; *a != nullptr; a += 2) {
            Attribute& attr = e.attributes.emplace_back();
            split_name(a[0], attr.local, attr.prefix, attr.ns);
            attr.value.assign(a[1]);
        }
        e.namespace_decls.swap(p->pending_decls);
        p->pending_decls.clear();
        p->suspend();
    }

    static void on_end(void* ud, const XML_Char* name) {
        auto* p = static_cast<Parser*>(ud);
        p->flush_text();
        Event& e = p->push(EventKind::EndElement);
        split_name(name, e.local, e.prefix, e.ns);
        p->suspend();
    }

    static void on_chars(void* ud, const XML_Char* s, int len) {
        auto* p = static_cast<Parser*>(ud);
        p->pending.append(s, static_cast<std::size_t>(len));
    }

    static void on_cdata_start(void* ud) {
        auto* p = static_cast<Parser*>(ud);
        p->flush_text();
        p->in_cdata = true;
    }

    static void on_cdata_end(void* ud) {
        auto* p = static_cast<Parser*>(ud);
        p->in_cdata = false;
        Event& e = p->push(EventKind::CData);
        e.text.swap(p->pending);
        p->pending.clear();
        p->suspend();
    }

    static void on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
        auto* p = static_cast<Parser*>(ud);
        p->flush_text();
        Event& e = p->push(EventKind::ProcessingInstruction);
        e.local.assign(target);
        e.text.assign(data != nullptr ? data : "");
        p->suspend();
    }

    static void on_ns_start(void* ud, const XML_Char* prefix, const XML_Char* uri) {
        auto* p = static_cast<Parser*>(ud);
        p->pending_decls.push_back({prefix != nullptr ? prefix : "", uri != nullptr ? uri : ""});
    }

    static void on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Parser*>(ud)->refuse("document type declarations are not allowed");
    }

    static void on_entity_decl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<Parser*>(ud)->refuse("entity declarations are not allowed");
    }

    explicit Parser(std::string_view bytes) : input(bytes) {
        xp = XML_ParserCreateNS(nullptr, kSeparator);
        XML_SetReturnNSTriplet(xp, 1);
        XML_SetUserData(xp, this);
        XML_SetElementHandler(xp, on_start, on_end);
        XML_SetCharacterDataHandler(xp, on_chars);
        XML_SetCdataSectionHandler(xp, on_cdata_start, on_cdata_end);
        XML_SetProcessingInstructionHandler(xp, on_pi);
        XML_SetNamespaceDeclHandler(xp, on_ns_start, nullptr);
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
