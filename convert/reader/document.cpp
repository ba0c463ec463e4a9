// The driver: body to items, code-block joining, list grouping, front
// matter, bookmark links, tables.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "common/error.h"
#include "common/unicode_case.h"
#include "convert/reader/context.h"
#include "convert/reader/reader.h"
#include "docx/reader/reader.h"
#include "model/walk.h"

namespace veltro::convert {

namespace {

// Lists nested deeper than this continue at the deepest level.
constexpr std::size_t kMaxListNesting = 32;

struct ListNode;
using Node = std::variant<Block, std::unique_ptr<ListNode>>;
struct ListNode {
    std::vector<std::vector<Node>> items;
    std::int64_t start = 1;
    bool ordered = false;
    std::size_t list_id = 0;  // the abstract numbering of its items
};

Block node_to_block(Node& node);

Block list_to_block(ListNode& list) {
    std::vector<ListItem> items;
    items.reserve(list.items.size());
    for (auto& item : list.items) {
        Blocks blocks;
        blocks.reserve(item.size());
        for (auto& node : item) blocks.push_back(node_to_block(node));
        items.push_back(std::move(blocks));
    }
    if (list.ordered) return OrderedList{{list.start, ListNumberStyle::DefaultStyle, ListNumberDelim::DefaultDelim}, std::move(items)};
    return BulletList{std::move(items)};
}

Block node_to_block(Node& node) {
    if (auto* block = std::get_if<Block>(&node)) return std::move(*block);
    return list_to_block(*std::get<std::unique_ptr<ListNode>>(node));
}

// The item list the next node goes into: the last item of the list (a new
// one when it has none).
std::vector<Node>& last_item(ListNode& list) {
    if (list.items.empty()) list.items.emplace_back();
    return list.items.back();
}

Block& item_block(ReaderItem& item) {
    return std::visit([](auto& i) -> Block& { return i.block; }, item);
}

// Joins `block` into `into` as a line of its code when both are code blocks
// (a list entry holds a Para, so it never joins).
bool join_code_lines(Block& into, Block& block) {
    auto* code = std::get_if<CodeBlock>(&into.variant());
    auto* next = std::get_if<CodeBlock>(&block.variant());
    if (code == nullptr || next == nullptr) return false;
    auto& text = code->text;
    auto& line = next->text;
    if (text.empty()) {
        text = std::move(line);
    } else {
        text += '\n';
        text += line;
    }
    return true;
}

// ---- Bookmark links --------------------------------------------------------------

// Internal links to bookmarks point at the headings that carry them (a
// link's own text is not looked into). The targets are either all the
// document's, found before, or, in a read of one pass, those of the
// headings read so far; the names looked up are then noted, and a heading
// met later with one of them stops that read (ForwardLink).
class BookmarkLinks {
public:
    // All the targets.
    explicit BookmarkLinks(const ReaderContext::Targets& targets) : targets_(targets) {}
    // Those of the context so far, growing; the names looked up are noted
    // in its pointed_bookmarks. Inlines are looked into once it has made a
    // link.
    explicit BookmarkLinks(ReaderContext& ctx) : targets_(ctx.bookmark_targets), live_(&ctx) {}

    bool active() const { return live_ != nullptr ? live_->links_made > 0 : !targets_.empty(); }

    // For walk_inlines: false for a link (its text is not looked into).
    bool point(Inline& item) const {
        auto* link = std::get_if<Link>(&item);
        if (!link) return true;
        const std::string& url = std::as_const(link->target)->url;  // a read gives no target of its own
        if (url.starts_with("#")) {
            const std::string_view name = std::string_view(url).substr(1);
            if (live_ != nullptr && !live_->pointed_bookmarks.contains(name)) live_->pointed_bookmarks.emplace(name);
            const auto it = targets_.find(name);
            if (it != targets_.end()) link->target->url = "#" + it->second;
        }
        return false;
    }

