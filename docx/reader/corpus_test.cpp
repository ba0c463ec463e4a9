// Reads every DOCX file of the shared corpus; for files written by pandoc
// and LibreOffice, compares counts with what unzip and xmllint find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "docx/reader/reader.h"
#include "docx/reader/zip_archive.h"

namespace veltro::docx {
namespace {

namespace fs = std::filesystem;

// VELTRO_CORPUS_DIR must be defined by the build as a string; the Markdown sources in count_files
// hang off the same root.
fs::path corpus_dir() { return fs::path(VELTRO_CORPUS_DIR) / "docx"; }

// Binary mode keeps the ZIP bytes free of newline translation. A file that cannot be opened gives
// an empty string, so the failure shows up later, in the parser.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    // directory_iterator throws on a missing directory. Returning an empty list first lets the
    // tests skip where the corpus is not checked out.
    if (!fs::is_directory(corpus_dir())) return files;
    for (const auto& entry : fs::directory_iterator(corpus_dir())) {
        if (entry.path().extension() == ".docx") files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the order of failures and printed
    // counts repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Counts the Text children of runs that stand directly in a paragraph, and recurses through table
// cells. Runs inside other paragraph children, such as hyperlinks, add nothing, so the result is a
// lower bound that suits a "more than zero" check.
std::size_t count_texts(const std::vector<DocumentChild>& children) {
    std::size_t n = 0;
    for (const auto& child : children) {
        if (const auto* p = std::get_if<Paragraph>(&child.variant())) {
            for (const auto& c : p->children) {
                if (const auto* run = std::get_if<docx::Run>(&c.variant())) {
                    for (const auto& rc : run->children) n += std::holds_alternative<Text>(rc.variant()) ? 1 : 0;
                }
            }
        } else {
            // std::get throws on any other alternative, so this branch relies on a body child
            // being either a paragraph or a table. A third kind would need its own branch here and
            // in count_paragraphs.
            for (const auto& row : std::get<DocxTable>(child.variant()).rows) {
                for (const auto& cell : row.cells) n += count_texts(cell.children);
            }
        }
    }
    return n;
}

// A document whose WordprocessingML prefix is not "w" is read all the same.
TEST(Corpus, OtherPrefixForTheMainNamespace) {
    const fs::path path = corpus_dir() / "ns0-reference.docx";
    if (!fs::exists(path)) GTEST_SKIP() << "corpus not found";
    const DocxPackage package = parse_docx_package(read_file(path));
    // A reader that matched the literal prefix "w" would recognise no paragraphs here and give
    // zero. The styles check below asks the same of a second part.
    EXPECT_GT(count_texts(package.document.children), 0u);
    EXPECT_FALSE(package.styles.styles.empty());
}

TEST(Corpus, EveryFileParses) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << corpus_dir();
    for (const auto& path : files) {
        const std::string bytes = read_file(path);
        // The try block sits inside the loop so that one unreadable file is reported by name and
        // the remaining files are still parsed.
        try {
            const DocxPackage package = parse_docx_package(bytes);
            EXPECT_FALSE(package.document.children.empty()) << path.filename();
        } catch (const ReaderFailure& f) {
            ADD_FAILURE() << path.filename() << ": " << f.what() << " (" << f.error().detail << ")";
        } catch (const std::exception& e) {
            ADD_FAILURE() << path.filename() << ": " << e.what();
        }
    }
}

// The node counts of the XPath expressions over one part, from
// `unzip -p file part | xmllint --xpath 'concat(count(...), ...)' -`; -1 each
// when the part is missing or the tools fail.
std::vector<long> tool_counts(const fs::path& file, const std::string& part, const std::vector<std::string>& paths) {
    std::string expression = "concat(";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) expression += ", \" \", ";
        expression += "count(" + paths[i] + ")";
    }
    // XPath's concat needs at least two arguments, so a single count is padded with an empty
    // string: one path P gives concat(count(P), ""), while two give concat(count(P), " ",
    // count(Q)).
    expression += paths.size() == 1 ? ", \"\")" : ")";
    // The shell puts the expression in single quotes, so string literals inside the XPath must use
    // double quotes, as the callers' paths do.
    const std::string command = "unzip -p '" + file.string() + "' '" + part + "' 2>/dev/null | xmllint --xpath '" +
                                expression + "' - 2>/dev/null";
    // Sized and filled before anything can fail, so callers may index one entry per path even on
    // an early return.
    std::vector<long> counts(paths.size(), -1);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return counts;
    char buffer[256] = {};
    // Reading one byte less than the zeroed buffer holds leaves a terminator in place for the
    // string stream below.
    const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    const int status = pclose(pipe);
    // The status of a shell pipeline is that of its last command. A missing part therefore shows
    // as xmllint failing on empty input, not as an error from unzip.
    if (status != 0 || n == 0) return counts;
    std::istringstream in(buffer);
    for (auto& c : counts) in >> c;
    return counts;
}

