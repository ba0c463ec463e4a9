/*
 * Checks how a package becomes parts and how the parts become a ZIP archive, from relationship ids
 * down to single header fields. Small builders make runs, links and a sample package. The build
 * tests look at the returned parts and also at the package, because build_docx_parts renumbers it
 * in place. The archive tests read the bytes back through libzip and scan the raw records for the
 * dates. The PackDocx tests write into a folder of their own and count its entries, so a temporary
 * file left behind shows up as one too many.
 */
#include "docx/package_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace veltro::docx {
namespace {

using DRun = docx::Run;
namespace fs = std::filesystem;

// Each call builds its picture from a plain string, so two runs with equal bytes still hold
// separate buffers. The media sharing test relies on this.
DRun picture_run(const std::string& bytes, const std::string& ext = "png") {
    return add_drawing(DRun{}, set_drawing_picture(Drawing{}, new_picture(bytes, ext, "pic", 2, 1)));
}

// Sets the target through address without a check, so it relies on new_hyperlink having filled it
// in. The relationship id is left to build_docx_parts.
Hyperlink external_link(std::string target, std::vector<DRun> runs = {}) {
    Hyperlink link = new_hyperlink(std::move(runs));
    link.address->target = std::move(target);
    return link;
}

// Expects a run whose first child is a drawing with a loaded picture; a run without children or
// with another kind of child or picture throws and fails the test. The reference points into the
// run, so the package must outlive it.
const LoadedPicture& loaded(const DRun& run) {
    return std::get<LoadedPicture>(*std::get<Drawing>(run.children.at(0)).picture);
}

// For entries made on Unix, the upper 16 bits of attributes hold the file mode, which the layout
// test shifts out.
struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t attributes = 0;
    std::uint8_t opsys = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::string bytes;
};

// Returns the entries in archive order, which the layout tests compare by index. An archive that
// cannot be opened records a failure and gives an empty list, so callers check the size before
// they index.
std::vector<ZipEntry> read_zip(const std::string& archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from the caller's string, which
    // must stay alive until zip_close.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    EXPECT_NE(za, nullptr);
    std::vector<ZipEntry> out;
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        ZipEntry e;
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        e.name = st.name;
        e.method = st.comp_method;
        zip_file_get_external_attributes(za, i, 0, &e.opsys, &e.attributes);
        // The DOS fields are read from the central directory record.
        e.bytes.resize(st.size);
        // Folders and empty files have no data to read; their bytes stay empty.
        if (st.size > 0) {
            zip_file_t* f = zip_fopen_index(za, i, 0);
            zip_fread(f, e.bytes.data(), st.size);
            zip_fclose(f);
        }
        out.push_back(std::move(e));
    }
    zip_close(za);
    return out;
}

// DOS time and date of every central directory record, read from the raw bytes.
std::vector<std::pair<std::uint16_t, std::uint16_t>> central_dos_times(const std::string& z) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    // Reads a little-endian value, low byte first: the bytes 21 00 give 0x0021. Going through
    // unsigned char keeps a byte of 0x80 or more from being sign-extended into the upper half.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) | (static_cast<unsigned char>(z[at + 1]) << 8));
    };
    // The fixed part of a central directory record is 46 bytes, so this bound keeps the reads at
    // offsets 12 to 15 inside the string. Adding to i instead of subtracting from the size avoids
    // wrapping around for an archive shorter than that.
    for (std::size_t i = 0; i + 46 <= z.size(); ++i) {
        if (z.compare(i, 4, "PK\x01\x02", 4) == 0) out.emplace_back(u16(i + 12), u16(i + 14));
    }
    return out;
}

// Covers the places the numbering has to reach: pictures directly in a paragraph, a picture inside
// a link inside a table cell, and a link in a footnote. The & in the first target shows whether
// the relationships escape it.
DocxPackage sample_package() {
    DocxPackage package = new_docx_package();
    Paragraph first;
    first.children.emplace_back(picture_run("A"));
    first.children.emplace_back(picture_run("B", "jpg"));
    first.children.emplace_back(external_link("https://one.example/?a&b", {add_text(DRun{}, "one")}));
    // A link with an anchor but no target. The stale id is planted so that the test can see it
    // removed.
    Hyperlink internal = new_hyperlink({add_text(DRun{}, "internal")});
    internal.address->anchor = "top";
    internal.address->relationship_id = "rIdStale";
    first.children.emplace_back(internal);
    Paragraph in_cell;
    in_cell.children.emplace_back(external_link("https://two.example/", {picture_run("C", "gif")}));
    TableCell cell;
    cell.children.emplace_back(in_cell);
    package.document.children.emplace_back(first);
    package.document.children.emplace_back(new_table({new_table_row({cell})}));

    Paragraph note_paragraph;
    note_paragraph.children.emplace_back(external_link("https://note.example/", {add_text(DRun{}, "n")}));
    package.footnotes.push_back(Footnote{1, {note_paragraph}});
    return package;
}