    void point(Block& block) const {
        if (!active()) return;
        walk_inlines(block, [&](Inline& item) { return point(item); });
    }

private:
    const ReaderContext::Targets& targets_;
    ReaderContext* live_ = nullptr;
};

// A paragraph's slices with their bookmark links pointed at their headings.
class PointedSlices final : public InlineSlices {
public:
    PointedSlices(InlineSlices& slices, const BookmarkLinks& links) : slices_(slices), links_(links) {}

    bool next(Inlines& slice) override {
        if (!slices_.next(slice)) return false;
        if (links_.active()) {
            walk_paragraph_inlines(slice, [&](Inline& item) { return links_.point(item); });
        }
        return true;
    }
    std::size_t text_size() const override { return slices_.text_size(); }

private:
    InlineSlices& slices_;
    const BookmarkLinks& links_;
};

}  // namespace

std::size_t child_count(const std::vector<docx::DocumentChild>& children) {
    std::size_t count = children.size();
    for (const auto& child : children) {
        if (const auto* table = std::get_if<docx::DocxTable>(&child.variant())) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) count += child_count(cell.children);
            }
        }
    }
    return count;
}

const StyleInfo* find_style(const ReaderContext& ctx, std::string_view id) {
    const auto it = ctx.style_by_id.find(id);
    return it == ctx.style_by_id.end() ? nullptr : &it->second;
}

const StyleInfo* style_info(const docx::ParagraphProperty& property, const ReaderContext& ctx) {
    return find_style(ctx, property.style ? std::string_view(*property.style) : std::string_view());
}

const StyleInfo* paragraph_style_info(const docx::Paragraph& paragraph, const ReaderContext& ctx) {
    return style_info(paragraph.property, ctx);
}

ReaderContext make_reader_context(const docx::DocxPackage& package, std::filesystem::path directory,
                                  std::string media, bool write_images, bool convert_math) {
    ReaderContext ctx;
    ctx.directory = std::move(directory);
    ctx.media = std::move(media);
    ctx.footnotes = &package.footnotes;
    ctx.endnotes = &package.endnotes;
    ctx.numberings = &package.numberings;
    ctx.styles = &package.styles.styles;
    ctx.write_images = write_images;
    ctx.convert_math = convert_math;
    for (const auto& style : package.styles.styles) {
        if (ctx.style_by_id.contains(style.style_id)) continue;
        ctx.style_by_id.emplace(style.style_id, StyleInfo{&style, unicode::lower_case(style.name)});
    }
    // Room for each note to be referenced a few times over.
    std::size_t notes = 0;
    for (const auto& n : package.footnotes) notes += child_count(n.content);
    for (const auto& n : package.endnotes) notes += child_count(n.content);
    ctx.note_budget = notes * 4 + 100000;
    for (const auto& n : package.numberings.numberings) ctx.numbering_by_id.try_emplace(n.id, &n);
    for (const auto& a : package.numberings.abstract_numberings) ctx.abstract_by_id.try_emplace(a.id, &a);
    for (const auto& n : package.footnotes) ctx.footnote_by_id.try_emplace(n.id, &n);
    for (const auto& n : package.endnotes) ctx.endnote_by_id.try_emplace(n.id, &n);
    return ctx;
}

namespace {

// Items to top-level blocks; a top-level block goes to `emit_` once the
// next one starts (or at finish), the lists in it being complete.
class ListGrouper {
public:
    explicit ListGrouper(std::function<void(Block&&)> emit) : emit_(std::move(emit)) {}

