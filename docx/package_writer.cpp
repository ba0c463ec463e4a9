/*
 * Turns a package into the parts of a docx file and packs those into a zip archive, in memory or
 * through an output file. Body children are handled one at a time: their pictures, links and
 * comments are related first, then their XML is appended to the document part's pieces. Footnotes
 * and endnotes follow when the writer finishes, sharing the picture counter and the media list
 * with the body. A part's relationships are built only after its walk has filled the lists. The
 * work alters the package: picture bytes move out of it and relationship ids are rewritten.
 */
#include "docx/package_writer.h"

#include <variant>

#include "common/sigpipe_hold.h"
#include "docx/serialise.h"
#include "docx/serialise_internal.h"
#include "zip/writer.h"

namespace veltro::docx {

namespace {

// ---- Walks -------------------------------------------------------------------------------

template <typename Fn>
void for_each_paragraph(std::span<DocumentChild> children, Fn&& fn, std::size_t depth = 0) {
    // The depth is the number of tables around these children: 0 for the body, 1 inside a cell of
    // an outer table. The check bounds the recursion below, and a depth equal to the limit still
    // passes.
    if (depth > kMaxTableDepth) {
        throw Error("Tables are nested more than " + std::to_string(kMaxTableDepth) + " levels deep");
    }
    for (DocumentChild& child : children) {
        if (auto* p = std::get_if<Paragraph>(&child)) {
            fn(*p);
            continue;
        }
        for (TableRow& row : std::get<DocxTable>(child).rows) {
            // The callback is passed on as an lvalue, not forwarded, because it is called again
            // for later cells.
            for (TableCell& cell : row.cells) for_each_paragraph(cell.children, fn, depth + 1);
        }
    }
}

// Every run of a paragraph that can hold a drawing, in child order, with the
// hyperlink around it (if any).
template <typename Fn>
void for_each_run(Paragraph& paragraph, Fn&& fn) {
    for (ParagraphChild& child : paragraph.children) {
        std::visit(
            [&](auto& c) {
                using T = std::decay_t<decltype(c)>;
                // Child types not named in these branches hold no runs to visit and fall through
                // without effect.
                if constexpr (std::is_same_v<T, Run>) {
                    fn(c, static_cast<Hyperlink*>(nullptr));
                } else if constexpr (std::is_same_v<T, Hyperlink>) {
                    for (HyperlinkChild& linked : c.children) {
                        if (auto* run = std::get_if<Run>(&linked)) fn(*run, &c);
                    }
                } else if constexpr (std::is_same_v<T, Insert> || std::is_same_v<T, Delete> ||
                                     std::is_same_v<T, StructuredDocumentTag>) {
                    for (Run& run : c.runs) fn(run, static_cast<Hyperlink*>(nullptr));
                }
            },
            child.variant());
    }
}

template <typename Fn>
void for_each_drawing(Run& run, Fn&& fn) {
    for (RunChild& child : run.children) {
        if (auto* d = std::get_if<Drawing>(&child)) fn(*d);
    }
}

// Media files by the bytes they hold (their shared buffer) and extension.
using StoredMedia = std::map<std::pair<const void*, std::string>, std::string>;

// What one part refers to, gathered in one walk over its paragraphs.
struct PartRelations {
    std::size_t* next_picture;  // picture numbers run on across parts
    std::vector<MediaFile>* media;
    StoredMedia* stored;
    // These two lists belong to one part, as relationship ids do, while the three pointers above
    // lead to state shared by the body and the notes.
    std::vector<ImageRel> images;
    std::vector<HyperlinkRel> links;
    std::vector<Comment>* comments = nullptr;  // gathered only from the body
};

// The id of the surrounding link must be settled before this call, because it is copied into the
// drawing here.
void relate_drawings(Run& run, const Hyperlink* link, PartRelations& part) {
    for (RunChild& child : run.children) {
        auto* drawing = std::get_if<Drawing>(&child);
        if (!drawing) continue;
        // Click links follow the hyperlink around the picture.
        if (link && link->address->relationship_id) {
            drawing->hyperlink_id = link->address->relationship_id;
        } else {
            // Also taken for a link that has only an anchor, since it has no relationship id.
            // Clearing removes an id left from before, which this part's new relationships might
            // not contain.
            drawing->hyperlink_id.reset();
        }
        if (!drawing->picture) continue;
        auto* picture = std::get_if<LoadedPicture>(&*drawing->picture);
        // A picture in another form keeps what it has and uses up no number.
        if (!picture) continue;
        // The number is used up even when the bytes turn out to be stored already. If pictures 1
        // and 2 share a buffer and extension, both relationships name image1, and a different
        // third picture becomes image3.
        const std::size_t n = (*part.next_picture)++;
        picture->number = n;
        // Pictures that share their bytes share one media file, each with
        // a relationship of its own.
        std::pair<const void*, std::string> key{picture->image.buffer(), picture->extension};
        // Pictures without a buffer are not looked up: a null key would merge those with the same
        // extension into one file. Each gets a media file of its own.
        const auto stored = key.first != nullptr ? part.stored->find(key) : part.stored->end();
        if (stored != part.stored->end()) {
            part.images.push_back(ImageRel{n, stored->second});
        } else {
            std::string name = "image" + std::to_string(n) + "." + picture->extension;
            part.images.push_back(ImageRel{n, name});
            if (key.first != nullptr) part.stored->emplace(std::move(key), name);
            // The name is moved only now, after the relationship and the lookup table have taken
            // their copies. The media list keeps the buffer alive, so its address stays valid as a
            // key.
            part.media->push_back(MediaFile{std::move(name), std::move(picture->image)});
        }
        // Drops this picture's hold on the bytes in the shared case too; from here on the drawing
        // carries just its number.
        picture->image.reset();
    }
}

// Numbers the loaded pictures (moving their bytes into the media list), gives
// hyperlinks with a target their relationship ids (clearing the ids of those
// without) and gathers comments, in document order.
void relate_paragraph(Paragraph& paragraph, PartRelations& part) {
    for (ParagraphChild& child : paragraph.children) {
        std::visit(
            [&](auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, Run>) {
                    relate_drawings(c, nullptr, part);
                } else if constexpr (std::is_same_v<T, Hyperlink>) {
                    if (c.address->target) {
                        // Ids count from 1 within the part: with two links already listed, the
                        // next is "rIdHyperlink3". A target used twice gets two ids.
                        std::string id = "rIdHyperlink" + std::to_string(part.links.size() + 1);
                        c.address->relationship_id = id;
                        part.links.push_back(HyperlinkRel{std::move(id), *c.address->target});
                    } else {
                        c.address->relationship_id.reset();
                    }
                    // Runs come after the id is assigned or cleared, because the drawings in them
                    // copy it.
                    for (HyperlinkChild& linked : c.children) {
                        if (auto* run = std::get_if<Run>(&linked)) relate_drawings(*run, &c, part);
                    }
                } else if constexpr (std::is_same_v<T, Insert> || std::is_same_v<T, Delete> ||
                                     std::is_same_v<T, StructuredDocumentTag>) {
                    for (Run& run : c.runs) relate_drawings(run, nullptr, part);
                } else if constexpr (std::is_same_v<T, CommentRangeStart>) {
                    // The list receives a copy, so detaching it from relationships later leaves
                    // the comment in the body untouched.
                    if (part.comments) part.comments->push_back(*c.comment);
                }
            },
            child.variant());
    }
}

// The comments part has no relationships: links in it keep their text and
// anchor, pictures in it are left out.
void detach_from_relationships(Paragraph& paragraph) {
    for (ParagraphChild& child : paragraph.children) {
        if (auto* link = std::get_if<Hyperlink>(&child)) link->address->relationship_id.reset();
    }
    for_each_run(paragraph, [](Run& run, Hyperlink*) {
        for_each_drawing(run, [](Drawing& drawing) {
            drawing.hyperlink_id.reset();
            // Only loaded pictures are removed; the drawing itself stays, as does a picture in
            // another form.
            if (drawing.picture && std::holds_alternative<LoadedPicture>(*drawing.picture)) drawing.picture.reset();
        });
    });
}

// Numbers and relates the pictures and hyperlinks of one notes part; ids
// count across all notes of the part.
template <typename Note>
void relate_notes(std::vector<Note>& notes, std::optional<DocumentRels>& rels, std::size_t& next_picture,
                  std::vector<MediaFile>& media, StoredMedia& stored, bool has_theme) {
    // The null comment list means that comment starts inside notes are passed over.
    PartRelations part{&next_picture, &media, &stored, {}, {}, nullptr};
    for (Note& note : notes) {
        for_each_paragraph(note.content, [&](Paragraph& paragraph) { relate_paragraph(paragraph, part); });
    }
    // With nothing to relate, existing relationships keep their lists and only take the theme
    // flag, and absent ones stay absent, so no relationship part is written for them. Otherwise
    // the old value is replaced whole.
    if (part.images.empty() && part.links.empty()) {
        if (rels) rels->has_theme = has_theme;
        return;
    }
    rels = DocumentRels{std::move(part.images), std::move(part.links), false, has_theme};
}

void set_comments(DocxPackage& package, std::vector<Comment> comments) {
    for (Comment& comment : comments) detach_from_relationships(comment.paragraph);
    // The flag is only ever raised here: an empty list replaces the package's comments but leaves
    // the flag as it was.
    if (!comments.empty()) package.document_rels.has_comments = true;
    package.comments.comments = std::move(comments);
}

}  // namespace

