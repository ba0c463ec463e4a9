/*
 * Turns the input documents into a DOCX package on top of a template. A single fed document
 * without a citation style is written as it arrives; all other input is first held as whole trees,
 * because citations must be rendered before the first block is written. Both ways meet in
 * write_body, which hands over body children block by block and attaches the footnotes and list
 * numberings at the end, when the writing has collected them all. One WriterContext and one
 * TableSeparator serve the whole conversion, so ids, counters and table adjacency carry across
 * documents.
 */
#include <algorithm>
#include <functional>
#include <iostream>
#include <iterator>
#include <span>
#include <utility>

#include "common/error.h"
#include "common/file_reader.h"
#include "convert/template/template.h"
#include "convert/writer/blocks.h"
#include "convert/writer/writer.h"
#include "docx/package_writer.h"
#include "docx/reader/reader.h"

namespace veltro::convert {
namespace {

using docx::DocumentChild;
using docx::Paragraph;

// A user's template is read in full, so that any fault of it is reported;
// the built-in one comes ready-built, as a write keeps it.
docx::DocxPackage open_template(const std::optional<std::filesystem::path>& template_path) {
    // Reading the file happens outside the try block, so a failed read keeps its own message; only
    // parse failures get the template's path added here.
    if (!template_path) return default_template_package();
    const std::string bytes = read_whole_file(*template_path, "Failed to read template file");
    try {
        return docx::parse_docx_package(bytes);
    } catch (const docx::ReaderFailure& failure) {
        throw Error("Failed to read template " + template_path->string() + ": " + failure.what());
    }
}

Paragraph page_break_paragraph() {
    Paragraph p;
    p.children.push_back(docx::add_break(docx::Run{}, docx::BreakType::Page));
    return p;
}

bool is_numbered(const DocumentChild& child) {
    const auto* p = std::get_if<Paragraph>(&child);
    return p != nullptr && p->has_numbering;
}

}  // namespace

// Puts an empty paragraph between two tables that would otherwise touch, since Word shows
// adjoining tables as one. after_table remembers across calls whether the last child was a table:
// after a batch that ended in a table, a batch of one table becomes a paragraph and the table.
void TableSeparator::apply(std::vector<DocumentChild>& batch) {
    bool adjacent = false;
    // The scan uses a copy, because the rebuilding pass below must start again from the state
    // before this batch.
    bool after = after_table;
    for (const DocumentChild& child : batch) {
        const bool is_table = std::holds_alternative<docx::DocxTable>(child);
        if (is_table && after) {
            adjacent = true;
            break;
        }
        after = is_table;
    }
    // The batch is rebuilt only when a separator is needed; otherwise its children stay in place.
    if (adjacent) {
        std::vector<DocumentChild> out;
        out.reserve(batch.size() + batch.size() / 2 + 1);
        for (DocumentChild& child : batch) {
            const bool is_table = std::holds_alternative<docx::DocxTable>(child);
            if (is_table && after_table) out.push_back(Paragraph{});
            after_table = is_table;
            out.push_back(std::move(child));
        }
        batch = std::move(out);
        return;
    }
    // An empty batch leaves the state alone, so a block that writes nothing doesn't hide that two
    // tables meet.
    if (!batch.empty()) after_table = std::holds_alternative<docx::DocxTable>(batch.back());
}

namespace {

// Writes the documents on the template: the body children go to `body` a
// top-level block at a time (each block of the trees is freed once written),
// the bibliography's children last (moved out of it); returns the package
// without body children. What the writing counts goes to options.counts.
docx::DocxPackage write_body(std::span<const DocumentFeed> documents, const WriteOptions& options,
                             RenderedBibliography& bibliography, const BodySink& body) {
    docx::DocxPackage package = open_template(options.template_path);
    // Must come before the styles are resolved below, so that the styles added here are found too.
    ensure_writer_styles(package.styles.styles);

    WriterContext context;
    context.convert_math = options.convert_math;
    context.styles = resolve_template_styles(package.styles.styles);
    context.bibliography = &bibliography;
    context.picture_room = page_picture_room(package.document.section_property);
    context.counts = options.counts;

    TableSeparator separator;
    std::vector<DocumentChild> batch;
    // Separators go in before the sink sees the batch, as the sink may move the children out. The
    // sink is called even for an empty batch, so it has to accept one.
    const auto emit = [&] {
        separator.apply(batch);
        body(batch);
        batch.clear();
    };
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const DocumentFeed& source = documents[i];
        context.source_dir = source.source_dir;
        context.local_images = source.local_images;
        context.known_pictures = source.known_pictures;
        // List depth starts anew for each document, while notes, numberings and the citation index
        // run on.
        context.list_depth = 0;
        // The break waits in the batch and goes out with the next block written. If this document
        // has no blocks, it goes out with whatever follows.
        if (i > 0) batch.push_back(page_break_paragraph());
        source.feed([&](Blocks& blocks) {
            for (Block& block : blocks) {
                write_block_into(block, context, batch);
                // Overwriting the block frees its content at once, so the tree shrinks as the
                // output grows.
                block = Null{};
                emit();
            }
        });
    }
    // The bibliography shares the batch with a page break still waiting, and passes through the
    // separator like other content.
    for (DocumentChild& child : bibliography.bibliography) batch.push_back(std::move(child));
    emit();
    for (const std::string& warning : bibliography.warnings) std::cerr << "Warning: " << warning << '\n';

