/*
 * Converts documents to and from Pandoc's JSON text. Writer appends to one buffer, which is
 * returned whole or handed to a callback in pieces. Reading first tries DirectReader, which builds
 * the document in one pass over the text and gives up without a message on anything unexpected.
 * The text is then parsed into a json::Value tree, whose readers take more forms and describe
 * failures. Name tables drive both directions, so their order has to match the variants and
 * enumerations.
 */
#include "model/json.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "common/error.h"
#include "common/json_reader.h"

namespace veltro {

namespace {

using json::Value;

// Positions count here: writing takes the name at x.index(), and reading turns the position of a
// matching name back into an alternative. Space, SoftBreak and LineBreak have to stay at 10, 11
// and 12, which the switches and the unit mask below spell as numbers.
constexpr std::string_view kInlineNames[] = {"Str",       "Emph",      "Strong",    "Strikeout", "Superscript",
                                             "Subscript", "SmallCaps", "Quoted",    "Cite",      "Code",
                                             "Space",     "SoftBreak", "LineBreak", "Math",      "RawInline",
                                             "Link",      "Image",     "Note",      "Span"};
// A block kind inserted before HorizontalRule (10) or Null (13) shifts the unit mask of kBlockType
// and the case numbers in both block readers.
constexpr std::string_view kBlockNames[] = {"Plain",      "Para",           "LineBlock",  "CodeBlock",
                                            "RawBlock",   "BlockQuote",     "OrderedList", "BulletList",
                                            "DefinitionList", "Header",     "HorizontalRule", "Table",
                                            "Div",        "Null"};
constexpr std::string_view kMetaNames[] = {"MetaMap", "MetaList", "MetaBool", "MetaString", "MetaInlines", "MetaBlocks"};
// The enumeration tables are indexed with the enumerator's value, so SuppressAuthor, the second
// enumerator, has to be entry 1. The assertions below cover the variant tables only; a new
// enumerator has to be added here by hand.
constexpr std::string_view kCitationModeNames[] = {"AuthorInText", "SuppressAuthor", "NormalCitation"};
constexpr std::string_view kAlignmentNames[] = {"AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"};
constexpr std::string_view kListNumberStyleNames[] = {"DefaultStyle", "Example",    "Decimal",   "LowerRoman",
                                                      "UpperRoman",   "LowerAlpha", "UpperAlpha"};
constexpr std::string_view kListNumberDelimNames[] = {"DefaultDelim", "Period", "OneParen", "TwoParens"};
constexpr std::string_view kQuoteTypeNames[] = {"SingleQuote", "DoubleQuote"};
constexpr std::string_view kMathTypeNames[] = {"DisplayMath", "InlineMath"};

// Stops the build when an alternative is added without its name. Only the counts are compared, so
// two swapped names would still compile.
static_assert(std::size(kInlineNames) == std::variant_size_v<InlineVariant>);
static_assert(std::size(kBlockNames) == std::variant_size_v<BlockVariant>);
static_assert(std::size(kMetaNames) == std::variant_size_v<MetaVariant>);

// ---- Writing ----------------------------------------------------------------

// Tag texts of every variant, padded so they are copied with one fixed-size
// move: {"t":"Name","c":  for variants with contents, {"t":"Name"} for the
// others and for the enumerations.
struct TagText {
    // The longest names, such as DefinitionList, take 6 + 14 + 6 = 26 bytes with contents, so 32
    // is enough. The bytes after size are padding and do not belong to the output.
    char bytes[32];
    std::uint8_t size;
};

// Runs at compile time for the tables below, where a name too long for bytes would be an
// out-of-range write in a constant expression and stop the build. "Str" with contents takes 6 + 3
// + 6 = 15 bytes, "Space" without them 6 + 5 + 2 = 13.
template <std::size_t N>
constexpr std::array<TagText, N> tag_texts(const std::string_view (&names)[N], bool with_content) {
    std::array<TagText, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view pre = "{\"t\":\"";
        const std::string_view post = with_content ? "\",\"c\":" : "\"}";
        std::size_t k = 0;
        for (const char c : pre) out[i].bytes[k++] = c;
        for (const char c : names[i]) out[i].bytes[k++] = c;
        for (const char c : post) out[i].bytes[k++] = c;
        out[i].size = static_cast<std::uint8_t>(k);
    }
    return out;
}

constexpr auto kInlineTags = tag_texts(kInlineNames, true);
// Filled for all inline names so that the variant index can be used directly, although only
// entries 10 to 12 are taken from it.
constexpr auto kInlineUnits = tag_texts(kInlineNames, false);
constexpr auto kBlockTags = tag_texts(kBlockNames, true);
constexpr auto kBlockUnits = tag_texts(kBlockNames, false);
constexpr auto kMetaTags = tag_texts(kMetaNames, true);
constexpr auto kCitationModeTexts = tag_texts(kCitationModeNames, false);
constexpr auto kAlignmentTexts = tag_texts(kAlignmentNames, false);
constexpr auto kListNumberStyleTexts = tag_texts(kListNumberStyleNames, false);
constexpr auto kListNumberDelimTexts = tag_texts(kListNumberDelimNames, false);
constexpr auto kQuoteTypeTexts = tag_texts(kQuoteTypeNames, false);
constexpr auto kMathTypeTexts = tag_texts(kMathTypeNames, false);


// One lookup per byte tells whether a string can be copied as it is. Bytes from 0x80 up, the parts
// of multi-byte UTF-8 characters, are not marked and pass through unchanged.
constexpr std::array<std::uint8_t, 256> kNeedsEscape = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c == '"' || c == '\\') ? 1 : 0;
    return t;
}();

// begin_paragraph() writes a Para tag without a Para at hand whose index it could ask for. The
// assertion stops the build if the alternative moves.
constexpr std::size_t kParaIndex = 1;
static_assert(std::is_same_v<std::variant_alternative_t<kParaIndex, BlockVariant>, Para>);

// The size of buf_ is the space at hand and len_ the part in use, so bytes past len_ are scratch.
// Callers keep the structure: each open() needs its close() and each tag() its end_tag(), or
// depth_ drifts.
class Writer {
public:
    // With no out_ set, this buffer grows as needed and keeps the whole text until finish().
    Writer() { buf_.resize(128); }
    // Hands the text to `out` a piece of about `piece_size` bytes at a time.
    Writer(PandocJsonStream::Out out, std::size_t piece_size) : out_(std::move(out)) { buf_.resize(piece_size); }

    std::string finish() {
        // Cuts off the unused tail before the buffer is moved out, which ends the use of this
        // writer.
        buf_.resize(len_);
        return std::move(buf_);
    }
    // Hands out what is left.
    void flush() {
        // An empty buffer makes no call, so the receiver gets no zero-length piece from here. The
        // view points into buf_, which later writes reuse, so the receiver has to use or copy it
        // during the call.
        if (len_ > 0) out_(std::string_view(buf_.data(), len_));
        len_ = 0;
    }

    void document(const Pandoc& doc) {
        // Takes the same steps as the streamed form, so both give the same text for the same
        // document.
        begin_document(doc.meta);
        for (const Block& b : doc.blocks) next_block(b);
        end_document(doc.api_version);
    }

