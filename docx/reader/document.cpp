/*
 * Turns the events of the main document part into body children, the section property and the
 * numbering flag. The entry points each set up a PartEvents over their input and share one loop
 * that passes every paragraph or table to a sink; the whole-document readers collect them in
 * ChildBlocks, while read_document_children uses the caller's sink. In batch mode the loop and the
 * Rest given to the sink drive the same ParagraphReader. The events only move forward, so each
 * element must be consumed to its end tag before the loop goes on.
 */
#include <functional>

#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

namespace veltro::docx::reader {

namespace {

// A page-setup number, read leniently: a value that is not a plain number
// keeps the default.
void read_u32(const Attributes& attributes, std::string_view name, std::uint32_t& field) {
    const std::string* v = attribute(attributes, name);
    if (v == nullptr) return;
    try {
        // A failure from either call ends in the empty handler below, before the field has been
        // touched.
        const std::int64_t n = float_to_i64(parse_float(*v));
        // A negative number is stored as its magnitude: "-1440" gives 1440. Both signs are capped
        // at the largest 32-bit value instead of wrapping.
        if (n < 0) field = static_cast<std::uint32_t>(n < -INT64_C(4294967295) ? UINT32_MAX : -n);
        else field = n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
    } catch (const ReaderFailure&) {
    }
}

// The body's own w:sectPr: page size, margins, column space, line pitch.
SectionProperty read_section_property(PartEvents& events) {
    // Starts from the type's defaults, so an absent element or attribute keeps its default value.
    SectionProperty section;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        const Attributes& attrs = e->attributes;
        if (e->local == "pgSz") {
            read_u32(attrs, "w", section.page_size.w);
            read_u32(attrs, "h", section.page_size.h);
        } else if (e->local == "pgMar") {
            read_u32(attrs, "top", section.page_margin.top);
            read_u32(attrs, "left", section.page_margin.left);
            read_u32(attrs, "bottom", section.page_margin.bottom);
            read_u32(attrs, "right", section.page_margin.right);
            read_u32(attrs, "header", section.page_margin.header);
            read_u32(attrs, "footer", section.page_margin.footer);
            read_u32(attrs, "gutter", section.page_margin.gutter);
        } else if (e->local == "cols") {
            read_u32(attrs, "space", section.columns);
        } else if (e->local == "docGrid") {
            read_u32(attrs, "linePitch", section.doc_grid.line_pitch);
        }
    }
    return section;
}

// Body children gathered in blocks and moved into one list of their exact
// size at the end, each block freed once moved.
class ChildBlocks {
public:
    void push(DocumentChild child) {
        // Opens a new block when the last one is full: 600 children fill blocks of 256, 256 and
        // 88. As each block is reserved in full, growing the list never moves children already
        // stored.
        if (blocks_.empty() || blocks_.back().size() == kBlock) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlock);
        }
        blocks_.back().push_back(std::move(child));
        ++count_;
    }

    std::vector<DocumentChild> take() {
        std::vector<DocumentChild> out;
        out.reserve(count_);
        for (auto& block : blocks_) {
            for (auto& child : block) out.push_back(std::move(child));
            // Swapping with an empty vector releases the block's memory at once; clear() would
            // keep its capacity until the end.
            std::vector<DocumentChild>().swap(block);
        }
        blocks_.clear();
        count_ = 0;
        return out;
    }

private:
    static constexpr std::size_t kBlock = 256;
    std::vector<std::vector<DocumentChild>> blocks_;
    std::size_t count_ = 0;
};

// The rest of a paragraph handed over before its end.
class Rest final : public ParagraphRest {
public:
    // Holds only a reference to the reader, so a Rest must not be kept beyond the sink call it was
    // passed to.
    Rest(ParagraphReader& reader, std::size_t batch) : reader_(reader), batch_(batch) {}

