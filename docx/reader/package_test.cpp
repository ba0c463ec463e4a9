#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "docx/reader/fragment_test_util.h"
#include "docx/reader/reader.h"

namespace veltro::docx {
namespace {

using testing::document_xml;
using testing::failure_of;
using testing::make_package;
using testing::make_zip;
using testing::package_entries;
using testing::rel;
using testing::rels_xml;
using testing::ZipEntry;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";

std::string picture(const std::string& rel_id, const std::string& name = "Picture 1") {
    return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"x\" descr=\"d\"/><a:graphic><a:graphicData>"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"" +
           name + "\"/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rel_id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// The pictures of the body paragraphs, in order.
std::vector<Picture> pictures(const DocxPackage& package) {
    std::vector<Picture> out;
    std::function<void(const std::vector<DocumentChild>&)> walk = [&](const std::vector<DocumentChild>& children) {
        for (const auto& child : children) {
            if (const auto* p = std::get_if<Paragraph>(&child.variant())) {
                for (const auto& c : p->children) {
                    if (const auto* run = std::get_if<docx::Run>(&c.variant())) {
                        for (const auto& rc : run->children) {
                            if (const auto* d = std::get_if<Drawing>(&rc.variant()); d && d->picture) {
                                out.push_back(*d->picture);
                            }
                        }
                    }
                }
            } else {
                for (const auto& row : std::get<DocxTable>(child.variant()).rows) {
                    for (const auto& cell : row.cells) walk(cell.children);
                }
            }
        }
    };
    walk(package.document.children);
    return out;
}

TEST(ParsePackage, MinimalPackageKeepsDefaults) {
    const DocxPackage package = parse_docx_package(make_package("<w:p><w:r><w:t>hi</w:t></w:r></w:p>"));
    const DocxPackage fresh = new_docx_package();
    EXPECT_EQ(package.document.children.size(), 1u);
    EXPECT_EQ(package.styles, fresh.styles);
    EXPECT_EQ(package.numberings, fresh.numberings);
    EXPECT_EQ(package.content_types, fresh.content_types);
    EXPECT_EQ(package.package_rels, fresh.package_rels);
    EXPECT_TRUE(package.footnotes.empty());
    EXPECT_FALSE(package.theme.has_value());
}

TEST(ParsePackage, PackageFailures) {
    auto no_main = package_entries("<w:p/>");
    no_main[1].data = rels_xml(rel("rId1", "metadata/core-properties", "docProps/core.xml"));
    auto no_types = package_entries("<w:p/>");
    no_types.erase(no_types.begin());
    auto broken_document = package_entries("<w:p/>");
    broken_document[2].data = "<w:document><w:body><w:p>";
    auto doctype = package_entries("<w:p/>");
    doctype[2].data = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
                      "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><d>&c;&c;&c;</d>";
    auto missing_styles = package_entries("<w:p/>", rel("rId1", "styles", "styles.xml"));
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no main document relationship", no_main, "DocumentNotFoundError"},
        {"no content types", no_types, "ZipError(FileNotFound)"},
        {"broken document", broken_document, "XMLReadError"},
        {"document type declaration", doctype, "XMLReadError"},
        {"missing styles part", missing_styles, "ZipError(FileNotFound)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { parse_docx_package(make_zip(c.entries)); }), c.expected) << c.what;
    }
}

TEST(ParsePackage, MainDocumentFoundByTypeAndPath) {
    auto entries = package_entries("<w:p/><w:p/>", rel("rId1", "styles", "/word/styles.xml"),
                                   {{"word/styles.xml", "<w:styles xmlns:w=\"urn:w\"><w:style w:styleId=\"A\"/>"
                                                        "</w:styles>"}});
    entries[1].data = rels_xml(rel("rId2", "metadata/core-properties", "docProps/core.xml") +
                               rel("rId1", "officeDocument", "/word/document.xml"));
    const DocxPackage package = parse_docx_package(make_zip(entries));
    EXPECT_EQ(package.document.children.size(), 2u);
    ASSERT_EQ(package.styles.styles.size(), 1u);
    EXPECT_EQ(package.styles.styles[0].style_id, "A");
}

TEST(ParsePackage, DocumentInAnotherFolderResolvesRelativeToIt) {
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", testing::content_types_xml()},
        {"_rels/.rels", rels_xml(rel("rId1", "officeDocument", "content/main.xml"))},
        {"content/main.xml", document_xml("<w:p>" + picture("rId7") + "</w:p>")},
        {"content/_rels/main.xml.rels", rels_xml(rel("rId1", "styles", "styles.xml") +
                                                 rel("rId7", "image", "../media/pic.PNG"))},
        {"content/styles.xml", "<w:styles xmlns:w=\"urn:w\"><w:style w:styleId=\"S\"/></w:styles>"},
        {"media/pic.PNG", kPng},
    };
    const DocxPackage package = parse_docx_package(make_zip(entries));
    EXPECT_EQ(package.styles.styles.at(0).style_id, "S");
    const auto pics = pictures(package);
    ASSERT_EQ(pics.size(), 1u);
    const auto& loaded = std::get<LoadedPicture>(pics[0].variant());
    EXPECT_EQ(loaded.image, kPng);
    EXPECT_EQ(loaded.extension, "png");
}

TEST(ParsePackage, MainDocumentWithoutRelationshipPart) {
    auto entries = package_entries("<w:p/>");
    entries.pop_back();
    EXPECT_EQ(parse_docx_package(make_zip(entries)).document.children.size(), 1u);
}

TEST(ParsePackage, PicturesLoadedAndNumbered) {
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p>" + picture("rId7") + "</w:p><w:tbl><w:tr><w:tc><w:p>" + picture("rId8", "Second") +
            "</w:p></w:tc></w:tr></w:tbl>",
        rel("rId7", "image", "media/image1.png") + rel("rId8", "image", "media/image%202.jpeg"),
        {{"word/media/image1.png", kPng}, {"word/media/image 2.jpeg", "\xFF\xD8\xFFjpeg"}}));
    const auto pics = pictures(package);
    ASSERT_EQ(pics.size(), 2u);
    const auto& first = std::get<LoadedPicture>(pics[0].variant());
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.extension, "png");
    EXPECT_EQ(first.name, "Picture 1");
    EXPECT_EQ(first.width, 100u);
    EXPECT_EQ(first.height, 100u);
    const auto& second = std::get<LoadedPicture>(pics[1].variant());
    EXPECT_EQ(second.number, 2u);
    EXPECT_EQ(second.extension, "jpeg");
    EXPECT_EQ(second.name, "Second");
}