    // The document a block at a time: begin_document, next_block (or a
    // paragraph in slices) for each block, end_document.
    void begin_document(const Meta& meta) {
        open('{');
        lit("\"meta\":");
        meta_map(meta);
        lit(",\"blocks\":");
        open('[');
        // The block list begins. next_block() and begin_paragraph() consult this flag, while lists
        // nested inside a block count their own elements in list().
        first_ = true;
    }
    void next_block(const Block& b) {
        separate();
        block(b);
    }
    // Opens a Para whose inlines arrive later in slices. separate() has to run first, while first_
    // still speaks of the block list; after the bracket the flag is set anew for the inlines.
    void begin_paragraph() {
        separate();
        tag(kBlockTags[kParaIndex]);
        open('[');
        first_ = true;
    }
    // first_ carries over between calls, so slices of 2 and 3 inlines give the same text as one of
    // 5, and an empty slice writes nothing.
    void paragraph_inlines(std::span<const Inline> xs) {
        for (const Inline& x : xs) {
            separate();
            inline_(x);
        }
    }
    void end_paragraph() {
        close(']');
        end_tag();
        // Back in the block list, which now has this paragraph as an element. Without this an
        // empty paragraph would leave the flag true and the next block would lack its comma.
        first_ = false;
    }
    // The first bracket closed is the block list left open by begin_document(). For {1, 20} the
    // text ends in ],"pandoc-api-version":[1,20]}.
    void end_document(const std::vector<std::uint32_t>& api_version) {
        close(']');
        lit(",\"pandoc-api-version\":");
        open('[');
        for (std::size_t i = 0; i < api_version.size(); ++i) {
            if (i) put(',');
            integer(api_version[i]);
        }
        close(']');
        close('}');
    }

private:
    // Makes sure n bytes fit and returns where they go. The pointer is good only until the next
    // call, as grow() may move or empty the buffer, and the caller has to advance len_ itself.
    [[gnu::always_inline]] char* room(std::size_t n) {
        if (len_ + n > buf_.size()) grow(n);
        return buf_.data() + len_;
    }
    // With out_ set, the pending bytes go out and the buffer is reused: of 64 bytes with 50 in use
    // and 32 asked for, the 50 are flushed and the 32 then fit. Without it, 128 bytes with 120 in
    // use and 32 asked for become max(256, 152) = 256.
    [[gnu::noinline]] void grow(std::size_t n) {
        if (out_) {
            flush();
            if (n <= buf_.size()) return;
        }
        // The second term covers a single string too long for a doubled buffer, and a buffer of
        // size zero.
        buf_.resize(std::max(buf_.size() * 2, len_ + n));
    }
    // A comma before every element of the list being written but its first.
    void separate() {
        if (!first_) put(',');
        first_ = false;
    }
    [[gnu::always_inline]] void put(char c) {
        *room(1) = c;
        ++len_;
    }
    void raw(std::string_view s) {
        // Asks for the whole length at once, so a string longer than a piece enlarges the buffer
        // and is not split.
        std::memcpy(room(s.size()), s.data(), s.size());
        len_ += s.size();
    }
    // A literal: copied with a size known at compile time.
    template <std::size_t N>
    [[gnu::always_inline]] void lit(const char (&s)[N]) {
        // N counts the terminating zero of the literal, which must not reach the output.
        std::memcpy(room(N - 1), s, N - 1);
        len_ += N - 1;
    }
    // Copies all 32 bytes but advances by t.size, so the padding lies past len_ and is overwritten
    // by the next write or cut off at the end. All 32 have to be asked for, even for a text of 13.
    [[gnu::always_inline]] void text(const TagText& t) {
        std::memcpy(room(sizeof t.bytes), t.bytes, sizeof t.bytes);
        len_ += t.size;
    }
    [[gnu::always_inline]] void deeper() {
        // Checked before the bracket of the new level is written. Pieces handed to out_ before the
        // exception cannot be taken back.
        if (++depth_ > kMaxJsonWriteDepth) throw Error("serialization failed: recursion limit exceeded");
    }
    [[gnu::always_inline]] void open(char c) {
        deeper();
        put(c);
    }
    [[gnu::always_inline]] void close(char c) {
        --depth_;
        put(c);
    }

    // A string with nothing to escape is copied between two quotes after a single size check.
    // Otherwise json::append_string builds the escaped form aside, since its length is not known
    // beforehand; a"b goes this second way.
    void string(std::string_view s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        const auto* q = p;
        while (q != end && !kNeedsEscape[*q]) ++q;
        if (q == end) {
            char* out = room(s.size() + 2);
            out[0] = '"';
            std::memcpy(out + 1, s.data(), s.size());
            out[s.size() + 1] = '"';
            len_ += s.size() + 2;
            return;
        }
        std::string tmp;
        // A guess at the quotes and a few escapes; more of them only make tmp grow.
        tmp.reserve(s.size() + 16);
        json::append_string(tmp, s);
        raw(tmp);
    }

    template <class N>
    void integer(N n) {
        // The longest 64-bit value, -9223372036854775808, has 20 characters, so to_chars cannot
        // run out of the 24 and its error code needs no check.
        char* out = room(24);
        len_ += static_cast<std::size_t>(std::to_chars(out, out + 24, n).ptr - out);
    }

    void number(double d) {
        std::string tmp;
        json::append_double(tmp, d);
        raw(tmp);
    }

    // {"t":"Name","c":  ...  }
    void tag(const TagText& t) {
        // The tag text contains the opening brace itself, so the level is counted here instead of
        // in open(); end_tag() gives it back.
        deeper();
        text(t);
    }
    void end_tag() { close('}'); }
    // {"t":"Name"}
    void unit(const TagText& t) {
        // The object opens and closes within the text, yet its level is still held against the
        // limit before it is given back.
        deeper();
        text(t);
        --depth_;
    }

    // Places commas by position and not through first_, so nested lists leave the flag of the
    // block list alone. An empty vector gives [].
    template <class T, class F>
    void list(const std::vector<T>& items, F&& each) {
        open('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) put(',');
            each(items[i]);
        }
        close(']');
    }

    void inlines(const Inlines& xs) {
        list(xs, [this](const Inline& x) { inline_(x); });
    }
    void blocks(const Blocks& xs) {
        list(xs, [this](const Block& x) { block(x); });
    }
    void block_lists(const std::vector<Blocks>& xs) {
        list(xs, [this](const Blocks& x) { blocks(x); });
    }
    void strings(const std::vector<std::string>& xs) {
        list(xs, [this](const std::string& x) { string(x); });
    }

    // Three fixed places: id x, class c and the pair k, v give ["x",["c"],[["k","v"]]]. Empty
    // parts are still written, as the readers take the elements by position.
    void attributes(const Attributes& a) {
        open('[');
        string(a.id);
        put(',');
        strings(a.classes);
        put(',');
        list(a.pairs, [this](const std::pair<std::string, std::string>& kv) {
            open('[');
            string(kv.first);
            put(',');
            string(kv.second);
            close(']');
        });
        close(']');
    }

    void target(const LinkTarget& t) {
        open('[');
        string(t.url);
        put(',');
        string(t.title);
        close(']');
    }

    // Writes the keys in the order of kCitationFields. The direct reader takes them in any order,
    // so only the look of the output depends on it.
    void citation(const Citation& c) {
        open('{');
        lit("\"citationId\":");
        string(c.id);
        lit(",\"citationPrefix\":");
        inlines(c.prefix);
        lit(",\"citationSuffix\":");
        inlines(c.suffix);
        lit(",\"citationMode\":");
        // The mode is an object of its own, such as {"t":"NormalCitation"}.
        unit(kCitationModeTexts[static_cast<std::size_t>(c.mode)]);
        lit(",\"citationNoteNum\":");
        integer(c.note_num);
        lit(",\"citationHash\":");
        integer(c.hash);
        close('}');
    }

    // [attr, inlines, target]
    void link_like(const Attributes& attr, const Inlines& content, const LinkTarget& t) {
        open('[');
        attributes(attr);
        put(',');
        inlines(content);
        put(',');
        target(t);
        close(']');
    }

    // Serves raw inlines and raw blocks, with the format before the text.
    void text_pair(const std::string& a, const std::string& b) {
        open('[');
        string(a);
        put(',');
        string(b);
        close(']');
    }