    void add(ReaderItem& item) {
        if (auto* plain = std::get_if<PlainBlock>(&item)) {
            stack_.clear();
            push_top(std::move(plain->block));
        } else if (auto* cont = std::get_if<ListContinuation>(&item)) {
            if (stack_.empty()) {
                push_top(std::move(cont->block));
            } else {
                last_item(*stack_.back()).emplace_back(std::move(cont->block));
            }
        } else {
            auto& entry = std::get<ListEntry>(item);
            const std::size_t depth = std::min(entry.level, kMaxListNesting - 1) + 1;
            while (stack_.size() > depth) stack_.pop_back();
            // An instance that overrides the start restarts the count at its
            // first item there.
            const bool restart =
                entry.ordered && entry.restarts && restarted_.emplace(entry.numbering_id, entry.level).second;
            if (stack_.size() == depth) {
                const ListNode& open = *stack_.back();
                // Items of another kind, or numbered by another list, or
                // restarted, begin a list of their own.
                if (open.ordered != entry.ordered || (entry.ordered && (restart || open.list_id != entry.list_id))) {
                    stack_.pop_back();
                }
            }
            std::int64_t start = entry.start;
            if (entry.level == 0 && entry.ordered) {
                // A list goes on counting where its last items stopped.
                const auto [last, first_list] = last_numbers_.try_emplace(entry.list_id, entry.start);
                if (restart) {
                    last->second = entry.start;
                } else if (!first_list && last->second < INT64_MAX) {
                    ++last->second;
                }
                start = last->second;
            }
            if (stack_.size() < depth) {
                auto list = std::make_unique<ListNode>();
                list->start = start;
                list->ordered = entry.ordered;
                list->list_id = entry.list_id;
                ListNode* raw = list.get();
                if (stack_.empty()) {
                    push_top(std::move(list));
                } else {
                    last_item(*stack_.back()).emplace_back(std::move(list));
                }
                stack_.push_back(raw);
            }
            stack_.back()->items.push_back({});
            stack_.back()->items.back().emplace_back(std::move(entry.block));
        }
    }

    void finish() {
        stack_.clear();
        if (top_) emit_(node_to_block(*top_));
        top_.reset();
    }

private:
    // The open lists all hang below the last top node, so the one before is
    // complete when a new one comes.
    void push_top(Node node) {
        if (top_) emit_(node_to_block(*top_));
        top_ = std::move(node);
    }

    std::function<void(Block&&)> emit_;
    std::optional<Node> top_;
    std::vector<ListNode*> stack_;
    std::map<std::size_t, std::int64_t> last_numbers_;         // by list id
    std::set<std::pair<std::size_t, std::size_t>> restarted_;  // by numbering id and level
};

bool is_yaml_block(const Block& b) {
    const auto* raw = std::get_if<RawBlock>(&b.variant());
    return raw != nullptr && raw->format == "yaml";
}

RawBlock front_matter(std::string_view yaml) { return RawBlock{"latex", "---\n" + std::string(yaml) + "\n---"}; }

bool is_heading_style(const StyleInfo* style) {
    return style != nullptr && style->lower_name.starts_with("heading ");
}

// Does reading this paragraph name a heading after a bookmark or expand a
// note (whose paragraphs may do so)?
bool may_name_heading(const docx::Paragraph& paragraph, const ReaderContext& ctx) {
    if (is_heading_style(paragraph_style_info(paragraph, ctx))) return true;
    return std::any_of(paragraph.children.begin(), paragraph.children.end(),
                       [](const docx::ParagraphChild& child) { return docx::has_note_reference(child); });
}

// Whether a paragraph is read in slices rather than whole: a lone Para that
// may give more than a slice.
bool reads_in_slices(const docx::Paragraph& paragraph, const ReaderContext& ctx, std::size_t slice_size) {
    return may_give_many_inlines(paragraph, slice_size) && reads_as_para(paragraph, ctx);
}

void collect_heading_targets(docx::DocumentChild& child, ReaderContext& ctx, std::size_t slice_size) {
    if (auto* paragraph = std::get_if<docx::Paragraph>(&child.variant())) {
        if (!may_name_heading(*paragraph, ctx)) return;
        if (reads_in_slices(*paragraph, ctx, slice_size)) {
            // Read in slices, so that a long paragraph is not held whole.
            ParagraphSlices slices(*paragraph, ctx, slice_size, false);
            Inlines slice;
            while (slices.next(slice)) {}
        } else {
            read_docx_paragraph(*paragraph, ctx);
        }
    } else {
        for (auto& row : std::get<docx::DocxTable>(child.variant()).rows) {
            for (auto& cell : row.cells) {
                for (auto& inner : cell.children) collect_heading_targets(inner, ctx, slice_size);
            }
        }
    }
}

bool is_drop_cap(const docx::DocumentChild& child) {
    const auto* paragraph = std::get_if<docx::Paragraph>(&child.variant());
    return paragraph != nullptr && paragraph->property.drop_cap;
}

// Puts the children of `drop_cap` before those of `paragraph`.
void join_drop_cap(docx::Paragraph&& drop_cap, docx::Paragraph& paragraph) {
    docx::ParagraphChildren joined = std::move(drop_cap.children);
    for (auto& child : paragraph.children) joined.push_back(std::move(child));
    paragraph.children = std::move(joined);
}

// Body children with each drop cap (a paragraph framed as the large first
// letters of the next one) joined to the paragraph after it: its children
// go before that paragraph's own, whose properties stay. A drop cap with no
// paragraph after it stands as it is. Children that are read again later
// are kept as they are: the joined ones are copies.
class DropCaps {
public:
    enum class Source { Consumed, ReadAgain };
    DropCaps(const BodyChildSink& next, Source source) : next_(next), keep_(source == Source::ReadAgain) {}

