// read, read-format and read-images: package fixtures through veltro_run,
// the shared DOCX corpus through the host program, and the Markdown that
// read-format gives back for DOCX files written by pandoc.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "docx/documents.h"
#include "docx/package_writer.h"
#include "docx/reader/test_zip.h"
#include "common/md5.h"
#include "convert/reader/reader.h"
#include "engine/classify.h"
#include "engine/docx_bridge.h"
#include "engine/options.h"
#include "engine/test_support.h"
#include "model/json.h"
#include "telemetry/document_stats.h"
#include "telemetry/run_context.h"

extern char** environ;

namespace veltro {
namespace {

using testing::run;
using testing::slurp;
using testing::spit;
namespace fs = std::filesystem;

const std::string kHost = VELTRO_BINARY_DIR "/engine/veltro";
const fs::path kCorpus = VELTRO_CORPUS_DIR;
const fs::path kFixtures = VELTRO_SOURCE_DIR "/convert/reader/testdata";

// Runs a program with stdout and stderr in files; the exit status, or -1
// when it did not exit normally.
int spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool has_program(const std::string& name) {
    return spawn({"sh", "-c", "command -v " + name}, "/dev/null", "/dev/null") == 0;
}

// Every file below the media folder is named by the MD5 digest of its bytes.
void expect_media_named_by_digest(const fs::path& media, const std::string& context) {
    if (!fs::exists(media)) return;
    for (const auto& e : fs::recursive_directory_iterator(media)) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(e.path().stem().string(), md5::hex_digest(slurp(e.path()))) << context << ": " << e.path();
    }
}

// ---- Fixture packages ------------------------------------------------------------------

const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "pixel";

docx::Paragraph picture_paragraph() {
    docx::Run run;
    run.children.emplace_back(
        docx::set_drawing_picture(docx::Drawing{}, docx::new_picture(kPng, "png", "Picture 1", 1, 1)));
    docx::Paragraph p;
    p.children.emplace_back(std::move(run));
    return p;
}

docx::Paragraph text_paragraph(const std::string& text, std::optional<std::string> style = {}) {
    docx::Paragraph p = docx::add_run(docx::Paragraph{}, docx::add_text(docx::Run{}, text));
    p.property.style = std::move(style);
    return p;
}

void write_package(const fs::path& target) {
    docx::DocxPackage package = docx::new_docx_package();
    docx::Style heading = docx::new_style("Heading1", docx::StyleType::Paragraph);
    heading.name = "heading 1";
    package.styles.styles.push_back(heading);
    package.document.children = {text_paragraph("Title", "Heading1"), text_paragraph("First line."),
                                 picture_paragraph(), picture_paragraph(), text_paragraph("Last line.")};
    docx::pack_docx(docx::build_docx_parts(package), target);
}

// What reading the package whole gives (parse_docx_package, then
// read_docx): read and read-format, which go a block at a time, must give
// the same and fail the same way.
struct WholeRead {
    Pandoc doc;
    std::string json;
    std::string error;
    std::string category;
};

class ReadCommands : public testing::ScratchTest {
protected:
    WholeRead read_whole(const std::string& docx, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"veltro", "read", docx, "-", dir_.string()};
        args.insert(args.end(), options.begin(), options.end());
        WholeRead r;
        try {
            r.doc = docx_bridge::read_document(slurp(docx), parse_run_options(args));
            r.json = pandoc_to_json(r.doc);
        } catch (const std::exception& e) {
            r.error = e.what();
            r.category = std::string(classify_error(r.error));
        }
        return r;
    }
};

TEST_F(ReadCommands, ImagesListedUntilExtracted) {
    write_package(path("in.docx"));
    const std::string ref = "media/" + md5::hex_digest(kPng) + ".png";
    const std::vector<std::string> base = {"in.docx", "out.txt", dir_.string(), "--media", "media"};
    const auto with = [&](const std::string& command) {
        std::vector<std::string> args = {command};
        for (const auto& a : base) args.push_back(a == "in.docx" ? path("in.docx") : a == "out.txt" ? path("out.txt") : a);
        return run(args);
    };

    ASSERT_EQ(with("read-images").status, 0);
    EXPECT_EQ(slurp(path("out.txt")), ref + "\n" + ref);
    EXPECT_FALSE(fs::exists(path("media")));

    const auto formatted = with("read-format");
    ASSERT_EQ(formatted.status, 0) << formatted.error;
    const std::string markdown = slurp(path("out.txt"));
    EXPECT_EQ(markdown, "# Title\r\n\r\nFirst line.\r\n\r\n![](" + ref + ")\r\n\r\n![](" + ref + ")\r\n\r\nLast line.\r\n");
    EXPECT_EQ(slurp(path(ref)), kPng);

    ASSERT_EQ(with("read-images").status, 0);
    EXPECT_EQ(slurp(path("out.txt")), "");

    const auto json = with("read");
    ASSERT_EQ(json.status, 0) << json.error;
    EXPECT_NE(slurp(path("out.txt")).find(R"(["",[],[]],[{"t":"Str","c":""}],[")" + ref + R"(",""]]})"),
              std::string::npos)
        << slurp(path("out.txt"));
}