    // Recurses through inlines(), and through blocks() for a Note, so the nesting of the document
    // becomes nesting of calls. The limit in deeper() bounds both.
    void inline_(const Inline& x) {
        const std::size_t index = x.index();
        // Space, SoftBreak and LineBreak have to leave before tag(), whose text already opens the
        // contents.
        switch (index) {
        case 10:
        case 11:
        case 12: unit(kInlineUnits[index]); return;
        default: break;
        }
        tag(kInlineTags[index]);
        // From here each remaining alternative needs its branch; one without would leave "c": with
        // no value after it.
        if (const auto* s = std::get_if<Str>(&x)) {
            string(s->text);
        } else if (const auto* e = std::get_if<Emph>(&x)) {
            inlines(e->content);
        } else if (const auto* st = std::get_if<Strong>(&x)) {
            inlines(st->content);
        } else if (const auto* so = std::get_if<Strikeout>(&x)) {
            inlines(so->content);
        } else if (const auto* sp = std::get_if<Superscript>(&x)) {
            inlines(sp->content);
        } else if (const auto* sb = std::get_if<Subscript>(&x)) {
            inlines(sb->content);
        } else if (const auto* sc = std::get_if<SmallCaps>(&x)) {
            inlines(sc->content);
        } else if (const auto* q = std::get_if<Quoted>(&x)) {
            // The contents are a pair, such as [{"t":"DoubleQuote"},[...]].
            open('[');
            unit(kQuoteTypeTexts[static_cast<std::size_t>(q->type)]);
            put(',');
            inlines(q->content);
            close(']');
        } else if (const auto* c = std::get_if<Cite>(&x)) {
            open('[');
            list(*c->citations, [this](const Citation& ci) { citation(ci); });
            put(',');
            inlines(c->content);
            close(']');
        } else if (const auto* co = std::get_if<Code>(&x)) {
            open('[');
            attributes(*co->attr);
            put(',');
            string(co->text);
            close(']');
        } else if (const auto* m = std::get_if<Math>(&x)) {
            open('[');
            unit(kMathTypeTexts[static_cast<std::size_t>(m->type)]);
            put(',');
            string(m->text);
            close(']');
        } else if (const auto* r = std::get_if<RawInline>(&x)) {
            text_pair(*r->format, r->text);
        } else if (const auto* l = std::get_if<Link>(&x)) {
            link_like(*l->attr, l->content, *l->target);
        } else if (const auto* im = std::get_if<Image>(&x)) {
            link_like(*im->attr, im->content, *im->target);
        } else if (const auto* n = std::get_if<Note>(&x)) {
            blocks(n->content);
        } else if (const auto* s2 = std::get_if<Span>(&x)) {
            open('[');
            attributes(*s2->attr);
            put(',');
            inlines(s2->content);
            close(']');
        }
        end_tag();
    }

    // A variant with a single field writes it bare, one with several writes an array in field
    // order. Both block readers take the parts by position, so a change of order here has to be
    // made in them as well.
    void block(const Block& x) {
        const std::size_t index = x.index();
        if (std::holds_alternative<HorizontalRule>(x) || std::holds_alternative<Null>(x)) {
            unit(kBlockUnits[index]);
            return;
        }
        tag(kBlockTags[index]);
        if (const auto* p = std::get_if<Plain>(&x)) {
            inlines(p->content);
        } else if (const auto* pa = std::get_if<Para>(&x)) {
            inlines(pa->content);
        } else if (const auto* lb = std::get_if<LineBlock>(&x)) {
            list(lb->lines, [this](const Inlines& line) { inlines(line); });
        } else if (const auto* cb = std::get_if<CodeBlock>(&x)) {
            open('[');
            attributes(cb->attr);
            put(',');
            string(cb->text);
            close(']');
        } else if (const auto* rb = std::get_if<RawBlock>(&x)) {
            text_pair(rb->format, rb->text);
        } else if (const auto* bq = std::get_if<BlockQuote>(&x)) {
            blocks(bq->content);
        } else if (const auto* ol = std::get_if<OrderedList>(&x)) {
            // The outer bracket holds the numbering and the items, the inner one the numbering
            // itself. A decimal list from 3 begins [[3,{"t":"Decimal"},{"t":"Period"}],[.
            open('[');
            open('[');
            integer(ol->numbering.start);
            put(',');
            unit(kListNumberStyleTexts[static_cast<std::size_t>(ol->numbering.style)]);
            put(',');
            unit(kListNumberDelimTexts[static_cast<std::size_t>(ol->numbering.delim)]);
            close(']');
            put(',');
            block_lists(ol->items);
            close(']');
        } else if (const auto* bl = std::get_if<BulletList>(&x)) {
            block_lists(bl->items);
        } else if (const auto* dl = std::get_if<DefinitionList>(&x)) {
            // An item is a pair of term and definitions without a tag of its own, as items come in
            // a single kind.
            list(dl->items, [this](const DefinitionItem& item) {
                open('[');
                inlines(item.term);
                put(',');
                block_lists(item.definitions);
                close(']');
            });
        } else if (const auto* h = std::get_if<Header>(&x)) {
            open('[');
            integer(h->level);
            put(',');
            attributes(h->attr);
            put(',');
            inlines(h->content);
            close(']');
        } else if (const auto* t = std::get_if<Table>(&x)) {
            // The five parts are written with the lengths they have; whether the column counts
            // agree is not checked.
            open('[');
            inlines(t->caption);
            put(',');
            list(t->aligns, [this](Alignment a) { unit(kAlignmentTexts[static_cast<std::size_t>(a)]); });
            put(',');
            list(t->widths, [this](double w) { number(w); });
            put(',');
            block_lists(t->header);
            put(',');
            // A row is a list of cells and a cell a list of blocks, so three brackets open before
            // the first block of a cell.
            list(t->rows, [this](const TableRow& row) { block_lists(row); });
            close(']');
        } else if (const auto* d = std::get_if<Div>(&x)) {
            open('[');
            attributes(d->attr);
            put(',');
            blocks(d->content);
            close(']');
        }
        end_tag();
    }

    // The map iterates in key order, so the keys come out sorted by bytes whatever the order of
    // insertion. The flag is local because a MetaMap among the values runs this method again.
    void meta_map(const Meta& m) {
        open('{');
        bool first = true;
        for (const auto& [key, value] : m) {
            if (!first) put(',');
            first = false;
            string(key);
            put(':');
            meta_value(value);
        }
        close('}');
    }

    void meta_value(const MetaValue& v) {
        // Every kind of meta value has contents, so there is no unit form to branch off first.
        tag(kMetaTags[v.index()]);
        if (const auto* m = std::get_if<MetaMap>(&v)) {
            meta_map(m->entries);
        } else if (const auto* l = std::get_if<MetaList>(&v)) {
            list(l->items, [this](const MetaValue& item) { meta_value(item); });
        } else if (const auto* b = std::get_if<MetaBool>(&v)) {
            raw(b->value ? "true" : "false");
        } else if (const auto* s = std::get_if<MetaString>(&v)) {
            string(s->text);
        } else if (const auto* i = std::get_if<MetaInlines>(&v)) {
            inlines(i->content);
        } else if (const auto* bs = std::get_if<MetaBlocks>(&v)) {
            blocks(bs->content);
        }
        end_tag();
    }

    // Empty for a writer that keeps the whole text, which is how grow() tells the two modes apart.
    PandocJsonStream::Out out_;
    std::string buf_;
    std::size_t len_ = 0;
    // Objects and arrays open at this point.
    std::size_t depth_ = 0;
    bool first_ = true;  // of the blocks or the paragraph's inlines being written
};

// ---- Reading ----------------------------------------------------------------

using json::At;
using json::Field;

