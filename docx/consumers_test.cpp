// A full package checked by real consumers: xmllint, zipinfo, pandoc and
// LibreOffice. Each check skips with a message when its tool is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "docx/package_writer.h"

namespace veltro::docx {
namespace {

namespace fs = std::filesystem;
using DRun = docx::Run;

// ---- A tiny PNG encoder (stored deflate blocks) ---------------------------------------

std::uint32_t crc32(const std::string& data) {
    // CRC-32 as PNG needs it: start from all ones, take the lowest bit first, invert at the end.
    // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied only in the first case.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::string& out, std::uint32_t v) {
    // Most significant byte first, as PNG and the zlib checksum need: 39 becomes 00 00 00 27.
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    // The length counts only `data`, while the checksum covers type and data. `type` must have at
    // least four characters; IEND has length 0 and a checksum over its name alone.
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, crc32(body));
}

// A width x height RGB picture of one colour.
std::string make_png(std::uint32_t width, std::uint32_t height, unsigned char r, unsigned char g, unsigned char b) {
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row starts with a filter byte, 0 for none. A 4 x 3 picture gives 3 * (1 + 4 * 3) =
        // 39 bytes.
        raw += '\0';
        for (std::uint32_t x = 0; x < width; ++x) raw += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    }
    // The zlib header; read as one big-endian number it must divide by 31: 0x7801 is 30721 = 31 *
    // 991.
    std::string z = "\x78\x01";
    z += '\x01';  // one final stored block
    // A stored block carries its length in 16 bits, so `raw` may hold at most 65535 bytes. Length
    // and complement go low byte first: 39 becomes 27 00 D8 FF, and a reader rejects the block
    // when the two don't match.
    const auto len = static_cast<std::uint16_t>(raw.size());
    z += static_cast<char>(len & 0xFF);
    z += static_cast<char>(len >> 8);
    z += static_cast<char>(~len & 0xFF);
    z += static_cast<char>((~len >> 8) & 0xFF);
    z += raw;
    // Adler-32 over the uncompressed bytes, without the block header: two sums modulo 65521, the
    // second adding up the values of the first and stored in the upper half.
    std::uint32_t a = 1, bsum = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        bsum = (bsum + a) % 65521;
    }
    put32(z, (bsum << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace 0: 13 bytes with
    // the two sizes. The list keeps the zero bytes, which would end a C string.
    ihdr += {'\x08', '\x02', '\0', '\0', '\0'};
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

// ---- The package -----------------------------------------------------------------------------

DRun text_run(const std::string& text) { return add_text(DRun{}, text); }

Paragraph text_paragraph(const std::string& text, const std::string& style = "") {
    Paragraph p = add_run(Paragraph{}, text_run(text));
    if (!style.empty()) p = set_paragraph_style(std::move(p), style);
    return p;
}

Style named_style(const std::string& id, const std::string& name, StyleType type) {
    Style s = new_style(id, type);
    s.name = name;
    return s;
}

// Builds one document with marker words for its features. The tests below search for many of these
// words and list the resulting parts, so a changed word, an added picture or a removed note link
// needs the matching change there.
DocxPackage full_package() {
    DocxPackage package = new_docx_package();
    Styles styles;
    styles.styles.push_back(named_style("Normal", "Normal", StyleType::Paragraph));
    Style h1 = named_style("Heading1", "heading 1", StyleType::Paragraph);
    h1.based_on = "Normal";
    h1.run_property.bold = true;
    h1.run_property.size = 32;
    styles.styles.push_back(h1);
    Style h2 = named_style("Heading2", "heading 2", StyleType::Paragraph);
    h2.based_on = "Normal";
    styles.styles.push_back(h2);
    styles.styles.push_back(named_style("FootnoteText", "footnote text", StyleType::Paragraph));
    Style ref = named_style("FootnoteReference", "footnote reference", StyleType::Character);
    ref.run_property.vert_align = "superscript";
    styles.styles.push_back(ref);
    styles.styles.push_back(named_style("Hyperlink", "Hyperlink", StyleType::Character));
    package = set_styles(std::move(package), styles);

    std::vector<DocumentChild>& body = package.document.children;

    Paragraph title = set_paragraph_style(Paragraph{}, "Heading1");
    // Start and end belong together by id 0; the name is the anchor that the internal link further
    // down points to.
    title.children.emplace_back(BookmarkStart{0, "main_title"});
    title = add_run(std::move(title), text_run("Main Title"));
    title.children.emplace_back(BookmarkEnd{0});
    body.emplace_back(title);

    // Every run property.
    Paragraph props;
    // Appends one run to `props` per call, so the words stand in call order. The trailing spaces
    // keep them apart as separate words for pandoc.
    auto styled = [&](const std::string& text, auto setter) {
        DRun run = text_run(text);
        setter(*run.property);
        props = add_run(std::move(props), std::move(run));
    };
    styled("BoldWord ", [](RunProperty& p) { p.bold = true; p.bold_cs = true; });
    styled("ItalicWord ", [](RunProperty& p) { p.italic = true; p.italic_cs = true; });
    styled("UnderWord ", [](RunProperty& p) { p.underline = "single"; });
    styled("StrikeWord ", [](RunProperty& p) { p.strike = true; });
    styled("RedWord ", [](RunProperty& p) { p.color = "FF0000"; });
    styled("MarkedWord ", [](RunProperty& p) { p.highlight = "yellow"; });
    styled("BigWord ", [](RunProperty& p) { p.size = 36; p.size_cs = 36; });
    styled("SupWord ", [](RunProperty& p) { p.vert_align = "superscript"; });
    styled("FontWord ", [](RunProperty& p) {
        RunFonts f;
        f.ascii = "Courier New";
        f.hi_ansi = "Courier New";
        p.fonts = f;
    });
    styled("RtlWord ", [](RunProperty& p) { p.rtl = false; });
    // Bold and italic are stated as false, not left unset: the written form must read as off, and
    // the pandoc test checks that this word isn't strong.
    styled("PlainAgain", [](RunProperty& p) { p.bold = false; p.italic = false; p.style = "Hyperlink"; });
    styled("HiddenWord", [](RunProperty& p) { p.vanish = true; });
    props.property.justification = "both";
    props.property.spacing = Spacing{120, 120};
    Indent indent;
    indent.start = 360;
    indent.special_indent = FirstLine{240};
    props.property.indent = indent;
    props.property.shading = Shading{"clear", "auto", "EEEEEE"};
    props.property.borders = set_paragraph_border(ParagraphBorders{}, new_paragraph_border(BorderPosition::Bottom));
    DRun with_tab = add_break(DRun{}, BreakType::TextWrapping);
    with_tab.children.emplace_back(Tab{});
    with_tab = add_text(std::move(with_tab), "AfterTab");
    props = add_run(std::move(props), std::move(with_tab));
    body.emplace_back(props);

    body.emplace_back(text_paragraph("Section Two", "Heading2"));

    // Links: external and internal, and a footnote holding a link.
    Paragraph links;
    Hyperlink external = new_hyperlink({text_run("ExternalLink")});
    external.address->target = "https://example.com/a?b=1&c=2";
    links = add_hyperlink(std::move(links), external);
    links = add_run(std::move(links), text_run(" and "));
    Hyperlink internal = new_hyperlink({text_run("InternalLink")});
    internal.address->anchor = "main_title";
    links = add_hyperlink(std::move(links), internal);
    // The reference id 1 must match the Footnote made below, or the mark points to no note.
    DRun note_ref;
    note_ref.property->style = "FootnoteReference";
    links = add_run(std::move(links), add_footnote_reference(std::move(note_ref), 1));
    body.emplace_back(links);

    Paragraph note_text = text_paragraph("NoteText ");
    // A link inside a note is resolved through the footnotes part's own relationships, which is
    // why word/_rels/footnotes.xml.rels is expected below.
    Hyperlink note_link = new_hyperlink({text_run("NoteLink")});
    note_link.address->target = "https://note.example.org/";
    note_text = add_hyperlink(std::move(note_text), note_link);
    package = set_footnotes(std::move(package), {Footnote{1, {note_text, text_paragraph("SecondNoteParagraph")}}});

    // Two pictures.
    Paragraph pictures;
    // The pictures differ in colour and size, so they are separate media files, which the tests
    // expect as image1.png and image2.png.
    Drawing red = set_drawing_picture(Drawing{}, new_picture(make_png(4, 3, 255, 0, 0), "png", "red.png", 40, 30));
    red.title = "Red picture";
    red.description = "RedAlt";
    Drawing blue = set_drawing_picture(Drawing{}, new_picture(make_png(3, 3, 0, 0, 255), "png", "blue.png", 30, 30));
    blue.description = "BlueAlt";
    pictures = add_run(std::move(pictures), add_drawing(DRun{}, red));
    pictures = add_run(std::move(pictures), text_run(" between "));
    pictures = add_run(std::move(pictures), add_drawing(DRun{}, blue));
    body.emplace_back(pictures);

    // A nested table.
    TableCell inner_cell;
    inner_cell.children.emplace_back(text_paragraph("InnerCell"));
    TableCell outer_left;
    outer_left.children.emplace_back(text_paragraph("OuterLeft"));
    outer_left.children.emplace_back(new_table({new_table_row({inner_cell})}));
    TableCell outer_right;
    outer_right.children.emplace_back(text_paragraph("OuterRight"));
    TableCell bottom_left;
    bottom_left.children.emplace_back(text_paragraph("BottomLeft"));
    TableCell bottom_right;
    bottom_right.children.emplace_back(text_paragraph("BottomRight"));
    // pandoc reads no cells from a table with an empty grid, so this one has its columns.
    DocxTable& inner = std::get<DocxTable>(outer_left.children.back());
    // Must happen before the outer table is built, since the cells are copied into it. back() is
    // the inner table because it was added after the paragraph; std::get would throw on the
    // paragraph.
    inner.grid = {2000};
    DocxTable outer = new_table({new_table_row({outer_left, outer_right}), new_table_row({bottom_left, bottom_right})});
    outer.grid = {4000, 4000};
    body.emplace_back(outer);

    // A comment, a check box and tracked changes.
    Paragraph review;
    CommentRangeStart start;
    // The same id 0 ties together the range's start, its end and the comment, whose text travels
    // with the start.
    start.id = 0;
    start.comment->id = 0;
    start.comment->author = "Reviewer";
    start.comment->date = "2024-05-01T10:00:00Z";
    start.comment->paragraph = text_paragraph("CommentBody");
    review.children.emplace_back(start);
    review = add_run(std::move(review), text_run("Commented "));
    review.children.emplace_back(CommentRangeEnd{0});
    StructuredDocumentTag box;
    box.property->id = 1;
    box.property->checkbox = CheckBox{false};
    DRun glyph = text_run("\xE2\x98\x90");
    RunFonts gothic;
    gothic.ascii = gothic.hi_ansi = gothic.east_asia = gothic.cs = "MS Gothic";
    glyph = set_run_fonts(std::move(glyph), gothic);
    box = add_sdt_run(std::move(box), glyph);
    review.children.emplace_back(box);
    review = add_run(std::move(review), text_run(" TaskItem "));
    // An insertion and a deletion: pandoc accepts both by default, so InsertedWords must show up
    // in its output and DeletedWords must not.
    Insert insert = new_insert(text_run("InsertedWords"));
    insert.mark->author = "Editor";
    insert.mark->date = "2024-05-02T00:00:00Z";
    review.children.emplace_back(insert);
    DRun deleted;
    deleted.children.emplace_back(DeleteText{"DeletedWords", true});
    review.children.emplace_back(new_delete(deleted));
    body.emplace_back(review);

    DRun page_break = add_break(DRun{}, BreakType::Page);
    body.emplace_back(add_run(Paragraph{}, page_break));
    body.emplace_back(text_paragraph("LastParagraph"));

    package.doc_props.core.title = "Consumer Test";
    package.doc_props.core.creator = "veltro tests";
    return package;
}

// ---- Helpers ---------------------------------------------------------------------------------

bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Output {
    // Stays -1 when popen fails or a signal ends the command, so neither can pass for an exit
    // status.
    int status = -1;
    std::string text;
};

Output run(const std::string& command) {
    Output out;
    // Error output is merged into the text, so a failed assertion can show the tool's message. The
    // pipe is read to its end before pclose, which waits for the command and yields its status.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.text.append(buf.data(), n);
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Keeps spaces and other shell characters in a path literal; the path itself must hold no single
// quote.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Shares one package among the tests: it is written once, before the first of them, and they only
// read it. Tests that write files use their own subfolders of dir_, so the order of the tests
// doesn't matter.
class DocxConsumers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps simultaneous runs apart; leftovers under the same name are cleared
        // first.
        dir_ = new fs::path(fs::temp_directory_path() / ("docx_consumers_" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        DocxPackage package = full_package();
        pack_docx(build_docx_parts(package), docx());
        if (const char* keep = std::getenv("VELTRO_KEEP_DOCX")) {
            fs::copy_file(docx(), keep, fs::copy_options::overwrite_existing);
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path docx() { return *dir_ / "full.docx"; }
    static fs::path* dir_;
};

fs::path* DocxConsumers::dir_ = nullptr;

TEST_F(DocxConsumers, EveryPartIsWellFormedXml) {
    if (!have_tool("xmllint")) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
    int error = 0;
    zip_t* za = zip_open(docx().c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(za, nullptr);
    const fs::path parts = *dir_ / "parts";
    std::size_t checked = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        const std::string name = st.name;
        if (!(name.ends_with(".xml") || name.ends_with(".rels"))) continue;
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        ASSERT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        // Named by index, as entry names contain slashes and would need folders of their own.
        const fs::path file = parts / (std::to_string(i) + ".xml");
        fs::create_directories(parts);
        std::ofstream(file, std::ios::binary) << bytes;
        const Output lint = run("xmllint --noout " + quote(file));
        EXPECT_EQ(lint.status, 0) << name << ": " << lint.text;
        ++checked;
    }
    zip_close(za);
    EXPECT_EQ(checked, 14u);  // 13 parts and the footnote relationships
}

TEST_F(DocxConsumers, ZipinfoShowsOrderStoredEntriesAndTimestamp) {
    if (!have_tool("zipinfo")) GTEST_SKIP() << "zipinfo is not installed (unzip)";
    const Output info = run("zipinfo " + quote(docx()));
    ASSERT_EQ(info.status, 0) << info.text;
    std::vector<std::string> names;
    std::istringstream lines(info.text);
    std::string line;
    while (std::getline(lines, line)) {
        // Entry lines start with their permissions; the archive heading and the totals don't. The
        // length test comes first, so an empty line is never indexed.
        if (line.size() < 10 || (line[0] != '-' && line[0] != 'd')) continue;
        // Entries must be stored uncompressed and carry the earliest date a zip can hold, not the
        // time of the run.
        EXPECT_NE(line.find(" stor 80-Jan-01 00:00 "), std::string::npos) << line;
        EXPECT_EQ(line.substr(0, 10), line[0] == 'd' ? "drwxr-xr-x" : "-rwxr-xr-x") << line;
        // The name is what follows the last space, which holds because no expected entry name
        // contains one.
        names.push_back(line.substr(line.rfind(' ') + 1));
    }
    // The order is part of the check. The two media entries come from the two pictures, the last
    // entry from the link in the footnote.
    const std::vector<std::string> expected = {
        "word/", "word/_rels/", "_rels/", "docProps/", "[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
        "docProps/core.xml", "word/_rels/document.xml.rels", "word/document.xml", "word/styles.xml",
        "word/settings.xml", "word/fontTable.xml", "word/comments.xml", "word/numbering.xml", "word/footnotes.xml",
        "word/endnotes.xml", "word/media/", "word/media/image1.png", "word/media/image2.png",
        "word/_rels/footnotes.xml.rels"};
    EXPECT_EQ(names, expected);
}

TEST_F(DocxConsumers, PandocReadsTextLinksNotesAndImages) {
    if (!have_tool("pandoc")) GTEST_SKIP() << "pandoc is not installed";
    const Output native = run("pandoc -f docx -t native " + quote(docx()));
    ASSERT_EQ(native.status, 0) << native.text;
    const std::string& t = native.text;
    // The needles follow the layout of pandoc's native output: text is split at spaces, so the
    // title is sought by "Main", and line breaks with indentation count. The link to main_title
    // comes out as #main-title, the identifier pandoc gives the heading.
    for (const char* needle : {"Header\n    1", "Str \"Main\"", "Header\n    2", "Strong [ Str \"BoldWord\"",
                               "Emph [ Str \"ItalicWord\"", "Underline [ Str \"UnderWord\"",
                               "Strikeout [ Str \"StrikeWord\"", "Superscript [ Str \"SupWord\"", "Str \"AfterTab\"",
                               "\"https://example.com/a?b=1&c=2\"", "Str \"ExternalLink\"", "\"#main-title\"",
                               "Note", "Str \"NoteText\"", "\"https://note.example.org/\"", "Str \"SecondNoteParagraph\"",
                               "Image", "media/image1.png", "media/image2.png", "Str \"RedAlt\"", "Str \"InnerCell\"",
                               "Str \"OuterRight\"", "Str \"BottomRight\"", "Str \"Commented\"", "Str \"TaskItem\"",
                               "Str \"InsertedWords\"", "Str \"LastParagraph\""}) {
        EXPECT_NE(t.find(needle), std::string::npos) << "missing " << needle << "\n" << t;
    }
    EXPECT_EQ(t.find("DeletedWords"), std::string::npos);  // deletions are accepted away
    EXPECT_EQ(t.find("Strong [ Str \"PlainAgain\""), std::string::npos);  // stated false stays off
}

TEST_F(DocxConsumers, LibreOfficeConvertsToPdf) {
    if (!have_tool("soffice")) GTEST_SKIP() << "LibreOffice is not installed (libreoffice-writer-nogui)";
    const fs::path home = *dir_ / "home";
    const fs::path out = *dir_ / "pdf";
    fs::create_directories(home);
    fs::create_directories(out);
    // A HOME of its own gives LibreOffice a fresh profile, away from the user's settings. timeout
    // ends a hang after 120 seconds with a non-zero status, which fails the assertion below.
    const Output convert = run("HOME=" + quote(home) + " timeout 120 soffice --headless --norestore --convert-to pdf --outdir " +
                               quote(out) + " " + quote(docx()));
    ASSERT_EQ(convert.status, 0) << convert.text;
    // The output takes the input's base name. Its existence is checked as well as the status,
    // since a zero status alone doesn't show that a file was written.
    const fs::path pdf = out / "full.pdf";
    ASSERT_TRUE(fs::exists(pdf)) << convert.text;
    EXPECT_GT(fs::file_size(pdf), 1000u);
    if (const char* keep = std::getenv("VELTRO_KEEP_PDF")) fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
    // Without pdftotext the test rests on the file's existence and size. The final - sends the
    // text to standard output, where run collects it.
    if (have_tool("pdftotext")) {
        const Output text = run("pdftotext " + quote(pdf) + " -");
        for (const char* needle : {"Main Title", "InnerCell", "NoteText", "InsertedWords", "LastParagraph"}) {
            EXPECT_NE(text.text.find(needle), std::string::npos) << needle << "\n" << text.text;
        }
    }
}

}  // namespace
}  // namespace veltro::docx