    void add(docx::DocumentChild& child, docx::ParagraphRest* rest) {
        auto* paragraph = std::get_if<docx::Paragraph>(&child.variant());
        if (paragraph == nullptr) {
            flush();
            next_(child, rest);
        } else if (paragraph->property.drop_cap) {
            if (rest != nullptr) rest->finish(*paragraph);
            docx::Paragraph taken;
            if (keep_) {
                taken = *paragraph;
            } else {
                taken = std::move(*paragraph);
            }
            if (held_) join_drop_cap(std::move(*held_), taken);
            held_ = std::move(taken);
        } else if (!held_) {
            next_(child, rest);
        } else if (keep_) {
            docx::DocumentChild joined = child;
            join_drop_cap(std::move(*held_), std::get<docx::Paragraph>(joined.variant()));
            held_.reset();
            next_(joined, rest);
        } else {
            join_drop_cap(std::move(*held_), *paragraph);
            held_.reset();
            next_(child, rest);
        }
    }

    void flush() {
        if (!held_) return;
        docx::DocumentChild child = std::move(*held_);
        held_.reset();
        next_(child, nullptr);
    }

private:
    const BodyChildSink& next_;
    bool keep_;
    std::optional<docx::Paragraph> held_;
};

// The body with its drop caps joined; a skim hands them over whole, as the
// paragraph they join may be.
BodyReader joining_drop_caps(const BodyReader& body, DropCaps::Source source) {
    return [&body, source](const BodyChildSink& each, const WholeParagraph* whole) {
        DropCaps caps(each, source);
        const WholeParagraph or_drop_cap = [&](const docx::ParagraphProperty& property) {
            return property.drop_cap || (*whole)(property);
        };
        body([&](docx::DocumentChild& child, docx::ParagraphRest* rest) { caps.add(child, rest); },
             whole != nullptr ? &or_drop_cap : nullptr);
        caps.flush();
    };
}

}  // namespace

Blocks read_docx_paragraph_blocks(const std::vector<docx::DocumentChild>& children, ReaderContext& ctx) {
    Blocks blocks;
    blocks.reserve(children.size());
    const auto add = [&](const docx::DocumentChild& child) {
        Block block;
        if (const auto* paragraph = std::get_if<docx::Paragraph>(&child.variant())) {
            ReaderItem item = read_docx_paragraph(*paragraph, ctx);
            block = std::move(item_block(item));
        } else {
            block = read_docx_table(std::get<docx::DocxTable>(child.variant()), ctx);
        }
        if (!blocks.empty() && join_code_lines(blocks.back(), block)) return;
        blocks.push_back(std::move(block));
    };
    if (std::none_of(children.begin(), children.end(), is_drop_cap)) {
        for (const auto& child : children) add(child);
        return blocks;
    }
    // Joining takes what the children hold: it works on copies.
    const BodyChildSink add_joined = [&](docx::DocumentChild& child, docx::ParagraphRest*) { add(child); };
    DropCaps caps(add_joined, DropCaps::Source::Consumed);
    for (const auto& child : children) {
        docx::DocumentChild copy = child;
        caps.add(copy, nullptr);
    }
    caps.flush();
    return blocks;
}