// Describes one family of tagged elements to read_tagged(): the names that give the index and the
// wording for failures.
struct TaggedType {
    std::string_view name;       // "Block"
    std::string_view expecting;  // "adjacently tagged enum Block"
    std::span<const std::string_view> variants;
    // Bit i stands for variants[i], which limits a family to 32 variants; the inlines use 19.
    std::uint32_t unit_mask;  // variants without contents
};

// The three bits are Space, SoftBreak and LineBreak by their place in kInlineNames.
constexpr TaggedType kInlineType{"Inline", "adjacently tagged enum Inline", kInlineNames,
                                 (1u << 10) | (1u << 11) | (1u << 12)};
// Bit 10 is HorizontalRule and bit 13 is Null.
constexpr TaggedType kBlockType{"Block", "adjacently tagged enum Block", kBlockNames, (1u << 10) | (1u << 13)};
constexpr TaggedType kMetaType{"MetaValue", "adjacently tagged enum MetaValue", kMetaNames, 0};

// Reads "t" and finds "c" of a tagged element. Elements read straight from
// the document's top level (the blocks and the meta values) report a "t"
// that is not a string as an expected value, nested ones as a wrong type.
std::pair<std::size_t, Value*> read_tagged(Value& v, const TaggedType& type, bool top) {
    json::Object* o = v.if_object();
    if (!o) json::invalid_type(v, type.expecting);
    Value* c = nullptr;
    Value* t = nullptr;
    for (auto& [key, value] : *o) {
        // Members other than t and c are passed over. Both are collected before either is judged,
        // so their order in the text does not matter.
        if (key.size() != 1) continue;
        if (key[0] == 'c') c = &value;
        if (key[0] == 't') t = &value;
    }
    // Reported before anything about c, because without the name it is not known whether contents
    // are needed.
    if (!t) json::missing_field(v, "t");
    std::size_t index = 0;
    if (t->is_string()) {
        index = json::read_variant(*t, type.variants);
    } else if (t->is_object()) {
        json::invalid_type(*t, "variant identifier");
    } else if (top) {
        json::fail(*t, At::Start, "expected value");
    } else {
        json::invalid_type(*t, "string or map");
    }
    // For a unit variant a null c counts as absent and any other c is a failure. The returned
    // pointer is null, so callers must not use it for these indices.
    if (type.unit_mask & (1u << index)) {
        if (c && !c->is_null())
            json::invalid_type(*c, "unit variant " + std::string(type.name) + "::" + std::string(type.variants[index]));
        return {index, nullptr};
    }
    if (!c) json::missing_field(v, "c");
    return {index, c};
}

// Casts the position of the name to E, which holds because the enumerators count from 0 in table
// order. Members besides t are not looked at.
template <class E, std::size_t N>
E read_enum(Value& v, std::string_view expecting, const std::string_view (&names)[N]) {
    json::Object* o = v.if_object();
    if (!o) json::invalid_type(v, expecting);
    Value* t = o->find("t");
    if (!t) json::missing_field(v, "t");
    return static_cast<E>(json::read_variant(*t, names));
}

// Declared ahead because the readers call each other: a Note holds blocks and blocks hold inlines.
Inline read_inline(Value& v);
Block read_block(Value& v, bool top);
MetaValue read_meta(Value& v, bool top);

// Elements are passed as non-const so that string readers can move texts out of the tree. The tree
// may therefore lack texts after a failure, which is why format_failure() parses again.
template <class T, class F>
std::vector<T> read_list(Value& v, F&& each) {
    json::Array& a = json::read_array(v);
    std::vector<T> out;
    out.reserve(a.size());
    for (Value& e : a) out.push_back(each(e));
    return out;
}

Inlines read_inlines(Value& v) { return read_list<Inline>(v, [](Value& e) { return read_inline(e); }); }
Blocks read_blocks(Value& v, bool top = false) {
    return read_list<Block>(v, [top](Value& e) { return read_block(e, top); });
}
std::vector<Blocks> read_block_lists(Value& v) {
    return read_list<Blocks>(v, [](Value& e) { return read_blocks(e); });
}

Attributes read_attributes(Value& v) {
    Attributes a;
    // Serves both as the expected shape and as the wording for a wrong length.
    const std::string t3 = json::tuple_expectation(3);
    json::read_tuple(v, 3, t3, t3, [&](std::size_t i, Value& e) {
        if (i == 0) {
            a.id = json::take_string(e);
        } else if (i == 1) {
            a.classes = read_list<std::string>(e, [](Value& s) { return json::take_string(s); });
        } else {
            a.pairs = read_list<std::pair<std::string, std::string>>(e, [](Value& p) {
                std::pair<std::string, std::string> kv;
                const std::string t2 = json::tuple_expectation(2);
                json::read_tuple(p, 2, t2, t2, [&](std::size_t k, Value& s) {
                    (k == 0 ? kv.first : kv.second) = json::take_string(s);
                });
                return kv;
            });
        }
    });
    return a;
}

LinkTarget read_target(Value& v) {
    LinkTarget t;
    const std::string t2 = json::tuple_expectation(2);
    json::read_tuple(v, 2, t2, t2, [&](std::size_t i, Value& e) { (i == 0 ? t.url : t.title) = json::take_string(e); });
    return t;
}

// Position 0 takes any signed 64-bit start; the other two are objects with a name, read through
// their tables.
ListNumbering read_numbering(Value& v) {
    ListNumbering n;
    const std::string t3 = json::tuple_expectation(3);
    json::read_tuple(v, 3, t3, t3, [&](std::size_t i, Value& e) {
        if (i == 0)
            n.start = json::read_i64(e);
        else if (i == 1)
            n.style = read_enum<ListNumberStyle>(e, "internally tagged enum ListNumberStyle", kListNumberStyleNames);
        else
            n.delim = read_enum<ListNumberDelim>(e, "internally tagged enum ListNumberDelim", kListNumberDelimNames);
    });
    return n;
}

// The position in this table is the case number in both citation readers, and its length gives the
// full mask in the direct one.
constexpr Field kCitationFields[] = {{"citationId"},   {"citationPrefix"},  {"citationSuffix"},
                                     {"citationMode"}, {"citationNoteNum"}, {"citationHash"}};

Citation read_citation(Value& v) {
    Citation c;
    json::read_record(v, "struct Citation", kCitationFields, [&](std::size_t i, Value& e) {
        switch (i) {
        case 0: c.id = json::take_string(e); break;
        case 1: c.prefix = read_inlines(e); break;
        case 2: c.suffix = read_inlines(e); break;
        case 3: c.mode = read_enum<CitationMode>(e, "internally tagged enum CitationMode", kCitationModeNames); break;
        case 4: c.note_num = json::read_i64(e); break;
        default: c.hash = json::read_i64(e); break;
        }
    });
    return c;
}

// Contents of a tuple variant: the present fields in order, then the length.
template <class F>
void read_variant_tuple(Value& c, std::string_view type, std::string_view variant, std::size_t n, F&& read) {
    // Gives wording such as tuple variant Inline::Quoted, and for a wrong length the same followed
    // by with 2 elements.
    const std::string expected = "tuple variant " + std::string(type) + "::" + std::string(variant);
    json::read_tuple(c, n, expected, expected + " with " + std::to_string(n) + " elements", std::forward<F>(read));
}