TEST(ParsePackage, PictureExtensions) {
    struct Case {
        const char* target;
        const char* entry;
        const char* extension;
    };
    const std::vector<Case> cases = {
        {"media/image1", "word/media/image1", "png"},
        {"media/a.PNG", "word/media/a.PNG", "png"},
        {"media/a.p-g", "word/media/a.p-g", "png"},
        {"media/a.abcdefghijk", "word/media/a.abcdefghijk", "png"},
        {"media/.png", "word/media/.png", "png"},
        {"media/a.emf", "word/media/a.emf", "emf"},
    };
    for (const auto& c : cases) {
        const DocxPackage package = parse_docx_package(
            make_package("<w:p>" + picture("rId1") + "</w:p>", rel("rId1", "image", c.target), {{c.entry, kPng}}));
        EXPECT_EQ(std::get<LoadedPicture>(pictures(package).at(0).variant()).extension, c.extension) << c.target;
    }
}

TEST(ParsePackage, LinkedPicturesAreNeverRead) {
    // A real file that a file:/// link could name.
    const std::string path = ::testing::TempDir() + "/docx_reader_linked.png";
    std::ofstream(path, std::ios::binary) << kPng;
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p>" + picture("rId1") + picture("rId2") + picture("rId3") + "</w:p>",
        rel("rId1", "image", "https://example.com/a.png", true) + rel("rId2", "image", "file:///" + path, true) +
            rel("rId3", "image", "file:///" + path)));
    const auto pics = pictures(package);
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(std::get<PictureReference>(pics[0].variant()).relationship_id, "https://example.com/a.png");
    EXPECT_EQ(std::get<PictureReference>(pics[1].variant()).relationship_id, "file:///" + path);
    EXPECT_EQ(std::get<PictureReference>(pics[2].variant()).relationship_id, "file:///" + path);
    std::remove(path.c_str());
}