namespace {

// Grid columns a row may fill by spans: the table's grid, and at least as
// many as a word processor allows.
constexpr std::size_t kMinSpannedColumns = 63;

// A row's cells, one per grid column: the columns the row leaves empty
// before its first cell are empty cells, a cell spanning n columns is
// followed by n - 1 empty cells, and the continuation of a vertical merge is
// an empty cell, so that every cell stays under its column.
TableRow read_docx_row(const docx::TableRow& row, std::size_t columns, ReaderContext& ctx) {
    TableRow cells;
    cells.reserve(row.cells.size());
    // Grid columns left empty before the first cell.
    cells.resize(std::min(row.grid_before, columns));
    for (const auto& cell : row.cells) {
        const auto& property = cell.property;
        if (property.vertical_merge == docx::VMergeType::Continue) {
            cells.emplace_back();
        } else {
            cells.push_back(read_docx_paragraph_blocks(cell.children, ctx));
        }
        const std::size_t free = columns > cells.size() ? columns - cells.size() + 1 : 1;
        const std::size_t span = std::min(property.grid_span.value_or(1), free);
        for (std::size_t i = 1; i < span; ++i) cells.emplace_back();
    }
    return cells;
}

}  // namespace

Block read_docx_table(const docx::DocxTable& table, ReaderContext& ctx) {
    if (table.rows.empty()) return Null{};
    const std::size_t columns = std::max(table.grid.size(), kMinSpannedColumns);
    std::vector<TableRow> rows;
    rows.reserve(table.rows.size());
    for (const auto& row : table.rows) rows.push_back(read_docx_row(row, columns, ctx));
    Table out;
    out.header = std::move(rows.front());
    out.aligns.assign(out.header.size(), Alignment::AlignDefault);
    out.widths.assign(out.header.size(), 0.0);
    out.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
    return out;
}

namespace {

bool has_bottom_border(const docx::Paragraph& paragraph) {
    return paragraph.property.borders && paragraph.property.borders->bottom.has_value();
}

// Releases what a body child holds once it has been read.
void release_child(docx::DocumentChild& child) {
    if (auto* paragraph = std::get_if<docx::Paragraph>(&child.variant())) {
        paragraph->children = docx::ParagraphChildren();
    } else {
        std::vector<docx::TableRow>().swap(std::get<docx::DocxTable>(child.variant()).rows);
    }
}

// The top-level blocks after list grouping: front matter joined, bookmark
// links pointed at their headings.
class BlockStage {
public:
    BlockStage(const BookmarkLinks& links, const ReadBlockSink& sink) : links_(links), sink_(sink) {}

    void add(Block&& block) {
        if (leading_ && is_yaml_block(block)) {
            if (yaml_count_++ > 0) yaml_ += '\n';
            yaml_ += std::get<RawBlock>(block.variant()).text;
            return;
        }
        flush_front_matter();
        links_.point(block);
        sink_(std::move(block));
    }

    void finish() { flush_front_matter(); }

