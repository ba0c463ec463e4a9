// The CommonMark parser (cmark-gfm with tables, strikethrough, task lists and
// footnotes) plus our own inline syntax: dollar math and inline notes
// "^[...]". This module is the only one that knows cmark-gfm's internals; the
// reader sees parsed nodes through the read-only accessors below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct cmark_node;

namespace veltro::md {

class CmarkArena;

// Inline notes nest at most this deep; a deeper "^[" stays text.
inline constexpr int kMaxInlineNoteDepth = 16;

enum class NodeKind {
    Document,
    BlockQuote,
    List,
    Item,
    TaskItem,
    CodeBlock,
    HtmlBlock,
    Paragraph,
    Heading,
    ThematicBreak,
    FootnoteDefinition,
    Table,
    TableRow,
    TableCell,
    Text,
    SoftBreak,
    LineBreak,
    Code,
    HtmlInline,
    Emph,
    Strong,
    Strikethrough,
    Link,
    Image,
    FootnoteReference,
    InlineMath,
    DisplayMath,
    Other,
};

// The parsed tree of one text; owns every node.
class CmarkDocument {
public:
    // Parses the whole text. Parsing is serialised process-wide, because the
    // library changes a global table while it parses inlines.
    // The parser copies what it keeps while it reads the lines, before it
    // parses inlines: `text_owner`, when given, holds the text and is
    // emptied at that point.
    static CmarkDocument parse(std::string_view text, std::string* text_owner = nullptr);

    CmarkDocument(CmarkDocument&& other) noexcept;
    CmarkDocument& operator=(CmarkDocument&&) = delete;
    CmarkDocument(const CmarkDocument&) = delete;
    ~CmarkDocument();

    const cmark_node* root() const { return root_; }

    // Staged freeing for a tree that took at least `from_bytes`: after the
    // call, release_through(i) frees the memory that only the top-level
    // blocks 0..i use (footnote definitions and the root stay to the end).
    // Without a plan release_through does nothing.
    void plan_release(std::size_t from_bytes);
    void release_through(std::size_t top_index);

private:
    CmarkDocument(cmark_node* root, std::unique_ptr<CmarkArena> arena);
    cmark_node* root_;
    std::unique_ptr<CmarkArena> arena_;  // holds every node and buffer of the tree
};

NodeKind node_kind(const cmark_node* node);
const cmark_node* first_child(const cmark_node* node);
const cmark_node* next_sibling(const cmark_node* node);
const cmark_node* parent_node(const cmark_node* node);

// Text, code span, inline or block HTML, code block and math: the literal text.
std::string_view node_literal(const cmark_node* node);
std::string_view code_info(const cmark_node* node);
std::string_view link_url(const cmark_node* node);
std::string_view link_title(const cmark_node* node);
int heading_level(const cmark_node* node);
bool list_is_ordered(const cmark_node* node);
int list_start(const cmark_node* node);
bool task_item_checked(const cmark_node* node);
// One byte per column: 'l', 'c', 'r' or 0 (no alignment).
std::string_view table_alignments(const cmark_node* node);
// The definition a footnote reference refers to (null when unresolved), and a
// definition's name as written.
const cmark_node* footnote_definition_of(const cmark_node* reference);
std::string_view footnote_label(const cmark_node* definition);
// How many references the parser resolved to this definition.
int footnote_reference_count(const cmark_node* definition);

// Walks the descendants of `root` in document order without recursion;
// `visit` returns whether to descend into the node's children.
template <class Visit>
void walk_descendants(const cmark_node* root, Visit&& visit) {
    const cmark_node* node = first_child(root);
    while (node != nullptr) {
        const cmark_node* child = visit(node) ? first_child(node) : nullptr;
        if (child != nullptr) {
            node = child;
            continue;
        }
        while (node != root && next_sibling(node) == nullptr) node = parent_node(node);
        node = node == root ? nullptr : next_sibling(node);
    }
}

}  // namespace veltro::md
