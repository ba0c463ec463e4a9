#include "common/utf8.h"
#include "docx/reader/element_readers.h"
#include "docx/reader/image_format.h"
#include "docx/reader/reader.h"
#include "docx/reader/relationships.h"
#include "docx/reader/zip_archive.h"

namespace veltro::docx {

namespace reader {
namespace {

constexpr std::uint32_t kPictureSize = 100;

// A target with a URI scheme ("https:", "file:", "mailto:"...) names
// something outside the package.
bool has_scheme(std::string_view target) {
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

// Reads a part named by a relationship; percent-escaped names are also
// tried decoded.
std::optional<std::string> read_part(ZipArchive& zip, const std::string& name) {
    if (auto bytes = zip.read_if_present(name)) return bytes;
    if (auto decoded = percent_decoded(name)) return zip.read_if_present(*decoded);
    return std::nullopt;
}

// Loads the pictures and fills the hyperlink targets of one part's
// paragraphs from that part's relationships. Pictures are numbered in the
// order they are loaded, across all parts of the package.
struct Resolver {
    ZipArchive& zip;
    const std::vector<Relationship>& rels;
    std::string source_part;
    std::size_t& next_number;

    // A picture whose id or entry is missing stops the read when it stands
    // in a run of the body; elsewhere (insertions, notes) it is left as a
    // reference, as those pictures were never looked up before.
    void resolve_image(Drawing& drawing, bool required) {
        if (!drawing.picture) return;
        auto* reference = std::get_if<PictureReference>(&drawing.picture->variant());
        if (reference == nullptr) return;
        const Relationship* rel = find_rel_by_id(rels, reference->relationship_id);
        if (rel == nullptr) {
            if (!required) return;
            throw Error("image missing in rels");
        }
        // Linked pictures (web addresses, local files) are never read.
        if (rel->external || has_scheme(rel->target)) {
            reference->relationship_id = rel->target;
            return;
        }
        const std::string path = resolve_part_target(source_part, rel->target);
        auto bytes = read_part(zip, path);
        if (!bytes) {
            if (!required) return;
            throw Error("called `Result::unwrap()` on an `Err` value: " +
                        debug_text(ReaderError::zip_error(ZipErrorKind::FileNotFound)));
        }
        LoadedPicture loaded;
        loaded.extension = picture_extension(path, *bytes);
        loaded.image = std::move(*bytes);
        loaded.name = reference->name;
        loaded.number = next_number++;
        loaded.width = kPictureSize;
        loaded.height = kPictureSize;
        drawing.picture = Picture(std::move(loaded));
    }

    void resolve_runs(std::vector<Run>& runs, bool required) {
        for (auto& run : runs) {
            for (auto& child : run.children) {
                if (auto* drawing = std::get_if<Drawing>(&child.variant())) resolve_image(*drawing, required);
            }
        }
    }

    void resolve_hyperlink(Hyperlink& link) {
        if (!link.relationship_id) return;
        const Relationship* rel = find_rel_by_id(rels, *link.relationship_id);
        if (rel == nullptr) throw Error("hyperlink target missing in rels");
        link.target = rel->target;
    }

    // `body`: the main document, whose picture ids must all be known.
    void resolve_paragraph(Paragraph& paragraph, bool body) {
        for (auto& child : paragraph.children) {
            if (auto* run = std::get_if<Run>(&child.variant())) {
                for (auto& rc : run->children) {
                    if (auto* drawing = std::get_if<Drawing>(&rc.variant())) resolve_image(*drawing, body);
                }
            } else if (auto* link = std::get_if<Hyperlink>(&child.variant())) {
                resolve_hyperlink(*link);
                resolve_runs(link->runs, body);
            } else if (auto* insert = std::get_if<Insert>(&child.variant())) {
                // Inserted runs are part of the text, pictures included.
                resolve_runs(insert->runs, false);
            }
        }
    }

    void resolve_children(std::vector<DocumentChild>& children, bool body) {
        for (auto& child : children) {
            if (auto* paragraph = std::get_if<Paragraph>(&child.variant())) {
                resolve_paragraph(*paragraph, body);
            } else if (auto* table = std::get_if<DocxTable>(&child.variant())) {
                for (auto& row : table->rows) {
                    for (auto& cell : row.cells) resolve_children(cell.children, body);
                }
            }
        }
    }
};

// A notes part's own relationships, when it has a relationship part.
std::optional<std::vector<Relationship>> read_notes_rels(ZipArchive& zip, const std::string& notes_path) {
    auto bytes = zip.read_if_present(rels_path_for_part(notes_path));
    if (!bytes) return std::nullopt;
    return read_relationships(*bytes);
}

template <class Note>
void resolve_notes(ZipArchive& zip, std::vector<Note>& notes, const std::vector<Relationship>& rels,
                   const std::string& path, std::size_t& next_number) {
    Resolver resolver{zip, rels, path, next_number};
    for (auto& note : notes) resolver.resolve_children(note.content, false);
}

}  // namespace
}  // namespace reader

DocxPackage parse_docx_package(std::string_view bytes) { return parse_docx_package(bytes, ReaderLimits{}); }

DocxPackage parse_docx_package(std::string_view bytes, const ReaderLimits& limits) {
    using namespace reader;
    ZipArchive zip(bytes, limits);

    parse_content_types(zip.read("[Content_Types].xml"));

    const std::vector<Relationship> package_rels = read_relationships(zip.read("_rels/.rels"));
    const Relationship* main = nullptr;
    for (const auto& rel : package_rels) {
        if (rel.type == kOfficeDocumentRel) {
            main = &rel;
            break;
        }
    }
    if (main == nullptr) fail(ReaderError::of(ReaderErrorKind::DocumentNotFoundError));
    const std::string document_path = resolve_part_target("", main->target);

    DocxPackage package = new_docx_package();
    {
        // The main document is read as it is inflated. A fault of the entry
        // (broken data, a wrong checksum, a size over the cap) is raised
        // before any fault found in its content, as when it is read whole
        // first.
        const auto stream = zip.open(document_path);
        Document document;
        try {
            document = read_document(*stream);
        } catch (...) {
            stream->drain();
            throw;
        }
        stream->drain();
        package = set_document(std::move(package), std::move(document));
    }

    // A main document without a relationship part simply has no parts
    // around it.
    std::vector<Relationship> document_rels;
    if (auto rels_bytes = zip.read_if_present(rels_path_for_part(document_path))) {
        document_rels = read_relationships(*rels_bytes);
    }
    auto target_of = [&](std::string_view type) -> std::optional<std::string> {
        const Relationship* rel = find_rel_by_type(document_rels, type);
        if (rel == nullptr || rel->external) return std::nullopt;
        return resolve_part_target(document_path, rel->target);
    };

    if (auto path = target_of(kStylesRel)) package = set_styles(std::move(package), read_styles(zip.read(*path)));
    if (auto path = target_of(kNumberingRel)) {
        package = set_numberings(std::move(package), read_numberings(zip.read(*path)));
    }
    std::optional<std::vector<Relationship>> footnote_rels;
    std::string footnotes_path;
    if (auto path = target_of(kFootnotesRel)) {
        footnotes_path = *path;
        package = set_footnotes(std::move(package), read_footnotes(zip.read(*path)));
        footnote_rels = read_notes_rels(zip, *path);
    }
    std::optional<std::vector<Relationship>> endnote_rels;
    std::string endnotes_path;
    if (auto path = target_of(kEndnotesRel)) {
        endnotes_path = *path;
        package = set_endnotes(std::move(package), read_endnotes(zip.read(*path)));
        endnote_rels = read_notes_rels(zip, *path);
    }

    std::size_t next_number = 1;
    Resolver body{zip, document_rels, document_path, next_number};
    body.resolve_children(package.document.children, true);
    if (footnote_rels) resolve_notes(zip, package.footnotes, *footnote_rels, footnotes_path, next_number);
    if (endnote_rels) resolve_notes(zip, package.endnotes, *endnote_rels, endnotes_path, next_number);

    if (auto theme = zip.read_if_present("word/theme/theme1.xml")) {
        if (!utf8::is_valid(*theme)) fail(ReaderError::xml_read_error("the theme part is not UTF-8 text"));
        package.theme = std::move(*theme);
    }
    return package;
}

}  // namespace veltro::docx