    // Before a paragraph that goes out in slices.
    void flush_front_matter() {
        if (!leading_) return;
        leading_ = false;
        if (yaml_count_ > 0) sink_(front_matter(yaml_));
        std::string().swap(yaml_);
    }

private:
    const BookmarkLinks& links_;
    const ReadBlockSink& sink_;
    bool leading_ = true;
    std::size_t yaml_count_ = 0;
    std::string yaml_;
};

// The ids of the headings that bookmarks name, from the paragraphs that can
// name one (reading has no other effect here). A paragraph that fails stops
// the search; reading it again to convert fails the same way.
ReaderContext::Targets find_heading_targets(ReaderContext& ctx, const BodyReader& body, std::size_t slice_size) {
    const std::size_t budget = ctx.note_budget;
    ctx.write_images = false;
    bool failed = false;
    // Only headings and note references can name one.
    const WholeParagraph heading = [&](const docx::ParagraphProperty& property) {
        return is_heading_style(style_info(property, ctx));
    };
    // The body is read again to convert it.
    joining_drop_caps(body, DropCaps::Source::ReadAgain)(
        [&](docx::DocumentChild& child, docx::ParagraphRest*) {
            if (failed) return;
            try {
                collect_heading_targets(child, ctx, slice_size);
            } catch (const Error&) {
                failed = true;
            }
        },
        &heading);
    ctx.write_images = true;
    ctx.note_budget = budget;
    ctx.heading_ids.clear();
    ctx.image_paths.clear();
    ctx.open_notes.clear();
    // The conversion names the same headings again.
    return std::exchange(ctx.bookmark_targets, {});
}

// Converts the body children `body` gives, with their bookmark links
// pointed by `links`.
void convert_body(ReaderContext& ctx, const BodyReader& body, const BookmarkLinks& links, const ReadBlockSink& sink,
                  const ParagraphSink* paragraphs, std::size_t slice_size) {
    BlockStage stage(links, sink);
    ListGrouper grouper([&](Block&& b) { stage.add(std::move(b)); });
    // Code lines are joined into the code block before them, so the last
    // item waits for the next one.
    std::optional<ReaderItem> pending;
    const auto add_item = [&](ReaderItem item) {
        if (pending && join_code_lines(item_block(*pending), item_block(item))) return;
        if (pending) grouper.add(*pending);
        pending = std::move(item);
    };
    // A long lone Para goes out in slices (shorter ones whole, as other
    // blocks). It is never joined to or grouped with what follows: the
    // blocks before it go out first, then its slices.
    const auto take_paragraph = [&](docx::Paragraph& paragraph, docx::ParagraphRest* rest) {
        if (pending) grouper.add(*pending);
        pending.reset();
        grouper.finish();
        stage.flush_front_matter();
        ParagraphSlices slices(paragraph, ctx, slice_size, true, rest);
        PointedSlices pointed(slices, links);
        paragraphs->take(pointed);
        Inlines left;
        while (slices.next(left)) {}
    };
    joining_drop_caps(body, DropCaps::Source::Consumed)(
        [&](docx::DocumentChild& child, docx::ParagraphRest* rest) {
            if (auto* paragraph = std::get_if<docx::Paragraph>(&child.variant())) {
                // A paragraph that comes in parts has all its properties
                // and more than a slice's worth of children.
                if (paragraphs != nullptr && reads_in_slices(*paragraph, ctx, slice_size)) {
                    take_paragraph(*paragraph, rest);
                } else {
                    if (rest != nullptr) rest->finish(*paragraph);
                    add_item(read_docx_paragraph(*paragraph, ctx));
                }
                if (has_bottom_border(*paragraph)) add_item(PlainBlock{HorizontalRule{}});
            } else {
                add_item(PlainBlock{read_docx_table(std::get<docx::DocxTable>(child.variant()), ctx)});
            }
            release_child(child);
        },
        nullptr);
    if (pending) grouper.add(*pending);
    pending.reset();
    Inlines().swap(ctx.scratch);
    grouper.finish();
    stage.finish();
}

std::size_t slice_size_of(const ParagraphSink* paragraphs) {
    return paragraphs != nullptr ? paragraphs->slice_size : ParagraphSink{}.slice_size;
}

const ParagraphSink* paragraph_sink(const ReadOptions& options) {
    return options.paragraphs.take ? &options.paragraphs : nullptr;
}

ReaderContext reader_context(const docx::DocxPackage& parts, const ReadOptions& options) {
    ReaderContext ctx = make_reader_context(parts, options.directory, options.media, true, options.convert_math);
    ctx.before_media = &options.before_media;
    return ctx;
}

// The body children of a package read a child at a time: skimmed when
// asked, a long paragraph in batches when its inlines go out in slices.
BodyReader package_body(docx::PackageReader& reader, const ParagraphSink* paragraphs) {
    return [&reader, paragraphs](const BodyChildSink& each, const WholeParagraph* whole) {
        if (whole != nullptr) {
            reader.skim_body(*whole, [&](docx::DocumentChild& child) { each(child, nullptr); });
        } else if (paragraphs != nullptr) {
            // Paragraphs read in slices need not be held whole.
            reader.stream_body(paragraphs->slice_size, each);
        } else {
            reader.read_body([&](docx::DocumentChild& child) { each(child, nullptr); });
        }
    };
}

// Whether the body reads to its end without a fault of the package
// (nothing is converted).
bool body_reads_whole(docx::PackageReader& reader) {
    try {
        reader.read_body([](docx::DocumentChild&) {});
        return true;
    } catch (const docx::PackageFault&) {
        return false;
    }
}

// How a read of the body in one pass ended.
enum class OnePass {
    Done,
    // A heading took a bookmark a link read before it looked up (a link
    // further on, or a bookmark taken twice), or a paragraph had its
    // properties after its children: the body is to be read in two passes.
    ReadAgain,
    PackageFault,
};

// The body read and converted in one pass, links pointed at the headings
// read before them, the media files met written at its end. Unless it is
// Done, the sinks are to drop what they got. A failure of the conversion is
// raised once the rest of the body has read without a fault of the package
// (which comes first), with the media files met before it written, as
// reading in two passes would have written them.
OnePass read_in_one_pass(docx::PackageReader& reader, const docx::DocxPackage& parts, const ReadOptions& options,
                         const ReadBlockSink& sink) {
    // Media files are only noted while reading: the pass may be dropped.
    PendingMedia pending;
    ReaderContext ctx = make_reader_context(parts, options.directory, options.media, true, options.convert_math);
    ctx.pending_media = &pending;
    const ParagraphSink* paragraphs = paragraph_sink(options);
    const std::size_t slice_size = slice_size_of(paragraphs);
    const BookmarkLinks links(ctx);
    try {
        convert_body(
            ctx,
            [&](const BodyChildSink& each, const WholeParagraph*) {
                reader.stream_body(slice_size, each, /*properties_first=*/true);
            },
            links, sink, paragraphs, slice_size);
    } catch (const ForwardLink&) {
        return OnePass::ReadAgain;
    } catch (const docx::SkimIncomplete&) {
        return OnePass::ReadAgain;
    } catch (const docx::PackageFault&) {
        return OnePass::PackageFault;
    } catch (const Error&) {
        if (!body_reads_whole(reader)) return OnePass::PackageFault;
        write_pending_media(pending, options.before_media);
        throw;
    }
    write_pending_media(pending, options.before_media);
    return OnePass::Done;
}

// The body read twice: a skim for the headings that links point to, then
// the conversion. The skim reads the whole body before any block goes out,
// so every fault of the package is met there.
std::optional<CannotStream> read_in_two_passes(docx::PackageReader& reader, const docx::DocxPackage& parts,
                                               const ReadOptions& options, const ReadBlockSink& sink) {
    ReaderContext ctx = reader_context(parts, options);
    const ParagraphSink* paragraphs = paragraph_sink(options);
    const std::size_t slice_size = slice_size_of(paragraphs);
    const BodyReader body = package_body(reader, paragraphs);
    ReaderContext::Targets targets;
    try {
        targets = find_heading_targets(ctx, body, slice_size);
    } catch (const docx::PackageFault&) {
        return CannotStream::PackageFault;
    } catch (const docx::SkimIncomplete&) {
        return CannotStream::LateProperties;
    }
    convert_body(ctx, body, BookmarkLinks(targets), sink, paragraphs, slice_size);
    return std::nullopt;
}

// Whether a main document is worth reading a body child at a time.
bool is_streamed(const docx::PackageReader& reader) {
    const std::uint64_t size = reader.main_document_size();
    const bool repetitive =
        size >= kStreamedRepetitiveFrom && size / kStreamedRatio > reader.main_document_stored_size();
    return size >= kStreamedBodyFrom || repetitive;
}

std::optional<docx::DocxPackage> read_parts(docx::PackageReader& reader) {
    try {
        return reader.read_parts();
    } catch (const docx::PackageFault&) {
        return std::nullopt;
    }
}

// The package of `bytes` when it is read whole, its blocks having gone to
// `sink` otherwise.
std::optional<docx::DocxPackage> read_bytes(std::string_view bytes, const ReadOptions& options,
                                            const ReadBlockSink& sink, const std::function<void()>& discard) {
    {
        docx::PackageReader reader(bytes, docx::ReaderLimits{});
        const std::optional<CannotStream> cannot = read_streamed(reader, options, sink, discard);
        if (!cannot) return std::nullopt;
        // A small document's reader has read no part yet.
        if (*cannot == CannotStream::SmallDocument) return reader.read_package();
    }
    // Read afresh, what the first reader holds let go.
    return docx::parse_docx_package(bytes);
}

}  // namespace

