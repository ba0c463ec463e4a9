// The content of m:oMath re-serialised as a self-contained OMML fragment.
#include "docx/reader/element_readers.h"

#include <map>
#include <set>

#include "common/utf8.h"

namespace veltro::docx::reader {

namespace {

bool allowed_in_xml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void append_escaped(std::string& out, std::string_view text, bool attribute) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const auto d = utf8::decode_at(text, i);
            if (allowed_in_xml(d.cp)) out.append(text.substr(i, d.len));
            i += d.len;
            continue;
        }
        ++i;
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            default: break;
        }
        if (attribute) {
            switch (c) {
                case '"': out += "&quot;"; continue;
                case '\'': out += "&apos;"; continue;
                case '\n': out += "&#xA;"; continue;
                case '\r': out += "&#xD;"; continue;
                default: break;
            }
        }
        if (allowed_in_xml(c)) out += static_cast<char>(c);
    }
}

void append_qname(std::string& out, std::string_view prefix, std::string_view local) {
    if (!prefix.empty()) {
        out += prefix;
        out += ':';
    }
    out += local;
}

void append_declaration(std::string& out, std::string_view prefix, std::string_view uri) {
    out += " xmlns";
    if (!prefix.empty()) {
        out += ':';
        out += prefix;
    }
    out += "=\"";
    append_escaped(out, uri, true);
    out += '"';
}

// The declarations a top-level element of the fragment carries: its own,
// and those in scope around it for the prefixes that it and its content use
// (each prefix once, by its innermost binding, in ascending order). Only
// the prefixes used are declared, so a part with many declarations in scope
// does not repeat them all in every formula.
std::string top_level_declarations(const PartEvents& events, const std::vector<xml::NamespaceBinding>& own,
                                   const std::set<std::string, std::less<>>& used) {
    std::map<std::string_view, std::string_view> chosen;  // prefix -> URI
    for (const auto& b : own) chosen[b.prefix] = b.uri;
    for (const std::string& prefix : used) {
        if (chosen.find(prefix) != chosen.end()) continue;
        if (const auto uri = events.namespace_uri(prefix)) chosen.emplace(prefix, *uri);
    }
    std::string out;
    for (const auto& [prefix, uri] : chosen) {
        if (prefix == "xml" || prefix == "xmlns" || (prefix.empty() && uri.empty())) continue;
        append_declaration(out, prefix, uri);
    }
    return out;
}

}  // namespace

std::string read_math(PartEvents& events) {
    std::string out;
    const std::size_t base = events.depth();  // depth of m:oMath
    bool open_tag = false;                    // a start tag waits for ">" or " />"
    // The top-level element being written: where its declarations go, its
    // own declarations, and the prefixes used in it.
    std::size_t declarations_at = 0;
    std::vector<xml::NamespaceBinding> own;
    std::set<std::string, std::less<>> used;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (open_tag && !e->is_end()) {
            out += '>';
            open_tag = false;
        }
        switch (e->kind) {
            case EventKind::StartElement: {
                out += '<';
                append_qname(out, e->prefix, e->local);
                if (events.depth() == base + 1) {
                    declarations_at = out.size();
                    own = e->namespace_decls;
                    used.clear();
                } else {
                    for (const auto& b : e->namespace_decls) {
                        if (b.prefix != "xml") append_declaration(out, b.prefix, b.uri);
                    }
                }
                if (used.find(e->prefix) == used.end()) used.emplace(e->prefix);
                for (const auto& a : e->attributes) {
                    if (!a.prefix.empty() && used.find(a.prefix) == used.end()) used.insert(a.prefix);
                    out += ' ';
                    append_qname(out, a.prefix, a.local);
                    out += "=\"";
                    append_escaped(out, a.value, true);
                    out += '"';
                }
                open_tag = true;
                break;
            }
            case EventKind::EndElement:
                if (open_tag) {
                    out += " />";
                    open_tag = false;
                } else {
                    out += "</";
                    append_qname(out, e->prefix, e->local);
                    out += '>';
                }
                // The top-level element has closed, and its own bindings are
                // out of scope again.
                if (events.depth() == base) out.insert(declarations_at, top_level_declarations(events, own, used));
                break;
            case EventKind::Text:
            case EventKind::Whitespace: append_escaped(out, e->text, false); break;
            case EventKind::CData: {
                // "]]>" cannot stand inside a CDATA section: split it.
                std::string text = e->text;
                std::string body;
                for (std::size_t pos = 0;;) {
                    const std::size_t hit = text.find("]]>", pos);
                    if (hit == std::string::npos) {
                        body += text.substr(pos);
                        break;
                    }
                    body += text.substr(pos, hit - pos) + "]]]]><![CDATA[>";
                    pos = hit + 3;
                }
                out += "<![CDATA[" + body + "]]>";
                break;
            }
            case EventKind::ProcessingInstruction:
                out += "<?";
                out += e->local;
                if (!e->text.empty()) out += " " + e->text;
                out += "?>";
                break;
            default: break;
        }
    }
    return out;
}

}  // namespace veltro::docx::reader