// In the body, pictures A, B and C become 1, 2 and 3, and the two external links become 1 and 2,
// the second found in the table cell. The footnote's link starts again at 1, since it belongs to
// another part.
TEST(BuildDocxParts, NumbersPicturesAndLinksInDocumentOrder) {
    DocxPackage package = sample_package();
    const DocxParts parts = build_docx_parts(package);

    ASSERT_EQ(parts.media.size(), 3u);
    EXPECT_EQ(parts.media[0], (MediaFile{"image1.png", "A"}));
    EXPECT_EQ(parts.media[1], (MediaFile{"image2.jpg", "B"}));
    EXPECT_EQ(parts.media[2], (MediaFile{"image3.gif", "C"}));
    const auto& doc_rels = package.document_rels;
    ASSERT_EQ(doc_rels.images.size(), 3u);
    EXPECT_EQ(doc_rels.images[2], (ImageRel{3, "image3.gif"}));
    ASSERT_EQ(doc_rels.hyperlinks.size(), 2u);
    EXPECT_EQ(doc_rels.hyperlinks[0], (HyperlinkRel{"rIdHyperlink1", "https://one.example/?a&b"}));
    EXPECT_EQ(doc_rels.hyperlinks[1], (HyperlinkRel{"rIdHyperlink2", "https://two.example/"}));

    const Paragraph& first = std::get<Paragraph>(package.document.children[0]);
    EXPECT_EQ(loaded(std::get<DRun>(first.children[1])).number, 2u);
    // The bytes have moved into parts.media, so the picture in the package keeps its number but no
    // data.
    EXPECT_TRUE(loaded(std::get<DRun>(first.children[1])).image.empty());
    EXPECT_FALSE(std::get<Hyperlink>(first.children[3]).address->relationship_id.has_value());  // internal link

    const auto& cell_paragraph = std::get<Paragraph>(
        std::get<DocxTable>(package.document.children[1]).rows[0].cells[0].children[0]);
    const Hyperlink& cell_link = std::get<Hyperlink>(cell_paragraph.children[0]);
    EXPECT_EQ(cell_link.address->relationship_id, "rIdHyperlink2");
    // The picture carries the id of the link around it, so that a click on the drawing follows the
    // same target.
    EXPECT_EQ(std::get<Drawing>(std::get<DRun>(cell_link.children[0]).children[0]).hyperlink_id, "rIdHyperlink2");

    ASSERT_TRUE(package.footnote_rels.has_value());
    ASSERT_EQ(package.footnote_rels->hyperlinks.size(), 1u);
    EXPECT_EQ(package.footnote_rels->hyperlinks[0], (HyperlinkRel{"rIdHyperlink1", "https://note.example/"}));
    ASSERT_TRUE(parts.footnote_rels.has_value());
    EXPECT_NE(parts.footnote_rels->find("Target=\"https://note.example/\" TargetMode=\"External\""),
              std::string::npos);
    EXPECT_FALSE(parts.endnote_rels.has_value());

    // The body comes in pieces, and the searched text could lie across the border of two, so they
    // are joined first.
    EXPECT_NE(joined(parts.document).find("<a:blip r:embed=\"rIdImage3\" />"), std::string::npos);
    // Every drawing of a part has an id of its own.
    const std::string document = joined(parts.document);
    // The first and the last match are at the same place only if the id occurs once. Two failed
    // searches would compare equal as well, which is why the presence of id 3 is checked
    // separately below. The closing quote in the pattern keeps 1 from matching 10.
    for (const char* id : {"1", "2", "3"})
        EXPECT_EQ(document.find("<wp:docPr id=\"" + std::string(id) + "\""),
                  document.rfind("<wp:docPr id=\"" + std::string(id) + "\""))
            << id;
    EXPECT_NE(document.find("<wp:docPr id=\"3\""), std::string::npos);
    // The package keeps the raw target; only the XML has & written as &amp;.
    EXPECT_NE(parts.document_rels.find("Target=\"https://one.example/?a&amp;b\""), std::string::npos);
    EXPECT_EQ(parts.document_rels.find("rId7"), std::string::npos);  // no theme
    // The content types name the theme part even for a package without a theme; only the
    // relationship depends on it.
    EXPECT_NE(parts.content_types.find("/word/theme/theme1.xml"), std::string::npos);
}