bool has_tools() { return std::system("command -v unzip >/dev/null && command -v xmllint >/dev/null") == 0; }

// Declared ahead because the two overloads call each other: a table counts the children of its
// cells, and those may hold tables again.
std::size_t count_paragraphs(const std::vector<DocumentChild>& children);

std::size_t count_paragraphs(const DocxTable& table) {
    std::size_t n = 0;
    for (const auto& row : table.rows) {
        for (const auto& cell : row.cells) n += count_paragraphs(cell.children);
    }
    return n;
}

std::size_t count_paragraphs(const std::vector<DocumentChild>& children) {
    std::size_t n = 0;
    for (const auto& child : children) {
        // A table adds only what its cells hold. One paragraph followed by a 2x2 table with one
        // paragraph per cell gives 1 + 4 = 5.
        if (std::holds_alternative<Paragraph>(child.variant())) ++n;
        else n += count_paragraphs(std::get<DocxTable>(child.variant()));
    }
    return n;
}

std::size_t count_tables(const std::vector<DocumentChild>& children) {
    std::size_t n = 0;
    for (const auto& child : children) {
        if (const auto* table = std::get_if<DocxTable>(&child.variant())) {
            // Counts the table itself before its cells, so a table nested in another gives 2, in
            // line with the XPath search at any depth.
            ++n;
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) n += count_tables(cell.children);
            }
        }
    }
    return n;
}

// Who wrote a package: "LibreOffice" (its application property), "pandoc"
// (the styles of pandoc's reference document) or "other".
std::string producer(const std::string& bytes) {
    reader::ZipArchive zip(bytes, {});
    const auto app = zip.read_if_present("docProps/app.xml");
    // The search text stops before the closing tag, so whatever follows the name in the property
    // does not matter. This test comes first, so a file with pandoc's styles that names
    // LibreOffice here counts as LibreOffice.
    if (app && app->find("<Application>LibreOffice") != std::string::npos) return "LibreOffice";
    const auto styles = zip.read_if_present("word/styles.xml");
    if (styles && (styles->find("w:styleId=\"FirstParagraph\"") != std::string::npos ||
                   styles->find("w:styleId=\"Compact\"") != std::string::npos)) {
        return "pandoc";
    }
    return "other";
}

// The corpus files written by pandoc and LibreOffice, and, when pandoc is
// installed, documents it makes here from the Markdown corpus.
std::vector<fs::path> count_files() {
    std::vector<fs::path> files;
    for (const auto& path : corpus_files()) {
        if (producer(read_file(path)) != "other") files.push_back(path);
    }
    const fs::path markdown = fs::path(VELTRO_CORPUS_DIR) / "markdown";
    if (std::system("command -v pandoc >/dev/null") == 0 && fs::is_directory(markdown)) {
        // The process id keeps test runs at the same time from writing over each other's
        // documents. The files have to outlast this function, since the caller opens them from the
        // returned paths.
        const fs::path out = fs::temp_directory_path() / ("docx_reader_corpus_" + std::to_string(::getpid()));
        fs::create_directories(out);
        for (const char* name : {"testsuite", "tables"}) {
            const fs::path source = markdown / (std::string(name) + ".md");
            const fs::path target = out / (std::string(name) + ".docx");
            const std::string command = "pandoc '" + source.string() + "' -o '" + target.string() + "' 2>/dev/null";
            // A missing source or a failed conversion just leaves that document out of the list.
            if (fs::exists(source) && std::system(command.c_str()) == 0) files.push_back(target);
        }
    }
    return files;
}

