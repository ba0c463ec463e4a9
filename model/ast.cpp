/*
 * Compares and names the three node types of the document tree. Each comparison hands the
 * std::variant bases to the standard operator, which compares the held alternatives and then their
 * values, so nested lists come back through these same functions. The names are looked up by
 * variant index.
 */
#include "model/ast.h"

namespace veltro {

// Writing a == b here would call this function again without end; variant() yields the base class,
// so std::variant's own operator is chosen.
bool operator==(const Inline& a, const Inline& b) { return a.variant() == b.variant(); }
bool operator==(const Block& a, const Block& b) { return a.variant() == b.variant(); }
bool operator==(const MetaValue& a, const MetaValue& b) { return a.variant() == b.variant(); }

const char* variant_name(const Inline& x) {
    static constexpr const char* kNames[] = {"Str",    "Emph",      "Strong",    "Strikeout", "Superscript",
                                             "Subscript", "SmallCaps", "Quoted", "Cite",      "Code",
                                             "Space",  "SoftBreak", "LineBreak", "Math",      "RawInline",
                                             "Link",   "Image",     "Note",      "Span"};
    // The table must keep the order of InlineVariant: a Space has index 10 and gets kNames[10].
    return kNames[x.index()];
}

const char* variant_name(const Block& x) {
    static constexpr const char* kNames[] = {"Plain",       "Para",     "LineBlock",      "CodeBlock", "RawBlock",
                                             "BlockQuote",  "OrderedList", "BulletList", "DefinitionList",
                                             "Header",      "HorizontalRule", "Table",   "Div",       "Null"};
    return kNames[x.index()];
}

const char* variant_name(const MetaValue& x) {
    static constexpr const char* kNames[] = {"MetaMap", "MetaList", "MetaBool", "MetaString", "MetaInlines",
                                             "MetaBlocks"};
    return kNames[x.index()];
}

}  // namespace veltro