// Gathers the body's comments without numbering pictures or links, then stores them in the package
// the same way as the writer does. Comment starts inside hyperlinks or notes are not searched.
void collect_comments(DocxPackage& package) {
    std::vector<Comment> comments;
    for_each_paragraph(package.document.children, [&](Paragraph& paragraph) {
        for (const ParagraphChild& child : paragraph.children) {
            if (const auto* start = std::get_if<CommentRangeStart>(&child)) comments.push_back(*start->comment);
        }
    });
    set_comments(package, std::move(comments));
}

namespace {

// The body XML moves into a new piece of the document part at about this size.
constexpr std::size_t kPieceSize = std::size_t{256} << 10;

}  // namespace

// Can be called repeatedly, with children in document order. Picture numbers, link ids and a
// partly filled piece carry over to the next call. The reserve comes to 256 + 64 = 320 KiB.
void BodyPartWriter::add(std::span<DocumentChild> children) {
    // A piece fills to its size and one child past it; room for that up
    // front spares the copies of growing by doubling.
    pending_.reserve(kPieceSize + kPieceSize / 4);
    // The lists are lent to the walk and moved back at the end. Since link ids are derived from
    // the list's length, starting with an empty list would repeat ids from an earlier call.
    PartRelations body{&next_picture_, &parts_.media, &stored_media_, std::move(images_), std::move(links_), &comments_};
    for (DocumentChild& child : children) {
        // Relating must come before writing the XML, which needs the ids and picture numbers
        // assigned here.
        for_each_paragraph(std::span<DocumentChild>(&child, 1),
                           [&](Paragraph& paragraph) { relate_paragraph(paragraph, body); });
        XmlBuilder b(pending_);
        detail::put_document_child(b, child, 0);
        // Checked only between children, so a piece ends on a child boundary and one large table
        // can make it much longer than the limit.
        if (pending_.size() >= kPieceSize) flush();
    }
    images_ = std::move(body.images);
    links_ = std::move(body.links);
}

