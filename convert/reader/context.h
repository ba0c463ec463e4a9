// The state of one DOCX-to-tree conversion and the steps shared by its
// files. Internal to convert/reader (tests use it too).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/shared_bytes.h"
#include "convert/reader/reader.h"
#include "docx/documents.h"
#include "model/ast.h"
#include "model/heading_id.h"

namespace veltro::docx {
class PackageReader;
class ParagraphRest;
}  // namespace veltro::docx

namespace veltro::convert {

struct StyleInfo {
    const docx::Style* style = nullptr;
    std::string lower_name;  // display name, full Unicode lower-casing
};

// Hashes strings and string views alike, so lookups need no copy.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Media files to write below `directory`, in the order met, by their
// references, and their paths (lexically normal) for telling whether a file
// is there.
struct PendingMedia {
    std::filesystem::path directory;
    std::vector<std::pair<std::string, SharedBytes>> files;
    std::set<std::filesystem::path> paths;
};

struct ReaderContext {
    std::filesystem::path directory;  // media files go below it
    std::string media;                // media folder name as given
    const std::vector<docx::Footnote>* footnotes = nullptr;
    const std::vector<docx::Endnote>* endnotes = nullptr;
    const docx::Numberings* numberings = nullptr;
    const std::vector<docx::Style>* styles = nullptr;
    using Targets = std::map<std::string, std::string, std::less<>>;
    Targets bookmark_targets;  // bookmark name -> heading id
    // Bookmarks that links read so far looked up (a read of one pass): a
    // heading met later with one of them makes that read stop (ForwardLink).
    std::set<std::string, std::less<>> pointed_bookmarks;
    std::size_t links_made = 0;  // Link inlines made so far (all are made by one step)
    std::map<std::string, std::uint32_t> heading_ids;     // heading id -> duplicates seen
    bool write_images = true;
    // Set while a read may still be undone: media files are noted there,
    // to be written once it has ended, instead of written at once.
    PendingMedia* pending_media = nullptr;
    const BeforeMedia* before_media = nullptr;  // called before each media file is written
    std::vector<std::string> image_paths;
    // Media references of the pictures met, by their shared bytes and
    // extension: a picture shown many times is digested and written once.
    std::map<std::pair<const void*, std::string>, std::string> media_by_bytes;
    bool convert_math = true;
    // Set while a paragraph whose kind takes its text verbatim (code, raw
    // HTML, metadata) is read: runs then keep their text as it stands instead
    // of being wrapped in emphasis with white space joined.
    bool verbatim_runs = false;
    // Set while the inlines of a paragraph are cleaned up as they are
    // appended (as normalize_inlines would do after), so no raw list is made.
    bool normalize_runs = false;
    // The list and its length right after a run of the math character
    // styles was added to it: the next such run joins that formula while
    // nothing came between.
    const Inlines* styled_math_list = nullptr;
    std::size_t styled_math_size = 0;