// What counts is that a picture is loaded, not that it has bytes. The drawing without a picture
// and the one with a mere reference take no number, so the empty loaded picture, third in the
// paragraph, becomes image1.
TEST(BuildDocxParts, SkipsDrawingsWithoutDataAndKeepsEmptyImages) {
    DocxPackage package = new_docx_package();
    Drawing reference;
    reference.picture = Picture(PictureReference{"rId5", "x"});
    Paragraph p;
    p.children.emplace_back(add_drawing(DRun{}, Drawing{}));
    p.children.emplace_back(add_drawing(DRun{}, reference));
    p.children.emplace_back(picture_run(""));
    package.document.children.emplace_back(p);
    const DocxParts parts = build_docx_parts(package);
    ASSERT_EQ(parts.media.size(), 1u);
    EXPECT_EQ(parts.media[0], (MediaFile{"image1.png", ""}));
}

TEST(BuildDocxParts, PicturesSharingTheirBytesShareOneMediaFile) {
    // Each picture keeps its own number and relationship; the bytes are
    // stored once per extension, also across parts. Equal bytes held apart
    // are stored apart.
    const SharedBytes logo("LOGO");
    // Every run made here refers to the one logo buffer, unlike those from picture_run.
    const auto shared = [&](const std::string& ext) {
        return add_drawing(DRun{}, set_drawing_picture(Drawing{}, new_picture(logo, ext, "pic", 2, 1)));
    };
    DocxPackage package = new_docx_package();
    Paragraph body;
    body.children.emplace_back(shared("png"));
    body.children.emplace_back(shared("png"));
    body.children.emplace_back(shared("jpg"));
    body.children.emplace_back(picture_run("LOGO"));
    package.document.children.emplace_back(body);
    Paragraph note;
    note.children.emplace_back(shared("png"));
    package.footnotes.push_back(Footnote{1, {note}});
    const DocxParts parts = build_docx_parts(package);

    // Five pictures give three files. Picture 1 stores image1.png and picture 2 reuses it; picture
    // 3 has another extension and stores image3.jpg; picture 4 has its own buffer and stores
    // image4.png; picture 5, in the footnote, reuses image1.png. A file is named after the picture
    // that stored it first, so there is no image2.
    ASSERT_EQ(parts.media.size(), 3u);
    EXPECT_EQ(parts.media[0], (MediaFile{"image1.png", "LOGO"}));
    EXPECT_EQ(parts.media[1], (MediaFile{"image3.jpg", "LOGO"}));
    EXPECT_EQ(parts.media[2], (MediaFile{"image4.png", "LOGO"}));
    EXPECT_EQ(package.document_rels.images,
              (std::vector<ImageRel>{{1, "image1.png"}, {2, "image1.png"}, {3, "image3.jpg"}, {4, "image4.png"}}));
    EXPECT_EQ(package.footnote_rels->images, (std::vector<ImageRel>{{5, "image1.png"}}));
    EXPECT_NE(parts.document_rels.find("Id=\"rIdImage2\" Type="), std::string::npos);
}

// The planted entries must be replaced, not added to; otherwise building a package a second time
// would list its relationships twice.
TEST(BuildDocxParts, RebuildsRelationshipsFromScratch) {
    DocxPackage package = new_docx_package();
    package.document_rels.images = {ImageRel{9, "old.png"}};
    package.document_rels.hyperlinks = {HyperlinkRel{"rIdHyperlink9", "https://old.example/"}};
    const DocxParts parts = build_docx_parts(package);
    EXPECT_TRUE(package.document_rels.images.empty());
    EXPECT_TRUE(package.document_rels.hyperlinks.empty());
    // Notes without pictures or links get no relationships at all, rather than an empty list.
    EXPECT_FALSE(package.footnote_rels.has_value());
    EXPECT_FALSE(parts.footnote_rels.has_value());
    EXPECT_EQ(parts.document_rels.find("old"), std::string::npos);
    EXPECT_EQ(parts.document_rels.find("rId4"), std::string::npos);  // no comments
}

