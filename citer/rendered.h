// What the citation processor hands back: formatted citations and reference
// list entries as a small tree of text pieces, nested elements and links.
// An output turns it into its own content (the DOCX writer into runs and
// hyperlinks: convert/writer/citation_runs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veltro::citer {

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };
enum class FontVariant : std::uint8_t { Normal, SmallCaps };
enum class FontWeight : std::uint8_t { Normal, Bold, Light };
enum class TextDecoration : std::uint8_t { None, Underline };
enum class VerticalAlign : std::uint8_t { None, Baseline, Superscript, Subscript };

// The formatting of one text piece.
struct Formatting {
    FontStyle font_style = FontStyle::Normal;
    FontVariant font_variant = FontVariant::Normal;
    FontWeight font_weight = FontWeight::Normal;
    TextDecoration text_decoration = TextDecoration::None;
    VerticalAlign vertical_align = VerticalAlign::None;

    friend bool operator==(const Formatting&, const Formatting&) = default;
};

// Plain text with one formatting.
struct TextPiece {
    std::string text;
    Formatting formatting;

    friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// How a style's display attribute places an element.
enum class Display : std::uint8_t { None, Block, LeftMargin, RightInline, Indent };

struct RenderedElement;

// An element: children in order, placed by its display mode.
struct ElementNode {
    std::vector<RenderedElement> children;
    Display display = Display::None;

    friend bool operator==(const ElementNode&, const ElementNode&) = default;
};

// Text meant as markup of some output format; DOCX output skips it.
struct MarkupPiece {
    std::string text;

    friend bool operator==(const MarkupPiece&, const MarkupPiece&) = default;
};

// A text piece that links to a URL.
struct LinkPiece {
    TextPiece text;
    std::string url;

    friend bool operator==(const LinkPiece&, const LinkPiece&) = default;
};

// A placeholder standing for another citation (by its index); DOCX output
// skips it.
struct TransparentPiece {
    std::size_t cite_index = 0;

    friend bool operator==(const TransparentPiece&, const TransparentPiece&) = default;
};

using RenderedElementVariant = std::variant<TextPiece, ElementNode, MarkupPiece, LinkPiece, TransparentPiece>;
struct RenderedElement : RenderedElementVariant {
    using RenderedElementVariant::RenderedElementVariant;
    const RenderedElementVariant& variant() const { return *this; }
    RenderedElementVariant& variant() { return *this; }
};

// One formatted citation (a citation group).
using RenderedCitation = std::vector<RenderedElement>;

// One entry of the reference list; first_field is set when the style puts
// the first field apart (second-field-align).
struct RenderedEntry {
    std::optional<RenderedElement> first_field;
    std::vector<RenderedElement> content;

    friend bool operator==(const RenderedEntry&, const RenderedEntry&) = default;
};

// The formatted reference list.
struct RenderedReferences {
    std::vector<RenderedEntry> entries;
    bool hanging_indent = false;

    friend bool operator==(const RenderedReferences&, const RenderedReferences&) = default;
};

}  // namespace veltro::citer
