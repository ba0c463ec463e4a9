/*
 * Writes indented XML text into an XmlBuffer, escaping values on request and working out newlines
 * and end tags from a stack of open elements. Opening an element leaves its start tag without the
 * final '>', and whatever comes next decides the ending: content finishes it with '>', an
 * immediate close turns it into " />". Each open element, and the document itself, carries a level
 * saying whether text or markup was last put in it, and that level decides whether the next tag
 * gets its own line. Builders made for fragments append to the same buffer as their parent, so
 * positions are kept as offsets into it.
 */
#include "docx/xml_builder.h"

#include <array>
#include <cstring>

#include "common/error.h"
#include "common/utf8.h"

namespace veltro::docx {

namespace {

// 0: copied as is; 1: needs a look (markup character, control, non-ASCII).
constexpr std::array<std::uint8_t, 256> make_escape_table() {
    std::array<std::uint8_t, 256> t{};
    // This range includes line feed and carriage return, which escape_into then handles itself;
    // only tab is reset to 0. DEL (0x7F) stays 0 and is copied, as XML 1.0 permits it.
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t['\t'] = 0;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
    t['&'] = t['<'] = t['>'] = t['"'] = t['\''] = 1;
    return t;
}
constexpr auto kEscape = make_escape_table();

// Length of a valid UTF-8 sequence at text[i] (first byte >= 0x80), or 0.
std::size_t valid_sequence(std::string_view text, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this test also keeps the loop
    // below from reading past the view.
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below its minimum of 0x800
    // (overlong), ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool ascii_only(std::string_view text) {
    return utf8::ascii_end(text) == text.size();
}

[[noreturn]] void stop(const char* message) { throw Error(message); }

}  // namespace

// Copies the longest run of plain bytes in one append, then deals with the single byte or sequence
// that stopped it. Every path moves i forward, so the loop ends. Out is std::string or XmlBuffer,
// both of which offer append(pointer, length) and +=. For example "a\r\nb" comes out as "a&#xA;b".
template <typename Out>
void escape_into(Out& out, std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t run = i;
        while (run < n && kEscape[static_cast<unsigned char>(text[run])] == 0) ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= n) break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            case '\'': out += "&apos;"; ++i; continue;
            // An XML parser turns a literal line feed in an attribute value into a space; the
            // character reference survives.
            case '\n': out += "&#xA;"; ++i; continue;
            default: break;
        }
        if (c < 0x80) {  // carriage return and the controls XML does not allow
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = valid_sequence(text, i, cp);
        if (len == 0) {
            // U+FFFD in UTF-8. Only one byte is skipped, so scanning resumes at the very next one:
            // a truncated E2 82 gives two replacement characters.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            // U+FFFE and U+FFFF are valid UTF-8 but not XML characters, so they are dropped here
            // rather than replaced.
            if (cp != 0xFFFE && cp != 0xFFFF) out.append(text.data() + i, len);
            i += len;
        }
    }
}

void append_escaped_xml_text(std::string& out, std::string_view text) { escape_into(out, text); }
void append_escaped_xml_text(XmlBuffer& out, std::string_view text) { escape_into(out, text); }

std::string escape_xml_text(std::string_view text) {
    std::string out;
    // An eighth of headroom lets text with few escapes fit without reallocating; longer results
    // still grow as usual.
    out.reserve(text.size() + text.size() / 8);
    append_escaped_xml_text(out, text);
    return out;
}

