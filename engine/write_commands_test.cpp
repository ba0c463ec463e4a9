// write, write-images and import-folder end to end, with pandoc and
// LibreOffice as independent readers of the written packages when present.
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "convert/template/template.h"
#include "docx/package_writer.h"
#include "engine/test_support.h"
#include "markdown/reader.h"
#include "model/json.h"

namespace veltro {
namespace {

using testing::slurp;
using testing::spit;
namespace fs = std::filesystem;

const fs::path kSampleDir = fs::path(VELTRO_SOURCE_DIR) / "convert" / "writer" / "testdata";
const fs::path kCorpus = fs::path(VELTRO_CORPUS_DIR) / "markdown";

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Output of a shell command, or nothing when it fails.
std::optional<std::string> capture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

void plain_into(const nlohmann::json& inlines, std::string& out) {
    for (const auto& x : inlines) {
        const std::string t = x.value("t", "");
        const auto& c = x.contains("c") ? x["c"] : nlohmann::json();
        if (t == "Str") out += c.get<std::string>();
        else if (t == "Space" || t == "SoftBreak" || t == "LineBreak") out += ' ';
        else if (t == "Emph" || t == "Strong" || t == "Strikeout" || t == "Superscript" || t == "Subscript") plain_into(c, out);
        else if (t == "Span" || t == "Quoted") plain_into(c[1], out);
        else if (t == "Link") plain_into(c[1], out);
        else if (t == "Code") out += c[1].get<std::string>();
    }
}

// Plain text with white space runs collapsed.
std::string plain(const nlohmann::json& inlines) {
    std::string raw, out;
    plain_into(inlines, raw);
    for (const char ch : raw) {
        if (ch == ' ' || ch == '\t' || ch == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += ch;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// What both sides must agree on: headings, list items, tables, notes and
// link targets, in document order.
struct Shape {
    std::vector<std::string> headings;
    // One entry per list item: kind, depth and the text of its first
    // paragraph. Further paragraphs of an item are numbered as continuations,
    // which pandoc reads as one-item bullet lists at the item's depth: they
    // are counted so on both sides.
    std::vector<std::string> items;
    std::vector<std::string> tables;  // rows x columns, header row counted
    std::size_t notes = 0;
    std::vector<std::string> links;
    // pandoc 2.17 reads no lists inside notes: their items are not compared.
    bool in_note = false;
};

void walk(const nlohmann::json& node, Shape& shape, int depth);

// pandoc reads a quoted list item as an item holding a quote.
std::string block_text(const nlohmann::json& block) {
    const std::string t = block.value("t", "");
    if (t == "BlockQuote" && !block["c"].empty()) return block_text(block["c"][0]);
    return t == "Para" || t == "Plain" ? plain(block["c"]) : "";
}

void walk_item(const nlohmann::json& item, char kind, Shape& shape, int depth) {
    for (std::size_t i = 0; i < item.size(); ++i) {
        const auto& block = item[i];
        const std::string t = block.value("t", "");
        // Every further block but lists and tables is written as numbered
        // continuation paragraphs (consecutive code lines pandoc joins).
        const bool para = t != "BulletList" && t != "OrderedList" && t != "Table";
        if (shape.in_note) {
        } else if (i == 0) shape.items.push_back(std::string(1, kind) + std::to_string(depth) + " " + block_text(block));
        else if (para) shape.items.push_back("B" + std::to_string(depth) + " " + block_text(block));
        walk(block, shape, depth + 1);
    }
}

void walk(const nlohmann::json& node, Shape& shape, int depth) {
    if (node.is_array()) {
        for (const auto& x : node) walk(x, shape, depth);
        return;
    }
    if (!node.is_object()) return;
    const std::string t = node.value("t", "");
    const auto& c = node.contains("c") ? node["c"] : nlohmann::json();
    if (t == "Header") {
        shape.headings.push_back(std::to_string(c[0].get<int>()) + " " + plain(c[2]));
    } else if (t == "BulletList" || t == "OrderedList") {
        for (const auto& item : t == "BulletList" ? c : c[1]) walk_item(item, t[0], shape, depth);
        return;
    } else if (t == "Table" && c.size() == 6) {
        // API 1.22: [attr, caption, colspecs, head, bodies, foot]
        std::size_t rows = c[3][1].size();
        for (const auto& body : c[4]) rows += body[3].size();
        shape.tables.push_back(std::to_string(rows) + "x" + std::to_string(c[2].size()));
    } else if (t == "Table") {
        // API 1.20: [caption, aligns, widths, header, rows]
        shape.tables.push_back(std::to_string(c[4].size() + 1) + "x" + std::to_string(c[1].size()));
    } else if (t == "Note") {
        ++shape.notes;
        const bool outer = shape.in_note;
        shape.in_note = true;
        walk(c, shape, depth);
        shape.in_note = outer;
        return;
    } else if (t == "Link") {
        shape.links.push_back(c[2][0].get<std::string>());
    }
    for (const auto& [key, value] : node.items()) walk(value, shape, depth);
}

// "" when equal, else the first place where the lists part.
std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const std::string g = i < got.size() ? got[i] : "(end)";
        const std::string w = i < want.size() ? want[i] : "(end)";
        if (g != w) return "at " + std::to_string(i) + ": got \"" + g + "\", want \"" + w + "\"";
    }
    return "";
}

Shape shape_of(const std::string& pandoc_json) {
    Shape shape;
    walk(nlohmann::json::parse(pandoc_json)["blocks"], shape, 0);
    return shape;
}

class WriteCommands : public testing::ScratchTest {};

TEST_F(WriteCommands, WriteAndWriteImagesOnTheFeatureSample) {
    const std::string docx = path("sample.docx");
    const auto r = testing::run({"write", (kSampleDir / "feature-sample.md").string(), docx, kSampleDir.string(),
                                 "--preserve-html"});
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(slurp(docx).substr(0, 2), "PK");

    const auto images = testing::run({"write-images", (kSampleDir / "feature-sample.md").string(), path("images.txt"),
                                      kSampleDir.string()});
    ASSERT_EQ(images.status, 0) << images.error;
    EXPECT_EQ(slurp(path("images.txt")), "img/wide.png\nimg/small.png");
}

TEST_F(WriteCommands, FailuresLeaveNoOutput) {
    spit(path("in.md"), "# x\n");
    spit(path("cited.md"), "[@a]\n");
    spit(path("old.docx"), "old");
    struct Case {
        std::vector<std::string> args;
        const char* needle;
    };
    const Case cases[] = {
        {{"write", path("in.md"), path("old.docx"), dir_.string(), "--template", path("none.docx")}, "kind: NotFound"},
        {{"write", path("in.md"), path("old.docx"), dir_.string(), "--template", path("in.md")}, "ZipError"},
        {{"write", path("cited.md"), path("old.docx"), dir_.string(), "--citation-style", "no-such-style"},
         "Unknown citation style: no-such-style"},
        {{"write", path("in.md"), path("no/such/out.docx"), dir_.string()}, "kind: NotFound"},
    };
    for (const Case& c : cases) {
        const auto r = testing::run(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_THAT(r.error, ::testing::HasSubstr(c.needle));
        EXPECT_EQ(slurp(path("old.docx")), "old");
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"cited.md", "in.md", "old.docx"}));
}

// Markdown that needs more memory than the process may take fails with
// "Out of memory" (also when the parser runs out inside a syntax of ours),
// the old output stays, and the process goes on: a small document is then
// written as usual. The child runs with an address space of what it holds
// plus 48 MB; the parser needs hundreds of MB for these.
TEST_F(WriteCommands, RunningOutOfMemoryInTheParserIsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space limit to set";
#else
    std::string emphasis, notes;
    for (int i = 0; i < 250'000; ++i) emphasis += "*a* ";
    for (int i = 0; i < 100'000; ++i) notes += "$x$ ^[n] ";
    spit(path("emphasis.md"), emphasis);
    spit(path("notes.md"), notes);
    spit(path("small.md"), "# Small\n\nSome *text* $x$^[a note].\n");
    spit(path("out.docx"), "old");
    const int status = testing::run_with_little_memory(rlim_t{48} << 20, [&] {
        for (const char* input : {"emphasis.md", "notes.md"}) {
            const auto r = testing::run({"write", path(input), path("out.docx"), dir_.string()});
            if (r.status != 1 || r.error != "Out of memory" || r.category != "unknown" || slurp(path("out.docx")) != "old") {
                std::fprintf(stderr, "%s: %d %s (%s)\n", input, r.status, r.error.c_str(), r.category.c_str());
                return 1;
            }
        }
        return testing::run({"write", path("small.md"), path("small.docx"), dir_.string()}).status == 0 ? 0 : 3;
    });
    EXPECT_EQ(status, 0);  // -1: the process was ended (abort)
    EXPECT_EQ(slurp(path("out.docx")), "old");
    EXPECT_EQ(testing::run({"write", path("small.md"), path("check.docx"), dir_.string()}).status, 0);
    EXPECT_EQ(slurp(path("small.docx")), slurp(path("check.docx")));
#endif
}

TEST_F(WriteCommands, ImportFolderInPathOrderWithPageBreaks) {
    fs::create_directories(dir_ / "in" / "a" / "deep");
    spit(path("in/b.md"), "# B\n");
    spit(path("in/A.md"), "\xEF\xBB\xBF# A first\n");
    spit(path("in/a/x.markdown"), "# X in a\n");
    spit(path("in/a/deep/y.mdx"), "# Y deep\n");
    spit(path("in/c.MD"), "# not taken\n");
    spit(path("in/notes.txt"), "# not taken\n");
    fs::create_directory_symlink(dir_ / "in", dir_ / "in" / "a" / "cycle");
    fs::create_directory_symlink("/usr/share", dir_ / "in" / "outside");

    const auto r = testing::run({"import-folder", path("in"), path("all.docx"), dir_.string()});
    ASSERT_EQ(r.status, 0) << r.error;
    if (!have("pandoc")) GTEST_SKIP() << "pandoc not installed";
    const auto json = capture("pandoc -f docx -t json " + quote(path("all.docx")));
    ASSERT_TRUE(json);
    EXPECT_EQ(shape_of(*json).headings, (std::vector<std::string>{"1 A first", "1 Y deep", "1 X in a", "1 B"}));
    const auto xml = capture("unzip -p " + quote(path("all.docx")) + " word/document.xml");
    ASSERT_TRUE(xml);
    std::size_t breaks = 0;
    for (std::size_t at = xml->find("w:type=\"page\""); at != std::string::npos; at = xml->find("w:type=\"page\"", at + 1)) {
        ++breaks;
    }
    EXPECT_EQ(breaks, 3u);
}

TEST_F(WriteCommands, ImportFolderFailures) {
    fs::create_directories(dir_ / "in");
    spit(path("in/a.md"), "x");
    const auto r = testing::run({"import-folder", path("in"), path("no/out.docx"), dir_.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.error, ::testing::HasSubstr("Failed to create output file"));
}

// The paragraph of the XML that holds `needle`, or nothing.
std::string paragraph_holding(const std::string& xml, const std::string& needle) {
    const std::size_t at = xml.find(needle);
    if (at == std::string::npos) return {};
    std::size_t start = xml.rfind("<w:p>", at);
    const std::size_t styled = xml.rfind("<w:p ", at);
    if (start == std::string::npos || (styled != std::string::npos && styled > start)) start = styled;
    const std::size_t end = xml.find("</w:p>", at);
    if (start == std::string::npos || end == std::string::npos) return {};
    return xml.substr(start, end - start);
}

// Internal links reach the headings they name: those headings carry
// bookmarks of their identifiers, and read-format gives the links back.
TEST_F(WriteCommands, LinksToHeadingsReachTheirBookmarks) {
    spit(path("in.md"),
         "# Intro\n\n## Usage *notes*\n\ntext\n\n# Intro\n\n# Other\n\n"
         "[see usage](#usage-notes), [the second](#intro-1) and [nowhere](#missing).\n");
    ASSERT_EQ(testing::run({"write", path("in.md"), path("out.docx"), dir_.string()}).status, 0);
    const auto xml = capture("unzip -p " + quote(path("out.docx")) + " word/document.xml");
    ASSERT_TRUE(xml);
    EXPECT_THAT(paragraph_holding(*xml, "w:name=\"usage-notes\""), ::testing::HasSubstr(">Usage <"));
    EXPECT_THAT(paragraph_holding(*xml, "w:name=\"intro-1\""), ::testing::HasSubstr(">Intro<"));
    // The first Intro too, so that a reader counting bookmarked headings
    // names the second one "intro-1".
    EXPECT_THAT(paragraph_holding(*xml, "w:name=\"intro\""), ::testing::HasSubstr(">Intro<"));
    EXPECT_EQ(xml->find("w:name=\"other\""), std::string::npos);
    EXPECT_THAT(*xml, ::testing::HasSubstr("w:anchor=\"usage-notes\""));

    ASSERT_EQ(testing::run({"read-format", path("out.docx"), path("back.md"), dir_.string()}).status, 0);
    const std::string back = slurp(path("back.md"));
    EXPECT_THAT(back, ::testing::HasSubstr("[see usage](#usage-notes), [the second](#intro-1) and [nowhere](#missing)."));
}

// A formula in a link is written as Office Math inside the hyperlink, and
// read back in its place, by read-format and by pandoc.
TEST_F(WriteCommands, FormulasStayInsideTheirLinks) {
    spit(path("in.md"), "See [math $x^2$ link](https://e.org/).\n");
    ASSERT_EQ(testing::run({"write", path("in.md"), path("out.docx"), dir_.string()}).status, 0);
    const auto xml = capture("unzip -p " + quote(path("out.docx")) + " word/document.xml");
    ASSERT_TRUE(xml);
    const std::string paragraph = paragraph_holding(*xml, ">math <");
    const std::size_t open = paragraph.find("<w:hyperlink"), formula = paragraph.find("<m:t>x</m:t>"),
                      after = paragraph.find("> link<"), close = paragraph.find("</w:hyperlink>");
    EXPECT_TRUE(open < formula && formula < after && after < close) << paragraph;
    ASSERT_EQ(testing::run({"read-format", path("out.docx"), path("back.md"), dir_.string()}).status, 0);
    EXPECT_THAT(slurp(path("back.md")), ::testing::HasSubstr("See [math $$x^{2}$$ link](https://e.org/)."));
    if (!have("pandoc")) GTEST_SKIP() << "pandoc not installed";
    const auto peer = capture("pandoc -f docx -t markdown " + quote(path("out.docx")));
    ASSERT_TRUE(peer);
    EXPECT_THAT(*peer, ::testing::HasSubstr("[math $x^{2}$ link](https://e.org/)"));
}

// A picture taller than the text of the template's page is made smaller,
// its aspect kept, to fit it with a line to spare: the default page has
// room for 560 x 852 pixels, a letter page with inch margins 560 x 840.
TEST_F(WriteCommands, TallPicturesFitTheTemplatePage) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                           static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
    };
    spit(path("diagram.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be32(542) + be32(1096) +
                                  std::string("\x08\x02\0\0\0", 5));
    spit(path("in.md"), "![A diagram](diagram.png)\n");
    docx::DocxPackage letter = convert::default_template_package();
    letter.document.section_property.page_size = {12240, 15840};
    letter.document.section_property.page_margin = {1440, 1440, 1440, 1440, 720, 720, 0};
    docx::pack_docx(docx::build_docx_parts(letter), path("letter.docx"));
    const auto extent = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"write", path("in.md"), path("out.docx"), dir_.string()};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(testing::run(args).status, 0);
        const auto xml = capture("unzip -p " + quote(path("out.docx")) + " word/document.xml");
        const std::size_t at = xml ? xml->find("<wp:extent ") : std::string::npos;
        return at == std::string::npos ? "" : xml->substr(at, xml->find("/>", at) - at);
    };
    EXPECT_EQ(extent({}), "<wp:extent cx=\"" + std::to_string(421 * 9525) + "\" cy=\"" + std::to_string(852 * 9525) + "\" ");
    EXPECT_EQ(extent({"--template", path("letter.docx")}),
              "<wp:extent cx=\"" + std::to_string(415 * 9525) + "\" cy=\"" + std::to_string(840 * 9525) + "\" ");
}

// pandoc reads back what the Markdown says: headings, lists, tables, notes
// and links; LibreOffice converts the package to PDF.
TEST_F(WriteCommands, PeersReadTheWrittenPackages) {
    if (!have("pandoc")) GTEST_SKIP() << "pandoc not installed";
    std::vector<fs::path> inputs{kSampleDir / "feature-sample.md"};
    for (const char* name : {"tables.md", "testsuite.md", "pandoc-manual.md"}) {
        if (fs::exists(kCorpus / name)) inputs.push_back(kCorpus / name);
    }
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::string docx = path(input.stem().string() + ".docx");
        const auto r = testing::run(
            {"write", input.string(), docx, input.parent_path().string(), "--preserve-html", "--convert-math", "true"});
        ASSERT_EQ(r.status, 0) << r.error;
        const auto json = capture("pandoc -f docx -t json " + quote(docx));
        ASSERT_TRUE(json) << "pandoc could not read " << docx;
        const Shape got = shape_of(*json);
        const Shape want = shape_of(pandoc_to_json(read_markdown(slurp(input), true)));
        EXPECT_EQ(first_difference(got.headings, want.headings), "") << "headings";
        EXPECT_EQ(first_difference(got.items, want.items), "") << "items";
        EXPECT_EQ(first_difference(got.tables, want.tables), "") << "tables";
        EXPECT_EQ(got.notes, want.notes);
        EXPECT_EQ(first_difference(got.links, want.links), "") << "links";
    }
    if (!have("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    std::string files;
    for (const fs::path& input : inputs) files += " " + quote(path(input.stem().string() + ".docx"));
    const std::string profile = "file://" + path("lo-profile");
    ASSERT_TRUE(capture("timeout 600 soffice -env:UserInstallation=" + profile + " --headless --convert-to pdf --outdir " +
                        quote(dir_) + files + " 2>&1"));
    for (const fs::path& input : inputs) {
        const fs::path pdf = path(input.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << pdf;
        EXPECT_GT(fs::file_size(pdf), 1000u) << pdf;
    }
}

// Lines with white space runs collapsed, ends trimmed, CR dropped.
std::vector<std::string> normal_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool space = false;
    const auto flush = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        line.clear();
        space = false;
    };
    for (const char ch : text) {
        if (ch == '\n') {
            flush();
        } else if (ch == ' ' || ch == '\t' || ch == '\r') {
            space = !line.empty();
        } else {
            if (space) line += ' ';
            space = false;
            line += ch;
        }
    }
    flush();
    return lines;
}

// The share of the reformatted Markdown's lines that read-format gives back
// after write. The rest are the known losses: nested quotes flattened, math
// TeX respaced, picture paths renamed to their media names, code in link
// texts, fences padded, lists in notes.
TEST_F(WriteCommands, ReadFormatOfWriteKeepsMostLines) {
    std::vector<fs::path> inputs{kSampleDir / "feature-sample.md"};
    for (const char* name : {"tables.md", "testsuite.md", "pandoc-manual.md"}) {
        if (fs::exists(kCorpus / name)) inputs.push_back(kCorpus / name);
    }
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::string stem = input.stem().string();
        fs::create_directories(dir_ / stem);
        const std::string docx = path(stem + ".docx");
        ASSERT_EQ(testing::run({"write", input.string(), docx, input.parent_path().string(), "--preserve-html"}).status, 0);
        const auto back = testing::run({"read-format", docx, path(stem + "/back.md"), path(stem), "--preserve-html"});
        ASSERT_EQ(back.status, 0) << back.error;
        ASSERT_EQ(testing::run({"reformat", input.string(), path(stem + "/ref.md"), dir_.string(), "--preserve-html"}).status, 0);
        std::multiset<std::string> got;
        for (std::string& line : normal_lines(slurp(path(stem + "/back.md")))) got.insert(std::move(line));
        const std::vector<std::string> want = normal_lines(slurp(path(stem + "/ref.md")));
        std::size_t kept = 0;
        for (const std::string& line : want) {
            const auto it = got.find(line);
            if (it == got.end()) continue;
            got.erase(it);
            ++kept;
        }
        const double share = static_cast<double>(kept) / static_cast<double>(want.size());
        std::printf("%s: %.1f%% of %zu lines kept\n", stem.c_str(), 100 * share, want.size());
        EXPECT_GE(share, 0.85);
    }
}

}  // namespace
}  // namespace veltro