    // Lookups built once from the package (first entry of an id wins).
    std::unordered_map<std::string, StyleInfo, StringHash, std::equal_to<>> style_by_id;
    std::unordered_map<std::size_t, const docx::Numbering*> numbering_by_id;
    std::unordered_map<std::size_t, const docx::AbstractNumbering*> abstract_by_id;
    std::unordered_map<std::size_t, const docx::Footnote*> footnote_by_id;
    std::unordered_map<std::size_t, const docx::Endnote*> endnote_by_id;
    // Notes being expanded (kind, id): a note met again inside itself is
    // left empty.
    std::vector<std::pair<bool, std::size_t>> open_notes;
    // Body children that note expansion may still copy: every reference
    // gets its own copy of the note, so notes that refer to other notes could
    // otherwise multiply without end. Past it, notes are left empty.
    std::size_t note_budget = 0;
    // Working room of normalize_inlines.
    Inlines scratch;
    // Working lists of paragraphs being read (notes nest them), kept for
    // their capacity.
    std::vector<std::unique_ptr<Inlines>> buffers;
    std::size_t buffers_used = 0;
};

// A working list of the context for one paragraph, handed back empty.
class InlineBuffer {
public:
    explicit InlineBuffer(ReaderContext& ctx);
    ~InlineBuffer();
    InlineBuffer(const InlineBuffer&) = delete;
    InlineBuffer& operator=(const InlineBuffer&) = delete;
    Inlines& inlines;

private:
    ReaderContext& ctx_;
};

// The inlines moved into a list of about their size (at most an eighth
// more): a list that was reserved close to its size is handed over whole,
// others are copied into one of their exact size. `from` is left empty.
Inlines take_exact(Inlines& from);

// A context over the package's styles, numbering and notes; the package
// must outlive it.
ReaderContext make_reader_context(const docx::DocxPackage& package, std::filesystem::path directory,
                                  std::string media, bool write_images, bool convert_math);

// Body children in a content list, table cells included.
std::size_t child_count(const std::vector<docx::DocumentChild>& children);

// The style with that id, or nullptr.
const StyleInfo* find_style(const ReaderContext& ctx, std::string_view id);
// The style paragraph properties name, or nullptr.
const StyleInfo* style_info(const docx::ParagraphProperty& property, const ReaderContext& ctx);
// The style a paragraph names, or nullptr.
const StyleInfo* paragraph_style_info(const docx::Paragraph& paragraph, const ReaderContext& ctx);

// Raised by a read of one pass when a heading takes a bookmark that a link
// read before it looked up (the link pointed further on, or at a heading
// that took the bookmark before): that read is undone and the body read
// twice instead.
struct ForwardLink {};

// Writes the files noted, in order, `before_media` called before each; a
// failure is raised as writing at once would raise it.
void write_pending_media(const PendingMedia& media, const BeforeMedia& before_media);

// ---- Body sources ---------------------------------------------------------------

// Takes a body child of a document; it may release what the child holds.
// A long paragraph may come before its end, with `rest` to read the rest
// of its children (see docx::PackageReader::stream_body); `rest` is null
// for other children.
using BodyChildSink = std::function<void(docx::DocumentChild&, docx::ParagraphRest* rest)>;
// Picks from its properties a paragraph a skim of the body hands over whole.
using WholeParagraph = std::function<bool(const docx::ParagraphProperty&)>;
// Hands the body children of a document to the sink in order, from the
// first each time it is called. Given `whole`, it may skim (failing as a
// full read would): a paragraph that `whole` does not pick may then come
// with only its children that refer to a note or are formulas.
using BodyReader = std::function<void(const BodyChildSink&, const WholeParagraph* whole)>;

// The blocks of a document whose body children come from `body`, which is
// called twice: once, skimming, to find the headings that links point to,
// once to convert. `parts` gives the styles, numbering and notes (its own
// body is not read). Every child of the first call is read to the end even
// when a paragraph fails, so that a failure of `body` itself comes before
// any block. The blocks go to `sink` (options.blocks is not looked at).
void read_body_blocks(const docx::DocxPackage& parts, const BodyReader& body, const ReadOptions& options,
                      const ReadBlockSink& sink);

// Why a read of package bytes a body child at a time leaves the package to
// the whole read (parse_docx_package, then the conversion of the package),
// nothing having gone to the sinks, or `discard` having been called.
enum class CannotStream {
    // The main document is neither big nor very repetitive: the package
    // model costs little.
    SmallDocument,
    // The package has a fault: the whole read reports its first one, in the
    // order it reads the parts.
    PackageFault,
    // A paragraph has its properties after its children: a skim cannot
    // tell what to keep of it.
    LateProperties,
};

// The blocks of a package read through `reader` a body child at a time
// (see ReadOptions::discard), or why it is not read so. Only faults of the
// package are turned into a reason; every other failure is raised, once
// the whole body has been read without a fault of the package (which the
// whole read would report first).
std::optional<CannotStream> read_streamed(docx::PackageReader& reader, const ReadOptions& options,
                                          const ReadBlockSink& sink, const std::function<void()>& discard);

// ---- Reader items -------------------------------------------------------------

struct PlainBlock {
    Block block;
};
struct ListContinuation {
    Block block;
};
struct ListEntry {
    Block block;  // the paragraph's Para
    std::size_t numbering_id = 0;
    std::size_t level = 0;
    std::int64_t start = 1;
    bool ordered = false;
    // The abstract numbering: instances of one count on together.
    std::size_t list_id = 0;
    // The instance overrides the level's start: its first item restarts
    // the count there.
    bool restarts = false;
};
using ReaderItem = std::variant<PlainBlock, ListContinuation, ListEntry>;

// ---- Steps ------------------------------------------------------------------------

ReaderItem read_docx_paragraph(const docx::Paragraph& paragraph, ReaderContext& ctx);
// Whether a body paragraph reads as a lone Para (no list, quote, heading,
// code or raw kind): its inlines may then be read in slices.
bool reads_as_para(const docx::Paragraph& paragraph, const ReaderContext& ctx);

// Whether a paragraph may give `count` inlines or more (runs of other
// paragraph children counted as one): paragraphs smaller than a slice are
// read whole.
bool may_give_many_inlines(const docx::Paragraph& paragraph, std::size_t count);

// The inlines of such a paragraph a slice at a time, as read_docx_paragraph
// would give them in one list: about `slice_size` elements per slice (more
// when one child makes more). With `release` set, what each child of the
// paragraph holds is let go once read. Given `rest`, the paragraph's
// children are the first of it, and the next ones are read from `rest`
// as those are used up.
class ParagraphSlices final : public InlineSlices {
public:
    ParagraphSlices(docx::Paragraph& paragraph, ReaderContext& ctx, std::size_t slice_size, bool release,
                    docx::ParagraphRest* rest = nullptr);
    ~ParagraphSlices() override;
    ParagraphSlices(const ParagraphSlices&) = delete;
    ParagraphSlices& operator=(const ParagraphSlices&) = delete;