// c is null for the indices 10 to 12 only, and their cases do not touch it.
Inline read_inline(Value& v) {
    auto [index, c] = read_tagged(v, kInlineType, false);
    const std::string_view name = kInlineNames[index];
    switch (index) {
    case 0: return Str{json::take_string(*c)};
    case 1: return Emph{read_inlines(*c)};
    case 2: return Strong{read_inlines(*c)};
    case 3: return Strikeout{read_inlines(*c)};
    case 4: return Superscript{read_inlines(*c)};
    case 5: return Subscript{read_inlines(*c)};
    case 6: return SmallCaps{read_inlines(*c)};
    // Variants with several fields are filled in place by the callback. If a later field fails,
    // the exception drops the half-filled local.
    case 7: {
        Quoted q;
        read_variant_tuple(*c, "Inline", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                q.type = read_enum<QuoteType>(e, "internally tagged enum QuoteType", kQuoteTypeNames);
            else
                q.content = read_inlines(e);
        });
        return q;
    }
    case 8: {
        Cite ci;
        read_variant_tuple(*c, "Inline", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                ci.citations = read_list<Citation>(e, [](Value& x) { return read_citation(x); });
            else
                ci.content = read_inlines(e);
        });
        return ci;
    }
    case 9: {
        Code co;
        read_variant_tuple(*c, "Inline", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                co.attr = read_attributes(e);
            else
                co.text = json::take_string(e);
        });
        return co;
    }
    case 10: return Space{};
    case 11: return SoftBreak{};
    case 12: return LineBreak{};
    case 13: {
        Math m;
        read_variant_tuple(*c, "Inline", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                m.type = read_enum<MathType>(e, "internally tagged enum MathType", kMathTypeNames);
            else
                m.text = json::take_string(e);
        });
        return m;
    }
    case 14: {
        RawInline r;
        read_variant_tuple(*c, "Inline", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                r.format = json::take_string(e);
            else
                r.text = json::take_string(e);
        });
        return r;
    }
    // Link and Image have the same three parts, so these are read once and the index decides the
    // type at the end.
    case 15:
    case 16: {
        Attributes attr;
        Inlines content;
        LinkTarget target;
        read_variant_tuple(*c, "Inline", name, 3, [&](std::size_t i, Value& e) {
            if (i == 0)
                attr = read_attributes(e);
            else if (i == 1)
                content = read_inlines(e);
            else
                target = read_target(e);
        });
        if (index == 15) return Link{std::move(attr), std::move(content), std::move(target)};
        return Image{std::move(attr), std::move(content), std::move(target)};
    }
    case 17: return Note{read_blocks(*c)};
    // Index 18, Span, the only one left.
    default: {
        Span s;
        read_variant_tuple(*c, "Inline", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                s.attr = read_attributes(e);
            else
                s.content = read_inlines(e);
        });
        return s;
    }
    }
}

// Nested blocks are read with top false whatever the value here, as the flag goes to read_tagged()
// alone and affects nothing but the wording of a failure.
Block read_block(Value& v, bool top) {
    auto [index, c] = read_tagged(v, kBlockType, top);
    const std::string_view name = kBlockNames[index];
    switch (index) {
    case 0: return Plain{read_inlines(*c)};
    case 1: return Para{read_inlines(*c)};
    case 2: return LineBlock{read_list<Inlines>(*c, [](Value& e) { return read_inlines(e); })};
    case 3: {
        CodeBlock cb;
        read_variant_tuple(*c, "Block", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                cb.attr = read_attributes(e);
            else
                cb.text = json::take_string(e);
        });
        return cb;
    }
    case 4: {
        RawBlock r;
        read_variant_tuple(*c, "Block", name, 2,
                           [&](std::size_t i, Value& e) { (i == 0 ? r.format : r.text) = json::take_string(e); });
        return r;
    }
    case 5: return BlockQuote{read_blocks(*c)};
    case 6: {
        OrderedList ol;
        read_variant_tuple(*c, "Block", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                ol.numbering = read_numbering(e);
            else
                ol.items = read_block_lists(e);
        });
        return ol;
    }
    case 7: return BulletList{read_block_lists(*c)};
    case 8:
        // Items are plain pairs and not tagged elements, so they use the general tuple wording
        // instead of that of a variant.
        return DefinitionList{read_list<DefinitionItem>(*c, [](Value& e) {
            DefinitionItem item;
            const std::string t2 = json::tuple_expectation(2);
            json::read_tuple(e, 2, t2, t2, [&](std::size_t i, Value& x) {
                if (i == 0)
                    item.term = read_inlines(x);
                else
                    item.definitions = read_block_lists(x);
            });
            return item;
        })};
    case 9: {
        Header h;
        read_variant_tuple(*c, "Block", name, 3, [&](std::size_t i, Value& e) {
            if (i == 0)
                h.level = json::read_i64(e);
            else if (i == 1)
                h.attr = read_attributes(e);
            else
                h.content = read_inlines(e);
        });
        return h;
    }
    case 10: return HorizontalRule{};
    case 11: {
        Table t;
        // The lengths of the five parts are not compared with one another: 1 alignment and 3
        // widths are read as they stand.
        read_variant_tuple(*c, "Block", name, 5, [&](std::size_t i, Value& e) {
            switch (i) {
            case 0: t.caption = read_inlines(e); break;
            case 1:
                t.aligns = read_list<Alignment>(e, [](Value& a) {
                    return read_enum<Alignment>(a, "internally tagged enum Alignment", kAlignmentNames);
                });
                break;
            case 2: t.widths = read_list<double>(e, [](Value& w) { return json::read_f64(w); }); break;
            case 3: t.header = read_block_lists(e); break;
            default: t.rows = read_list<TableRow>(e, [](Value& row) { return read_block_lists(row); }); break;
            }
        });
        return t;
    }
    case 12: {
        Div d;
        read_variant_tuple(*c, "Block", name, 2, [&](std::size_t i, Value& e) {
            if (i == 0)
                d.attr = read_attributes(e);
            else
                d.content = read_blocks(e);
        });
        return d;
    }
    default: return Null{};
    }
}

Meta read_meta_map(Value& v, bool top) {
    json::Object& o = json::read_object(v);
    Meta meta;
    // The end hint makes insertion cheap when keys arrive in ascending order; otherwise the place
    // is searched for and the map is still sorted. A key already present is left as it is. Keys
    // are moved too, so a failure is later located by position and not by name.
    for (auto& [key, value] : o) meta.emplace_hint(meta.end(), std::move(key), read_meta(value, top));
    return meta;
}

MetaValue read_meta(Value& v, bool top) {
    auto [index, c] = read_tagged(v, kMetaType, top);
    switch (index) {
    case 0: return MetaMap{read_meta_map(*c, false)};
    case 1: return MetaList{read_list<MetaValue>(*c, [](Value& e) { return read_meta(e, false); })};
    case 2: return MetaBool{json::read_bool(*c)};
    case 3: return MetaString{json::take_string(*c)};
    case 4: return MetaInlines{read_inlines(*c)};
    default: return MetaBlocks{read_blocks(*c)};
    }
}

constexpr Field kPandocFields[] = {{"meta"}, {"blocks"}, {"pandoc-api-version"}};

Pandoc read_pandoc(Value& root) {
    Pandoc doc;
    // The top flag is true in these calls and nowhere else, which marks the elements directly
    // under meta and blocks.
    json::read_record(root, "struct Pandoc", kPandocFields, [&](std::size_t i, Value& e) {
        if (i == 0)
            doc.meta = read_meta_map(e, true);
        else if (i == 1)
            doc.blocks = read_blocks(e, true);
        else
            doc.api_version = read_list<std::uint32_t>(e, [](Value& n) { return json::read_u32(n); });
    });
    return doc;
}


// ---- Reading straight from the text -----------------------------------------

// The common case: a document in the shape the writers produce. Anything
// else (a failure of any kind, a repeated or unknown key, "c" before "t")
// abandons this path, and the generic path decides.
struct Unusual {};

// Descends over the text once, with no tree in between. open() enters a level, and the next_is()
// or comma_or_close() that takes the closing bracket leaves it. A failure throws and leaves the
// reader half-way, so it serves for one attempt only.
class DirectReader {
public:
    explicit DirectReader(std::string_view text) : s_(text) {}