TEST(Corpus, CountsMatchXmllint) {
    if (!has_tools()) GTEST_SKIP() << "unzip or xmllint not installed";
    int compared = 0;
    for (const auto& path : count_files()) {
        const std::string name = path.filename().string();
        const DocxPackage package = parse_docx_package(read_file(path));
        // count_paragraphs sees only body children and table cells, so paragraphs in text boxes
        // and in fallback content are excluded here too. Matching on local-name() spares
        // registering namespaces with xmllint and works for any prefix.
        const std::string body_p = "//*[local-name()=\"p\"][not(ancestor::*[local-name()=\"txbxContent\" or local-name()=\"Fallback\"])]";
        const std::string body_tbl = "//*[local-name()=\"tbl\"][not(ancestor::*[local-name()=\"txbxContent\" or local-name()=\"Fallback\"])]";
        const auto document = tool_counts(path, "word/document.xml", {body_p, body_tbl});
        const auto numbering = tool_counts(path, "word/numbering.xml",
                                           {"//*[local-name()=\"abstractNum\"]", "/*/*[local-name()=\"num\"]"});
        const long paragraphs = document[0], tables = document[1], abstracts = numbering[0], nums = numbering[1];
        const long styles = tool_counts(path, "word/styles.xml", {"//*[local-name()=\"style\"]"})[0];
        // Only notes with an id above zero are expected in the package. An id that is not a number
        // converts to NaN and fails the comparison as well.
        const long footnotes =
            tool_counts(path, "word/footnotes.xml", {"//*[local-name()=\"footnote\"][@*[local-name()=\"id\"] > 0]"})[0];
        const long endnotes =
            tool_counts(path, "word/endnotes.xml", {"//*[local-name()=\"endnote\"][@*[local-name()=\"id\"] > 0]"})[0];
        // A negative count means the tools gave no number for that part; only the comparison
        // concerned is skipped, and the others still run.
        if (paragraphs >= 0) {
            EXPECT_EQ(static_cast<long>(count_paragraphs(package.document.children)), paragraphs) << name;
        }
        if (tables >= 0) {
            EXPECT_EQ(static_cast<long>(count_tables(package.document.children)), tables) << name;
        }
        if (styles >= 0) {
            EXPECT_EQ(static_cast<long>(package.styles.styles.size()), styles) << name;
        }
        if (abstracts >= 0) {
            EXPECT_EQ(static_cast<long>(package.numberings.abstract_numberings.size()), abstracts) << name;
        }
        if (nums >= 0) {
            EXPECT_EQ(static_cast<long>(package.numberings.numberings.size()), nums) << name;
        }
        if (footnotes >= 0) {
            EXPECT_EQ(static_cast<long>(package.footnotes.size()), footnotes) << name;
        }
        if (endnotes >= 0) {
            EXPECT_EQ(static_cast<long>(package.endnotes.size()), endnotes) << name;
        }
        ++compared;
        // A -1 in this line marks a part that was not counted.
        std::cout << "[ counts   ] " << name << ": " << paragraphs << " paragraphs, " << tables << " tables, " << styles
                  << " styles, " << abstracts << "/" << nums << " numberings, " << footnotes << "/" << endnotes
                  << " notes\n";
    }
    if (compared == 0) GTEST_SKIP() << "no corpus files to compare";
}

}  // namespace
}  // namespace veltro::docx
