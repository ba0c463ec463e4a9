// XmlBuilder: the writer of every XML part of a DOCX package.
//
// Output format: UTF-8, "\n" line separators, two spaces of indentation per
// open element, empty elements as "<name />", attribute values in double
// quotes. Elements holding text or inserted child text stay on one line with
// their content. The builder writes names, values and text unchanged unless
// a value is marked for escaping (then escape_xml_text is applied to it, as
// a serialiser would before handing it over).
//
// Broken invariants (a second declaration, a close with nothing open, child
// text that is not UTF-8) throw veltro::Error with a fixed message.
#pragma once

#include <charconv>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltro::docx {

// Escapes text for an attribute value or character data: & < > " ' become
// entities, a line feed "&#xA;", a carriage return is removed. Characters
// that XML 1.0 does not allow (C0 controls other than tab, U+FFFE, U+FFFF)
// are dropped and invalid UTF-8 bytes become U+FFFD, so the output is always
// well-formed.
std::string escape_xml_text(std::string_view text);
void append_escaped_xml_text(std::string& out, std::string_view text);

// One attribute. With `escape` set the value is model text and is written
// through escape_xml_text; otherwise it is written unchanged.
struct XmlAttr {
    std::string_view name;
    std::string_view value;
    bool escape = false;
};

// Decimal text of a number, usable as an attribute value for the length of
// the full expression that made it.
class XmlNum {
public:
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    explicit XmlNum(T value) {
        len_ = static_cast<std::size_t>(std::to_chars(buf_, buf_ + sizeof buf_, value).ptr - buf_);
    }
    operator std::string_view() const { return {buf_, len_}; }

private:
    char buf_[24];
    std::size_t len_ = 0;
};

// The output buffer of a builder: appends are inline and grow it geometrically.
class XmlBuffer {
public:
    XmlBuffer() = default;
    XmlBuffer(const XmlBuffer&) = delete;
    XmlBuffer& operator=(const XmlBuffer&) = delete;

    void append(std::string_view s) {
        if (s.size() > cap_ - len_) grow(s.size());
        std::memcpy(data_ + len_, s.data(), s.size());
        len_ += s.size();
    }
    void push(char c) {
        if (len_ == cap_) grow(1);
        data_[len_++] = c;
    }
    void fill(std::size_t n, char c) {
        if (n > cap_ - len_) grow(n);
        std::memset(data_ + len_, c, n);
        len_ += n;
    }
    void append(const char* p, std::size_t n) { append(std::string_view(p, n)); }
    void append(std::size_t n, char c) { fill(n, c); }
    XmlBuffer& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    XmlBuffer& operator+=(char c) {
        push(c);
        return *this;
    }
    std::size_t size() const { return len_; }
    const char* data() const { return data_; }
    // Empties the buffer and keeps its capacity.
    void clear() { len_ = 0; }
    // Room for `n` bytes in all, so that filling up to them copies nothing.
    void reserve(std::size_t n) {
        if (n > cap_) grow(n - len_);
    }
    std::string take() &&;

private:
    void grow(std::size_t need);

    std::unique_ptr<char[]> bytes_;  // grown without zero-filling
    char* data_ = nullptr;
    std::size_t len_ = 0;
    std::size_t cap_ = 0;
};

void append_escaped_xml_text(XmlBuffer& out, std::string_view text);

class XmlBuilder {
public:
    XmlBuilder() : out_(&own_) {}
    // A builder of a fragment appended to `out`, as insert() gives a child.
    explicit XmlBuilder(XmlBuffer& out) : out_(&out) {}
    XmlBuilder(const XmlBuilder&) = delete;
    XmlBuilder& operator=(const XmlBuilder&) = delete;

    // <?xml version="1.0" encoding="UTF-8"[ standalone="yes"]?>, once, first.
    XmlBuilder& declaration(bool standalone);

    // Start tag, left open until close().
    XmlBuilder& open(std::string_view name, std::initializer_list<XmlAttr> attrs = {});
    XmlBuilder& open(std::string_view name, std::span<const XmlAttr> attrs);
    // A whole empty element: "<name attrs />".
    XmlBuilder& leaf(std::string_view name, std::initializer_list<XmlAttr> attrs = {});
    XmlBuilder& leaf(std::string_view name, std::span<const XmlAttr> attrs);
    // A start tag, the text unchanged and the end tag, on one line.
    XmlBuilder& text_element(std::string_view name, std::initializer_list<XmlAttr> attrs, std::string_view text);
    // The same with the text escaped.
    XmlBuilder& escaped_text_element(std::string_view name, std::initializer_list<XmlAttr> attrs,
                                     std::string_view text);
    // Character data, unchanged.
    XmlBuilder& text(std::string_view text);
    // A finished child fragment (built at depth 0 by its own builder),
    // inserted like text. Throws when it is not valid UTF-8.
    XmlBuilder& add_child(std::string_view child);
    // Inserts a child fragment written by `write` into a child builder that
    // appends straight to this builder's output: the same bytes as building
    // the fragment apart and passing it to add_child, without the copy.
    template <typename Write>
    XmlBuilder& insert(Write&& write) {
        end_pending();
        XmlBuilder child(*out_);
        write(child);
        if (child.depth_ != 0) unclosed();
        level() = Level::Text;
        return *this;
    }
    // insert() of one empty element.
    XmlBuilder& insert_leaf(std::string_view name, std::initializer_list<XmlAttr> attrs = {});
    // insert() of one element holding only escaped text.
    XmlBuilder& insert_escaped_text_element(std::string_view name, std::initializer_list<XmlAttr> attrs,
                                            std::string_view text);
    // End of the innermost open element.
    XmlBuilder& close();

    std::size_t depth() const { return depth_; }
    std::string build() &&;

    // Part roots with their namespace declarations.
    XmlBuilder& open_types(std::string_view uri);
    XmlBuilder& open_relationships(std::string_view uri);
    XmlBuilder& open_properties(std::string_view uri, std::string_view vt_uri);
    XmlBuilder& open_core_properties(std::string_view cp, std::string_view dc, std::string_view dcterms,
                                     std::string_view dcmitype, std::string_view xsi);
    XmlBuilder& open_fonts();
    XmlBuilder& open_styles();
    XmlBuilder& open_document();
    XmlBuilder& open_comments();
    XmlBuilder& open_footnotes();
    XmlBuilder& open_endnotes();
    XmlBuilder& open_settings();
    XmlBuilder& open_numberings();

private:
    enum class Level : std::uint8_t { Nothing, Markup, Text };
    // An open element: where its name stands in the output, and its level.
    struct Frame {
        std::size_t name_pos;
        std::uint32_t name_len;
        Level level;
    };
    static constexpr std::size_t kInlineFrames = 16;

    Level& level() { return depth_ == 0 ? doc_level_ : frame(depth_ - 1).level; }
    Frame& frame(std::size_t i) { return i < kInlineFrames ? frames_[i] : more_frames_[i - kInlineFrames]; }
    void end_pending();
    void before_markup();
    void start_tag(std::string_view name, const XmlAttr* attrs, std::size_t count);
    void write_attrs(const XmlAttr* attrs, std::size_t count);
    [[noreturn]] static void unclosed();

    XmlBuffer own_;
    XmlBuffer* out_;
    Frame frames_[kInlineFrames];
    std::vector<Frame> more_frames_;
    std::size_t depth_ = 0;
    Level doc_level_ = Level::Nothing;
    bool pending_ = false;
    bool declared_ = false;
};

// Namespace declarations shared by the document, comments, footnotes and
// endnotes roots.
extern const XmlAttr kMainNamespaces[13];

}  // namespace veltro::docx