// Picture numbers run on from the body into the notes, so the footnote's picture is 2, while link
// numbers restart in each part. The drawing id follows the picture number and so stays distinct
// across parts too.
TEST(BuildDocxParts, PicturesAndLinksInNotesGetTheirOwnRelationships) {
    DocxPackage package = new_docx_package();
    package.document.children.emplace_back(add_run(Paragraph{}, picture_run("body")));
    Paragraph note;
    note.children.emplace_back(picture_run("note"));
    package.footnotes.push_back(Footnote{1, {note}});
    Paragraph end_note;
    end_note.children.emplace_back(external_link("https://end.example/", {add_text(DRun{}, "e")}));
    package.endnotes.push_back(Endnote{1, {end_note}});
    const DocxParts parts = build_docx_parts(package);

    ASSERT_EQ(parts.media.size(), 2u);
    EXPECT_EQ(parts.media[1], (MediaFile{"image2.png", "note"}));
    ASSERT_TRUE(package.footnote_rels.has_value());
    EXPECT_EQ(package.footnote_rels->images, (std::vector<ImageRel>{{2, "image2.png"}}));
    EXPECT_NE(parts.footnotes.find("r:embed=\"rIdImage2\""), std::string::npos);
    EXPECT_NE(parts.footnotes.find("<wp:docPr id=\"2\""), std::string::npos);
    ASSERT_TRUE(parts.endnote_rels.has_value());
    EXPECT_NE(parts.endnote_rels->find("Id=\"rIdHyperlink1\""), std::string::npos);
    EXPECT_NE(parts.endnotes.find("<w:hyperlink r:id=\"rIdHyperlink1\">"), std::string::npos);
}

TEST(BuildDocxParts, CollectsCommentsFromBodyAndTables) {
    DocxPackage package = new_docx_package();
    package.comments.comments = {Comment{99, "old", "", Paragraph{}}};
    CommentRangeStart start;
    start.id = 2;
    start.comment->id = 9;
    start.comment->author = "A";
    Hyperlink link = external_link("https://c.example/", {add_text(DRun{}, "c")});
    // An id that looks valid is set beforehand, so the last check on the comments part shows that
    // it is dropped on writing and not merely absent.
    link.address->relationship_id = "rIdHyperlink1";
    start.comment->paragraph.children.emplace_back(link);
    // The copy must own its comment. If both range starts shared one, setting 10 here would also
    // change the 9 expected further down.
    CommentRangeStart in_cell = start;
    in_cell.comment->id = 10;
    Paragraph p;
    p.children.emplace_back(start);
    Paragraph cell_paragraph;
    cell_paragraph.children.emplace_back(in_cell);
    TableCell cell;
    cell.children.emplace_back(cell_paragraph);
    package.document.children.emplace_back(p);
    package.document.children.emplace_back(new_table({new_table_row({cell})}));

    const DocxParts parts = build_docx_parts(package);
    ASSERT_EQ(package.comments.comments.size(), 2u);
    // The id is that of the comment itself, not the 2 of the range start.
    EXPECT_EQ(package.comments.comments[0].id, 9u);
    EXPECT_EQ(package.comments.comments[1].id, 10u);
    EXPECT_TRUE(package.document_rels.has_comments);
    EXPECT_NE(parts.document_rels.find("Id=\"rId4\""), std::string::npos);
    EXPECT_NE(parts.comments.find("<w:comment w:id=\"9\" w:author=\"A\""), std::string::npos);
    // The comments part has no relationships: its links keep only their text.
    EXPECT_EQ(parts.comments.find("r:id="), std::string::npos);

    // With no comment range in the body, a comment already in the package is cleared and the flag
    // stays off.
    DocxPackage none = new_docx_package();
    none.comments.comments = {Comment{}};
    build_docx_parts(none);
    EXPECT_TRUE(none.comments.comments.empty());
    EXPECT_FALSE(none.document_rels.has_comments);
}