void read_body_blocks(const docx::DocxPackage& parts, const BodyReader& body, const ReadOptions& options,
                      const ReadBlockSink& sink) {
    ReaderContext ctx = reader_context(parts, options);
    const ParagraphSink* paragraphs = paragraph_sink(options);
    const std::size_t slice_size = slice_size_of(paragraphs);
    // Links may point at headings further on: their ids come first.
    const ReaderContext::Targets targets = find_heading_targets(ctx, body, slice_size);
    convert_body(ctx, body, BookmarkLinks(targets), sink, paragraphs, slice_size);
}

std::optional<CannotStream> read_streamed(docx::PackageReader& reader, const ReadOptions& options,
                                          const ReadBlockSink& sink, const std::function<void()>& discard) {
    if (!is_streamed(reader)) return CannotStream::SmallDocument;
    const std::optional<docx::DocxPackage> parts = read_parts(reader);
    if (!parts) return CannotStream::PackageFault;
    if (discard) {
        switch (read_in_one_pass(reader, *parts, options, sink)) {
            case OnePass::Done:
                return std::nullopt;
            case OnePass::PackageFault:
                discard();
                return CannotStream::PackageFault;
            case OnePass::ReadAgain:
                discard();
                break;
        }
    }
    return read_in_two_passes(reader, *parts, options, sink);
}

