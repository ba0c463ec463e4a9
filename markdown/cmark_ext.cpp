// The only file that includes cmark-gfm's internal headers (installed by
// Debian). They are needed to read the inline text of a paragraph, to name
// generated footnote definitions and to follow a footnote reference to its
// definition; the layouts are pinned to the library version below.
#include "markdown/cmark_ext.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/chunk.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/parser.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

#include "markdown/cmark_arena.h"
#include "markdown/md_scan.h"

static_assert(CMARK_GFM_VERSION == ((0 << 24) | (29 << 16) | (0 << 8) | 6),
              "cmark_ext.cpp reads cmark-gfm 0.29.0.gfm.6 internals; check node.h, chunk.h and parser.h "
              "(newer releases offer cmark_node_parent_footnote_def)");

// Node types of the table and strikethrough extensions: exported by the
// extensions library, declared in no installed header.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace veltro::md {
namespace {

// user_data of our math nodes.
const char kInlineMathTag = 'i';
const char kDisplayMathTag = 'd';

struct CoreExtensions {
    cmark_syntax_extension* table;
    cmark_syntax_extension* strikethrough;
    cmark_syntax_extension* tasklist;
};

const CoreExtensions& core_extensions() {
    static const CoreExtensions core = [] {
        cmark_gfm_core_extensions_ensure_registered();
        CoreExtensions c{cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough"),
                         cmark_find_syntax_extension("tasklist")};
        if (c.table == nullptr || c.strikethrough == nullptr || c.tasklist == nullptr) {
            std::abort();  // the extensions library is broken; attaching null would crash later
        }
        return c;
    }();
    return core;
}

std::mutex& parse_mutex() {
    static std::mutex m;
    return m;
}

// State of one parse, reached through the extension's private pointer.
struct ParseState {
    cmark_node* root = nullptr;
    int note_counter = 0;
    std::unordered_map<const cmark_node*, int> note_depth;  // generated note paragraphs
    // Scanner of the block whose inlines are being parsed.
    const cmark_node* scan_parent = nullptr;
    const unsigned char* scan_data = nullptr;
    bufsize_t scan_len = -1;
    std::optional<InlineScanner> scanner;
    const unsigned char* split_label_at = nullptr;  // the caret last given an empty text