// Pictures are named by their bytes, so whoever can write to the folder
// knows their names: a link planted where a picture or its media folder
// would go must never carry the bytes elsewhere. The base folder and the
// media folder's ".." steps are the user's own and may be links.
TEST_F(ReadCommands, PicturesAreNeverWrittenThroughLinks) {
    write_package(path("in.docx"));
    const std::string name = md5::hex_digest(kPng) + ".png";
    const auto read_format = [&](const fs::path& directory, const std::string& media) {
        return run({"read-format", path("in.docx"), path("out.md"), directory.string(), "--media", media});
    };
    fs::create_directories(path("elsewhere"));
    struct Case {
        std::string folder;  // the base folder of the read
        std::function<void()> plant;
        std::string link;  // named in the failure
    };
    const std::vector<Case> cases = {
        {"dangling", [&] {
             fs::create_directories(path("dangling/media"));
             fs::create_symlink(path("elsewhere/new"), path("dangling/media/" + name));
         },
         "dangling/media/" + name},
        {"to-a-file", [&] {
             fs::create_directories(path("to-a-file/media"));
             spit(path("elsewhere/kept"), "mine");
             fs::create_symlink(path("elsewhere/kept"), path("to-a-file/media/" + name));
         },
         "to-a-file/media/" + name},
        {"linked-media", [&] {
             fs::create_directories(path("linked-media"));
             fs::create_directory_symlink(path("elsewhere"), path("linked-media/media"));
         },
         "linked-media/media"},
    };
    for (const Case& c : cases) {
        c.plant();
        spit(path("out.md"), "old");
        const auto result = read_format(path(c.folder), "media");
        EXPECT_EQ(result.status, 1) << c.folder;
        EXPECT_EQ(result.error, "Failed to write " + path(c.folder + "/media/" + name) + ": " + path(c.link) +
                                    " is a symbolic link")
            << c.folder;
        EXPECT_EQ(slurp(path("out.md")), "old") << c.folder;
    }
    EXPECT_FALSE(fs::exists(path("elsewhere/new")));
    EXPECT_EQ(slurp(path("elsewhere/kept")), "mine");
    EXPECT_FALSE(fs::exists(path("elsewhere/" + name)));

    // The user's own folders: a base folder reached through a link, and a
    // media folder beside it named with "..".
    fs::create_directories(path("real"));
    fs::create_directory_symlink(path("real"), path("via"));
    ASSERT_EQ(read_format(path("via"), "media").status, 0);
    EXPECT_EQ(slurp(path("real/media/" + name)), kPng);
    ASSERT_EQ(read_format(path("real"), "../shared/pics").status, 0);
    EXPECT_EQ(slurp(path("shared/pics/" + name)), kPng);
    // A file already there is kept (named by its bytes).
    spit(path("real/media/" + name), "kept");
    ASSERT_EQ(read_format(path("real"), "media").status, 0);
    EXPECT_EQ(slurp(path("real/media/" + name)), "kept");
}

// A formula nested deeper than the math reader follows.
std::string deep_formula(int levels) {
    std::string math = "<m:oMath>";
    for (int i = 0; i < levels; ++i) math += "<m:d><m:e>";
    math += "<m:r><m:t>x</m:t></m:r>";
    for (int i = 0; i < levels; ++i) math += "</m:e></m:d>";
    return "<w:p>" + math + "</m:oMath></w:p>";
}