// The prefixes listed in mc:Ignorable must be declared on the same root, as w14 and wp14 are here.
// The array size is repeated in the header's extern declaration and must change with it.
const XmlAttr kMainNamespaces[13] = {
    {"xmlns:o", "urn:schemas-microsoft-com:office:office"},
    {"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"xmlns:v", "urn:schemas-microsoft-com:vml"},
    {"xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"xmlns:w10", "urn:schemas-microsoft-com:office:word"},
    {"xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"xmlns:wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"},
    {"xmlns:wpg", "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"},
    {"xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"xmlns:wp14", "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"},
    {"xmlns:w14", "http://schemas.microsoft.com/office/word/2010/wordml"},
    {"xmlns:m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"mc:Ignorable", "w14 wp14"},
};

// Anything that puts content inside an element has to call this first, or the content would land
// inside the start tag.
void XmlBuilder::end_pending() {
    if (pending_) {
        *out_ += '>';
        pending_ = false;
    }
}

// Defined here because the insert() template in the header needs it, while stop() is local to this
// source.
void XmlBuilder::unclosed() { stop("should end"); }

// Puts the coming tag on its own line unless the enclosing element last received text, where added
// whitespace would become part of the content. Opening a, then b, then a leaf c gives "<a>", two
// spaces and "<b>", four spaces and "<c />". At depth 0 the first item gets no newline, so a
// fragment starts exactly at its '<'.
void XmlBuilder::before_markup() {
    Level& current = level();
    if (current == Level::Text) return;
    if (depth_ > 0) {
        *out_ += '\n';
        out_->append(2 * depth_, ' ');
        current = Level::Markup;
    } else if (current == Level::Markup) {
        *out_ += '\n';
    }
}

void XmlBuilder::write_attrs(const XmlAttr* attrs, std::size_t count) {
    XmlBuffer& out = *out_;
    for (std::size_t k = 0; k < count; ++k) {
        const XmlAttr& a = attrs[k];
        out += ' ';
        out += a.name;
        out += "=\"";
        // Unescaped values go between the quotes as they are, so the caller must pass text that is
        // already valid there.
        if (a.escape) {
            append_escaped_xml_text(out, a.value);
        } else {
            out += a.value;
        }
        out += '"';
    }
}

void XmlBuilder::start_tag(std::string_view name, const XmlAttr* attrs, std::size_t count) {
    // The order matters: the parent's '>' must precede the newline, and before_markup needs the
    // parent's depth and level, so it runs before depth_ is raised.
    end_pending();
    before_markup();
    *out_ += '<';
    // An offset rather than a pointer, because growing the buffer moves its bytes. close() reads
    // the name back from here, so callers need not keep it alive.
    const std::size_t name_pos = out_->size();
    *out_ += name;
    write_attrs(attrs, count);
    const Frame f{name_pos, static_cast<std::uint32_t>(name.size()), Level::Markup};
    if (depth_ < kInlineFrames) {
        frames_[depth_] = f;
    } else {
        // close() only lowers depth_ and leaves old frames in the vector. Cutting it to the
        // current depth first makes the new frame land at the index frame() uses: at depth_ 17 one
        // entry is kept and the push becomes more_frames_[1].
        more_frames_.resize(depth_ - kInlineFrames);
        more_frames_.push_back(f);
    }
    ++depth_;
    pending_ = true;
}

XmlBuilder& XmlBuilder::declaration(bool standalone) {
    if (declared_ || depth_ > 0) stop("should write to buf");
    before_markup();
    *out_ += standalone ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                        : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Makes the root element that follows start on a new line.
    doc_level_ = Level::Markup;
    declared_ = true;
    return *this;
}

XmlBuilder& XmlBuilder::open(std::string_view name, std::initializer_list<XmlAttr> attrs) {
    start_tag(name, attrs.begin(), attrs.size());
    return *this;
}

XmlBuilder& XmlBuilder::open(std::string_view name, std::span<const XmlAttr> attrs) {
    start_tag(name, attrs.data(), attrs.size());
    return *this;
}

XmlBuilder& XmlBuilder::leaf(std::string_view name, std::initializer_list<XmlAttr> attrs) {
    start_tag(name, attrs.begin(), attrs.size());
    return close();
}

XmlBuilder& XmlBuilder::leaf(std::string_view name, std::span<const XmlAttr> attrs) {
    start_tag(name, attrs.data(), attrs.size());
    return close();
}

XmlBuilder& XmlBuilder::insert_leaf(std::string_view name, std::initializer_list<XmlAttr> attrs) {
    // What a child builder writes for one leaf at its depth 0.
    end_pending();
    *out_ += '<';
    *out_ += name;
    write_attrs(attrs.begin(), attrs.size());
    *out_ += " />";
    // Marks the parent as holding text, so its end tag and the next sibling follow on the same
    // line. No frame is pushed and depth_ does not change.
    level() = Level::Text;
    return *this;
}

XmlBuilder& XmlBuilder::insert_escaped_text_element(std::string_view name, std::initializer_list<XmlAttr> attrs,
                                                    std::string_view content) {
    // What a child builder writes for one escaped text element at its depth 0.
    end_pending();
    XmlBuffer& out = *out_;
    out += '<';
    out += name;
    write_attrs(attrs.begin(), attrs.size());
    out += '>';
    append_escaped_xml_text(out, content);
    out += "</";
    out += name;
    out += '>';
    level() = Level::Text;
    return *this;
}

XmlBuilder& XmlBuilder::text_element(std::string_view name, std::initializer_list<XmlAttr> attrs,
                                     std::string_view content) {
    start_tag(name, attrs.begin(), attrs.size());
    // Even empty text finishes the start tag, so the result is "<name></name>" and not "<name />".
    text(content);
    return close();
}

XmlBuilder& XmlBuilder::escaped_text_element(std::string_view name, std::initializer_list<XmlAttr> attrs,
                                             std::string_view content) {
    start_tag(name, attrs.begin(), attrs.size());
    // Escaped content goes straight into the buffer without a temporary string, so the two things
    // text() does around its append are done by hand here.
    end_pending();
    append_escaped_xml_text(*out_, content);
    level() = Level::Text;
    return close();
}

XmlBuilder& XmlBuilder::text(std::string_view content) {
    end_pending();
    *out_ += content;
    level() = Level::Text;
    return *this;
}

XmlBuilder& XmlBuilder::add_child(std::string_view child) {
    // Pure ASCII is valid UTF-8, so the full validation runs only when a non-ASCII byte is
    // present.
    if (!ascii_only(child) && !utf8::is_valid(child)) stop("called `Result::unwrap()` on an `Err` value");
    return text(child);
}

XmlBuilder& XmlBuilder::close() {
    if (depth_ == 0) stop("should end");
    // Taken by value before anything is appended; its name and level describe the element being
    // closed, not its parent.
    const Frame f = frame(depth_ - 1);
    XmlBuffer& out = *out_;
    if (pending_) {
        out += " />";
        pending_ = false;
    } else {
        // The last thing inside was markup, so the end tag gets its own line, indented like the
        // start tag: two spaces for an element whose parent is the root.
        if (f.level == Level::Markup) {
            out += '\n';
            out.append(2 * (depth_ - 1), ' ');
        }
        out += "</";
        // The name lies in the buffer being appended to. If that append made the buffer grow, the
        // old bytes would be freed before being read, so the name is copied out first; names over
        // 64 bytes use a heap string.
        char name[64];
        if (f.name_len <= sizeof name) {
            std::memcpy(name, out.data() + f.name_pos, f.name_len);
            out.append(name, f.name_len);
        } else {
            const std::string copy(out.data() + f.name_pos, f.name_len);
            out += copy;
        }
        out += '>';
    }
    --depth_;
    // With depth_ lowered, this is the parent's level, or the document's once the root is closed,
    // so the next sibling starts on a new line.
    level() = Level::Markup;
    return *this;
}

// Takes the text as it stands, so every element must be closed beforehand. On a builder made over
// another buffer, it empties that buffer.
std::string XmlBuilder::build() && { return std::move(*out_).take(); }

// need counts the bytes beyond len_, not the total. Capacity starts at 256 and doubles, unless
// that is still too small: with 200 bytes used of 256 and 400 more needed, 512 leaves only 312, so
// it becomes exactly 600.
void XmlBuffer::grow(std::size_t need) {
    std::size_t cap = cap_ < 256 ? 256 : cap_ * 2;
    if (cap - len_ < need) cap = len_ + need;
    auto bigger = std::make_unique_for_overwrite<char[]>(cap);
    // Must happen before bytes_ is reassigned, which frees the old storage. With nothing written
    // yet data_ may be null, hence the length test.
    if (len_ > 0) std::memcpy(bigger.get(), data_, len_);
    bytes_ = std::move(bigger);
    data_ = bytes_.get();
    cap_ = cap;
}

std::string XmlBuffer::take() && {
    // data_ is null if nothing was ever appended, and std::string must not be built from a null
    // pointer. The bytes are copied, then the buffer returns to its initial empty state and can be
    // used again.
    std::string out(data_ ? data_ : "", len_);
    bytes_.reset();
    data_ = nullptr;
    len_ = cap_ = 0;
    return out;
}

// Like the other root helpers, this leaves the element open for the caller to fill and close. The
// URI is written unescaped.
XmlBuilder& XmlBuilder::open_types(std::string_view uri) { return open("Types", {{"xmlns", uri}}); }

XmlBuilder& XmlBuilder::open_relationships(std::string_view uri) {
    return open("Relationships", {{"xmlns", uri}});
}

XmlBuilder& XmlBuilder::open_properties(std::string_view uri, std::string_view vt_uri) {
    return open("Properties", {{"xmlns", uri}, {"xmlns:vt", vt_uri}});
}

// The root's own name uses the cp prefix, so that declaration has to be on this element.
XmlBuilder& XmlBuilder::open_core_properties(std::string_view cp, std::string_view dc, std::string_view dcterms,
                                             std::string_view dcmitype, std::string_view xsi) {
    return open("cp:coreProperties", {{"xmlns:cp", cp},
                                      {"xmlns:dc", dc},
                                      {"xmlns:dcterms", dcterms},
                                      {"xmlns:dcmitype", dcmitype},
                                      {"xmlns:xsi", xsi}});
}

XmlBuilder& XmlBuilder::open_fonts() {
    return open("w:fonts", {{"xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
                            {"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}});
}

XmlBuilder& XmlBuilder::open_styles() {
    return open("w:styles", {{"xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
                             {"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
                             {"xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
                             {"xmlns:w14", "http://schemas.microsoft.com/office/word/2010/wordml"},
                             {"xmlns:w15", "http://schemas.microsoft.com/office/word/2012/wordml"},
                             {"mc:Ignorable", "w14 w15"}});
}

XmlBuilder& XmlBuilder::open_document() { return open("w:document", std::span<const XmlAttr>(kMainNamespaces)); }
XmlBuilder& XmlBuilder::open_comments() { return open("w:comments", std::span<const XmlAttr>(kMainNamespaces)); }
XmlBuilder& XmlBuilder::open_footnotes() { return open("w:footnotes", std::span<const XmlAttr>(kMainNamespaces)); }
XmlBuilder& XmlBuilder::open_endnotes() { return open("w:endnotes", std::span<const XmlAttr>(kMainNamespaces)); }

XmlBuilder& XmlBuilder::open_settings() {
    return open("w:settings", {{"xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}});
}

XmlBuilder& XmlBuilder::open_numberings() {
    return open("w:numbering", {{"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
                                {"xmlns:o", "urn:schemas-microsoft-com:office:office"},
                                {"xmlns:v", "urn:schemas-microsoft-com:vml"},
                                {"xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}});
}

}  // namespace veltro::docx