    InlineScanner& scanner_for(const cmark_node* parent, const cmark_chunk* chunk) {
        if (!scanner || scan_parent != parent || scan_data != chunk->data || scan_len != chunk->len) {
            scan_parent = parent;
            scan_data = chunk->data;
            scan_len = chunk->len;
            scanner.emplace(std::string_view(reinterpret_cast<const char*>(chunk->data),
                                             static_cast<std::size_t>(chunk->len)));
        }
        return *scanner;
    }
};

// A node whose literal points into the paragraph's own text, as the core's
// text nodes do; it is valid as long as the tree.
cmark_node* literal_node(cmark_mem* mem, cmark_node_type type, cmark_syntax_extension* ext, const cmark_chunk* chunk,
                         std::size_t begin, std::size_t end) {
    cmark_node* node = ext ? cmark_node_new_with_mem_and_ext(type, mem, ext) : cmark_node_new_with_mem(type, mem);
    node->as.literal = cmark_chunk{chunk->data + begin, static_cast<bufsize_t>(end - begin), 0};
    return node;
}

cmark_node* match_dollar(cmark_syntax_extension* ext, cmark_parser* parser, InlineScanner& scanner,
                         const cmark_chunk* chunk, cmark_inline_parser* ip, int pos) {
    const DollarScan scan = scanner.scan_dollar(static_cast<std::size_t>(pos));
    cmark_node* node = nullptr;
    switch (scan.kind) {
        case DollarKind::NotMath:
            return nullptr;
        case DollarKind::Literal:
            node = literal_node(parser->mem, CMARK_NODE_TEXT, nullptr, chunk, static_cast<std::size_t>(pos), scan.end);
            break;
        case DollarKind::Inline:
        case DollarKind::Display:
            node = literal_node(parser->mem, CMARK_NODE_CODE, ext, chunk, scan.content_begin, scan.content_end);
            node->user_data = const_cast<char*>(scan.kind == DollarKind::Display ? &kDisplayMathTag : &kInlineMathTag);
            break;
    }
    cmark_inline_parser_set_offset(ip, static_cast<int>(scan.end));
    return node;
}

// "^[text]" becomes a footnote reference plus a definition appended to the
// document; the core parses the definition's paragraph later in the same
// pass, and numbers and places it like any other footnote. The generated name
// holds spaces, which no written footnote label can.
cmark_node* match_note(ParseState& state, cmark_parser* parser, cmark_node* parent, InlineScanner& scanner,
                       cmark_inline_parser* ip, int pos) {
    const auto found = state.note_depth.find(parent);
    const int depth = found == state.note_depth.end() ? 0 : found->second;
    if (depth >= kMaxInlineNoteDepth) return nullptr;
    const auto scan = scanner.scan_inline_note(static_cast<std::size_t>(pos));
    if (!scan) return nullptr;
    std::string_view content = scanner.text().substr(scan->content_begin, scan->content_end - scan->content_begin);
    while (!content.empty() && (content.front() == ' ' || content.front() == '\t' || content.front() == '\n')) {
        content.remove_prefix(1);
    }
    if (content.empty()) return nullptr;

    // Nothing here may need destroying: the parser's allocator can leave
    // the parse from within these calls (see ArenaBinding).
    char name[32];
    std::snprintf(name, sizeof name, "inline note %d", ++state.note_counter);
    cmark_mem* mem = parser->mem;
    cmark_node* reference = cmark_node_new_with_mem(CMARK_NODE_FOOTNOTE_REFERENCE, mem);
    cmark_chunk_set_cstr(mem, &reference->as.literal, name);
    cmark_node* definition = cmark_node_new_with_mem(CMARK_NODE_FOOTNOTE_DEFINITION, mem);
    cmark_chunk_set_cstr(mem, &definition->as.literal, name);
    cmark_node* paragraph = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, mem);
    cmark_strbuf_put(&paragraph->content, reinterpret_cast<const unsigned char*>(content.data()),
                     static_cast<bufsize_t>(content.size()));
    cmark_node_append_child(definition, paragraph);
    cmark_node_append_child(state.root, definition);
    state.note_depth[paragraph] = depth + 1;

    cmark_inline_parser_set_offset(ip, static_cast<int>(scan->end));
    return reference;
}

cmark_node* match_inline_here(cmark_syntax_extension* ext, cmark_parser* parser, cmark_node* parent,
                              unsigned char character, cmark_inline_parser* ip) {
    auto* state = static_cast<ParseState*>(cmark_syntax_extension_get_private(ext));
    const int pos = cmark_inline_parser_get_offset(ip);
    const cmark_chunk* chunk = cmark_inline_parser_get_chunk(ip);
    if (pos < 0 || pos >= chunk->len) return nullptr;
    InlineScanner& scanner = state->scanner_for(parent, chunk);
    if (character == '$') return match_dollar(ext, parser, scanner, chunk, ip, pos);
    if (pos + 1 >= chunk->len || chunk->data[pos + 1] != '[') {
        // "[^" whose label would span lines: an empty text in front of the
        // caret keeps the core from taking the bracket for a footnote
        // reference (it would write such a reference back as text with its
        // label cut short). The caret itself follows as ordinary text.
        if (pos > 0 && chunk->data[pos - 1] == '[' && state->split_label_at != chunk->data + pos &&
            scanner.bracket_label_crosses_line(static_cast<std::size_t>(pos))) {
            state->split_label_at = chunk->data + pos;
            return literal_node(parser->mem, CMARK_NODE_TEXT, nullptr, chunk, static_cast<std::size_t>(pos),
                                static_cast<std::size_t>(pos));
        }
        return nullptr;
    }
    return match_note(*state, parser, parent, scanner, ip, pos);
}

cmark_node* match_inline(cmark_syntax_extension* ext, cmark_parser* parser, cmark_node* parent,
                         unsigned char character, cmark_inline_parser* ip) {
    // Called for the first character of every text run, not only ours.
    if (character != '$' && character != '^') return nullptr;
    return for_cmark([&] { return match_inline_here(ext, parser, parent, character, ip); });
}

