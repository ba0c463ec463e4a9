#include <unordered_map>

#include "common/ascii.h"
#include "common/percent_encoding.h"
#include "common/shared_bytes.h"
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

// Whether a content type names a WordprocessingML main document (a
// document or template, with macros or without).
bool is_word_main_type(std::string_view type) {
    const std::string lower = ascii::to_lower(type);
    return lower.ends_with(".main+xml") &&
           (lower.find("wordprocessingml") != std::string::npos || lower.starts_with("application/vnd.ms-word."));
}

// The local name of a part's root element; nullopt when the part is
// missing or faulty before its root (reading it reports that).
std::optional<std::string> root_element_of(ZipArchive& zip, const std::string& part) {
    try {
        const auto stream = zip.open(part);
        PartEvents events(*stream);
        for (;;) {
            const Event& e = events.next();
            if (e.is_start()) return std::string(e.local);
            if (e.kind == EventKind::EndDocument) return std::nullopt;
        }
    } catch (const ReaderFailure&) {
        return std::nullopt;
    }
}

// A workbook or presentation renamed .docx has a main part of its own kind,
// which would read as an empty document. The part must be a
// WordprocessingML document by its content type or by its root element.
void require_word_main_part(ZipArchive& zip, const ContentTypes& types, const std::string& part) {
    const std::string type = content_type_of(types, part);
    if (is_word_main_type(type)) return;
    const std::optional<std::string> root = root_element_of(zip, part);
    if (!root || *root == "document") return;
    fail(ReaderError::document_not_found(part + " is not a WordprocessingML document (" +
                                         (type.empty() ? "no content type" : "content type " + type) +
                                         ", root element " + *root + ")"));
}

// Picture entries read so far, by part name: each is inflated once and its
// bytes are shared by every picture that shows it.
using PictureCache = std::unordered_map<std::string, SharedBytes>;

// Loads the pictures and fills the hyperlink targets of one part's
// paragraphs from that part's relationships. Pictures are numbered in the
// order they are loaded, across all parts of the package.
struct Resolver {
    Resolver(ZipArchive& zip, const std::vector<Relationship>& rels, std::string source_part,
             std::size_t& next_number, PictureCache& pictures)
        : zip(zip), rels(rels), source_part(std::move(source_part)), next_number(next_number), pictures(pictures) {}

    ZipArchive& zip;
    const RelationshipIndex rels;
    std::string source_part;
    std::size_t& next_number;
    PictureCache& pictures;

    // The bytes of a picture entry, read the first time it is asked for.
    std::optional<SharedBytes> picture_bytes(const std::string& path) {
        if (const auto found = pictures.find(path); found != pictures.end()) return found->second;
        auto bytes = read_part(zip, path);
        if (!bytes) return std::nullopt;
        return pictures.emplace(path, SharedBytes(std::move(*bytes))).first->second;
    }

