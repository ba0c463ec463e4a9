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

void TableSeparator::apply(std::vector<DocumentChild>& batch) {
    bool adjacent = false;
    bool after = after_table;
    for (const DocumentChild& child : batch) {
        const bool is_table = std::holds_alternative<docx::DocxTable>(child);
        if (is_table && after) {
            adjacent = true;
            break;
        }
        after = is_table;
    }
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
    if (!batch.empty()) after_table = std::holds_alternative<docx::DocxTable>(batch.back());
}

namespace {

// Writes the documents on the template: the body children go to `body` a
// top-level block at a time (each block of the trees is freed once written),
// the bibliography's children last (moved out of it); returns the package
// without body children. What the writing counts goes to `counts`.
docx::DocxPackage write_body(std::span<const DocumentFeed> documents,
                             const std::optional<std::filesystem::path>& template_path, bool convert_math,
                             RenderedBibliography& bibliography,
                             const std::function<void(std::vector<DocumentChild>&)>& body, WriterCounts* counts) {
    docx::DocxPackage package = open_template(template_path);
    ensure_writer_styles(package.styles.styles);

    WriterContext context;
    context.convert_math = convert_math;
    context.styles = resolve_template_styles(package.styles.styles);
    context.bibliography = &bibliography;
    context.picture_room = page_picture_room(package.document.section_property);
    context.counts = counts;

    TableSeparator separator;
    std::vector<DocumentChild> batch;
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
        context.list_depth = 0;
        if (i > 0) batch.push_back(page_break_paragraph());
        source.feed([&](Blocks& blocks) {
            for (Block& block : blocks) {
                write_block_into(block, context, batch);
                block = Null{};
                emit();
            }
        });
    }
    for (DocumentChild& child : bibliography.bibliography) batch.push_back(std::move(child));
    emit();
    for (const std::string& warning : bibliography.warnings) std::cerr << "Warning: " << warning << '\n';

    std::vector<docx::Footnote> footnotes;
    footnotes.reserve(context.notes.size());
    for (WrittenNote& note : context.notes) footnotes.push_back(docx::Footnote{note.id, std::move(note.content)});
    package = docx::set_footnotes(std::move(package), std::move(footnotes));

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

docx::DocxParts write_feeds_parts(std::span<const DocumentFeed> documents,
                                  const std::optional<std::filesystem::path>& template_path, bool convert_math,
                                  RenderedBibliography& bibliography, WriterCounts* counts) {
    docx::BodyPartWriter writer;
    docx::DocxPackage package = write_body(documents, template_path, convert_math, bibliography,
                                           [&](std::vector<DocumentChild>& batch) { writer.add(batch); }, counts);
    return writer.finish(package);
}

}  // namespace

docx::DocxPackage write_docx(Pandoc document, const std::filesystem::path& source_dir,
                             const std::optional<std::filesystem::path>& template_path, bool convert_math,
                             const std::optional<std::string>& citation_style, LocalImages local_images,
                             const KnownPictures* known_pictures, WriterCounts* counts) {
    std::vector<SourceDocument> documents;
    documents.push_back(SourceDocument{std::move(document), source_dir, local_images, known_pictures});
    RenderedBibliography bibliography = render_document_citations(documents, citation_style);
    return write_docx_documents(std::move(documents), template_path, convert_math, std::move(bibliography), counts);
}

docx::DocxPackage write_docx_documents(std::vector<SourceDocument> documents,
                                       const std::optional<std::filesystem::path>& template_path,
                                       bool convert_math, RenderedBibliography bibliography, WriterCounts* counts) {
    std::vector<DocumentChild> body;
    docx::DocxPackage package = write_body(
        feeds_of(documents), template_path, convert_math, bibliography,
        [&](std::vector<DocumentChild>& batch) {
            for (DocumentChild& child : batch) body.push_back(std::move(child));
        },
        counts);
    package.document.has_numbering = std::any_of(body.begin(), body.end(), is_numbered);
    package.document.children = std::move(body);
    return package;
}

docx::DocxParts write_docx_documents_parts(std::vector<SourceDocument> documents,
                                           const std::optional<std::filesystem::path>& template_path,
                                           bool convert_math, RenderedBibliography bibliography,
                                           WriterCounts* counts) {
    return write_feeds_parts(feeds_of(documents), template_path, convert_math, bibliography, counts);
}

docx::DocxParts write_docx_parts_streamed(const DocumentFeed& document,
                                          const std::optional<std::filesystem::path>& template_path,
                                          bool convert_math, const std::optional<std::string>& citation_style,
                                          citer::CitationThreads* threads, WriterCounts* counts) {
    if (!citation_style) {
        RenderedBibliography none;
        return write_feeds_parts(std::span(&document, 1), template_path, convert_math, none, counts);
    }
    // The citations of the whole document are rendered together.
    std::vector<SourceDocument> documents(1);
    documents[0].source_dir = document.source_dir;
    documents[0].local_images = document.local_images;
    documents[0].known_pictures = document.known_pictures;
    Blocks& blocks = documents[0].document.blocks;
    document.feed([&](Blocks& batch) { std::move(batch.begin(), batch.end(), std::back_inserter(blocks)); });
    RenderedBibliography bibliography = render_document_citations(documents, citation_style, threads);
    return write_docx_documents_parts(std::move(documents), template_path, convert_math, std::move(bibliography),
                                      counts);
}

}  // namespace veltro::convert