// What may follow a task box, as the core extension has it (not a line end).
bool is_space_char(unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Task items on the first line of a list item. The core extension looks for
// the list marker and the box from the start of the line, so it misses items
// inside block quotes ("> - [x] a") and nested on one line ("1. - [x] a"), and
// it takes a "[x]" anywhere on the line for a checked box. Called after it
// for the same line: marks the items it missed and sets the state from the
// box itself.
cmark_node* open_task_item(cmark_syntax_extension*, int indented, cmark_parser* parser, cmark_node* parent,
                           unsigned char* input, int len) {
    if (parent->type != CMARK_NODE_ITEM || parent->first_child != nullptr ||
        parent->start_line != cmark_parser_get_line_number(parser))
        return nullptr;
    cmark_syntax_extension* tasklist = core_extensions().tasklist;
    const int offset = cmark_parser_get_offset(parser);
    if (parent->extension == tasklist) {
        // The core stepped over the box: its three characters end at the offset.
        if (offset >= 3 && offset <= len && input[offset - 3] == '[' && input[offset - 1] == ']') {
            cmark_gfm_extensions_set_tasklist_item_checked(parent, input[offset - 2] != ' ');
        }
        return nullptr;
    }
    const int box = cmark_parser_get_first_nonspace(parser);
    if (indented || box < offset || box + 3 >= len) return nullptr;
    const unsigned char mark = input[box + 1];
    if (input[box] != '[' || input[box + 2] != ']' || (mark != ' ' && mark != 'x' && mark != 'X') ||
        !is_space_char(input[box + 3]))
        return nullptr;
    cmark_node_set_syntax_extension(parent, tasklist);
    cmark_gfm_extensions_set_tasklist_item_checked(parent, mark != ' ');
    cmark_parser_advance_offset(parser, reinterpret_cast<const char*>(input), box + 3 - offset, 0);
    return nullptr;
}

const char* type_string(cmark_syntax_extension*, cmark_node* node) {
    return node->user_data == &kDisplayMathTag ? "math_display" : "math_inline";
}

// Our extension, one for the process (parses take turns): its state is
// that of the parse under way.
cmark_syntax_extension* syntax_extension() {
    static cmark_syntax_extension* const ext = [] {
        cmark_syntax_extension* e = cmark_syntax_extension_new("veltro_math_notes");
        cmark_mem* mem = cmark_get_default_mem_allocator();
        cmark_llist* chars = cmark_llist_append(mem, nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>('$')));
        chars = cmark_llist_append(mem, chars, reinterpret_cast<void*>(static_cast<uintptr_t>('^')));
        cmark_syntax_extension_set_special_inline_chars(e, chars);
        cmark_syntax_extension_set_match_inline_func(e, match_inline);
        cmark_syntax_extension_set_open_block_func(e, open_task_item);
        cmark_syntax_extension_set_get_type_string_func(e, type_string);
        return e;
    }();
    return ext;
}

// Runs the parser over the text; false when a failure left the parse
// through the arena's escape (the frame that sets it).
bool run_parser(std::string_view text, std::string* text_owner, ParseState& state, std::jmp_buf& escape,
                cmark_parser*& parser, cmark_node*& root) {
    if (setjmp(escape) != 0) return false;
    const CoreExtensions& core = core_extensions();
    parser = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES | CMARK_OPT_VALIDATE_UTF8, arena_mem());
    cmark_parser_attach_syntax_extension(parser, core.table);
    cmark_parser_attach_syntax_extension(parser, core.strikethrough);
    cmark_parser_attach_syntax_extension(parser, core.tasklist);
    cmark_parser_attach_syntax_extension(parser, syntax_extension());
    state.root = parser->root;
    cmark_parser_feed(parser, text.data(), text.size());
    if (text_owner != nullptr) std::string().swap(*text_owner);
    root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    parser = nullptr;
    return true;
}