TEST_F(ReadCommands, BrokenPackagesAreInvalidDocx) {
    struct Case {
        std::string bytes;
        std::string message;
        std::vector<const char*> commands = {"read", "read-format", "read-images"};
    };
    const std::vector<Case> cases = {
        {"not a zip at all, but long enough to look for an end record", "Failed to parse DOCX: ZipError"},
        {"", "Failed to parse DOCX: ZipError"},
        {docx::testing::make_package(deep_formula(300)),
         "Failed to parse DOCX: Error parsing XML: elements nested too deeply",
         {"read", "read-format"}},
        // A workbook renamed .docx.
        {docx::testing::make_zip(
             {{"[Content_Types].xml",
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
               "PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
              {"_rels/.rels", docx::testing::rels_xml(docx::testing::rel("rId1", "officeDocument", "xl/workbook.xml"))},
              {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"},
              {"xl/_rels/workbook.xml.rels", docx::testing::rels_xml("")}}),
         "Failed to parse DOCX: DocumentNotFoundError(\"xl/workbook.xml is not a WordprocessingML document (content "
         "type application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml, root element workbook)\")"},
    };
    for (const auto& c : cases) {
        spit(path("bad.docx"), c.bytes);
        for (const char* command : c.commands) {
            const auto r = run({command, path("bad.docx"), path("out.txt"), dir_.string()});
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.error.starts_with(c.message)) << r.error;
            EXPECT_EQ(r.category, "invalid-docx-format") << r.error;
        }
    }
    EXPECT_FALSE(fs::exists(path("out.txt")));
}

// A document that needs more memory than the process may take fails as a
// DOCX that cannot be read, not as an unknown fault. The child runs with an
// address space of what it holds plus 48 MB; the document holds a 64 MB
// run of text.
TEST_F(ReadCommands, RunningOutOfMemoryIsInvalidDocx) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space limit to set";
#else
    spit(path("big.docx"), docx::testing::make_package("<w:p><w:r><w:t>" + std::string(64 << 20, 'a') +
                                                        "</w:t></w:r></w:p>"));
    const int status = testing::run_with_little_memory(rlim_t{48} << 20, [&] {
        for (const char* command : {"read", "read-format"}) {
            const auto r = run({command, path("big.docx"), path("out.txt"), dir_.string()});
            if (r.status != 1 || r.error != "Failed to parse DOCX: out of memory" || r.category != "invalid-docx-format") {
                std::fprintf(stderr, "%s: %d %s (%s)\n", command, r.status, r.error.c_str(), r.category.c_str());
                return 1;
            }
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(path("out.txt")));
#endif
}

// ---- Big main documents --------------------------------------------------------------------

// A body of about 4.6 MB of XML, which read-format reads a child at a time:
// links to headings further on (or, with `links_back`, to those just
// before), repeated heading names, notes, pictures, lists and tables.
// `early` goes first in the body, `late` last.
std::vector<docx::testing::ZipEntry> big_package(const std::string& early = "", const std::string& late = "",
                                                 const std::string& styles = "", bool links_back = false) {
    using namespace docx::testing;
    std::string body = early;
    for (int i = 0; body.size() < (std::size_t{9} << 19); ++i) {
        const std::string n = std::to_string(i);
        const std::string link =
            "<w:p><w:hyperlink w:anchor=\"h" + n + "\"><w:r><w:t>to " + n + "</w:t></w:r></w:hyperlink></w:p>";
        if (!links_back) body += link;
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:bookmarkStart w:id=\"" + n + "\" w:name=\"h" + n +
                "\"/><w:r><w:t>Section</w:t></w:r><w:bookmarkEnd w:id=\"" + n + "\"/></w:p>";
        if (links_back) body += link;
        body += "<w:p><w:r><w:t xml:space=\"preserve\">Text with a note </w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
        body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>";
        body += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell " + n + "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
        if (i % 1000 == 0) {
            body += "<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"x\" descr=\"d\"/><a:graphic><a:graphicData>"
                    "<pic:pic><pic:blipFill><a:blip r:embed=\"rId7\"/></pic:blipFill></pic:pic></a:graphicData>"
                    "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
        }
    }
    body += late;
    const std::string ns = kWordNs;
    const std::string default_styles = "<w:styles " + ns +
                                       "><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                                       "</w:style></w:styles>";
    return package_entries(
        body,
        rel("rId7", "image", "media/a.png") + rel("rId2", "footnotes", "footnotes.xml") +
            rel("rId3", "styles", "styles.xml") + rel("rId4", "numbering", "numbering.xml"),
        {{"word/media/a.png", kPng},
         {"word/styles.xml", styles.empty() ? default_styles : styles},
         {"word/numbering.xml", "<w:numbering " + ns +
                                    "><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
                                    "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
                                    "<w:abstractNumId w:val=\"1\"/></w:num></w:numbering>"},
         {"word/footnotes.xml", "<w:footnotes " + ns + "><w:footnote w:id=\"1\"><w:p><w:r><w:t>A note.</w:t></w:r></w:p>"
                                "</w:footnote></w:footnotes>"}});
}

// read and read-format read a big main document in steps, yet give what
// reading the whole package gives (the tree as JSON, and the Markdown
// `format` makes of it), and fail as it fails.
TEST_F(ReadCommands, BigDocumentsReadAsTheWholePackageIs) {
    using docx::testing::make_zip;
    // A paragraph long enough to be read in parts, with a little of
    // everything a paragraph holds.
    std::string long_paragraph = "<w:p>";
    for (int i = 0; i < 9000; ++i) {
        long_paragraph += "<w:r><w:t xml:space=\"preserve\">word </w:t></w:r>";
        if (i % 700 == 0) {
            long_paragraph +=
                "<w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r><w:hyperlink w:anchor=\"h3\"><w:r><w:t>to 3</w:t></w:r>"
                "</w:hyperlink><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:bookmarkStart w:id=\"9\" w:name=\"x\"/>"
                "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath><w:r><w:drawing><a:blip r:embed=\"rId7\"/></w:drawing></w:r>";
        }
    }
    long_paragraph += "</w:p>";
    // A drop cap begins it.
    const std::string drop_cap =
        "<w:p><w:pPr><w:framePr w:dropCap=\"drop\" w:lines=\"2\"/></w:pPr><w:r><w:t>W</w:t></w:r></w:p>";
    spit(path("big.docx"), make_zip(big_package(drop_cap + long_paragraph)));
    const auto formatted = run({"read-format", path("big.docx"), path("out.md"), dir_.string(), "--media", "media"});
    ASSERT_EQ(formatted.status, 0) << formatted.error;
    ASSERT_EQ(run({"read", path("big.docx"), path("out.json"), dir_.string(), "--media", "media"}).status, 0);
    spit(path("whole.json"), read_whole(path("big.docx"), {"--media", "media"}).json);
    EXPECT_TRUE(slurp(path("out.json")) == slurp(path("whole.json")));
    ASSERT_EQ(run({"format", path("whole.json"), path("whole.md"), dir_.string()}).status, 0);
    std::string markdown = slurp(path("out.md"));
    std::erase(markdown, '\r');
    EXPECT_TRUE(markdown == slurp(path("whole.md")));
    EXPECT_TRUE(markdown.starts_with("Wword **bold**")) << markdown.substr(0, 40);
    EXPECT_NE(markdown.find("[to 0](#section)"), std::string::npos);
    EXPECT_NE(markdown.find("**bold**[to 3](#section-3)[^"), std::string::npos);
    EXPECT_NE(markdown.find("[to 2000](#section-2000)"), std::string::npos);
    EXPECT_NE(markdown.find("1.  item"), std::string::npos);
    EXPECT_TRUE(fs::exists(path("media/" + md5::hex_digest(kPng) + ".png")));

    // Faults found in another order when the body is read first: the
    // whole-package read decides which one is reported.
    struct Case {
        const char* name;
        std::vector<docx::testing::ZipEntry> entries;
        std::string starts_with;
        // A formula fails only as it is converted, after pictures before it
        // went out.
        bool converting = false;
    };
    std::vector<Case> cases;
    {
        auto entries = big_package("<w:p><w:hyperlink r:id=\"rIdNone\"/></w:p>");
        entries[2].flip_crc = true;
        cases.push_back({"bad checksum after a bad hyperlink", std::move(entries), "Failed to parse DOCX: ZipError"});
    }
    cases.push_back({"broken styles", big_package("", "", "<w:styles>"), "Failed to parse DOCX: XMLReadError"});
    cases.push_back({"broken body after a bad hyperlink",
                     big_package("<w:p><w:hyperlink r:id=\"rIdNone\"/></w:p>", "<w:p></w:q>"),
                     "Failed to parse DOCX: XMLReadError"});
    cases.push_back(
        {"bad hyperlink", big_package("", "<w:p><w:hyperlink r:id=\"rIdNone\"/></w:p>"), "hyperlink target missing"});
    // Faults met after the first blocks have gone out.
    cases.push_back({"broken body at the end", big_package("", "<w:p></w:q>"), "Failed to parse DOCX: XMLReadError"});
    cases.push_back({"deep formula at the end", big_package("", deep_formula(300)),
                     "Failed to parse DOCX: Error parsing XML: elements nested too deeply", true});
    // Faults in paragraphs that cannot name a heading, after a long one.
    std::string plain_paragraph = "<w:p>";
    for (int i = 0; i < 20000; ++i) plain_paragraph += "<w:r><w:t>a</w:t></w:r>";
    plain_paragraph += "</w:p>";
    cases.push_back({"bookmark without an id after a long paragraph",
                     big_package("", plain_paragraph + "<w:p><w:r><w:t>a</w:t></w:r><w:bookmarkStart w:name=\"b\"/></w:p>"),
                     "Failed to parse DOCX: XMLReadError"});
    cases.push_back({"font size that is no number in a run",
                     big_package("", "<w:p><w:r><w:rPr><w:sz w:val=\"x\"/></w:rPr><w:t>a</w:t></w:r></w:p>"),
                     "Failed to parse DOCX: NumError"});
    cases.push_back({"picture missing from the relationships",
                     big_package("", "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:drawing><a:blip r:embed=\"rIdNone\"/>"
                                     "</w:drawing></w:r></w:p>"),
                     "image missing in rels"});
    const std::string picture = path(md5::hex_digest(kPng) + ".png");
    for (const auto& c : cases) {
        fs::remove(picture);
        spit(path("bad.docx"), make_zip(c.entries));
        spit(path("bad.json"), "old");
        const auto streamed = run({"read-format", path("bad.docx"), path("bad.md"), dir_.string()});
        const auto json = run({"read", path("bad.docx"), path("bad.json"), dir_.string()});
        const WholeRead whole = read_whole(path("bad.docx"));
        EXPECT_EQ(streamed.status, 1) << c.name;
        EXPECT_TRUE(streamed.error.starts_with(c.starts_with)) << c.name << ": " << streamed.error;
        for (const auto& r : {streamed, json}) {
            EXPECT_EQ(r.error, whole.error) << c.name;
            EXPECT_EQ(r.category, whole.category) << c.name;
        }
        EXPECT_FALSE(fs::exists(path("bad.md"))) << c.name;
        EXPECT_EQ(slurp(path("bad.json")), "old") << c.name;  // also when pieces of the text went out
        if (!c.converting) {
            EXPECT_FALSE(fs::exists(picture)) << c.name << ": no picture written";
        }
    }
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A big document's text goes to a file as it is made, yet an output that
// cannot be written is reported only once the document has been read, so
// that a fault of the document found later is the one reported; a FIFO
// gets the text only once it is complete, whole, also when a link near the
// end makes the read start over.
TEST_F(ReadCommands, BigOutputsFailAsWholeOnesDo) {
    using docx::testing::make_zip;
    const std::string forward_link =
        "<w:p><w:hyperlink w:anchor=\"end\"><w:r><w:t>to end</w:t></w:r></w:hyperlink></w:p>"
        "<w:p><w:r><w:t>between</w:t></w:r></w:p><w:p><w:r><w:t>and</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:bookmarkStart w:id=\"1\" w:name=\"end\"/>"
        "<w:r><w:t>The End</w:t></w:r></w:p>";
    spit(path("good.docx"), make_zip(big_package("", forward_link, "", true)));
    spit(path("bad.docx"), make_zip(big_package("", deep_formula(300))));
    fs::create_directory(path("locked"));
    ::chmod(dir_.c_str(), 0777);
    ::chmod(path("locked").c_str(), 0555);
    const auto denied = testing::run_unprivileged({"read", path("good.docx"), path("locked/out.json"), dir_.string()});
    EXPECT_EQ(denied.error, "Failed to write file: Permission denied (os error 13) (kind: PermissionDenied)");
    EXPECT_EQ(denied.category, "permission-denied");
    const auto bad = testing::run_unprivileged({"read", path("bad.docx"), path("locked/out.json"), dir_.string()});
    EXPECT_TRUE(bad.error.starts_with("Failed to parse DOCX: Error parsing XML: elements nested too deeply")) << bad.error;
    EXPECT_EQ(bad.category, "invalid-docx-format");
    ::chmod(path("locked").c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(path("locked")));

    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = slurp(path("fifo")); });
    const auto r = run({"read", path("good.docx"), path("fifo"), dir_.string()});
    reader.join();
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_GT(received.size(), std::size_t{4} << 20);
    EXPECT_NE(received.find(R"(["#the-end",""])"), std::string::npos);
    EXPECT_TRUE(received == read_whole(path("good.docx")).json);
}

// A big document whose links all point back (or at no heading) is read in
// one pass; what that pass cannot settle (a link further on, a bookmark
// taken again, late paragraph properties, a failure) is read again in two,
// with the same outcome as reading the whole package.
TEST_F(ReadCommands, BigDocumentsReadInOnePassWhenLinksPointBack) {
    using docx::testing::make_zip;
    std::string long_paragraph = "<w:p>";
    for (int i = 0; i < 9000; ++i) long_paragraph += "<w:r><w:t xml:space=\"preserve\">word </w:t></w:r>";
    const std::string late_properties =
        long_paragraph + "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:p>";
    const std::string heading_h0 =
        "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:bookmarkStart w:id=\"1\" w:name=\"h0\"/>"
        "<w:r><w:t>Again</w:t></w:r></w:p>";
    struct Case {
        const char* name;
        std::string late;
        const char* holds;
    };
    const std::vector<Case> cases = {
        {"links back", long_paragraph + "</w:p>", "[to 2000](#section-2000)"},
        {"a bookmark taken again by a later heading", heading_h0, "[to 0](#again)"},
        {"a link to a bookmark of no heading",
         "<w:p><w:hyperlink w:anchor=\"nowhere\"><w:r><w:t>lost</w:t></w:r></w:hyperlink></w:p>", "[lost](#nowhere)"},
        {"a link further on",
         "<w:p><w:hyperlink w:anchor=\"end\"><w:r><w:t>to end</w:t></w:r></w:hyperlink></w:p>"
         "<w:p><w:r><w:t>between</w:t></w:r></w:p><w:p><w:r><w:t>and</w:t></w:r></w:p>" +
             std::string(heading_h0).replace(heading_h0.find("h0"), 2, "end"),
         "[to end](#again)"},
        {"properties after a long paragraph's children", late_properties, "word word word"},
    };
    for (const auto& c : cases) {
        fs::remove_all(path("media"));
        spit(path("big.docx"), make_zip(big_package("", c.late, "", true)));
        const auto formatted = run({"read-format", path("big.docx"), path("out.md"), dir_.string(), "--media", "media"});
        ASSERT_EQ(formatted.status, 0) << c.name << ": " << formatted.error;
        ASSERT_EQ(run({"read", path("big.docx"), path("out.json"), dir_.string(), "--media", "media"}).status, 0);
        spit(path("whole.json"), read_whole(path("big.docx"), {"--media", "media"}).json);
        EXPECT_TRUE(slurp(path("out.json")) == slurp(path("whole.json"))) << c.name;
        ASSERT_EQ(run({"format", path("whole.json"), path("whole.md"), dir_.string()}).status, 0);
        std::string markdown = slurp(path("out.md"));
        std::erase(markdown, '\r');
        EXPECT_TRUE(markdown == slurp(path("whole.md"))) << c.name;
        EXPECT_NE(markdown.find(c.holds), std::string::npos) << c.name;
        EXPECT_NE(markdown.find("[to 7](#section-7)"), std::string::npos) << c.name;
        EXPECT_TRUE(fs::exists(path("media/" + md5::hex_digest(kPng) + ".png"))) << c.name;
    }

    // A failure after pictures were met in the one pass: none is written,
    // and the failure is the whole package's.
    const std::string picture = path(md5::hex_digest(kPng) + ".png");
    fs::remove(picture);
    spit(path("bad.docx"), make_zip(big_package("", "<w:p></w:q>", "", true)));
    const auto streamed = run({"read-format", path("bad.docx"), path("bad.md"), dir_.string()});
    const auto json = run({"read", path("bad.docx"), path("bad.json"), dir_.string()});
    const WholeRead whole = read_whole(path("bad.docx"));
    EXPECT_EQ(streamed.status, 1);
    EXPECT_TRUE(streamed.error.starts_with("Failed to parse DOCX: XMLReadError")) << streamed.error;
    EXPECT_EQ(streamed.error, whole.error);
    EXPECT_EQ(json.error, whole.error);
    EXPECT_FALSE(fs::exists(path("bad.md")));
    EXPECT_FALSE(fs::exists(path("bad.json")));
    EXPECT_FALSE(fs::exists(picture));
}

// What read-format gives for content that used to go wrong: a table in a
// cell, two formulas side by side, a tracked move.
TEST_F(ReadCommands, NestedTablesFormulasAndMoves) {
    const std::string body =
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>outer</w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>inner1</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t>inner2</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Let </w:t></w:r><m:oMath><m:r><m:t>\u03B1</m:t></m:r></m:oMath>"
        "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p>"
        "<w:p><w:moveTo w:id=\"1\"><w:r><w:t>Moved here.</w:t></w:r></w:moveTo></w:p>"
        "<w:p><w:r><w:t>Stays.</w:t></w:r></w:p>"
        "<w:p><w:moveFrom w:id=\"2\"><w:r><w:t>Moved here.</w:t></w:r></w:moveFrom></w:p>";
    spit(path("in.docx"), docx::testing::make_package(body));
    const auto r = run({"read-format", path("in.docx"), path("out.md"), dir_.string()});
    ASSERT_EQ(r.status, 0) << r.error;
    std::string markdown = slurp(path("out.md"));
    std::erase(markdown, '\r');
    EXPECT_EQ(markdown,
              "| outer<br>inner1 inner2 |\n|------------------------|\n\n"
              "Let $$\\alpha x$$\n\nMoved here.\n\nStays.\n");
}

// A paragraph too long to be held whole in a document read from the whole
// package (big ones are read a body child at a time, as above) goes out a
// slice of inlines at a time, yet gives the text and the counts of the
// whole tree (formulas side by side, runs of spaces, notes, links, text
// citations, right-to-left letters), on standard output too, with its line
// feed.
TEST_F(ReadCommands, LongParagraphsReadAsTheWholeTreeIs) {
    std::string paragraph = "<w:p>";
    for (int i = 0; i < 4000; ++i) {
        paragraph += "<w:r><w:t xml:space=\"preserve\">a" + std::to_string(i % 10) + " b </w:t></w:r>";
        if (i % 97 == 0) {
            paragraph += "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath>";
        }
        if (i % 251 == 0) {
            paragraph += "<w:r><w:rPr><w:b/></w:rPr><w:t>[@doe, p. 3]</w:t></w:r>"
                         "<w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:tab/></w:r>"
                         "<w:hyperlink w:anchor=\"h\"><w:r><w:t>to \u05D0</w:t></w:r></w:hyperlink>";
        }
    }
    std::string words;
    for (int i = 0; i < 6000; ++i) words += "w" + std::to_string(i % 3) + (i % 5 == 0 ? "  " : " ");
    paragraph += "<w:r><w:t xml:space=\"preserve\">" + words + "</w:t></w:r></w:p>";
    const std::string body = "<w:p><w:r><w:t>Before.</w:t></w:r></w:p>" + paragraph +
                             "<w:p><w:r><w:t>After.</w:t></w:r></w:p>";
    ASSERT_LT(body.size(), convert::kStreamedRepetitiveFrom);
    auto entries = big_package();
    entries[2].data = docx::testing::document_xml(body);
    spit(path("long.docx"), docx::testing::make_zip(entries));

    const WholeRead whole = read_whole(path("long.docx"));
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(whole.doc.blocks.size(), 3u);
    EXPECT_GT(std::get<Para>(whole.doc.blocks[1].variant()).content.size(), 4 * convert::ParagraphSink{}.slice_size);
    reset_run_telemetry();
    collect_document_stats(whole.doc);
    const auto whole_stats = run_telemetry_snapshot();
    EXPECT_EQ(whole_stats.at("i_math"), 84u);
    EXPECT_EQ(whole_stats.at("i_citations"), 16u);

    const auto r = run({"read", path("long.docx"), path("long.json"), dir_.string()});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(slurp(path("long.json")) == whole.json);
    EXPECT_EQ(run_telemetry_snapshot(), whole_stats);
    {
        testing::StreamRedirect out(STDOUT_FILENO, path("stdout"), true);
        ASSERT_EQ(run({"read", path("long.docx"), "-", dir_.string()}).status, 0);
    }
    EXPECT_TRUE(slurp(path("stdout")) == whole.json + "\n");
}

// Cells after a merged cell stay in their columns, a numbering instance
// that overrides the start begins a new list, and a drop cap begins the
// paragraph after it.
TEST_F(ReadCommands, MergedCellsRestartedListsAndDropCaps) {
    const auto p = [](const std::string& text, const std::string& properties = "") {
        return "<w:p><w:pPr>" + properties + "</w:pPr><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
    };
    const auto tc = [&](const std::string& text, const std::string& properties = "") {
        return "<w:tc><w:tcPr>" + properties + "</w:tcPr>" + p(text) + "</w:tc>";
    };
    const auto item = [&](const std::string& text, int num) {
        return p(text, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(num) + "\"/></w:numPr>");
    };
    const std::string body =
        "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/></w:tblGrid>"
        "<w:tr>" + tc("Item") + tc("Qty") + tc("Price") + "</w:tr>"
        "<w:tr>" + tc("Apples, no quantity given", "<w:gridSpan w:val=\"2\"/>") + tc("3.50") + "</w:tr>"
        "<w:tr>" + tc("Pears", "<w:vMerge w:val=\"restart\"/>") + tc("2") + tc("1.20") + "</w:tr>"
        "<w:tr>" + tc("", "<w:vMerge/>") + tc("3") + tc("1.10") + "</w:tr></w:tbl>" +
        item("one", 1) + item("two", 1) + item("one again", 2) + item("two again", 2) +
        p("D", "<w:framePr w:dropCap=\"drop\" w:lines=\"3\" w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"text\"/>") +
        p("rop cap.");
    const std::string numbering =
        "<w:numbering " + std::string(docx::testing::kWordNs) +
        "><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
        "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/>"
        "</w:lvlOverride></w:num></w:numbering>";
    spit(path("in.docx"), docx::testing::make_package(body, docx::testing::rel("rId4", "numbering", "numbering.xml"),
                                                      {{"word/numbering.xml", numbering}}));
    const auto r = run({"read-format", path("in.docx"), path("out.md"), dir_.string()});
    ASSERT_EQ(r.status, 0) << r.error;
    std::string markdown = slurp(path("out.md"));
    std::erase(markdown, '\r');
    EXPECT_EQ(markdown,
              "| Item                      | Qty | Price |\n"
              "|---------------------------|-----|-------|\n"
              "| Apples, no quantity given |     | 3.50  |\n"
              "| Pears                     | 2   | 1.20  |\n"
              "|                           | 3   | 1.10  |\n\n"
              "1.  one\n\n2.  two\n\n1)  one again\n\n2)  two again\n\nDrop cap.\n");
}

// A small main document that repeats itself a great deal (here 100,000
// empty paragraphs around a link and its heading) is read a child at a time
// too, and gives what the whole-package read gives.
TEST_F(ReadCommands, RepetitiveDocumentsReadAsTheWholePackageIs) {
    std::string body = "<w:p><w:hyperlink w:anchor=\"h\"><w:r><w:t>to</w:t></w:r></w:hyperlink></w:p>";
    for (int i = 0; i < 100000; ++i) body += "<w:p/>";
    body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:bookmarkStart w:id=\"1\" w:name=\"h\"/>"
            "<w:r><w:t>Far</w:t></w:r></w:p>";
    auto entries = big_package();
    entries[2].data = docx::testing::document_xml(body);
    const std::string package = docx::testing::make_zip(entries);
    ASSERT_LT(package.size() * 50, entries[2].data.size());
    spit(path("rep.docx"), package);
    const auto formatted = run({"read-format", path("rep.docx"), path("rep.md"), dir_.string()});
    ASSERT_EQ(formatted.status, 0) << formatted.error;
    ASSERT_EQ(run({"read", path("rep.docx"), path("rep.json"), dir_.string()}).status, 0);
    spit(path("whole.json"), read_whole(path("rep.docx")).json);
    EXPECT_TRUE(slurp(path("rep.json")) == slurp(path("whole.json")));
    ASSERT_EQ(run({"format", path("whole.json"), path("whole.md"), dir_.string()}).status, 0);
    std::string markdown = slurp(path("rep.md"));
    std::erase(markdown, '\r');
    EXPECT_EQ(markdown, slurp(path("whole.md")));
    EXPECT_NE(markdown.find("[to](#far)"), std::string::npos) << markdown.substr(0, 200);
}

// ---- The DOCX corpus through the host --------------------------------------------------

TEST(ReadCorpus, EveryFileReadsOrFailsClassified) {
    const fs::path docx_dir = kCorpus / "docx";
    if (!fs::is_directory(docx_dir)) GTEST_SKIP() << "no corpus at " << docx_dir;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(docx_dir)) {
        if (e.path().extension() == ".docx") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    const fs::path scratch = fs::temp_directory_path() / ("veltro-read-corpus-" + std::to_string(::getpid()));
    std::size_t ok = 0;
    for (const auto& file : files) {
        const fs::path dir = scratch / file.stem();
        fs::create_directories(dir);
        const std::vector<std::string> commands = {"read-images", "read", "read-format", "read-images"};
        for (std::size_t step = 0; step < commands.size(); ++step) {
            const std::string& command = commands[step];
            const fs::path out = dir / ("out" + std::to_string(step));
            const int status =
                spawn({kHost, command, file.string(), out.string(), dir.string(), "--media", "media"}, dir / "stdout",
                      dir / "stderr");
            const std::string err = slurp(dir / "stderr");
            const std::string context = file.filename().string() + " " + command;
            if (status == 0) {
                ++ok;
                if (command == "read-format") {
                    const std::string md = slurp(out);
                    for (std::size_t i = md.find('\n'); i != std::string::npos; i = md.find('\n', i + 1)) {
                        ASSERT_TRUE(i > 0 && md[i - 1] == '\r') << context << ": bare line feed";
                    }
                }
                continue;
            }
            // A classified failure: the package itself is broken.
            EXPECT_EQ(status, 1) << context << " did not exit cleanly: " << err;
            EXPECT_NE(err.find("invalid-docx-format"), std::string::npos) << context << ": " << err;
        }
        expect_media_named_by_digest(dir / "media", file.filename().string());
        // What the first listing named was extracted; the last listing finds
        // nothing left to extract.
        std::istringstream listed(slurp(dir / "out0"));
        for (std::string line; std::getline(listed, line);) {
            EXPECT_TRUE(fs::is_regular_file(dir / line)) << file.filename() << ": " << line;
        }
        EXPECT_EQ(slurp(dir / "out3"), "") << file.filename() << " lists images after read";
    }
    std::cout << "corpus: " << files.size() << " files, " << ok << " successful runs of " << files.size() * 4 << "\n";
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

// ---- Markdown -> pandoc DOCX -> read-format ---------------------------------------------

std::string reformat(const fs::path& md, const fs::path& out) {
    const auto r = run({"reformat", md.string(), out.string(), "."});
    EXPECT_EQ(r.status, 0) << r.error;
    return slurp(out);
}

// What the comparison leaves aside, on both sides: picture paths (media
// files are named by digest), code-fence length and info string (pandoc's
// DOCX does not carry the language), runs of spaces in text (reading joins
// white space) and thematic breaks (pandoc writes them as shapes; rules are
// read from paragraph borders).
std::string comparable(const std::string& md) {
    static const std::regex image(R"(!\[([^\]]*)\]\([^)]*\))");
    static const std::regex fence(R"(^([\s>]*)(`{3,}|~{3,}).*)");
    static const std::regex spaces(R"(([^ ])  +)");
    std::istringstream in(md);
    std::string out;
    bool in_code = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, fence)) {
            line = m[1].str() + "~~~";
            in_code = !in_code;
        } else if (!in_code) {
            if (line == "***") continue;
            if (line.empty() && out.ends_with("\n\n")) continue;
            line = std::regex_replace(std::regex_replace(line, image, "![$1](image)"), spaces, "$1 ");
        }
        out += line;
        out += '\n';
    }
    while (out.ends_with("\n\n")) out.pop_back();
    return out;
}

struct FidelityResult {
    std::size_t total = 0;
    std::size_t equal = 0;
    std::vector<std::string> differing;
};

FidelityResult measure_fidelity(const fs::path& scratch) {
    std::vector<fs::path> sources;
    for (const auto& dir : {kFixtures, kCorpus / "markdown"}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".md") sources.push_back(e.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    FidelityResult result;
    for (const auto& md : sources) {
        const fs::path dir = scratch / md.stem();
        fs::create_directories(dir);
        const fs::path docx = dir / "in.docx";
        if (spawn({"pandoc", "-f", "gfm", "-t", "docx", "--resource-path", md.parent_path().string(), "-o",
                   docx.string(), md.string()},
                  "/dev/null", dir / "pandoc.err") != 0) {
            continue;
        }
        ++result.total;
        const auto r = run({"read-format", docx.string(), (dir / "read.md").string(), dir.string(), "--media", "media"});
        if (r.status != 0) {
            result.differing.push_back(md.filename().string() + ": " + r.error);
            continue;
        }
        const std::string expected = comparable(reformat(md, dir / "expected.md"));
        const std::string actual = comparable(reformat(dir / "read.md", dir / "actual.md"));
        spit(dir / "expected.cmp", expected);
        spit(dir / "actual.cmp", actual);
        if (expected == actual) {
            ++result.equal;
        } else {
            result.differing.push_back(md.filename().string());
        }
    }
    return result;
}

TEST(ReadFidelity, PandocDocxReadsBackToTheSameMarkdown) {
    if (!has_program("pandoc")) GTEST_SKIP() << "pandoc is not installed";
    const fs::path scratch = fs::temp_directory_path() / ("veltro-read-fidelity-" + std::to_string(::getpid()));
    const FidelityResult result = measure_fidelity(scratch);
    std::cout << "fidelity: " << result.equal << " of " << result.total << " documents equal after reformat\n";
    for (const auto& d : result.differing) std::cout << "  differs: " << d << "\n";
    ASSERT_GT(result.total, 0u);
    EXPECT_GE(static_cast<double>(result.equal) / static_cast<double>(result.total), 0.7);
    if (std::getenv("VELTRO_KEEP_FIDELITY") == nullptr) {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    } else {
        std::cout << "kept in " << scratch << "\n";
    }
}

}  // namespace
}  // namespace veltro