    // A picture whose id or entry is missing stops the read when it stands
    // in a run of the body; elsewhere (insertions, notes) it is left as a
    // reference, as those pictures were never looked up before.
    void resolve_image(Drawing& drawing, bool required) {
        if (!drawing.picture) return;
        auto* reference = std::get_if<PictureReference>(&drawing.picture->variant());
        if (reference == nullptr) return;
        const Relationship* rel = rels.find(reference->relationship_id);
        if (rel == nullptr) {
            if (!required) return;
            throw UnresolvedReference("image missing in rels");
        }
        // Linked pictures (web addresses, local files) are never read.
        if (rel->external || has_scheme(rel->target)) {
            reference->relationship_id = rel->target;
            return;
        }
        const std::string path = resolve_part_target(source_part, rel->target);
        auto bytes = picture_bytes(path);
        if (!bytes) {
            if (!required) return;
            throw UnresolvedReference("called `Result::unwrap()` on an `Err` value: " +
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

    void resolve_run(Run& run, bool required) {
        for (auto& child : run.children) {
            if (auto* drawing = std::get_if<Drawing>(&child.variant())) resolve_image(*drawing, required);
        }
    }

    void resolve_runs(std::vector<Run>& runs, bool required) {
        for (auto& run : runs) resolve_run(run, required);
    }

    void resolve_hyperlink(Hyperlink& link) {
        if (!link.address->relationship_id) return;
        const Relationship* rel = rels.find(*link.address->relationship_id);
        if (rel == nullptr) throw UnresolvedReference("hyperlink target missing in rels");
        link.address->target = rel->target;
    }

    // `body`: the main document, whose picture ids must all be known.
    void resolve_paragraph_child(ParagraphChild& child, bool body) {
        if (auto* run = std::get_if<Run>(&child.variant())) {
            resolve_run(*run, body);
        } else if (auto* link = std::get_if<Hyperlink>(&child.variant())) {
            resolve_hyperlink(*link);
            for (auto& linked : link->children) {
                if (auto* run = std::get_if<Run>(&linked)) resolve_run(*run, body);
            }
        } else if (auto* insert = std::get_if<Insert>(&child.variant())) {
            // Inserted runs are part of the text, pictures included.
            resolve_runs(insert->runs, false);
        }
    }

    void resolve_paragraph(Paragraph& paragraph, bool body) {
        for (auto& child : paragraph.children) resolve_paragraph_child(child, body);
    }

    void resolve_child(DocumentChild& child, bool body) {
        if (auto* paragraph = std::get_if<Paragraph>(&child.variant())) {
            resolve_paragraph(*paragraph, body);
        } else if (auto* table = std::get_if<DocxTable>(&child.variant())) {
            for (auto& row : table->rows) {
                for (auto& cell : row.cells) resolve_children(cell.children, body);
            }
        }
    }

    void resolve_children(std::vector<DocumentChild>& children, bool body) {
        for (auto& child : children) resolve_child(child, body);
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
                   const std::string& path, std::size_t& next_number, PictureCache& pictures) {
    Resolver resolver(zip, rels, path, next_number, pictures);
    for (auto& note : notes) resolver.resolve_children(note.content, false);
}

}  // namespace
}  // namespace reader

struct PackageReader::State {
    State(std::string_view bytes, const ReaderLimits& limits) : zip(bytes, limits) {}

    reader::ZipArchive zip;
    std::string document_path;
    std::vector<reader::Relationship> document_rels;
    std::size_t next_number = 1;  // of the next picture loaded
    // Every picture entry read, held until the reader is done with the
    // package: a picture shown many times (or read again with the body) is
    // inflated and held once.
    reader::PictureCache pictures;

    // The target part of the main document's first relationship of a type.
    std::optional<std::string> target_of(std::string_view type) const {
        const reader::Relationship* rel = reader::find_rel_by_type(document_rels, type);
        if (rel == nullptr || rel->external) return std::nullopt;
        return reader::resolve_part_target(document_path, rel->target);
    }

    // A main document without a relationship part simply has no parts
    // around it.
    void read_document_rels() {
        if (auto rels_bytes = zip.read_if_present(reader::rels_path_for_part(document_path))) {
            document_rels = reader::read_relationships(*rels_bytes);
        }
    }

    void read_styles_and_numbering(DocxPackage& package) {
        using namespace reader;
        if (auto path = target_of(kStylesRel)) package = set_styles(std::move(package), read_styles(zip.read(*path)));
        if (auto path = target_of(kNumberingRel)) {
            package = set_numberings(std::move(package), read_numberings(zip.read(*path)));
        }
    }

    // The notes parts read into the package, and what loading their
    // pictures needs.
    struct Notes {
        std::optional<std::vector<reader::Relationship>> footnote_rels;
        std::string footnotes_path;
        std::optional<std::vector<reader::Relationship>> endnote_rels;
        std::string endnotes_path;
    };
    Notes read_notes(DocxPackage& package) {
        using namespace reader;
        Notes notes;
        if (auto path = target_of(kFootnotesRel)) {
            notes.footnotes_path = *path;
            package = set_footnotes(std::move(package), read_footnotes(zip.read(*path)));
            notes.footnote_rels = read_notes_rels(zip, *path);
        }
        if (auto path = target_of(kEndnotesRel)) {
            notes.endnotes_path = *path;
            package = set_endnotes(std::move(package), read_endnotes(zip.read(*path)));
            notes.endnote_rels = read_notes_rels(zip, *path);
        }
        return notes;
    }

    void resolve_notes(DocxPackage& package, const Notes& notes) {
        if (notes.footnote_rels) {
            reader::resolve_notes(zip, package.footnotes, *notes.footnote_rels, notes.footnotes_path, next_number,
                                  pictures);
        }
        if (notes.endnote_rels) {
            reader::resolve_notes(zip, package.endnotes, *notes.endnote_rels, notes.endnotes_path, next_number,
                                  pictures);
        }
    }

    void read_theme(DocxPackage& package) {
        if (auto theme = zip.read_if_present("word/theme/theme1.xml")) {
            if (!utf8::is_valid(*theme)) reader::fail(ReaderError::xml_read_error("the theme part is not UTF-8 text"));
            package.theme = std::move(*theme);
        }
    }
};

PackageReader::PackageReader(std::string_view bytes, const ReaderLimits& limits)
    : state_(std::make_unique<State>(bytes, limits)) {
    using namespace reader;
    ZipArchive& zip = state_->zip;
    const ContentTypes content_types = parse_content_types(zip.read("[Content_Types].xml"));

    const std::vector<Relationship> package_rels = read_relationships(zip.read("_rels/.rels"));
    const Relationship* main = nullptr;
    for (const auto& rel : package_rels) {
        if (rel.type == kOfficeDocumentRel) {
            main = &rel;
            break;
        }
    }
    if (main == nullptr) fail(ReaderError::of(ReaderErrorKind::DocumentNotFoundError));
    state_->document_path = resolve_part_target("", main->target);
    require_word_main_part(zip, content_types, state_->document_path);
}

PackageReader::~PackageReader() = default;

std::uint64_t PackageReader::main_document_size() const { return state_->zip.entry_size(state_->document_path); }

std::uint64_t PackageReader::main_document_stored_size() const {
    return state_->zip.entry_stored_size(state_->document_path);
}

DocxPackage PackageReader::read_package() {
    using namespace reader;
    State& st = *state_;
    DocxPackage package = new_docx_package();
    {
        // The main document is read as it is inflated. A fault of the entry
        // (broken data, a wrong checksum, a size over the cap) is raised
        // before any fault found in its content, as when it is read whole
        // first.
        const auto stream = st.zip.open(st.document_path);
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
    st.read_document_rels();
    st.read_styles_and_numbering(package);
    const State::Notes notes = st.read_notes(package);

    Resolver body(st.zip, st.document_rels, st.document_path, st.next_number, st.pictures);
    body.resolve_children(package.document.children, true);
    st.resolve_notes(package, notes);
    st.read_theme(package);
    return package;
}

DocxPackage PackageReader::read_parts() {
    State& st = *state_;
    DocxPackage package = new_docx_package();
    st.read_document_rels();
    st.read_styles_and_numbering(package);
    st.resolve_notes(package, st.read_notes(package));
    st.read_theme(package);
    return package;
}

void PackageReader::read_body(const std::function<void(DocumentChild&)>& sink) {
    read_body(nullptr, 0, false, [&](DocumentChild& child, ParagraphRest*) { sink(child); });
}

void PackageReader::skim_body(const std::function<bool(const ParagraphProperty&)>& whole,
                              const std::function<void(DocumentChild&)>& sink) {
    read_body(&whole, 0, false, [&](DocumentChild& child, ParagraphRest*) { sink(child); });
}

void PackageReader::stream_body(std::size_t batch, const std::function<void(DocumentChild&, ParagraphRest*)>& sink,
                                bool properties_first) {
    read_body(nullptr, std::max<std::size_t>(batch, 1), properties_first, sink);
}

void PackageReader::read_body(const std::function<bool(const ParagraphProperty&)>* whole, std::size_t batch,
                              bool properties_first,
                              const std::function<void(DocumentChild&, ParagraphRest*)>& sink) {
    using namespace reader;
    State& st = *state_;
    // Each read numbers the body's pictures alike, after the notes' ones.
    std::size_t next_number = st.next_number;
    Resolver body(st.zip, st.document_rels, st.document_path, next_number, st.pictures);
    // A skim or a read in parts resolves each paragraph child as it is
    // read, in the same order.
    std::optional<ParagraphSkim> skim;
    if (whole != nullptr || batch > 0) {
        skim = ParagraphSkim{whole != nullptr ? *whole : std::function<bool(const ParagraphProperty&)>(),
                             [&](ParagraphChild& child) { body.resolve_paragraph_child(child, true); },
                             properties_first};
    }
    const auto stream = st.zip.open(st.document_path);
    Document document;  // children go to the sink
    // A fault of the entry is raised before a fault of its content, but a
    // failure of the sink is passed on as it is.
    bool in_sink = false;
    try {
        read_document_children(*stream, document, skim ? &*skim : nullptr, batch,
                               [&](DocumentChild&& child, ParagraphRest* rest) {
                                   if (!skim) body.resolve_child(child, true);
                                   in_sink = true;
                                   sink(child, rest);
                                   in_sink = false;
                               });
    } catch (...) {
        if (!in_sink) stream->drain();
        throw;
    }
    stream->drain();
}

DocxPackage parse_docx_package(std::string_view bytes) { return parse_docx_package(bytes, ReaderLimits{}); }

DocxPackage parse_docx_package(std::string_view bytes, const ReaderLimits& limits) {
    return PackageReader(bytes, limits).read_package();
}

}  // namespace veltro::docx
