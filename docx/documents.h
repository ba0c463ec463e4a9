// The WordprocessingML element model: one DOCX package in memory.
//
// Plain owned values: every record owns its children, copies are deep and
// equality is structural. Variant member order is fixed (`index()` is the
// member position). Texts are UTF-8 and stored as they are written (style
// ids, colours, justifications...); sizes are half-points, lengths twips,
// picture sizes pixels. "Unsigned" fields are std::size_t, indents and
// spacings std::int32_t.
//
// The package reader (docx/reader) fills this model, the DOCX conversion
// builds it, and build_docx_parts / pack_docx (docx/package_writer.h)
// serialise and pack it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/default_box.h"
#include "common/segmented_list.h"
#include "common/small_list.h"
#include "common/shared_bytes.h"

namespace veltro::docx {

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// An optional value kept on the heap, so that large, rarely set fields do not
// inflate every record that has them. Same use as std::optional: copies are
// deep, equality compares the values.
template <typename T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(const T& value) : ptr_(std::make_unique<T>(value)) {}
    OptionalBox(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}
    OptionalBox(const std::optional<T>& value) : ptr_(value ? std::make_unique<T>(*value) : nullptr) {}
    OptionalBox(std::optional<T>&& value) : ptr_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    OptionalBox(const OptionalBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(std::nullopt_t) {
        ptr_.reset();
        return *this;
    }
    OptionalBox& operator=(const T& value) { return *this = OptionalBox(value); }
    OptionalBox& operator=(T&& value) { return *this = OptionalBox(std::move(value)); }
    OptionalBox& operator=(const std::optional<T>& value) { return *this = OptionalBox(value); }
    OptionalBox& operator=(std::optional<T>&& value) { return *this = OptionalBox(std::move(value)); }
    // Anything else a value can be made from ("text" for a string).
    template <typename U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, OptionalBox> && !std::is_same_v<std::decay_t<U>, std::optional<T>>)
    OptionalBox& operator=(U&& value) {
        ptr_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }

    bool has_value() const { return ptr_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    T& value() {
        if (!ptr_) throw std::bad_optional_access();
        return *ptr_;
    }
    const T& value() const {
        if (!ptr_) throw std::bad_optional_access();
        return *ptr_;
    }
    template <typename U>
    T value_or(U&& otherwise) const {
        return ptr_ ? *ptr_ : static_cast<T>(std::forward<U>(otherwise));
    }
    template <typename... Args>
    T& emplace(Args&&... args) {
        ptr_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *ptr_;
    }
    void reset() { ptr_.reset(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalBox& a, const T& b) { return a.has_value() && *a == b; }

private:
    std::unique_ptr<T> ptr_;
};

// A value kept on the heap (always present); copies are deep.
template <typename T>
class Box {
public:
    Box() : ptr_(std::make_unique<T>()) {}
    Box(const T& value) : ptr_(std::make_unique<T>(value)) {}
    Box(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    // A moved-from box holds a default value.
    Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, std::make_unique<T>())) {}
    Box& operator=(const Box& other) {
        if (this != &other) *ptr_ = *other.ptr_;
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

private:
    std::unique_ptr<T> ptr_;
};

// ---- Borders ----------------------------------------------------------------

enum class BorderPosition { Left, Right, Top, Bottom, InsideH, InsideV };
enum class BorderType { Nil, None, Single, Thick, Double, Dotted, Dashed, DotDash, DotDotDash, Triple };

// "nil", "none", "single", ... as written in w:val.
const char* border_type_text(BorderType type);

// One border line; the element it is written as comes from `position`.
struct Border {
    BorderPosition position = BorderPosition::Top;
    BorderType border_type = BorderType::Single;
    std::size_t size = 2;   // w:sz, eighths of a point
    std::size_t space = 0;  // w:space, points
    std::string color = "000000";
    friend bool operator==(const Border&, const Border&) = default;
};

// ---- Paragraph and run properties ------------------------------------------

struct RunFonts {
    std::optional<std::string> ascii_theme;      // w:asciiTheme
    std::optional<std::string> hi_ansi_theme;    // w:hAnsiTheme
    std::optional<std::string> east_asia_theme;  // w:eastAsiaTheme
    std::optional<std::string> cs_theme;         // w:cstheme
    std::optional<std::string> ascii;            // w:ascii
    std::optional<std::string> hi_ansi;          // w:hAnsi
    std::optional<std::string> east_asia;        // w:eastAsia
    std::optional<std::string> cs;               // w:cs
    friend bool operator==(const RunFonts&, const RunFonts&) = default;
};

// w:rPr. Optional bools record that the property was stated, with its value;
// a stated false is written as w:val="0".
struct RunProperty {
    std::optional<std::string> style;       // w:rStyle
    std::optional<std::size_t> size;        // w:sz, half-points
    std::optional<std::size_t> size_cs;     // w:szCs
    std::optional<std::string> color;       // w:color
    std::optional<std::string> highlight;   // w:highlight
    std::optional<std::string> underline;   // w:u ("single", ...)
    std::optional<std::string> vert_align;  // w:vertAlign ("superscript", "subscript")
    OptionalBox<RunFonts> fonts;            // w:rFonts
    std::optional<bool> bold;               // w:b
    bool bold_cs = false;                   // w:bCs
    std::optional<bool> italic;             // w:i
    bool italic_cs = false;                 // w:iCs
    std::optional<bool> strike;             // w:strike
    bool vanish = false;                    // w:vanish
    bool web_hidden = false;                // read from w:webHidden; never written
    std::optional<bool> rtl;                // w:rtl
    friend bool operator==(const RunProperty&, const RunProperty&) = default;
};

struct NumberingProperty {
    std::optional<std::size_t> id;     // w:numId
    std::optional<std::size_t> level;  // w:ilvl
    friend bool operator==(const NumberingProperty&, const NumberingProperty&) = default;
};

struct FirstLine {
    std::int32_t value = 0;
    friend bool operator==(const FirstLine&, const FirstLine&) = default;
};
struct Hanging {
    std::int32_t value = 0;
    friend bool operator==(const Hanging&, const Hanging&) = default;
};
using SpecialIndent = std::variant<FirstLine, Hanging>;

// w:ind, shared with numbering levels.
struct Indent {
    std::optional<std::int32_t> start;        // w:left (0 when absent)
    std::optional<std::int32_t> end;          // w:right (0 when absent)
    std::optional<std::int32_t> start_chars;  // w:leftChars
    std::optional<SpecialIndent> special_indent;
    friend bool operator==(const Indent&, const Indent&) = default;
};

struct Spacing {
    std::optional<std::int32_t> before;  // w:before (0 when absent)
    std::optional<std::int32_t> after;   // w:after (0 when absent)
    friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct Shading {
    std::optional<std::string> val;
    std::optional<std::string> color;
    std::optional<std::string> fill;
    friend bool operator==(const Shading&, const Shading&) = default;
};

// w:pBdr: slots in output order; each border is written as the element of
// its own position.
struct ParagraphBorders {
    std::optional<Border> top;
    std::optional<Border> left;
    std::optional<Border> bottom;
    std::optional<Border> right;
    friend bool operator==(const ParagraphBorders&, const ParagraphBorders&) = default;
};

// w:pPr.
struct ParagraphProperty {
    OptionalBox<RunProperty> run_property;  // the paragraph mark's w:rPr
    std::optional<std::string> style;         // w:pStyle
    std::optional<NumberingProperty> numbering_property;
    std::optional<std::string> justification;  // w:jc ("left", "center", "right", "both", ...)
    std::optional<Indent> indent;
    std::optional<Spacing> spacing;
    std::optional<Shading> shading;
    OptionalBox<ParagraphBorders> borders;
    bool contextual_spacing = false;
    std::optional<bool> bidi;
    // Framed as a drop cap (w:framePr w:dropCap "drop" or "margin"): the
    // large first letters of the paragraph after it. Read, never written.
    bool drop_cap = false;
    friend bool operator==(const ParagraphProperty&, const ParagraphProperty&) = default;
};

// ---- Drawings ----------------------------------------------------------------

// A picture as read, before its image is loaded.
struct PictureReference {
    std::string relationship_id;  // a:blip r:embed (or, once resolved, a link target)
    std::string name;
    friend bool operator==(const PictureReference&, const PictureReference&) = default;
};

// A picture with its data. build_docx_parts numbers it and moves `image`
// into the media list. Pictures of the same image share its bytes.
struct LoadedPicture {
    SharedBytes image;      // the encoded image file, unchanged
    std::string extension;  // without the dot, e.g. "png"
    std::string name;       // pic:cNvPr name
    std::size_t number = 1;  // relationship id "rIdImage{number}" and wp:docPr id; one per drawing
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    friend bool operator==(const LoadedPicture&, const LoadedPicture&) = default;
};

using PictureVariant = std::variant<PictureReference, LoadedPicture>;
struct Picture : PictureVariant {
    using PictureVariant::PictureVariant;
    const PictureVariant& variant() const { return *this; }
    PictureVariant& variant() { return *this; }
};

// Picture::new: the loaded form with number 1.
Picture new_picture(SharedBytes image, std::string extension, std::string name, std::uint32_t width,
                    std::uint32_t height);

// w:drawing (always an inline frame). A default value is Drawing::new.
struct Drawing {
    OptionalBox<std::string> title;         // wp:docPr title
    OptionalBox<std::string> description;   // wp:docPr descr
    OptionalBox<std::string> hyperlink_id;  // a:hlinkClick r:id
    OptionalBox<Picture> picture;             // only the loaded form is written
    friend bool operator==(const Drawing&, const Drawing&) = default;
};

Drawing set_drawing_picture(Drawing drawing, Picture picture);

// ---- Runs ------------------------------------------------------------------------

enum class BreakType { Page, Column, TextWrapping, Unsupported };

struct Text {
    std::string text;
    bool preserve_space = false;
    friend bool operator==(const Text&, const Text&) = default;
};
// Deleted text inside a deletion (w:delText).
struct DeleteText {
    std::string text;
    bool preserve_space = false;
    friend bool operator==(const DeleteText&, const DeleteText&) = default;
};
struct Tab {
    friend bool operator==(const Tab&, const Tab&) = default;
};
struct Break {
    BreakType type = BreakType::TextWrapping;
    friend bool operator==(const Break&, const Break&) = default;
};
struct FootnoteReference {
    std::size_t id = 0;
    friend bool operator==(const FootnoteReference&, const FootnoteReference&) = default;
};
struct EndnoteReference {
    std::size_t id = 0;
    friend bool operator==(const EndnoteReference&, const EndnoteReference&) = default;
};

using RunChildVariant =
    std::variant<Text, DeleteText, Tab, Break, Drawing, FootnoteReference, EndnoteReference>;
struct RunChild : RunChildVariant {
    using RunChildVariant::RunChildVariant;
    const RunChildVariant& variant() const { return *this; }
    RunChildVariant& variant() { return *this; }
};

// A run's children: most runs hold one, kept in the run itself.
using RunChildren = SmallList<RunChild>;

// Most runs have no properties of their own, so a run keeps them boxed.
struct Run {
    DefaultBox<RunProperty> property;
    RunChildren children;
    friend bool operator==(const Run&, const Run&) = default;
};

// ---- Paragraph children -------------------------------------------------------

// Where a hyperlink leads.
struct HyperlinkAddress {
    std::optional<std::string> relationship_id;  // r:id; set or cleared by build_docx_parts
    std::optional<std::string> anchor;           // w:anchor (bookmark name)
    std::optional<std::string> target;           // external address
    friend bool operator==(const HyperlinkAddress&, const HyperlinkAddress&) = default;
};

// A formula: the content of one m:oMath element as OMML text with its
// namespace declarations, written verbatim between m:oMath tags.
struct Math {
    std::string omml;
    friend bool operator==(const Math&, const Math&) = default;
};

// What a hyperlink holds: runs, and formulas among them.
using HyperlinkChildVariant = std::variant<Run, Math>;
struct HyperlinkChild : HyperlinkChildVariant {
    using HyperlinkChildVariant::HyperlinkChildVariant;
    const HyperlinkChildVariant& variant() const { return *this; }
    HyperlinkChildVariant& variant() { return *this; }
};

// The address is boxed, so that the paragraph children list stays compact.
struct Hyperlink {
    std::vector<HyperlinkChild> children;
    DefaultBox<HyperlinkAddress> address;
    friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

// Who made a tracked change, and when.
struct RevisionMark {
    std::string author = "unnamed";
    std::string date = "1970-01-01T00:00:00Z";
    friend bool operator==(const RevisionMark&, const RevisionMark&) = default;
};

// A tracked insertion (w:ins). It keeps every run it wraps; written with a
// revision id from the process-wide counter. The mark is boxed, so that the
// paragraph children list stays compact.
struct Insert {
    std::vector<Run> runs;
    DefaultBox<RevisionMark> mark;
    friend bool operator==(const Insert&, const Insert&) = default;
};

// A tracked deletion (w:del); its runs normally hold DeleteText children.
struct Delete {
    std::vector<Run> runs;
    DefaultBox<RevisionMark> mark;
    friend bool operator==(const Delete&, const Delete&) = default;
};

// The name is boxed, so that the paragraph children list stays compact.
struct BookmarkStart {
    std::size_t id = 0;
    DefaultBox<std::string> name;
    friend bool operator==(const BookmarkStart&, const BookmarkStart&) = default;
};
struct BookmarkEnd {
    std::size_t id = 0;
    friend bool operator==(const BookmarkEnd&, const BookmarkEnd&) = default;
};
struct CommentRangeEnd {
    std::size_t id = 0;
    friend bool operator==(const CommentRangeEnd&, const CommentRangeEnd&) = default;
};

struct CheckBox {
    bool checked = false;
    friend bool operator==(const CheckBox&, const CheckBox&) = default;
};

// w:sdtPr, as the system uses it.
struct SdtProperty {
    std::optional<std::size_t> id;  // w:id
    std::optional<CheckBox> checkbox;
    friend bool operator==(const SdtProperty&, const SdtProperty&) = default;
};

// Inline content control (w:sdt), as the system uses it: a check box. The
// properties are boxed, so that the paragraph children list stays compact.
struct StructuredDocumentTag {
    DefaultBox<SdtProperty> property;
    std::vector<Run> runs;  // w:sdtContent
    friend bool operator==(const StructuredDocumentTag&, const StructuredDocumentTag&) = default;
};

struct ParagraphChild;

// A paragraph's children: a long paragraph grows in blocks.
using ParagraphChildren = SegmentedList<ParagraphChild>;

// w:p.
struct Paragraph {
    ParagraphProperty property;
    ParagraphChildren children;
    StringPairs attributes;      // extra attributes of w:p, in order
    bool has_numbering = false;  // set by the reader when the property has a numbering property
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

// A comment of the comments part; carried by the range start that opens it.
struct Comment {
    std::size_t id = 0;
    std::string author;
    std::string date;
    Paragraph paragraph;
    friend bool operator==(const Comment&, const Comment&) = default;
};

struct CommentRangeStart {
    std::size_t id = 0;
    Box<Comment> comment;  // held on the heap: it carries a whole paragraph
    friend bool operator==(const CommentRangeStart&, const CommentRangeStart&) = default;
};

using ParagraphChildVariant = std::variant<Run, Insert, Delete, BookmarkStart, BookmarkEnd, CommentRangeStart,
                                           CommentRangeEnd, Hyperlink, Math, StructuredDocumentTag>;
struct ParagraphChild : ParagraphChildVariant {
    using ParagraphChildVariant::ParagraphChildVariant;
    const ParagraphChildVariant& variant() const { return *this; }
    ParagraphChildVariant& variant() { return *this; }
};

// Whether a run of the child (its own, or one of the runs it holds) refers
// to a footnote or an endnote.
bool has_note_reference(const ParagraphChild& child);
bool has_note_reference(const Run& run);
// Whether the child is a formula or holds one.
bool has_formula(const ParagraphChild& child);

// ---- Tables --------------------------------------------------------------------

enum class WidthType { Dxa, Auto, Pct, Unsupported };
enum class VMergeType { Continue, Restart, Unsupported };
enum class VAlignType { Top, Center, Bottom, Unsupported };

const char* vmerge_text(VMergeType type);  // "continue", "restart", "unsupported"
const char* valign_text(VAlignType type);  // "top", "center", "bottom", "unsupported"

// Widths are written as twips ("dxa") whatever `width_type` says.
struct TableWidth {
    std::int64_t width = 0;
    WidthType width_type = WidthType::Auto;
    friend bool operator==(const TableWidth&, const TableWidth&) = default;
};
struct TableIndent {
    std::int32_t width = 0;
    WidthType width_type = WidthType::Dxa;
    friend bool operator==(const TableIndent&, const TableIndent&) = default;
};

// w:tblBorders / w:tcBorders: slots in output order.
struct TableBorders {
    std::optional<Border> top;
    std::optional<Border> left;
    std::optional<Border> bottom;
    std::optional<Border> right;
    std::optional<Border> inside_h;
    std::optional<Border> inside_v;
    friend bool operator==(const TableBorders&, const TableBorders&) = default;
};
using TableCellBorders = TableBorders;

struct TableCellMargins {
    std::size_t top = 55;
    std::size_t left = 54;
    std::size_t bottom = 55;
    std::size_t right = 55;
    friend bool operator==(const TableCellMargins&, const TableCellMargins&) = default;
};

struct TableProperty {
    std::string justification = "left";                         // w:jc
    TableBorders borders;                                       // see default_table_borders
    TableWidth width;                                           // w:tblW
    std::optional<TableIndent> indent;                          // w:tblInd
    TableCellMargins cell_margins;                              // w:tblCellMar
    friend bool operator==(const TableProperty&, const TableProperty&) = default;
};

struct TableCellProperty {
    std::optional<std::size_t> grid_span;
    std::optional<TableCellBorders> borders;
    std::optional<TableWidth> width;
    std::optional<VMergeType> vertical_merge;
    std::optional<VAlignType> vertical_align;
    friend bool operator==(const TableCellProperty&, const TableCellProperty&) = default;
};

struct DocumentChild;

// w:tc: paragraphs and tables in order (tables may nest).
struct TableCell {
    TableCellProperty property;
    std::vector<DocumentChild> children;
    bool has_numbering = false;  // a paragraph of the cell is numbered
    friend bool operator==(const TableCell&, const TableCell&) = default;
};

struct TableRow {
    std::vector<TableCell> cells;
    // w:gridBefore: grid columns the row leaves empty before its first cell.
    // Read, never written.
    std::size_t grid_before = 0;
    bool has_numbering = false;  // any cell has it
    friend bool operator==(const TableRow&, const TableRow&) = default;
};

struct DocxTable {
    std::vector<TableRow> rows;
    std::vector<std::size_t> grid;  // w:gridCol widths, twips
    TableProperty property;
    bool has_numbering = false;  // any row has it
    friend bool operator==(const DocxTable&, const DocxTable&) = default;
};

// A body child, also the content of table cells and notes.
using DocumentChildVariant = std::variant<Paragraph, DocxTable>;
struct DocumentChild : DocumentChildVariant {
    using DocumentChildVariant::DocumentChildVariant;
    const DocumentChildVariant& variant() const { return *this; }
    DocumentChildVariant& variant() { return *this; }
};

// ---- Styles, numbering, notes ---------------------------------------------------

enum class StyleType { Paragraph, Character, Numbering, Table, Unsupported };
const char* style_type_text(StyleType type);  // "paragraph", "character", ...

struct DocDefaults {
    RunProperty run_property;
    ParagraphProperty paragraph_property;
    friend bool operator==(const DocDefaults&, const DocDefaults&) = default;
};

struct Style {
    std::string style_id;
    std::string name;
    StyleType style_type = StyleType::Paragraph;
    std::optional<std::string> based_on;
    std::string next = "Normal";
    RunProperty run_property;
    ParagraphProperty paragraph_property;
    friend bool operator==(const Style&, const Style&) = default;
};

struct Styles {
    DocDefaults doc_defaults;
    std::vector<Style> styles;
    friend bool operator==(const Styles&, const Styles&) = default;
};

struct Level {
    std::size_t level = 0;  // w:ilvl
    std::size_t start = 1;  // w:start
    std::string format;     // w:numFmt
    std::string text;       // w:lvlText
    std::string jc;         // w:lvlJc
    std::optional<std::string> suffix;  // w:suff
    std::optional<std::string> pstyle;  // read only, never written
    ParagraphProperty paragraph_property;
    friend bool operator==(const Level&, const Level&) = default;
};

struct AbstractNumbering {
    std::size_t id = 0;
    std::optional<std::string> style_link;      // read only, never written
    std::optional<std::string> num_style_link;  // read only, never written
    std::vector<Level> levels;
    friend bool operator==(const AbstractNumbering&, const AbstractNumbering&) = default;
};

struct LevelOverride {
    std::size_t level = 0;
    std::optional<std::size_t> override_start;
    friend bool operator==(const LevelOverride&, const LevelOverride&) = default;
};

struct Numbering {
    std::size_t id = 0;               // w:numId
    std::size_t abstract_num_id = 0;  // w:abstractNumId
    std::vector<LevelOverride> level_overrides;
    friend bool operator==(const Numbering&, const Numbering&) = default;
};

struct Numberings {
    std::vector<AbstractNumbering> abstract_numberings;
    std::vector<Numbering> numberings;
    friend bool operator==(const Numberings&, const Numberings&) = default;
};

// Notes hold body children: the reader puts paragraphs, the conversion also
// tables. Ids below 1 (separators) are never stored.
struct Footnote {
    std::size_t id = 0;
    std::vector<DocumentChild> content;
    friend bool operator==(const Footnote&, const Footnote&) = default;
};
struct Endnote {
    std::size_t id = 0;
    std::vector<DocumentChild> content;
    friend bool operator==(const Endnote&, const Endnote&) = default;
};

// ---- Package ----------------------------------------------------------------------

struct PageSize {
    std::uint32_t w = 11906;
    std::uint32_t h = 16838;
    friend bool operator==(const PageSize&, const PageSize&) = default;
};

struct PageMargin {
    std::uint32_t top = 1985;
    std::uint32_t left = 1701;
    std::uint32_t bottom = 1701;
    std::uint32_t right = 1701;
    std::uint32_t header = 851;
    std::uint32_t footer = 992;
    std::uint32_t gutter = 0;
    friend bool operator==(const PageMargin&, const PageMargin&) = default;
};

struct DocGrid {
    std::uint32_t line_pitch = 360;
    friend bool operator==(const DocGrid&, const DocGrid&) = default;
};

// The body's final w:sectPr.
struct SectionProperty {
    PageSize page_size;
    PageMargin page_margin;
    std::uint32_t columns = 425;  // w:cols w:space
    DocGrid doc_grid;
    friend bool operator==(const SectionProperty&, const SectionProperty&) = default;
};

struct Document {
    std::vector<DocumentChild> children;
    SectionProperty section_property;
    bool has_numbering = false;  // a body paragraph is numbered
    friend bool operator==(const Document&, const Document&) = default;
};

// Override entries: part name ("/word/document.xml") -> content type,
// ordered by part name bytes.
struct ContentTypes {
    std::map<std::string, std::string> types;
    friend bool operator==(const ContentTypes&, const ContentTypes&) = default;
};

struct PackageRelationship {
    std::string rel_type;
    std::string id;
    std::string target;
    friend bool operator==(const PackageRelationship&, const PackageRelationship&) = default;
};

struct PackageRels {
    std::vector<PackageRelationship> rels;
    friend bool operator==(const PackageRels&, const PackageRels&) = default;
};

struct ImageRel {
    std::size_t number = 0;  // id "rIdImage{number}"
    std::string name;        // media file name, "image{number}.{ext}"
    friend bool operator==(const ImageRel&, const ImageRel&) = default;
};

struct HyperlinkRel {
    std::string id;  // "rIdHyperlink{n}"
    std::string target;
    friend bool operator==(const HyperlinkRel&, const HyperlinkRel&) = default;
};

// Relationships of the main document part (also of the notes parts). The
// fixed relationships (styles, fonts, settings, numbering, footnotes, theme)
// are added by the writer; the theme one only when `has_theme`.
struct DocumentRels {
    std::vector<ImageRel> images;
    std::vector<HyperlinkRel> hyperlinks;
    bool has_comments = false;
    bool has_theme = false;  // set by build_docx_parts from the package's theme
    friend bool operator==(const DocumentRels&, const DocumentRels&) = default;
};

struct AppProperties {
    friend bool operator==(const AppProperties&, const AppProperties&) = default;
};

struct CoreProperties {
    std::optional<std::uint32_t> revision;
    std::optional<std::string> created;
    std::optional<std::string> creator;
    std::optional<std::string> description;
    std::optional<std::string> language;
    std::optional<std::string> last_modified_by;
    std::optional<std::string> modified;
    std::optional<std::string> subject;
    std::optional<std::string> title;
    friend bool operator==(const CoreProperties&, const CoreProperties&) = default;
};

struct DocProps {
    AppProperties app;
    CoreProperties core;
    friend bool operator==(const DocProps&, const DocProps&) = default;
};

struct Comments {
    std::vector<Comment> comments;
    friend bool operator==(const Comments&, const Comments&) = default;
};

struct DocumentSettings {
    std::uint32_t default_tab_stop = 709;
    std::uint32_t zoom = 100;
    friend bool operator==(const DocumentSettings&, const DocumentSettings&) = default;
};

// The font table is always written with three fixed fonts.
struct FontTable {
    friend bool operator==(const FontTable&, const FontTable&) = default;
};

enum class FontPitch { Default, Fixed, Variable };
struct Font {
    std::string name;
    std::string charset;
    std::string family;
    FontPitch pitch = FontPitch::Default;
};

struct DocxPackage {
    ContentTypes content_types;
    PackageRels package_rels;
    DocProps doc_props;
    DocumentRels document_rels;
    Document document;
    Styles styles;
    Comments comments;
    Numberings numberings;
    DocumentSettings settings;
    FontTable font_table;
    std::vector<Footnote> footnotes;
    std::vector<Endnote> endnotes;
    std::optional<DocumentRels> footnote_rels;
    std::optional<DocumentRels> endnote_rels;
    std::optional<std::string> theme;  // theme part XML, carried through unchanged
    friend bool operator==(const DocxPackage&, const DocxPackage&) = default;
};

// ---- Package builders --------------------------------------------------------------

// A package with the 13 default content types, the 3 package relationships
// and the section, settings and style defaults.
DocxPackage new_docx_package();

ContentTypes default_content_types(std::map<std::string, std::string> types);
PackageRels default_package_rels(std::vector<PackageRelationship> rels);

DocxPackage set_styles(DocxPackage package, Styles styles);
DocxPackage set_numberings(DocxPackage package, Numberings numberings);
DocxPackage set_document(DocxPackage package, Document document);
DocxPackage set_footnotes(DocxPackage package, std::vector<Footnote> footnotes);
DocxPackage set_endnotes(DocxPackage package, std::vector<Endnote> endnotes);

// ---- Paragraph and run builders ----------------------------------------------------

Paragraph add_run(Paragraph paragraph, Run run);
Paragraph add_hyperlink(Paragraph paragraph, Hyperlink hyperlink);
Paragraph set_paragraph_style(Paragraph paragraph, std::string style_id);
ParagraphProperty set_paragraph_property_style(ParagraphProperty property, std::string style_id);
ParagraphProperty set_paragraph_borders(ParagraphProperty property, ParagraphBorders borders);

// Single, size 2, space 0, colour "000000".
Border new_paragraph_border(BorderPosition position);
// Stores the border in the slot of its position; InsideH/InsideV are dropped.
ParagraphBorders set_paragraph_border(ParagraphBorders borders, Border border);

Run add_text(Run run, std::string text);  // preserve_space true
Run add_break(Run run, BreakType type);
Run add_drawing(Run run, Drawing drawing);
Run add_footnote_reference(Run run, std::size_t id);
Run add_endnote_reference(Run run, std::size_t id);
Run set_run_fonts(Run run, RunFonts fonts);
// Replace an earlier value.
Run set_run_underline(Run run, std::string value);   // w:u w:val
Run set_run_vert_align(Run run, std::string value);  // w:vertAlign w:val

Hyperlink new_hyperlink(std::vector<Run> runs);
StructuredDocumentTag add_sdt_run(StructuredDocumentTag tag, Run run);

// A revision around one run, author "unnamed", date "1970-01-01T00:00:00Z".
Insert new_insert(Run run);
Delete new_delete(Run run);

std::vector<Paragraph> clone_paragraphs(const std::vector<Paragraph>& paragraphs);
StringPairs clone_string_pairs(const StringPairs& pairs);

// ---- Table builders ------------------------------------------------------------------

// Six single borders (size 2, space 0, "000000") in their own slots.
TableBorders default_table_borders();
// Default property: "left", default borders, width 0 auto, no indent, cell
// margins 55/54/55/55, empty grid; has_numbering when any row has it.
DocxTable new_table(std::vector<TableRow> rows);
// has_numbering when any cell has it.
TableRow new_table_row(std::vector<TableCell> cells);

// ---- Style and numbering builders ---------------------------------------------------

// Empty id and name, paragraph type, next "Normal", default properties.
Style new_normal_style();
Style new_style(std::string style_id, StyleType type);
Style set_style_fonts(Style style, RunFonts fonts);

// Nine-level list definitions (levels 0 to 8, start 1, jc "left").
AbstractNumbering new_plain_list_numbering(std::size_t id);
AbstractNumbering new_space_bullet_numbering(std::size_t id);
AbstractNumbering new_bullet_numbering(std::size_t id);
AbstractNumbering new_decimal_numbering(std::size_t id);

}  // namespace veltro::docx