Pandoc read_docx(DocxInput input, const ReadOptions& options) {
    Pandoc doc;
    const ReadBlockSink hold = [&](Block&& block) { doc.blocks.push_back(std::move(block)); };
    const ReadBlockSink& sink = options.blocks ? options.blocks : hold;
    if (auto* bytes = std::get_if<DocxBytes>(&input)) {
        const std::function<void()> drop = [&] { Blocks().swap(doc.blocks); };
        std::optional<docx::DocxPackage> whole =
            read_bytes(bytes->bytes, options, sink, options.blocks ? options.discard : drop);
        if (!whole) return doc;
        input = std::move(*whole);  // the bytes are let go
    }
    // The package is ours: each body child is released once converted.
    docx::DocxPackage& package = std::get<docx::DocxPackage>(input);
    read_body_blocks(
        package,
        [&](const BodyChildSink& each, const WholeParagraph*) {
            for (auto& child : package.document.children) each(child, nullptr);
        },
        options, sink);
    return doc;
}

std::vector<std::string> list_docx_images(docx::DocxPackage package, const ReadOptions& options) {
    ReaderContext ctx = make_reader_context(package, options.directory, options.media, false, false);
    for (const auto& child : package.document.children) {
        if (const auto* paragraph = std::get_if<docx::Paragraph>(&child.variant())) {
            read_docx_paragraph(*paragraph, ctx);
        } else {
            read_docx_table(std::get<docx::DocxTable>(child.variant()), ctx);
        }
    }
    return std::move(ctx.image_paths);
}

}  // namespace veltro::convert