    bool next(Inlines& slice) override;
    // The texts of the children read so far and not yet used.
    std::size_t text_size() const override;

private:
    // Reads on until the buffer holds more than a slice or the paragraph
    // ends.
    void fill();
    void finish_child();
    // Whether a child is left to read, the next batch read in when the
    // paragraph's children are used up.
    bool has_child();

    docx::Paragraph& paragraph_;
    ReaderContext& ctx_;
    const docx::Style* paragraph_style_;
    std::size_t slice_size_;
    bool release_;
    docx::ParagraphRest* rest_;
    InlineBuffer buffer_;
    std::size_t child_ = 0;     // paragraph child being read
    std::size_t run_child_ = 0; // within a plain run being read child by child
    std::size_t text_at_ = 0;   // within a long text of it
    bool outer_verbatim_;
    bool outer_normalize_;
};

Inlines read_docx_run(const docx::Run& run, ReaderContext& ctx, const docx::Style* paragraph_style);
// The same, appending to `out`; append_paragraph_child returns false for
// children that give nothing.
void append_run(const docx::Run& run, ReaderContext& ctx, const docx::Style* paragraph_style, Inlines& out);
bool append_paragraph_child(const docx::ParagraphChild& child, ReaderContext& ctx, const docx::Style* paragraph_style,
                            Inlines& out);
// Whether a run's children each go into the paragraph as they stand (no
// emphasis or character style makes one element of them); false for a
// hidden run. Such a run may be appended child by child with
// append_plain_run_child, with the same result.
bool is_plain_styled_run(const docx::Run& run, const ReaderContext& ctx, const docx::Style* paragraph_style);
inline bool is_plain_run(const docx::Run& run, const ReaderContext& ctx, const docx::Style* paragraph_style) {
    // Most runs set none of what is looked at.
    const docx::RunProperty& own = *run.property;
    if (own.vanish) return false;
    if (!own.style && !own.bold && !own.italic && !own.strike) return true;
    return is_plain_styled_run(run, ctx, paragraph_style);
}
void append_plain_run_child(const docx::RunChild& child, ReaderContext& ctx, Inlines& out);
// Appends a piece of a text of such a run in a paragraph that cleans up its
// inlines: from `from` to the end of the first white-space character at or
// past `from + about` (or the text's end), which it returns. A text appended
// piece by piece gives what it gives whole.
std::size_t append_text_words(std::string_view text, std::size_t from, std::size_t about, Inlines& out);
std::optional<Inline> read_docx_run_content(const docx::RunChild& content, ReaderContext& ctx);

// Blocks of the content of a table cell or a note: no lists are formed and
// no rules added; nested tables stay tables.
Blocks read_docx_paragraph_blocks(const std::vector<docx::DocumentChild>& children, ReaderContext& ctx);
Block read_docx_table(const docx::DocxTable& table, ReaderContext& ctx);

Inlines normalize_inlines(Inlines inlines);
// The same with working room that keeps its capacity between calls.
Inlines normalize_inlines(Inlines inlines, Inlines& scratch);
std::string inline_plain_text(const Inlines& inlines);

// The check-box characters of task items.
inline constexpr std::string_view kChecked = "\u2612";
inline constexpr std::string_view kUnchecked = "\u2610";

// ---- Text helpers ------------------------------------------------------------------

// Pieces between white-space characters (empty pieces kept).
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace veltro::convert
