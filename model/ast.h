// The document tree: Pandoc's document model (API 1.17 to 1.20).
//
// Plain owned values: every node owns its children, copies are deep and
// equality is structural (a boxed part compares by its value). Variant order
// matches the JSON form's declaration order, so `index()` is the variant
// position.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/default_box.h"

namespace veltro {

// The node types hold vectors of one another, so their names have to exist before the aliases. A
// std::vector may be named with an incomplete element type as long as the type is complete before
// the vector's members are used.
struct Inline;
struct Block;
struct MetaValue;
using Inlines = std::vector<Inline>;
using Blocks = std::vector<Block>;
using Meta = std::map<std::string, MetaValue>;  // ordered by key bytes

// The order of the enumerators is part of the JSON form: the writer uses the value as an index
// into a name table and the reader casts the index back. This holds for the five enumerations that
// follow as well.
enum class CitationMode { AuthorInText, SuppressAuthor, NormalCitation };
enum class Alignment { AlignLeft, AlignRight, AlignCenter, AlignDefault };
enum class ListNumberStyle { DefaultStyle, Example, Decimal, LowerRoman, UpperRoman, LowerAlpha, UpperAlpha };
enum class ListNumberDelim { DefaultDelim, Period, OneParen, TwoParens };
enum class QuoteType { SingleQuote, DoubleQuote };
enum class MathType { DisplayMath, InlineMath };

// Equality looks at the order of classes and pairs, so the same classes listed in another order
// make the attributes unequal.
struct Attributes {
    std::string id;
    std::vector<std::string> classes;
    // A list and not a map: repeated keys and the order of the pairs are kept.
    std::vector<std::pair<std::string, std::string>> pairs;
    friend bool operator==(const Attributes&, const Attributes&) = default;
};

struct LinkTarget {
    std::string url;
    std::string title;
    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

struct ListNumbering {
    // Signed, so a list may start at zero or below.
    std::int64_t start = 1;
    ListNumberStyle style = ListNumberStyle::DefaultStyle;
    ListNumberDelim delim = ListNumberDelim::DefaultDelim;
    friend bool operator==(const ListNumbering&, const ListNumbering&) = default;
};

struct Citation {
    std::string id;
    Inlines prefix;
    Inlines suffix;
    CitationMode mode = CitationMode::NormalCitation;
    // Takes part in the defaulted equality, as hash does: citations that differ in one of these
    // numbers alone are unequal.
    std::int64_t note_num = 0;
    std::int64_t hash = 0;
    friend bool operator==(const Citation&, const Citation&) = default;
};

// ---- Inline variants -------------------------------------------------------

struct Str { std::string text; friend bool operator==(const Str&, const Str&) = default; };
// The content nests without a limit in the type. Copying or comparing such a node walks the whole
// subtree by recursion, which holds for the other variants with content too.
struct Emph { Inlines content; friend bool operator==(const Emph&, const Emph&) = default; };
struct Strong { Inlines content; friend bool operator==(const Strong&, const Strong&) = default; };
struct Strikeout { Inlines content; friend bool operator==(const Strikeout&, const Strikeout&) = default; };
struct Superscript { Inlines content; friend bool operator==(const Superscript&, const Superscript&) = default; };
struct Subscript { Inlines content; friend bool operator==(const Subscript&, const Subscript&) = default; };
struct SmallCaps { Inlines content; friend bool operator==(const SmallCaps&, const SmallCaps&) = default; };
struct Quoted { QuoteType type = QuoteType::DoubleQuote; Inlines content; friend bool operator==(const Quoted&, const Quoted&) = default; };
// Holds a whole list of citations beside the inlines. The list sits in a box, so its size does not
// count towards that of Inline.
struct Cite { DefaultBox<std::vector<Citation>> citations; Inlines content; friend bool operator==(const Cite&, const Cite&) = default; };
// The attributes are boxed here and reached with *attr, whereas CodeBlock below holds them
// directly.
struct Code { DefaultBox<Attributes> attr; std::string text; friend bool operator==(const Code&, const Code&) = default; };
struct Space { friend bool operator==(const Space&, const Space&) = default; };
struct SoftBreak { friend bool operator==(const SoftBreak&, const SoftBreak&) = default; };
struct LineBreak { friend bool operator==(const LineBreak&, const LineBreak&) = default; };
struct Math { MathType type = MathType::InlineMath; std::string text; friend bool operator==(const Math&, const Math&) = default; };
struct RawInline { DefaultBox<std::string> format; std::string text; friend bool operator==(const RawInline&, const RawInline&) = default; };
// Two boxes and a vector: held directly, the attributes and the two strings of the target would go
// past the size bound asserted for Inline.
struct Link { DefaultBox<Attributes> attr; Inlines content; DefaultBox<LinkTarget> target; friend bool operator==(const Link&, const Link&) = default; };
struct Image { DefaultBox<Attributes> attr; Inlines content; DefaultBox<LinkTarget> target; friend bool operator==(const Image&, const Image&) = default; };
// The one inline that holds blocks. It closes the circle between the two node types, so code that
// walks inlines has to be ready to walk blocks.
struct Note { Blocks content; friend bool operator==(const Note&, const Note&) = default; };
struct Span { DefaultBox<Attributes> attr; Inlines content; friend bool operator==(const Span&, const Span&) = default; };

using InlineVariant = std::variant<Str, Emph, Strong, Strikeout, Superscript, Subscript, SmallCaps, Quoted, Cite,
                                   Code, Space, SoftBreak, LineBreak, Math, RawInline, Link, Image, Note, Span>;

// A class derived from the variant rather than an alias, because an alias cannot be declared ahead
// and the alternatives above need the name Inline. The inherited constructors let an alternative
// convert to a node, as in Inline(Str{"a"}).
struct Inline : InlineVariant {
    using InlineVariant::InlineVariant;
    // Gives the plain variant where the derived type would pick the wrong overload, as in the
    // comparison of two nodes.
    const InlineVariant& variant() const { return *this; }
    InlineVariant& variant() { return *this; }
};
// Text runs make most of a document's inlines: the large, rarely set parts
// (attributes, targets, citations, raw formats) are boxed to keep this small.
static_assert(sizeof(Inline) <= 48, "an inline alternative grew; box its rarely set part");

// ---- Block variants --------------------------------------------------------

using ListItem = Blocks;
using TableCell = Blocks;
using TableRow = std::vector<TableCell>;

// One term with several definitions, each a block list of its own.
struct DefinitionItem {
    Inlines term;
    std::vector<Blocks> definitions;
    friend bool operator==(const DefinitionItem&, const DefinitionItem&) = default;
};

struct Plain { Inlines content; friend bool operator==(const Plain&, const Plain&) = default; };
struct Para { Inlines content; friend bool operator==(const Para&, const Para&) = default; };
// Each line is a separate inline list, so the breaks between lines are given by the structure and
// need no LineBreak.
struct LineBlock { std::vector<Inlines> lines; friend bool operator==(const LineBlock&, const LineBlock&) = default; };
// Block has no size assertion like that of Inline, and the attributes are held in place.
struct CodeBlock { Attributes attr; std::string text; friend bool operator==(const CodeBlock&, const CodeBlock&) = default; };
struct RawBlock { std::string format; std::string text; friend bool operator==(const RawBlock&, const RawBlock&) = default; };
struct BlockQuote { Blocks content; friend bool operator==(const BlockQuote&, const BlockQuote&) = default; };
struct OrderedList { ListNumbering numbering; std::vector<ListItem> items; friend bool operator==(const OrderedList&, const OrderedList&) = default; };
struct BulletList { std::vector<ListItem> items; friend bool operator==(const BulletList&, const BulletList&) = default; };
struct DefinitionList { std::vector<DefinitionItem> items; friend bool operator==(const DefinitionList&, const DefinitionList&) = default; };
// The level is not limited by the type: 0 and 9 can be held as well as 1 to 6.
struct Header { std::int64_t level = 1; Attributes attr; Inlines content; friend bool operator==(const Header&, const Header&) = default; };
struct HorizontalRule { friend bool operator==(const HorizontalRule&, const HorizontalRule&) = default; };
// The lengths of the vectors are independent. Nothing here ties the number of alignments to that
// of the widths, the header cells or the cells of a row, so code that walks columns has to check
// each length itself.
struct Table {
    Inlines caption;
    std::vector<Alignment> aligns;
    // Compared as doubles, so 0.0 equals -0.0, while a NaN would make a table unequal to its own
    // copy.
    std::vector<double> widths;
    std::vector<TableCell> header;
    std::vector<TableRow> rows;
    friend bool operator==(const Table&, const Table&) = default;
};
struct Div { Attributes attr; Blocks content; friend bool operator==(const Div&, const Div&) = default; };
// A block without contents. It still counts as an element, so a list holding one Null differs from
// an empty list.
struct Null { friend bool operator==(const Null&, const Null&) = default; };

using BlockVariant = std::variant<Plain, Para, LineBlock, CodeBlock, RawBlock, BlockQuote, OrderedList, BulletList,
                                  DefinitionList, Header, HorizontalRule, Table, Div, Null>;

// Built like Inline, for the same reason: Blocks and the alternatives above need a name that could
// be declared ahead.
struct Block : BlockVariant {
    using BlockVariant::BlockVariant;
    const BlockVariant& variant() const { return *this; }
    BlockVariant& variant() { return *this; }
};

// ---- Metadata --------------------------------------------------------------

// Equality of MetaMap is defined below MetaValue: the map's comparison needs
// the value type complete (clang insists).
struct MetaMap { Meta entries; friend bool operator==(const MetaMap&, const MetaMap&); };
// Its items are full meta values, so lists and maps can nest in each other to any depth.
struct MetaList { std::vector<MetaValue> items; friend bool operator==(const MetaList&, const MetaList&) = default; };
struct MetaBool { bool value = false; friend bool operator==(const MetaBool&, const MetaBool&) = default; };
struct MetaString { std::string text; friend bool operator==(const MetaString&, const MetaString&) = default; };
struct MetaInlines { Inlines content; friend bool operator==(const MetaInlines&, const MetaInlines&) = default; };
struct MetaBlocks { Blocks content; friend bool operator==(const MetaBlocks&, const MetaBlocks&) = default; };

using MetaVariant = std::variant<MetaMap, MetaList, MetaBool, MetaString, MetaInlines, MetaBlocks>;

// Follows the pattern of Inline and Block. MetaMap and MetaList lead back to this type, which
// makes the metadata a tree of its own beside the blocks.
struct MetaValue : MetaVariant {
    using MetaVariant::MetaVariant;
    const MetaVariant& variant() const { return *this; }
    MetaVariant& variant() { return *this; }
};

// Compares the maps entry by entry in key order, which calls the equality of MetaValue for the
// values and so recurses into nested maps.
inline bool operator==(const MetaMap& a, const MetaMap& b) { return a.entries == b.entries; }

// ---- Document --------------------------------------------------------------

struct Pandoc {
    Meta meta;
    Blocks blocks;
    // Newly built documents carry 1.20. The version takes part in equality, so the same content
    // under {1, 17} and {1, 20} is unequal. A reader that appends has to clear this default first.
    std::vector<std::uint32_t> api_version{1, 20};
    friend bool operator==(const Pandoc&, const Pandoc&) = default;
};

// Structural equality. Widths compare by numeric value.
bool operator==(const Inline& a, const Inline& b);
// Blocks that hold different alternatives are unequal even with equal contents: a Plain and a Para
// with the same inlines differ.
bool operator==(const Block& a, const Block& b);
bool operator==(const MetaValue& a, const MetaValue& b);

// Variant names in declaration order, as the JSON form writes them.
const char* variant_name(const Inline& x);
// The result points to a static string, so it stays valid after the node is gone and must not be
// freed.
const char* variant_name(const Block& x);
const char* variant_name(const MetaValue& x);

}  // namespace veltro