TEST(BuildDocxParts, ThemeIsRelatedOnlyWhenPresent) {
    DocxPackage package = new_docx_package();
    package.theme = "<a:theme />";
    const DocxParts parts = build_docx_parts(package);
    EXPECT_NE(parts.document_rels.find("Id=\"rId7\""), std::string::npos);
    EXPECT_EQ(parts.theme, "<a:theme />");
}

// Each round puts the table built so far into the only cell of a new one, so 300 rounds nest 301
// tables. The test fixes only that this depth throws an Error, not where the limit lies.
TEST(BuildDocxParts, DeeplyNestedTablesFailCleanly) {
    DocxTable table = new_table({});
    for (std::size_t i = 0; i < 300; ++i) {
        TableCell cell;
        cell.children.emplace_back(std::move(table));
        table = new_table({new_table_row({std::move(cell)})});
    }
    DocxPackage package = new_docx_package();
    package.document.children.emplace_back(std::move(table));
    EXPECT_THROW(build_docx_parts(package), Error);
}

TEST(ZipDocxParts, MinimalPackageLayout) {
    DocxPackage package = new_docx_package();
    const std::string archive = zip_docx_parts(build_docx_parts(package));
    const std::vector<ZipEntry> entries = read_zip(archive);
    const std::vector<std::string> expected = {
        "word/", "word/_rels/", "_rels/", "docProps/", "[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
        "docProps/core.xml", "word/_rels/document.xml.rels", "word/document.xml", "word/styles.xml",
        "word/settings.xml", "word/fontTable.xml", "word/comments.xml", "word/numbering.xml", "word/footnotes.xml",
        "word/endnotes.xml"};
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i]);
        EXPECT_EQ(entries[i].method, ZIP_CM_STORE);
        EXPECT_EQ(entries[i].opsys, ZIP_OPSYS_UNIX);
        const bool dir = expected[i].back() == '/';
        // The modes are octal and include the file type: 0100000 marks a regular file and 040000 a
        // folder.
        EXPECT_EQ(entries[i].attributes >> 16, dir ? 040755u : 0100755u) << expected[i];
    }
    for (const auto& [time, date] : central_dos_times(archive)) {
        EXPECT_EQ(time, 0u);
        // A DOS date packs years since 1980, month and day as year << 9 | month << 5 | day, so
        // January 1, 1980 is 0 + 32 + 1 = 33, or 0x21.
        EXPECT_EQ(date, 0x21u);  // 1980-01-01
    }
    // Without this count, the loop above would pass even if the scan found no record.
    EXPECT_EQ(central_dos_times(archive).size(), expected.size());
    EXPECT_EQ(archive.find("PK\x06\x06"), std::string::npos);  // no ZIP64 end record
}

TEST(ZipDocxParts, MediaThemeAndNoteRelationshipsComeLast) {
    DocxPackage package = sample_package();
    package.theme = "<theme/>";
    Paragraph end_note;
    // The link has no runs, yet its target alone is enough to give the endnotes a relationships
    // part.
    end_note.children.emplace_back(external_link("https://end.example/"));
    package.endnotes.push_back(Endnote{1, {end_note}});
    const std::vector<ZipEntry> entries = read_zip(zip_docx_parts(build_docx_parts(package)));
    std::vector<std::string> tail;
    // The first 17 entries are the fixed ones of the minimal layout. The tail therefore starts at
    // index 17 with word/media/, which puts image1.png at 18 and theme1.xml at 22.
    for (std::size_t i = 17; i < entries.size(); ++i) tail.push_back(entries[i].name);
    EXPECT_EQ(tail, (std::vector<std::string>{"word/media/", "word/media/image1.png", "word/media/image2.jpg",
                                              "word/media/image3.gif", "word/theme/", "word/theme/theme1.xml",
                                              "word/_rels/footnotes.xml.rels", "word/_rels/endnotes.xml.rels"}));
    EXPECT_EQ(entries[18].bytes, "A");
    EXPECT_EQ(entries[22].bytes, "<theme/>");
}