TEST(ParsePackage, InternalStops) {
    const auto message = [](const std::string& body, const std::string& rels, std::vector<ZipEntry> extra = {}) {
        try {
            parse_docx_package(make_package(body, rels, std::move(extra)));
        } catch (const ReaderFailure& f) {
            return std::string("ReaderFailure: ") + f.what();
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(message("<w:p>" + picture("rId9") + "</w:p>", ""), "image missing in rels");
    EXPECT_EQ(message("<w:p><w:hyperlink r:id=\"rId9\"/></w:p>", ""), "hyperlink target missing in rels");
    EXPECT_EQ(message("<w:p>" + picture("rId1") + "</w:p>", rel("rId1", "image", "media/none.png")),
              "called `Result::unwrap()` on an `Err` value: ZipError(FileNotFound)");
    // Pictures of insertions whose id or entry is missing stay references.
    EXPECT_EQ(message("<w:p><w:ins>" + picture("rId9") + "</w:ins></w:p>", ""), "no failure");
    EXPECT_EQ(message("<w:p><w:ins>" + picture("rId1") + "</w:ins></w:p>", rel("rId1", "image", "media/none.png")),
              "no failure");
}

TEST(ParsePackage, PicturesOfInsertionsAndNotesAreLoaded) {
    const std::string note = "<w:footnotes " + std::string(testing::kWordNs) + "><w:footnote w:id=\"1\"><w:p>" +
                             picture("rId3", "InNote") + picture("rId9", "Unknown") + "</w:p></w:footnote></w:footnotes>";
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p><w:ins w:author=\"a\">" + picture("rId7", "Inserted") + "</w:ins>" + picture("rId7") + "</w:p>",
        rel("rId7", "image", "media/a.png") + rel("rId2", "footnotes", "footnotes.xml"),
        {{"word/media/a.png", kPng},
         {"word/media/b.png", kPng},
         {"word/footnotes.xml", note},
         {"word/_rels/footnotes.xml.rels", rels_xml(rel("rId3", "image", "media/b.png"))}}));
    const auto& p = std::get<Paragraph>(package.document.children.at(0).variant());
    const auto& inserted = std::get<Insert>(p.children.at(0).variant());
    const auto& drawing = std::get<Drawing>(inserted.runs.at(0).children.at(0).variant());
    const auto& loaded = std::get<LoadedPicture>(drawing.picture->variant());
    EXPECT_EQ(loaded.name, "Inserted");
    EXPECT_EQ(loaded.number, 1u);
    EXPECT_EQ(std::get<LoadedPicture>(pictures(package).at(0).variant()).number, 2u);
    const auto& np = std::get<Paragraph>(package.footnotes.at(0).content.at(0).variant());
    const auto& note_run = std::get<docx::Run>(np.children.at(0).variant());
    const auto& note_picture = *std::get<Drawing>(note_run.children.at(0).variant()).picture;
    EXPECT_EQ(std::get<LoadedPicture>(note_picture.variant()).number, 3u);
    const auto& unknown_run = std::get<docx::Run>(np.children.at(1).variant());
    EXPECT_TRUE(std::holds_alternative<PictureReference>(
        std::get<Drawing>(unknown_run.children.at(0).variant()).picture->variant()));
}

