#include <algorithm>
#include <iostream>
#include <utility>

#include "common/error.h"
#include "convert/template/template.h"
#include "convert/writer/blocks.h"
#include "convert/writer/files.h"
#include "convert/writer/writer.h"
#include "docx/reader/reader.h"

namespace veltro::convert {
namespace {

using docx::DocumentChild;
using docx::Paragraph;

docx::DocxPackage open_template(const std::optional<std::filesystem::path>& template_path) {
    std::string owned;
    std::string_view bytes = default_template();
    if (template_path) {
        owned = read_whole_file(*template_path, "Failed to read template file");
        bytes = owned;
    }
    try {
        return docx::parse_docx_package(bytes);
    } catch (const docx::ReaderFailure& failure) {
        throw Error("Failed to read template " +
                    (template_path ? template_path->string() : std::string("(default)")) + ": " + failure.what());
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

std::vector<DocumentChild> separate_adjacent_tables(std::vector<DocumentChild> children) {
    bool adjacent = false;
    for (std::size_t i = 1; i < children.size() && !adjacent; ++i) {
        adjacent = std::holds_alternative<docx::DocxTable>(children[i - 1]) &&
                   std::holds_alternative<docx::DocxTable>(children[i]);
    }
    if (!adjacent) return children;
    std::vector<DocumentChild> out;
    out.reserve(children.size() + children.size() / 2);
    bool after_table = false;
    for (DocumentChild& child : children) {
        const bool is_table = std::holds_alternative<docx::DocxTable>(child);
        if (is_table && after_table) out.push_back(Paragraph{});
        after_table = is_table;
        out.push_back(std::move(child));
    }
    return out;
}

docx::DocxPackage write_docx(Pandoc document, const std::filesystem::path& source_dir,
                             const std::optional<std::filesystem::path>& template_path, bool convert_math,
                             const std::optional<std::string>& citation_style) {
    if (citation_style) {
        throw Error("Citation style " + *citation_style + " cannot be applied: citations are not supported yet");
    }
    std::vector<SourceDocument> documents;
    documents.push_back(SourceDocument{std::move(document), source_dir});
    return write_docx_documents(std::move(documents), template_path, convert_math, RenderedBibliography{});
}

docx::DocxPackage write_docx_documents(std::vector<SourceDocument> documents,
                                       const std::optional<std::filesystem::path>& template_path,
                                       bool convert_math, const RenderedBibliography& bibliography) {
    docx::DocxPackage package = open_template(template_path);
    ensure_writer_styles(package.styles.styles);

    WriterContext context;
    context.convert_math = convert_math;
    context.styles = resolve_template_styles(package.styles.styles);
    context.bibliography = &bibliography;

    std::vector<DocumentChild> body;
    std::size_t children = documents.size() + bibliography.bibliography.size();
    for (const SourceDocument& source : documents) children += count_body_children(source.document.blocks);
    body.reserve(children);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        SourceDocument& source = documents[i];
        context.source_dir = source.source_dir;
        context.list_depth = 0;
        if (i > 0) body.push_back(page_break_paragraph());
        for (const Block& block : source.document.blocks) write_block_into(block, context, body);
        // The tree is no longer needed once written.
        source.document = Pandoc{};
    }
    for (const DocumentChild& child : bibliography.bibliography) body.push_back(child);
    for (const std::string& warning : bibliography.warnings) std::cerr << "Warning: " << warning << '\n';

    package.document.has_numbering = std::any_of(body.begin(), body.end(), is_numbered);
    package.document.children = separate_adjacent_tables(std::move(body));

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

}  // namespace veltro::convert