    Pandoc document() {
        Pandoc doc;
        // One flag per key: a repeated key is told from the first, and a missing one is noticed at
        // the end.
        bool meta = false, blocks = false, version = false;
        open('{');
        if (!next_is('}')) {
            do {
                key();
                // The key is compared before the value is read, as reading the value may overwrite
                // tmp_.
                if (tmp_ == "meta" && !meta) {
                    meta = true;
                    doc.meta = meta_map();
                } else if (tmp_ == "blocks" && !blocks) {
                    blocks = true;
                    doc.blocks = block_list();
                } else if (tmp_ == "pandoc-api-version" && !version) {
                    version = true;
                    // A new Pandoc starts with {1, 20}; without this, [1,17] would be appended and
                    // give {1, 20, 1, 17}.
                    doc.api_version.clear();
                    array([&] { doc.api_version.push_back(u32()); });
                } else {
                    unusual();
                }
            } while (comma_or_close('}'));
        }
        // The three keys may come in any order but none may be absent. Past the closing brace only
        // white space is accepted.
        if (!meta || !blocks || !version) unusual();
        s_.skip_ws();
        if (!s_.eof()) unusual();
        return doc;
    }

private:
    [[noreturn]] static void unusual() { throw Unusual{}; }

    // Called on closing brackets right after open() to settle the empty form. When it returns
    // false, only white space has been consumed.
    bool next_is(char c) {
        s_.skip_ws();
        if (s_.eof()) unusual();
        if (s_.peek() != c) return false;
        s_.advance();
        s_.leave();
        return true;
    }
    void expect(char c) {
        s_.skip_ws();
        if (s_.eof() || s_.peek() != c) unusual();
        s_.advance();
    }
    void open(char c) {
        s_.skip_ws();
        if (s_.eof() || s_.peek() != c) unusual();
        s_.enter();
        s_.advance();
    }
    // After an element: true at ",", false at the closing bracket.
    bool comma_or_close(char close) {
        s_.skip_ws();
        if (s_.eof()) unusual();
        const char c = s_.peek();
        s_.advance();
        // The level is left at the bracket only. After a comma the caller has to read another
        // element, so a comma directly before the bracket fails in that read.
        if (c == ',') return true;
        if (c != close) unusual();
        s_.leave();
        return false;
    }
    template <class F>
    void array(F&& each) {
        open('[');
        // The loop reads an element before it looks for a comma, so the empty array has to be
        // settled first.
        if (next_is(']')) return;
        do {
            each();
        } while (comma_or_close(']'));
    }
    void string_into(std::string& out) {
        s_.skip_ws();
        if (s_.eof() || s_.peek() != '"') unusual();
        s_.advance();
        s_.string_body(out);
    }
    std::string string() {
        std::string out;
        string_into(out);
        return out;
    }
    // Reads a key and its colon into tmp_.
    void key() {
        tmp_.clear();
        string_into(tmp_);
        expect(':');
    }
    // A key of one letter and its colon.
    void key_is(char k) {
        s_.skip_ws();
        // Matches the three bytes as they stand. A key spelled with an escape does not match and
        // sends the document to the generic reader.
        const char quoted[3] = {'"', k, '"'};
        if (!s_.skip(std::string_view(quoted, 3))) unusual();
        expect(':');
    }
    json::Value number() {
        s_.skip_ws();
        if (s_.eof() || !(s_.peek() == '-' || (s_.peek() >= '0' && s_.peek() <= '9'))) unusual();
        return s_.number();
    }
    // An unsigned number may be at most 9223372036854775807. A floating-point number is neither
    // negative nor unsigned here, so 1.5 ends this path.
    std::int64_t i64() {
        const json::Value v = number();
        if (const auto* n = v.if_negative()) return *n;
        const auto* u = v.if_unsigned();
        if (!u || *u > static_cast<std::uint64_t>(INT64_MAX)) unusual();
        return static_cast<std::int64_t>(*u);
    }
    std::uint32_t u32() {
        const json::Value v = number();
        // A negative or floating-point number leaves u null; 4294967295 is the largest value
        // accepted.
        const auto* u = v.if_unsigned();
        if (!u || *u > UINT32_MAX) unusual();
        return static_cast<std::uint32_t>(*u);
    }
    // Whole numbers are accepted too, so a width written as 0 becomes 0.0. A number comes in one
    // of three kinds, so with two ruled out the last pointer needs no test.
    double f64() {
        const json::Value v = number();
        if (const auto* d = v.if_float()) return *d;
        if (const auto* u = v.if_unsigned()) return static_cast<double>(*u);
        return static_cast<double>(*v.if_negative());
    }
    bool boolean() {
        s_.skip_ws();
        if (s_.eof()) unusual();
        if (s_.peek() == 't') {
            s_.literal("true");
            return true;
        }
        if (s_.peek() == 'f') {
            s_.literal("false");
            return false;
        }
        unusual();
    }