TEST(ParsePackage, HyperlinkTargets) {
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p><w:hyperlink r:id=\"rId4\"><w:r><w:t>a</w:t></w:r></w:hyperlink><w:hyperlink w:anchor=\"x\"/></w:p>",
        rel("rId4", "hyperlink", "https://example.com/?a=1&amp;b=2", true)));
    const auto& p = std::get<Paragraph>(package.document.children.at(0).variant());
    EXPECT_EQ(std::get<Hyperlink>(p.children.at(0).variant()).target, "https://example.com/?a=1&b=2");
    EXPECT_FALSE(std::get<Hyperlink>(p.children.at(1).variant()).target.has_value());
}

std::string notes_part(const std::string& kind, const std::string& inner) {
    return "<w:" + kind + "s " + std::string(testing::kWordNs) + "><w:" + kind + " w:id=\"1\"><w:p>" + inner +
           "</w:p></w:" + kind + "></w:" + kind + "s>";
}

TEST(ParsePackage, NotesAndTheirHyperlinks) {
    const std::string link = "<w:hyperlink r:id=\"rId1\"><w:r><w:t>x</w:t></w:r></w:hyperlink>";
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p/>", rel("rId1", "footnotes", "footnotes.xml") + rel("rId2", "endnotes", "endnotes.xml"),
        {{"word/footnotes.xml", notes_part("footnote", link)},
         {"word/_rels/footnotes.xml.rels", rels_xml(rel("rId1", "hyperlink", "https://f.example", true))},
         {"word/endnotes.xml", notes_part("endnote", link)}}));
    ASSERT_EQ(package.footnotes.size(), 1u);
    const auto& fp = std::get<Paragraph>(package.footnotes[0].content.at(0).variant());
    EXPECT_EQ(std::get<Hyperlink>(fp.children.at(0).variant()).target, "https://f.example");
    ASSERT_EQ(package.endnotes.size(), 1u);
    const auto& ep = std::get<Paragraph>(package.endnotes[0].content.at(0).variant());
    EXPECT_FALSE(std::get<Hyperlink>(ep.children.at(0).variant()).target.has_value());

    EXPECT_THROW(parse_docx_package(make_package(
                     "<w:p/>", rel("rId1", "footnotes", "footnotes.xml"),
                     {{"word/footnotes.xml", notes_part("footnote", link)},
                      {"word/_rels/footnotes.xml.rels", rels_xml("")}})),
                 Error);
}

TEST(ParsePackage, Theme) {
    const DocxPackage with = parse_docx_package(
        make_package("<w:p/>", "", {{"word/theme/theme1.xml", "\xEF\xBB\xBF<a:theme xmlns:a=\"urn:a\"/>"}}));
    EXPECT_EQ(with.theme, "<a:theme xmlns:a=\"urn:a\"/>");
    EXPECT_EQ(failure_of([] {
                  parse_docx_package(make_package("<w:p/>", "", {{"word/theme/theme1.xml", "\xFF\xFE<\0a\0"}}));
              }),
              "XMLReadError");
}

TEST(ParsePackage, BillionLaughsDocumentFailsFast) {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doc += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        doc += "\">";
    }
    doc += "]><w:document><w:body>&lol9;</w:body></w:document>";
    auto entries = package_entries("");
    entries[2].data = doc;
    // Refused at the declaration, before any entity is expanded.
    try {
        parse_docx_package(make_zip(entries));
        ADD_FAILURE() << "no failure";
    } catch (const ReaderFailure& f) {
        EXPECT_STREQ(f.what(), "XMLReadError");
        EXPECT_NE(f.error().detail.find("document type declarations are not allowed"), std::string::npos)
            << f.error().detail;
    }
}

}  // namespace
}  // namespace veltro::docx
