// Each built-in style formats a ten-item sample (article, book, chapter,
// report, thesis, web page, conference paper, no author, no date, 25
// authors) in citations and a bibliography, through the same path the DOCX
// side uses (format_document into the rendered-output model). The expected
// texts in testdata/golden were checked against each style's rules; see the
// notes at the top of each file.
#include <gtest/gtest.h>

#include <sstream>

#include "citer/csl/archive.h"
#include "citer/csl/csl_json.h"
#include "citer/csl/document.h"
#include "common/scratch_testing.h"

namespace veltro::citer::csl {
namespace {

// An absolute path from the build's source directory, so the working directory does not matter.
// File names are appended directly, which is why it ends in a slash.
const std::string kGolden = std::string(VELTRO_SOURCE_DIR) + "/citer/csl/testdata/golden/";

// Text pieces with their formatting as tags; links as <a href=...>.
void write_piece(const TextPiece& p, std::string& out) {
    // Opening tags are appended and closing tags put in front, so they nest properly: bold italic
    // "x" gives <b><i>x</i></b>. The order of the checks below fixes the order of the tags, and
    // the expected files depend on it.
    std::string open, close;
    const auto wrap = [&](const char* tag) {
        open += std::string("<") + tag + ">";
        close = std::string("</") + tag + ">" + close;
    };
    if (p.formatting.vertical_align == VerticalAlign::Superscript) wrap("sup");
    if (p.formatting.vertical_align == VerticalAlign::Subscript) wrap("sub");
    if (p.formatting.text_decoration == TextDecoration::Underline) wrap("u");
    if (p.formatting.font_weight == FontWeight::Bold) wrap("b");
    if (p.formatting.font_variant == FontVariant::SmallCaps) wrap("sc");
    // Any style other than Normal is written as <i>, so different slanted styles look the same in
    // the output.
    if (p.formatting.font_style != FontStyle::Normal) wrap("i");
    out += open + p.text + close;
}

// An ElementNode adds no tag of its own, only its children, so grouping does not show in the text.
// Neighbouring pieces are not merged: two italic pieces in a row give two pairs of tags.
void write_elements(const std::vector<RenderedElement>& elements, std::string& out) {
    for (const auto& e : elements) {
        if (const auto* t = std::get_if<TextPiece>(&e.variant())) {
            write_piece(*t, out);
        } else if (const auto* l = std::get_if<LinkPiece>(&e.variant())) {
            out += "<a href=" + l->url + ">";
            write_piece(l->text, out);
            out += "</a>";
        } else if (const auto* n = std::get_if<ElementNode>(&e.variant())) {
            write_elements(n->children, out);
        }
    }
}

std::vector<Cluster> sample_clusters(const std::vector<Item>& items) {
    std::vector<Cluster> clusters;
    const auto cite = [](const char* id) {
        CiteItem c;
        c.id = id;
        return c;
    };
    // Citing every item alone first, in file order, also fixes the registration order that numeric
    // styles count by. The special cases after it only cite ids again, so the sample must contain
    // article, book, chapter, thesis and report.
    for (const auto& it : items) clusters.push_back(Cluster{{cite(it.id.c_str())}, 0});
    CiteItem with_affixes = cite("article");
    with_affixes.locator = "12";
    with_affixes.label = "page";
    with_affixes.prefix = "see";
    with_affixes.suffix = ", for a review";
    clusters.push_back(Cluster{{with_affixes}, 0});
    CiteItem with_range = cite("book");
    with_range.locator = "23-25";
    with_range.label = "page";
    clusters.push_back(Cluster{{with_range}, 0});
    clusters.push_back(Cluster{{cite("article"), cite("chapter")}, 0});
    CiteItem prose = cite("thesis");
    prose.author_in_text = true;
    clusters.push_back(Cluster{{prose}, 0});
    CiteItem without_author = cite("report");
    without_author.suppress_author = true;
    clusters.push_back(Cluster{{without_author}, 0});
    return clusters;
}

std::string formatted(const std::string& style_name) {
    const auto items = read_items(json::parse(test_support::slurp(kGolden + "sample.json")));
    // The items are copied into the call, so reading their ids for the clusters in the same
    // argument list is not affected by the order of evaluation.
    const FormattedDocument doc = format_document(builtin_style(style_name), items, sample_clusters(items));
    std::string out;
    for (const auto& c : doc.citations) {
        write_elements(c, out);
        out += '\n';
    }
    // Separates the citations from the references in the compared text.
    out += "--\n";
    for (const auto& e : doc.references.entries) {
        if (e.first_field) {
            write_elements({*e.first_field}, out);
            // The tab marks where a first field ends, so a number that moves into the content
            // changes the text.
            out += '\t';
        }
        write_elements(e.content, out);
        out += '\n';
    }
    out += doc.references.hanging_indent ? "hanging indent\n" : "no hanging indent\n";
    return out;
}

// The expected text: the file without its "#" note lines.
std::string expected(const std::string& style_name) {
    // Each line kept gets its newline back, so a file whose last line lacks one still compares
    // equal. A formatted line that itself began with "#" would be dropped here and could never
    // match.
    std::istringstream in(test_support::slurp(kGolden + style_name + ".txt"));
    std::string line, out;
    while (std::getline(in, line))
        if (!line.starts_with("#")) out += line + '\n';
    return out;
}

class GoldenStyle : public testing::TestWithParam<const char*> {};

TEST_P(GoldenStyle, FormatsTheSample) {
    const std::string name = GetParam();
    EXPECT_EQ(formatted(name), expected(name));
}

// Each name is both a built-in style and the stem of a .txt file in the golden directory, so a new
// style needs its file as well.
INSTANTIATE_TEST_SUITE_P(BuiltIn, GoldenStyle,
                         testing::Values("apa", "ieee", "modern-language-association", "vancouver",
                                         "harvard-cite-them-right", "american-chemical-society",
                                         "american-medical-association", "iso-690-author-date"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "iso-690-author-date" becomes "iso_690_author_date". The results
                             // must stay distinct.
                             std::string n = info.param;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace veltro::citer::csl