    bool next(Paragraph& paragraph) override {
        paragraph.children.clear();
        // Repeats because a read may leave no children to take. False is returned only when the
        // paragraph has ended with nothing left; a last partial batch is still delivered with
        // true.
        while (paragraph.children.empty() && !reader_.ended()) {
            reader_.read(batch_);
            paragraph.children = reader_.take_children();
        }
        return !paragraph.children.empty();
    }

    void finish(Paragraph& paragraph) override {
        for (;;) {
            reader_.read(batch_);
            // Taken before the end is tested, or the last partial batch would be lost. With a
            // batch of 100 and 250 children, the sink gets 100 and this loop appends 100, then 50.
            for (auto& child : reader_.take_children()) paragraph.children.push_back(std::move(child));
            if (reader_.ended()) return;
        }
    }

private:
    ParagraphReader& reader_;
    std::size_t batch_;
};

// Hands each body child to `sink` as it is read; the section property and
// the numbering flag go into `document`. With `batch` set, a paragraph
// that reaches that many children before its end goes to the sink then,
// with the rest to read on.
void read_document(PartEvents& events, Document& document, std::size_t batch,
                   const std::function<void(DocumentChild&&, ParagraphRest*)>& sink) {
    std::optional<std::size_t> body_depth;
    for (;;) {
        const Event& e = events.next();
        if (e.kind == EventKind::EndDocument) break;
        if (!e.is_start()) continue;
        switch (parse_xml_element(e.local)) {
            case XMLElement::Body:
                if (!body_depth) body_depth = events.depth();
                break;
            case XMLElement::P: {
                if (batch == 0) {
                    Paragraph paragraph = read_paragraph(events);
                    if (paragraph.has_numbering) document.has_numbering = true;
                    sink(std::move(paragraph), nullptr);
                    break;
                }
                ParagraphReader reader(events);
                // False means the paragraph ended within its first batch, so it goes out complete
                // and without a rest.
                if (!reader.read(batch)) {
                    Paragraph paragraph = reader.take();
                    if (paragraph.has_numbering) document.has_numbering = true;
                    sink(std::move(paragraph), nullptr);
                    break;
                }
                Paragraph paragraph = reader.paragraph();
                paragraph.children = reader.take_children();
                // Worked out from the properties read so far, as the paragraph is handed over
                // before its end.
                paragraph.has_numbering = paragraph.property.numbering_property.has_value();
                if (paragraph.has_numbering) document.has_numbering = true;
                Rest rest(reader, batch);
                // The sink may read the rest wholly, partly or not at all. The loop below discards
                // what remains, batch by batch, so that the events reach the paragraph's end
                // before the next body child is read.
                sink(std::move(paragraph), &rest);
                while (reader.read(batch)) reader.take_children();
                reader.take_children();
                break;
            }
            case XMLElement::Tbl: sink(read_table(events, 0), nullptr); break;
            default:
                // Only a section directly inside the body counts: with the body at depth 2, it
                // must be at depth 3. One found deeper does not set the document's page setup.
                if (e.local == "sectPr" && body_depth && events.depth() == *body_depth + 1) {
                    document.section_property = read_section_property(events);
                }
                break;
        }
    }
}

Document read_document(PartEvents& events) {
    Document document;
    ChildBlocks children;
    // With a batch of 0 the rest is always null, so the sink can ignore it.
    read_document(events, document, 0, [&](DocumentChild&& child, ParagraphRest*) { children.push(std::move(child)); });
    document.children = children.take();
    return document;
}

}  // namespace

Document read_document(std::string_view bytes) {
    PartEvents events(bytes);
    return read_document(events);
}

Document read_document(xml::Input& input) {
    PartEvents events(input);
    return read_document(events);
}

void read_document_children(xml::Input& input, Document& document, const ParagraphSkim* skim, std::size_t batch,
                            const std::function<void(DocumentChild&&, ParagraphRest*)>& sink) {
    PartEvents events(input);
    // Has to be set before the loop starts, since the paragraphs are read according to the skim
    // held by the events.
    events.set_skim(skim);
    read_document(events, document, batch, sink);
}

}  // namespace veltro::docx::reader