void BodyPartWriter::flush() {
    // Keeps finish() from adding an empty piece when the last child has just filled one.
    if (pending_.size() == 0) return;
    parts_.document.emplace_back(pending_.data(), pending_.size());
    pending_.clear();
}

// To be called once, after the last add(), since it moves the gathered state out of the writer.
DocxParts BodyPartWriter::finish(DocxPackage& package) {
    flush();
    const bool has_theme = package.theme.has_value();
    DocxParts parts = std::move(parts_);
    // Must precede the building of the comments part and the document relationships, which read
    // what is set here.
    set_comments(package, std::move(comments_));
    package.document_rels.images = std::move(images_);
    package.document_rels.hyperlinks = std::move(links_);
    package.document_rels.has_theme = has_theme;

    // Notes are related before their XML is built, and after the body, so that picture numbers run
    // on and bytes already stored for the body are reused.
    relate_notes(package.footnotes, package.footnote_rels, next_picture_, parts.media, stored_media_, has_theme);
    relate_notes(package.endnotes, package.endnote_rels, next_picture_, parts.media, stored_media_, has_theme);

    parts.content_types = build_content_types(package.content_types);
    parts.package_rels = build_package_rels(package.package_rels);
    auto [app, core] = build_doc_props(package.doc_props);
    parts.app = std::move(app);
    parts.core = std::move(core);
    parts.styles = build_styles(package.styles);
    auto [head, tail] = build_document_shell(package.document.section_property);
    // The head goes before the body's pieces and the tail after them, so a body of two pieces
    // gives four strings in order.
    parts.document.insert(parts.document.begin(), std::move(head));
    parts.document.push_back(std::move(tail));
    parts.comments = build_comments(package.comments);
    parts.document_rels = build_document_rels(package.document_rels);
    parts.settings = build_settings(package.settings);
    parts.font_table = build_font_table(package.font_table);
    parts.numberings = build_numberings(package.numberings);
    parts.footnotes = build_footnotes(package.footnotes);
    if (package.footnote_rels) parts.footnote_rels = build_document_rels(*package.footnote_rels);
    parts.endnotes = build_endnotes(package.endnotes);
    if (package.endnote_rels) parts.endnote_rels = build_document_rels(*package.endnote_rels);
    parts.theme = package.theme;
    return parts;
}