TEST(ZipDocxParts, RefusesWhatNeedsZip64) {
    // Sits just under the limit with the headers counted: two one-letter names take 62 bytes of
    // local headers, 94 of central records and 22 for the end record, 178 in all. 10 + (0xFFFFFFFE
    // - 200) + 178 ends 12 bytes below 0xFFFFFFFE.
    EXPECT_FALSE(zip64_problem({{"a", 10}, {"b", 0xFFFFFFFEull - 200}}).has_value());
    const auto big = zip64_problem({{"word/media/image1.png", 0x100000000ull}});
    ASSERT_TRUE(big.has_value());
    EXPECT_NE(big->find("word/media/image1.png"), std::string::npos);
    // Each entry of 2 GiB would fit alone, but together they reach 4 GiB, more than a 32-bit
    // offset can express.
    EXPECT_TRUE(zip64_problem({{"a", 0x80000000ull}, {"b", 0x80000000ull}}).has_value());
    // One entry more than the 65,535 that a plain end record can count; after pop_back the list is
    // exactly at the limit and accepted.
    std::vector<std::pair<std::string, std::uint64_t>> many(65536, {"x", 0});
    EXPECT_TRUE(zip64_problem(many).has_value());
    many.pop_back();
    EXPECT_FALSE(zip64_problem(many).has_value());

    DocxParts parts;
    // Together with the 17 fixed entries this makes 65,536, already one too many before the media
    // folder is added.
    parts.media.resize(65536 - 17);
    try {
        zip_docx_parts(parts);
        FAIL();
    } catch (const DocxPackError& e) {
        EXPECT_EQ(e.kind(), DocxPackError::Kind::UnsupportedArchive);
        // rfind with position 0 matches only at the start, so a result of 0 means the text begins
        // with this prefix.
        EXPECT_EQ(std::string(e.what()).rfind("unsupported Zip archive: ", 0), 0u);
        EXPECT_EQ(e.debug().rfind("UnsupportedArchive(\"", 0), 0u);
    }
}

// The process id in the folder name keeps test processes that run at the same time apart. SetUp
// also clears what an aborted run with the same id may have left.
class PackDocx : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("docx_pack_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts direct entries only, with a folder as one, whatever it contains.
    std::size_t files_in_dir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(PackDocx, WritesThroughATemporaryFile) {
    const fs::path target = dir_ / "out.docx";
    {
        // The stream lives in its own block so that the old content is written and the file closed
        // before pack_docx replaces it.
        std::ofstream old(target);
        old << "old";
    }
    DocxPackage package = new_docx_package();
    pack_docx(build_docx_parts(package), target);
    std::ifstream in(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 2), "PK");
    EXPECT_EQ(read_zip(bytes).size(), 17u);
    EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(PackDocx, FailureLeavesNoTemporaryFile) {
    // Renaming over a folder fails; the folder stays and no temporary remains.
    const fs::path target = dir_ / "folder.docx";
    // The inner folder gives the target some content, so the test can see that the failed commit
    // removed nothing.
    fs::create_directories(target / "inner");
    DocxPackage package = new_docx_package();
    try {
        pack_docx(build_docx_parts(package), target);
        FAIL();
    } catch (const DocxPackError& e) {
        EXPECT_EQ(e.kind(), DocxPackError::Kind::Io);
        EXPECT_NE(std::string(e.what()).find("(os error "), std::string::npos);
        EXPECT_EQ(e.debug().rfind("Io(Os { code: ", 0), 0u);
    }
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(PackDocx, RefusedArchiveLeavesTheOldFile) {
    const fs::path target = dir_ / "keep.docx";
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file.
    std::ofstream(target) << "old";
    DocxParts parts;
    // More media than the 65,535 entries allowed, so the archive is refused before the output is
    // committed.
    parts.media.resize(70000);
    EXPECT_THROW(pack_docx(std::move(parts), target), DocxPackError);
    std::ifstream in(target);
    std::string bytes;
    std::getline(in, bytes);
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(files_in_dir(), 1u);
}

// Here opening the output already fails, as its parent folder does not exist. The overload taking
// a path must report this as a DocxPackError too, with the system error in both text forms.
TEST_F(PackDocx, MissingFolderIsNotFound) {
    DocxPackage package = new_docx_package();
    try {
        pack_docx(build_docx_parts(package), dir_ / "missing" / "out.docx");
        FAIL();
    } catch (const DocxPackError& e) {
        EXPECT_NE(e.debug().find("kind: NotFound"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("No such file or directory (os error 2)"), std::string::npos);
    }
}

}  // namespace
}  // namespace veltro::docx