std::string_view view(const cmark_chunk& chunk) {
    if (chunk.data == nullptr || chunk.len <= 0) return {};
    return {reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.len)};
}

cmark_node* mut(const cmark_node* node) { return const_cast<cmark_node*>(node); }

}  // namespace

CmarkDocument CmarkDocument::parse(std::string_view text, std::string* text_owner) {
    cmark_syntax_extension* ext = syntax_extension();
    ParseState state;
    auto arena = std::make_unique<CmarkArena>();
    std::jmp_buf escape;
    cmark_parser* parser = nullptr;
    cmark_node* root = nullptr;
    std::exception_ptr failure;
    {
        const std::lock_guard lock(parse_mutex());
        const ArenaBinding binding(*arena, escape);
        cmark_syntax_extension_set_private(ext, &state, nullptr);
        if (!run_parser(text, text_owner, state, escape, parser, root)) {
            // The library's global table of inline characters, as a
            // finished parse leaves it; the arena takes the rest.
            if (parser != nullptr) cmark_manage_extensions_special_characters(parser, 0);
            failure = binding.failure();
            if (!failure) failure = std::make_exception_ptr(std::bad_alloc());
        }
        cmark_syntax_extension_set_private(ext, nullptr, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
    return CmarkDocument(root, std::move(arena));
}

namespace {

// The stage of what is read until the tree goes: the root and the footnote
// definitions, which references anywhere may reach. No release reaches it.
constexpr std::uint32_t kReadToTheEnd = UINT32_MAX - 1;

// Marks what the tree's reader reads of one node: the node and the texts
// and records it points to.
void mark_node(CmarkArena& arena, const cmark_node* node, std::uint32_t stage) {
    const auto mark_chunk = [&](const cmark_chunk& chunk, std::uint32_t until) {
        if (chunk.data != nullptr && chunk.len > 0) arena.mark(chunk.data, until);
    };
    arena.mark(node, stage);
    const auto type = static_cast<cmark_node_type>(node->type);
    switch (type) {
        case CMARK_NODE_CODE_BLOCK:
            mark_chunk(node->as.code.info, stage);
            mark_chunk(node->as.code.literal, stage);
            return;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            mark_chunk(node->as.literal, stage);
            return;
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            mark_chunk(node->as.literal, stage);
            if (const cmark_node* def = node->parent_footnote_def) {
                arena.mark(def, kReadToTheEnd);
                mark_chunk(def->as.literal, kReadToTheEnd);
            }
            return;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            mark_chunk(node->as.link.url, stage);
            mark_chunk(node->as.link.title, stage);
            return;
        default:
            break;
    }
    if (type == CMARK_NODE_TABLE && node->as.opaque != nullptr) {
        arena.mark(node->as.opaque, stage);
        if (const uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(mut(node))) arena.mark(aligns, stage);
    }
}

}  // namespace

void CmarkDocument::plan_release(std::size_t from_bytes) {
    if (arena_ == nullptr || root_ == nullptr || arena_->reserved() < from_bytes) return;
    arena_->seal();
    arena_->mark(root_, kReadToTheEnd);
    // Each top-level block is read at its own stage, by its index.
    std::uint32_t index = 0;
    std::uint32_t stage = 0;
    walk_descendants(root_, [&](const cmark_node* node) {
        if (node->parent == root_) stage = node->type == CMARK_NODE_FOOTNOTE_DEFINITION ? kReadToTheEnd : index++;
        mark_node(*arena_, node, stage);
        return true;
    });
}

void CmarkDocument::release_through(std::size_t top_index) {
    // Without a plan the arena holds no regions and frees nothing.
    if (arena_ != nullptr) arena_->release_through(static_cast<std::uint32_t>(top_index));
}

CmarkDocument::CmarkDocument(cmark_node* root, std::unique_ptr<CmarkArena> arena)
    : root_(root), arena_(std::move(arena)) {}

CmarkDocument::CmarkDocument(CmarkDocument&& other) noexcept
    : root_(other.root_), arena_(std::move(other.arena_)) {
    other.root_ = nullptr;
}

// The arena holds the whole tree: it goes at once, without a walk.
CmarkDocument::~CmarkDocument() = default;

NodeKind node_kind(const cmark_node* node) {
    const auto type = static_cast<cmark_node_type>(node->type);
    switch (type) {
        case CMARK_NODE_DOCUMENT: return NodeKind::Document;
        case CMARK_NODE_BLOCK_QUOTE: return NodeKind::BlockQuote;
        case CMARK_NODE_LIST: return NodeKind::List;
        case CMARK_NODE_ITEM:
            return node->extension == core_extensions().tasklist ? NodeKind::TaskItem : NodeKind::Item;
        case CMARK_NODE_CODE_BLOCK: return NodeKind::CodeBlock;
        case CMARK_NODE_HTML_BLOCK: return NodeKind::HtmlBlock;
        case CMARK_NODE_PARAGRAPH: return NodeKind::Paragraph;
        case CMARK_NODE_HEADING: return NodeKind::Heading;
        case CMARK_NODE_THEMATIC_BREAK: return NodeKind::ThematicBreak;
        case CMARK_NODE_FOOTNOTE_DEFINITION: return NodeKind::FootnoteDefinition;
        case CMARK_NODE_TEXT: return NodeKind::Text;
        case CMARK_NODE_SOFTBREAK: return NodeKind::SoftBreak;
        case CMARK_NODE_LINEBREAK: return NodeKind::LineBreak;
        case CMARK_NODE_CODE:
            if (node->user_data == &kInlineMathTag) return NodeKind::InlineMath;
            if (node->user_data == &kDisplayMathTag) return NodeKind::DisplayMath;
            return NodeKind::Code;
        case CMARK_NODE_HTML_INLINE: return NodeKind::HtmlInline;
        case CMARK_NODE_EMPH: return NodeKind::Emph;
        case CMARK_NODE_STRONG: return NodeKind::Strong;
        case CMARK_NODE_LINK: return NodeKind::Link;
        case CMARK_NODE_IMAGE: return NodeKind::Image;
        case CMARK_NODE_FOOTNOTE_REFERENCE: return NodeKind::FootnoteReference;
        default: break;
    }
    if (type == CMARK_NODE_TABLE) return NodeKind::Table;
    if (type == CMARK_NODE_TABLE_ROW) return NodeKind::TableRow;
    if (type == CMARK_NODE_TABLE_CELL) return NodeKind::TableCell;
    if (type == CMARK_NODE_STRIKETHROUGH) return NodeKind::Strikethrough;
    return NodeKind::Other;
}

const cmark_node* first_child(const cmark_node* node) { return node->first_child; }
const cmark_node* next_sibling(const cmark_node* node) { return node->next; }
const cmark_node* parent_node(const cmark_node* node) { return node->parent; }

std::string_view node_literal(const cmark_node* node) {
    if (node->type == CMARK_NODE_CODE_BLOCK) return view(node->as.code.literal);
    return view(node->as.literal);
}

std::string_view code_info(const cmark_node* node) { return view(node->as.code.info); }
std::string_view link_url(const cmark_node* node) { return view(node->as.link.url); }
std::string_view link_title(const cmark_node* node) { return view(node->as.link.title); }
int heading_level(const cmark_node* node) { return node->as.heading.level; }
bool list_is_ordered(const cmark_node* node) { return node->as.list.list_type == CMARK_ORDERED_LIST; }
int list_start(const cmark_node* node) { return node->as.list.start; }
bool task_item_checked(const cmark_node* node) { return cmark_gfm_extensions_get_tasklist_item_checked(mut(node)); }

std::string_view table_alignments(const cmark_node* node) {
    const uint16_t columns = cmark_gfm_extensions_get_table_columns(mut(node));
    const uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(mut(node));
    if (aligns == nullptr) return {};
    return {reinterpret_cast<const char*>(aligns), columns};
}

const cmark_node* footnote_definition_of(const cmark_node* reference) { return reference->parent_footnote_def; }
std::string_view footnote_label(const cmark_node* definition) { return view(definition->as.literal); }
int footnote_reference_count(const cmark_node* definition) { return definition->footnote.def_count; }

}  // namespace veltro::md