// Adds the whole body in one go; the package is changed just as with a writer fed step by step.
DocxParts build_docx_parts(DocxPackage& package) {
    BodyPartWriter body;
    body.add(package.document.children);
    return body.finish(package);
}

std::string joined(const std::vector<std::string>& pieces) {
    // Summing the sizes first lets the result be allocated once; an empty list gives an empty
    // string.
    std::size_t size = 0;
    for (const std::string& piece : pieces) size += piece.size();
    std::string out;
    out.reserve(size);
    for (const std::string& piece : pieces) out += piece;
    return out;
}

// ---- Errors --------------------------------------------------------------------------------

DocxPackError DocxPackError::io(SysError error) {
    return DocxPackError("i/o error: " + error.display(), Kind::Io, error, "");
}

DocxPackError DocxPackError::archive(Kind kind, std::string detail) {
    // Any kind other than InvalidArchive gets the "unsupported" prefix.
    const char* prefix = kind == Kind::InvalidArchive ? "invalid Zip archive: " : "unsupported Zip archive: ";
    // Built before detail is moved into the error, which keeps the bare text for debug().
    std::string display = prefix + detail;
    return DocxPackError(std::move(display), kind, std::nullopt, std::move(detail));
}

std::string DocxPackError::debug() const {
    switch (kind_) {
        case Kind::Io: return "Io(" + (sys_ ? sys_->structured() : std::string("Os { code: 0 }")) + ")";
        case Kind::InvalidArchive: return "InvalidArchive(\"" + detail_ + "\")";
        case Kind::UnsupportedArchive: return "UnsupportedArchive(\"" + detail_ + "\")";
    }
    return detail_;
}

// ---- Packing -------------------------------------------------------------------------------

namespace {

// DOS dates hold the years since 1980 from bit 9, the month from bit 5 and the day below: 0 + 32 +
// 1 = 33. A fixed time keeps the clock out of the archive's bytes.
constexpr zip::DosTime kMidnight1980{0, (0 << 9) | (1 << 5) | 1};  // 1980-01-01 00:00:00
// Unix modes in octal: a regular file and a directory, both with permissions 755.
constexpr std::uint32_t kFileMode = 0100755;
constexpr std::uint32_t kDirMode = 040755;
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFu;
constexpr std::size_t kMaxEntries = 65535;

// Holds views, not bytes, so the parts must outlive it. The constructor decides the type: a name
// alone makes a folder, while a file with empty contents still has one empty piece.
struct Entry {
    std::string name;
    std::vector<std::string_view> pieces;  // the bytes in order; none for a folder
    bool folder = false;

    explicit Entry(std::string n) : name(std::move(n)), folder(true) {}
    Entry(std::string n, std::string_view bytes) : name(std::move(n)), pieces{bytes} {}
    Entry(std::string n, std::span<const std::string> p) : name(std::move(n)), pieces(p.begin(), p.end()) {}
};

std::vector<Entry> entries_of(const DocxParts& parts) {
    std::vector<Entry> e;
    e.emplace_back("word/");
    e.emplace_back("word/_rels/");
    e.emplace_back("_rels/");
    e.emplace_back("docProps/");
    e.emplace_back("[Content_Types].xml", parts.content_types);
    e.emplace_back("_rels/.rels", parts.package_rels);
    e.emplace_back("docProps/app.xml", parts.app);
    e.emplace_back("docProps/core.xml", parts.core);
    e.emplace_back("word/_rels/document.xml.rels", parts.document_rels);
    // The document's pieces go in as a list of views, so they need not be joined into one string
    // first.
    e.emplace_back("word/document.xml", parts.document);
    e.emplace_back("word/styles.xml", parts.styles);
    e.emplace_back("word/settings.xml", parts.settings);
    e.emplace_back("word/fontTable.xml", parts.font_table);
    e.emplace_back("word/comments.xml", parts.comments);
    e.emplace_back("word/numbering.xml", parts.numberings);
    e.emplace_back("word/footnotes.xml", parts.footnotes);
    e.emplace_back("word/endnotes.xml", parts.endnotes);
    // Folders for optional content are listed only when something goes into them.
    if (!parts.media.empty()) {
        e.emplace_back("word/media/");
        for (const MediaFile& m : parts.media) e.emplace_back("word/media/" + m.name, m.bytes);
    }
    if (parts.theme) {
        e.emplace_back("word/theme/");
        e.emplace_back("word/theme/theme1.xml", *parts.theme);
    }
    if (parts.footnote_rels) e.emplace_back("word/_rels/footnotes.xml.rels", *parts.footnote_rels);
    if (parts.endnote_rels) e.emplace_back("word/_rels/endnotes.xml.rels", *parts.endnote_rels);
    return e;
}

}  // namespace