    static bool same(std::string_view a, std::string_view b) {
        // Equal sizes make the one index valid for both views.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // Reads a variant name and gives its index.
    template <std::size_t N>
    std::size_t name_index(const std::string_view (&names)[N]) {
        s_.skip_ws();
        if (s_.eof() || s_.peek() != '"') unusual();
        std::string_view name;
        // A name given by plain_string() does not pass through tmp_. When the call declines, the
        // position has to be still on the opening quote, which advance() then passes before the
        // body is decoded.
        if (!s_.plain_string(name)) {
            tmp_.clear();
            s_.advance();
            s_.string_body(tmp_);
            name = tmp_;
        }
        // The position of the match is the result: "Para" among the block names gives 1. An
        // unknown name is left for the generic reader to report.
        for (std::size_t i = 0; i < N; ++i)
            if (same(names[i], name)) return i;
        unusual();
    }

    // {"t":"Name" then, for a variant with contents, ,"c": ; returns the index.
    // Unit variants are closed here (an optional "c": null included).
    template <std::size_t N>
    std::size_t tagged(const std::string_view (&names)[N], std::uint32_t unit_mask, bool& has_content) {
        open('{');
        key_is('t');
        const std::size_t index = name_index(names);
        // Both {"t":"Space"} and {"t":"Space","c":null} are taken up to their closing brace, so
        // the caller must neither read contents nor call end_tagged().
        if (unit_mask & (1u << index)) {
            has_content = false;
            if (comma_or_close('}')) {
                key_is('c');
                s_.skip_ws();
                if (s_.eof() || s_.peek() != 'n') unusual();
                s_.literal("null");
                if (comma_or_close('}')) unusual();
            }
            return index;
        }
        // Stops right before the contents with the object still open; the caller reads them and
        // then has to call end_tagged().
        has_content = true;
        expect(',');
        key_is('c');
        return index;
    }
    void end_tagged() {
        // A comma means a further member, which this path does not take.
        if (comma_or_close('}')) unusual();
    }
    // The argument is built, and its text read, before the body runs. That puts the closing brace
    // after the contents in calls such as done(Emph{inline_list()}).
    template <class T>
    T done(T x) {
        end_tagged();
        return x;
    }

    // Stricter than read_enum(): a member besides t abandons the path here and is ignored there.
    template <class E, std::size_t N>
    E enumeration(const std::string_view (&names)[N]) {
        open('{');
        key_is('t');
        const auto e = static_cast<E>(name_index(names));
        if (comma_or_close('}')) unusual();
        return e;
    }

    // [a, b, ...] with exactly the given readers.
    template <class... F>
    void tuple(F&&... fields) {
        open('[');
        bool first = true;
        // The fold runs the readers from left to right, each but the first behind a comma. Too few
        // elements fail at expect(), one too many at comma_or_close().
        auto one = [&](auto&& f) {
            if (!first) expect(',');
            first = false;
            f();
        };
        (one(fields), ...);
        if (comma_or_close(']')) unusual();
    }

    Attributes attributes() {
        Attributes a;
        tuple([&] { string_into(a.id); },
              [&] { array([&] { a.classes.push_back(string()); }); },
              [&] {
                  array([&] {
                      std::pair<std::string, std::string> kv;
                      tuple([&] { string_into(kv.first); }, [&] { string_into(kv.second); });
                      a.pairs.push_back(std::move(kv));
                  });
              });
        return a;
    }

    LinkTarget target() {
        LinkTarget t;
        tuple([&] { string_into(t.url); }, [&] { string_into(t.title); });
        return t;
    }

    Citation citation() {
        Citation c;
        // Bit i is set once kCitationFields[i] has been read, so a bit found set means a repeated
        // key. At the end all six are required: (1 << 6) - 1 = 63.
        unsigned seen = 0;
        open('{');
        if (next_is('}')) unusual();
        do {
            key();
            std::size_t i = 0;
            while (i < std::size(kCitationFields) && kCitationFields[i].name != tmp_) ++i;
            if (i == std::size(kCitationFields) || (seen & (1u << i))) unusual();
            seen |= 1u << i;
            switch (i) {
            case 0: string_into(c.id); break;
            case 1: c.prefix = inline_list(); break;
            case 2: c.suffix = inline_list(); break;
            case 3: c.mode = enumeration<CitationMode>(kCitationModeNames); break;
            case 4: c.note_num = i64(); break;
            default: c.hash = i64(); break;
            }
        } while (comma_or_close('}'));
        if (seen != (1u << std::size(kCitationFields)) - 1) unusual();
        return c;
    }

    // Lists collect their elements on a shared stack and move them into a
    // vector of exactly their size.
    Inlines inline_list() {
        // Where this list's part of the stack begins, kept as an index because nested pushes can
        // reallocate the stack. With 2 inlines collected and an Emph of 3 next, the inner list has
        // base 2, fills the stack to 5, moves its 3 out and shrinks it to 2 before the Emph itself
        // is pushed.
        const std::size_t base = inline_stack_.size();
        array([&] { inline_stack_.push_back(inline_()); });
        Inlines out(std::make_move_iterator(inline_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                    std::make_move_iterator(inline_stack_.end()));
        // Drops the moved-from elements and gives the enclosing list its part of the stack back.
        inline_stack_.resize(base);
        return out;
    }
    Blocks block_list() {
        // Blocks have a stack of their own, so those of a Note collect here while the inlines
        // around it wait on theirs.
        const std::size_t base = block_stack_.size();
        array([&] { block_stack_.push_back(block()); });
        Blocks out(std::make_move_iterator(block_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                   std::make_move_iterator(block_stack_.end()));
        block_stack_.resize(base);
        return out;
    }
    std::vector<Blocks> block_lists() {
        // The outer vector is a local one; each list in it still passes through the block stack.
        std::vector<Blocks> out;
        array([&] { out.push_back(block_list()); });
        return out;
    }

    Inline inline_() {
        bool has_content = false;
        // Shares its mask with the generic reader, so both agree on which names have no contents.
        const std::size_t index = tagged(kInlineNames, kInlineType.unit_mask, has_content);
        if (!has_content) {
            switch (index) {
            case 10: return Space{};
            case 11: return SoftBreak{};
            default: return LineBreak{};
            }
        }
        switch (index) {
        case 0: {
            Str x;
            string_into(x.text);
            // The brace has to be taken before returning, or the enclosing array would find it in
            // place of a comma or bracket.
            end_tagged();
            return x;
        }
        case 1: return done(Emph{inline_list()});
        case 2: return done(Strong{inline_list()});
        case 3: return done(Strikeout{inline_list()});
        case 4: return done(Superscript{inline_list()});
        case 5: return done(Subscript{inline_list()});
        case 6: return done(SmallCaps{inline_list()});
        case 7: {
            Quoted q;
            tuple([&] { q.type = enumeration<QuoteType>(kQuoteTypeNames); }, [&] { q.content = inline_list(); });
            end_tagged();
            return q;
        }
        case 8: {
            Cite c;
            tuple([&] { array([&] { c.citations->push_back(citation()); }); }, [&] { c.content = inline_list(); });
            end_tagged();
            return c;
        }
        case 9: {
            Code c;
            tuple([&] { c.attr = attributes(); }, [&] { string_into(c.text); });
            end_tagged();
            return c;
        }
        case 13: {
            Math m;
            tuple([&] { m.type = enumeration<MathType>(kMathTypeNames); }, [&] { string_into(m.text); });
            end_tagged();
            return m;
        }
        case 14: {
            RawInline r;
            tuple([&] { string_into(*r.format); }, [&] { string_into(r.text); });
            end_tagged();
            return r;
        }
        case 15: {
            Link l;
            tuple([&] { l.attr = attributes(); }, [&] { l.content = inline_list(); }, [&] { l.target = target(); });
            end_tagged();
            return l;
        }
        case 16: {
            Image im;
            tuple([&] { im.attr = attributes(); }, [&] { im.content = inline_list(); }, [&] { im.target = target(); });
            end_tagged();
            return im;
        }
        case 17: return done(Note{block_list()});
        default: {
            Span sp;
            tuple([&] { sp.attr = attributes(); }, [&] { sp.content = inline_list(); });
            end_tagged();
            return sp;
        }
        }
        unusual();
    }

    Block block() {
        bool has_content = false;
        const std::size_t index = tagged(kBlockNames, kBlockType.unit_mask, has_content);
        // The mask lets only 10 and 13 come here.
        if (!has_content) return index == 10 ? Block(HorizontalRule{}) : Block(Null{});
        switch (index) {
        case 0: return done(Plain{inline_list()});
        case 1: return done(Para{inline_list()});
        case 2: {
            LineBlock lb;
            array([&] { lb.lines.push_back(inline_list()); });
            end_tagged();
            return lb;
        }
        case 3: {
            CodeBlock cb;
            tuple([&] { cb.attr = attributes(); }, [&] { string_into(cb.text); });
            end_tagged();
            return cb;
        }
        case 4: {
            RawBlock r;
            tuple([&] { string_into(r.format); }, [&] { string_into(r.text); });
            end_tagged();
            return r;
        }
        case 5: return done(BlockQuote{block_list()});
        case 6: {
            OrderedList ol;
            // The numbering is a tuple of three within the tuple of two, matching the doubled
            // bracket of the writer.
            tuple(
                [&] {
                    tuple([&] { ol.numbering.start = i64(); },
                          [&] { ol.numbering.style = enumeration<ListNumberStyle>(kListNumberStyleNames); },
                          [&] { ol.numbering.delim = enumeration<ListNumberDelim>(kListNumberDelimNames); });
                },
                [&] { ol.items = block_lists(); });
            end_tagged();
            return ol;
        }
        case 7: return done(BulletList{block_lists()});
        case 8: {
            DefinitionList dl;
            array([&] {
                DefinitionItem item;
                tuple([&] { item.term = inline_list(); }, [&] { item.definitions = block_lists(); });
                dl.items.push_back(std::move(item));
            });
            end_tagged();
            return dl;
        }
        case 9: {
            Header h;
            tuple([&] { h.level = i64(); }, [&] { h.attr = attributes(); }, [&] { h.content = inline_list(); });
            end_tagged();
            return h;
        }
        case 11: {
            Table t;
            // The order of these readers is the order of the parts in the text, so they cannot be
            // rearranged.
            tuple([&] { t.caption = inline_list(); },
                  [&] { array([&] { t.aligns.push_back(enumeration<Alignment>(kAlignmentNames)); }); },
                  [&] { array([&] { t.widths.push_back(f64()); }); }, [&] { t.header = block_lists(); },
                  [&] { array([&] { t.rows.push_back(block_lists()); }); });
            end_tagged();
            return t;
        }
        default: {
            Div d;
            tuple([&] { d.attr = attributes(); }, [&] { d.content = block_list(); });
            end_tagged();
            return d;
        }
        }
        unusual();
    }

    Meta meta_map() {
        Meta m;
        open('{');
        if (next_is('}')) return m;
        do {
            // Kept in a string of its own because reading the value can overwrite tmp_ before the
            // entry is inserted.
            std::string k = string();
            expect(':');
            MetaValue v = meta_value();
            // emplace() does not replace an existing entry; the repeated key is left for the
            // generic reader to settle.
            if (!m.emplace(std::move(k), std::move(v)).second) unusual();
        } while (comma_or_close('}'));
        return m;
    }

    MetaValue meta_value() {
        bool has_content = false;
        // With a mask of 0 every name has contents, so has_content is not looked at afterwards.
        const std::size_t index = tagged(kMetaNames, 0, has_content);
        switch (index) {
        case 0: return done(MetaMap{meta_map()});
        case 1: {
            MetaList l;
            array([&] { l.items.push_back(meta_value()); });
            end_tagged();
            return l;
        }
        case 2: return done(MetaBool{boolean()});
        case 3: return done(MetaString{string()});
        case 4: return done(MetaInlines{inline_list()});
        default: return done(MetaBlocks{block_list()});
        }
        unusual();
    }

    json::Scanner s_;
    // Scratch for keys and for names that plain_string() declines; what it holds lasts until the
    // next of them is read.
    std::string tmp_;
    // Holds the finished elements of all inline lists now open, those of the outermost at the
    // bottom.
    std::vector<Inline> inline_stack_;
    std::vector<Block> block_stack_;
};

// Indices from `root` down to `target` (array positions and member
// positions). The reader may have moved texts out of the tree, but its shape
// is intact.
bool find_path(const Value& node, const Value* target, std::vector<std::size_t>& path) {
    // Nodes are told apart by address, since equal values can occur more than once.
    if (&node == target) return true;
    if (const json::Array* a = node.if_array()) {
        for (std::size_t i = 0; i < a->size(); ++i) {
            // The position goes on before the descent and comes off after a miss, so on success
            // path holds exactly the way down. With blocks as the second member, the first block
            // has the path 1, 0.
            path.push_back(i);
            if (find_path((*a)[i], target, path)) return true;
            path.pop_back();
        }
    } else if (const json::Object* o = node.if_object()) {
        std::size_t i = 0;
        for (const auto& member : *o) {
            path.push_back(i++);
            if (find_path(member.second, target, path)) return true;
            path.pop_back();
        }
    }
    return false;
}

// Positions found in one tree are followed in another, which works only when both were parsed from
// the same text. An empty path gives the root.
const Value& follow(const Value& root, const std::vector<std::size_t>& path) {
    const Value* v = &root;
    for (const std::size_t i : path) {
        if (const json::Array* a = v->if_array())
            v = &(*a)[i];
        else
            v = &(std::next(v->if_object()->begin(), static_cast<std::ptrdiff_t>(i))->second);
    }
    return *v;
}

// "json is not in the pandoc format" with the reader's failure placed in the
// pretty form of the document, followed by that form.
std::string format_failure(std::string_view text, const Value& read_tree, const json::TypeError& e) {
    std::vector<std::size_t> path;
    // The failure refers to a node inside read_tree, so that tree has to be alive and in place. If
    // the node is not found, path stays empty and the failure is placed at the root.
    find_path(read_tree, &e.node(), path);
    // Parsed anew because reading may have moved texts out of the first tree, and the message is
    // to show them.
    const Value fresh = json::parse(text);
    // Deep nesting makes the pretty form up to ~250 times the size of the
    // text; past a generous bound only its head is kept.
    const std::size_t limit = 16 * text.size() + (std::size_t{1} << 20);
    const json::PrettyText pretty = json::to_pretty_at(fresh, follow(fresh, path), e.at(), limit);
    // Joins the reader's reason to the anchor in the pretty form, so the place named fits the text
    // printed below it and not the input.
    const json::Error failure(e.reason(), pretty.anchor);
    std::string message = "json is not in the pandoc format: " + failure.diagnostic() + "\n" + pretty.text;
    if (pretty.full_size > pretty.text.size())
        message += "\n[" + std::to_string(pretty.full_size - pretty.text.size()) + " more bytes left out]";
    return message;
}

}  // namespace

// Holds the whole text in memory; PandocJsonStream gives it in pieces.
std::string pandoc_to_json(const Pandoc& doc) {
    Writer w;
    w.document(doc);
    return w.finish();
}

// Defined here, where Writer is known; the class itself keeps only a pointer to it.
struct PandocJsonStream::State {
    Writer writer;
};

PandocJsonStream::PandocJsonStream(const Meta& meta, Out out, std::size_t piece_size)
    : state_(std::make_unique<State>(State{Writer(std::move(out), piece_size)})) {
    // Writes the opening at once, so out may be called before the constructor returns when the
    // metadata fills a piece.
    state_->writer.begin_document(meta);
}

// Defaulted at this point because destroying the unique_ptr needs State to be complete. Nothing is
// flushed: the last of the text goes out in finish() only.
PandocJsonStream::~PandocJsonStream() = default;

// Must not come between begin_paragraph() and end_paragraph(), where the block would land among
// the inlines.
void PandocJsonStream::add(const Block& block) { state_->writer.next_block(block); }

void PandocJsonStream::begin_paragraph() { state_->writer.begin_paragraph(); }

void PandocJsonStream::add_inlines(std::span<const Inline> slice) { state_->writer.paragraph_inlines(slice); }

void PandocJsonStream::end_paragraph() { state_->writer.end_paragraph(); }

// Comes last, after the final block or end_paragraph(). The flush hands out the rest, which would
// otherwise stay in the buffer.
void PandocJsonStream::finish(const std::vector<std::uint32_t>& api_version) {
    state_->writer.end_document(api_version);
    state_->writer.flush();
}

namespace detail {

bool pandoc_from_json_direct(std::string_view text, Pandoc& out) {
    try {
        // out is assigned only when document() returns, so after a false result it is as the
        // caller passed it. Unusual from the reader's checks and json::Error from the scanner both
        // lead there.
        out = DirectReader(text).document();
        return true;
    } catch (const Unusual&) {
    } catch (const json::Error&) {
    }
    return false;
}

Pandoc pandoc_from_json_generic(std::string_view text) {
    // Declared outside the try blocks because a json::TypeError refers to a node of this tree,
    // which format_failure() still has to find in the handler.
    json::Value root;
    try {
        root = json::parse(text);
    } catch (const json::Error& e) {
        throw Error(std::string("failed to parse json: ") + e.what());
    }
    // The object and its version key are tested before any content is read, so a document without
    // the key gets the request to update and not a failure about some block.
    if (!root.is_object()) throw Error("broken pandoc json");
    if (!root.if_object()->contains("pandoc-api-version"))
        throw Error("Please update your pandoc to at least version 1.18 or use an older version of `leafwork`");
    try {
        return read_pandoc(root);
    } catch (const json::TypeError& e) {
        throw Error(format_failure(text, root, e));
    }
}

}  // namespace detail

Pandoc pandoc_from_json(std::string_view text) {
    Pandoc doc;
    // The generic path also words the failures, so text that is broken is gone through again from
    // the start.
    if (!detail::pandoc_from_json_direct(text, doc)) doc = detail::pandoc_from_json_generic(text);
    const auto& version = doc.api_version;
    // The size is tested first because the other tests index the vector. {1, 17} and {1, 20, 4}
    // pass; {1}, {1, 16}, {1, 21} and {2, 0} do not. Components after the second are not looked
    // at.
    if (version.size() < 2 || version[0] != 1 || version[1] < 17 || version[1] > 20)
        throw Error("please file a bug report against `leafwork` to update for the newest pandoc version");
    return doc;
}

}  // namespace veltro