    // Notes can be handed over only now, since each block written may have added some.
    std::vector<docx::Footnote> footnotes;
    footnotes.reserve(context.notes.size());
    for (WrittenNote& note : context.notes) footnotes.push_back(docx::Footnote{note.id, std::move(note.content)});
    package = docx::set_footnotes(std::move(package), std::move(footnotes));

    // The numbering for continuation paragraphs comes first and uses one id for both its abstract
    // numbering and its instance; the lists' own numberings follow in the order they were written.
    docx::Numberings numberings;
    numberings.abstract_numberings.push_back(docx::new_space_bullet_numbering(kContinuationNumbering));
    numberings.numberings.push_back(docx::Numbering{kContinuationNumbering, kContinuationNumbering, {}});
    for (docx::AbstractNumbering& a : context.numberings.abstract_numberings) {
        numberings.abstract_numberings.push_back(std::move(a));
    }
    for (docx::Numbering& n : context.numberings.numberings) numberings.numberings.push_back(std::move(n));
    return docx::set_numberings(std::move(package), std::move(numberings));
}

// Feeds over whole trees: each tree's blocks in one batch, the tree freed
// once written.
std::vector<DocumentFeed> feeds_of(std::vector<SourceDocument>& documents) {
    // Each feed refers to its document by reference, so the vector must outlive the feeds and must
    // not be resized meanwhile. A feed delivers its blocks once; afterwards the document is empty.
    std::vector<DocumentFeed> feeds;
    feeds.reserve(documents.size());
    for (SourceDocument& source : documents) {
        feeds.push_back(DocumentFeed{[&source](const BlockSink& take) {
                                         take(source.document.blocks);
                                         source.document = Pandoc{};
                                     },
                                     source.source_dir, source.local_images, source.known_pictures});
    }
    return feeds;
}

// A fed document read whole.
SourceDocument read_whole(const DocumentFeed& fed) {
    SourceDocument document;
    document.source_dir = fed.source_dir;
    document.local_images = fed.local_images;
    document.known_pictures = fed.known_pictures;
    Blocks& blocks = document.document.blocks;
    // The blocks are moved out of each batch, so the feed gets back emptied elements.
    fed.feed([&](Blocks& batch) { std::move(batch.begin(), batch.end(), std::back_inserter(blocks)); });
    return document;
}

// The documents of an input as trees.
std::vector<SourceDocument> documents_of(WriteInput& input) {
    // Takes the trees out of the input, which must not be read again afterwards.
    if (auto* several = std::get_if<std::vector<SourceDocument>>(&input)) return std::move(*several);
    std::vector<SourceDocument> documents;
    if (auto* one = std::get_if<SourceDocument>(&input)) {
        documents.push_back(std::move(*one));
    } else {
        documents.push_back(read_whole(std::get<DocumentFeed>(input)));
    }
    return documents;
}

docx::DocxPackage write_feeds(std::span<const DocumentFeed> documents, const WriteOptions& options,
                              RenderedBibliography& bibliography) {
    // With a sink from the caller, the children go straight there and the returned package has
    // none.
    if (options.body) return write_body(documents, options, bibliography, options.body);
    // Without a sink the body is collected here, and the numbering flag is worked out from it
    // before it is moved into the package.
    std::vector<DocumentChild> body;
    docx::DocxPackage package =
        write_body(documents, options, bibliography, [&](std::vector<DocumentChild>& batch) {
            for (DocumentChild& child : batch) body.push_back(std::move(child));
        });
    package.document.has_numbering = std::any_of(body.begin(), body.end(), is_numbered);
    package.document.children = std::move(body);
    return package;
}

}  // namespace

// The citation style decides how much is held in memory: a feed can be streamed only when no
// citation needs the whole text first.
docx::DocxPackage write_docx(WriteInput input, const WriteOptions& options) {
    // Without citations a fed document is written as it comes.
    if (const auto* fed = std::get_if<DocumentFeed>(&input); fed != nullptr && !options.citation_style) {
        RenderedBibliography none;
        return write_feeds(std::span(fed, 1), options, none);
    }
    std::vector<SourceDocument> documents = documents_of(input);
    RenderedBibliography bibliography =
        render_document_citations(documents, options.citation_style, options.citation_threads);
    // The feeds are a temporary that lives until the call returns, and the trees they refer to are
    // held by the local vector above.
    return write_feeds(feeds_of(documents), options, bibliography);
}

}  // namespace veltro::convert