// Returns the reason why the entries would not fit a plain zip archive, or nothing if they do.
std::optional<std::string> zip64_problem(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
    if (entries.size() > kMaxEntries) {
        return "the package would hold " + std::to_string(entries.size()) +
               " entries, more than 65535 (ZIP64 archives are not written)";
    }
    std::uint64_t total = 22;  // end of central directory
    for (const auto& [name, size] : entries) {
        if (size >= kZip32Limit) {
            return "entry \"" + name + "\" is 4 GiB or larger (ZIP64 archives are not written)";
        }
        // Each entry costs a 30-byte local header, a 46-byte central record and its name in both.
        // One entry "a.xml" of 100 bytes gives 22 + 100 + 76 + 10 = 208. Both operands stay below
        // 4 GiB by the checks around this line, so the 64-bit sum cannot overflow.
        total += size + 30 + 46 + 2 * name.size();
        if (total >= kZip32Limit) return "the package would be 4 GiB or larger (ZIP64 archives are not written)";
    }
    return std::nullopt;
}

namespace {

// The archive's entries over the parts' bytes; refuses what would need ZIP64.
std::vector<zip::WriteEntry> write_entries(const std::vector<Entry>& entries) {
    std::vector<zip::WriteEntry> out;
    out.reserve(entries.size());
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    sizes.reserve(entries.size());
    for (const Entry& e : entries) {
        zip::WriteEntry& w = out.emplace_back(zip::WriteEntry{e.name, {}, e.folder ? kDirMode : kFileMode});
        w.data = e.pieces;
        // The size is read after data is assigned, because the entry was created without any.
        sizes.emplace_back(e.name, w.size());
    }
    if (auto problem = zip64_problem(sizes)) {
        throw DocxPackError::archive(DocxPackError::Kind::UnsupportedArchive, *problem);
    }
    return out;
}

// Being noreturn, it lets callers that return a value end their catch block with this call.
[[noreturn]] void archive_failure(const zip::ZipError& error) {
    throw DocxPackError::archive(error.kind() == zip::ErrorKind::UnsupportedArchive
                                     ? DocxPackError::Kind::UnsupportedArchive
                                     : DocxPackError::Kind::InvalidArchive,
                                 "cannot write the archive: " + error.text());
}

// Writes the archive into the file, in one sequential pass.
void write_package(int fd, const DocxParts& parts) {
    // A named local, so the entries outlive the whole write.
    const std::vector<Entry> entries = entries_of(parts);
    try {
        // The entry list is built before the call starts, so a package that is too large is
        // refused before anything is written.
        zip::write_archive(fd, write_entries(entries), kMidnight1980);
    } catch (const SysFailure& e) {
        throw DocxPackError::io(e.sys_error());
    } catch (const zip::ZipError& e) {
        archive_failure(e);
    }
}

}  // namespace

std::string zip_docx_parts(const DocxParts& parts) {
    const std::vector<Entry> entries = entries_of(parts);
    try {
        return zip::archive_bytes(write_entries(entries), kMidnight1980);
    } catch (const zip::ZipError& e) {
        archive_failure(e);
    }
}

void pack_docx(DocxParts parts, AtomicFile& output) {
    try {
        {
            // The output may be a pipe (written in place) whose reader is gone.
            const SigpipeHold hold;
            // The hold ends with this scope, before the commit.
            write_package(output.fd(), parts);
        }
        // Frees the parts' memory, since they are already written and the commit does not need
        // them.
        parts = DocxParts{};
        output.commit();
    } catch (const SysFailure& e) {
        output.discard();
        throw DocxPackError::io(e.sys_error());
    } catch (...) {
        // Reached by errors already translated while writing, among others; they pass on unchanged
        // once the output is discarded.
        output.discard();
        throw;
    }
}

void pack_docx(DocxParts parts, const std::filesystem::path& target) {
    // Optional so that the file can be opened inside the try block and still exist after it.
    std::optional<AtomicFile> output;
    try {
        output.emplace(target);
    } catch (const SysFailure& e) {
        throw DocxPackError::io(e.sys_error());
    }
    // Outside the try block because the other overload does its own discarding and translating.
    pack_docx(std::move(parts), *output);
}

}  // namespace veltro::docx
