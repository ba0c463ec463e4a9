/*
 * Checks the reading of .docx packages two ways: parse_docx_package(), which reads everything at
 * once, and PackageReader, which gives the parts first and then the body child by child. Tests
 * build the bytes of a zip from XML snippets, read them, and compare the resulting document tree
 * or the failure text. For PackageReader a full read is the reference: the body read in steps,
 * skimmed or streamed must equal it once the known differences are evened out. read_parts() comes
 * before a body read, and the same reader can then read the body several times. The last test
 * repeats these comparisons on the files of a corpus directory, if there is one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

// The eight bytes of the PNG signature followed by plain text, 19 bytes in all. There is no image
// header after the signature, so tests compare these bytes as they are and can't expect a size
// taken from them.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";

// A run with one inline picture that finds its image by relationship id. No extent is written, so
// a size in the result doesn't come from this XML. The given name goes to pic:cNvPr while wp:docPr
// has the fixed name x, so a test that checks the name also checks which element it was taken
// from.
std::string picture(const std::string& rel_id, const std::string& name = "Picture 1") {
    return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"x\" descr=\"d\"/><a:graphic><a:graphicData>"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"" +
           name + "\"/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rel_id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// The pictures of the body paragraphs, in order.
std::vector<Picture> pictures(const DocxPackage& package) {
    std::vector<Picture> out;
    // Held in a std::function because the lambda calls itself for table cells, which a lambda
    // declared with auto can't do by name.
    std::function<void(const std::vector<DocumentChild>&)> walk = [&](const std::vector<DocumentChild>& children) {
        for (const auto& child : children) {
            if (const auto* p = std::get_if<Paragraph>(&child.variant())) {
                // Only runs directly in the paragraph are searched. Pictures inside links and
                // insertions are left out, so a picture's place in the result can be lower than
                // its number.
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
                // What isn't a paragraph is taken for a table; std::get throws
                // std::bad_variant_access on any other kind of child. Cells hold the same kind of
                // children as the body, so nested tables are walked as well.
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
    // The package names no styles or numbering part, so the reader has to fill these in. A new
    // package is the reference for the defaults, which keeps this test valid when the defaults
    // change.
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
    // The tests change entries by index: 0 is the content types, 1 the package relationships and 2
    // the main document. Here the only package relationship left is one of another type, so
    // nothing points to the document although its entry is still in the zip.
    no_main[1].data = rels_xml(rel("rId1", "metadata/core-properties", "docProps/core.xml"));
    auto no_types = package_entries("<w:p/>");
    no_types.erase(no_types.begin());
    auto broken_document = package_entries("<w:p/>");
    broken_document[2].data = "<w:document><w:body><w:p>";
    // Entity a has 10 characters, b is ten times a and c ten times b, so the three uses of c make
    // 3 * 1000 = 3000 characters. That is little text, so the refusal is for the declaration
    // itself and not for the size.
    auto doctype = package_entries("<w:p/>");
    doctype[2].data = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
                      "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><d>&c;&c;&c;</d>";
    // The relationship names styles.xml but no such entry is added. A part that is named and
    // absent is a failure, unlike a part that no relationship names, which gets its defaults.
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
        // The comparison is with the whole failure text, so a change in the wording of an error
        // shows up here. The label c.what tells which row failed.
        EXPECT_EQ(failure_of([&] { parse_docx_package(make_zip(c.entries)); }), c.expected) << c.what;
    }
}

// A package from another application renamed .docx: its main part is a
// workbook or a presentation, not a document, and would read as an empty
// one. The main part is a document by its content type or by its root
// element; neither makes it a DocumentNotFoundError saying what was found.
TEST(ParsePackage, MainPartMustBeAWordprocessingDocument) {
    const std::string kSheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    const auto types = [](const std::string& defaults, const std::string& overrides) {
        return "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
               defaults + overrides + "</Types>";
    };
    const auto with_default = [&](const std::string& type) {
        return types("<Default Extension=\"XML\" ContentType=\"" + type + "\"/>", "");
    };
    // The Default gives application/xml to every .xml part. The workbook and presentation cases
    // expect the type of the Override in the message, so an Override has to win over the Default.
    const auto with_override = [&](const std::string& part, const std::string& type) {
        return types("<Default Extension=\"xml\" ContentType=\"application/xml\"/>",
                     "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>");
    };
    // The name in main serves both as the relationship target and as the entry name, so the two
    // match as long as it has no leading slash. The relationships of xl/workbook.xml are put in
    // whatever main is.
    const auto package = [](const std::string& content_types, const std::string& main, const std::string& xml) {
        return make_zip({{"[Content_Types].xml", content_types},
                         {"_rels/.rels", rels_xml(rel("rId1", "officeDocument", main))},
                         {main, xml},
                         {"xl/_rels/workbook.xml.rels", rels_xml("")}});
    };
    const std::string workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>";
    const std::string presentation =
        "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>";
    const std::string word = document_xml("<w:p/>");
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const std::string kDocument = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    const std::string kSlides = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
    // The workbook is declared and pointed to, but its entry isn't in the zip. The absent entry is
    // reported as a ZipError, not as a main part of the wrong kind.
    const std::string missing_main = make_zip({{"[Content_Types].xml", with_override("/xl/workbook.xml", kSheet)},
                                               {"_rels/.rels", rels_xml(rel("rId1", "officeDocument", "xl/workbook.xml"))}});
    // The middle of the message, between the part name and what was found. For the workbook the
    // text reads: xl/workbook.xml is not a WordprocessingML document (content type, then the type,
    // then root element workbook). The root is given without its prefix, so p:presentation appears
    // as presentation.
    const std::string kNot = " is not a WordprocessingML document (";
    // In the last row the root is a workbook, so the content type alone lets it through. In the
    // two rows before it the type is wrong or absent, and the root element alone lets them
    // through.
    const std::vector<Case> cases = {
        {"workbook", package(with_override("/xl/workbook.xml", kSheet), "xl/workbook.xml", workbook),
         "DocumentNotFoundError(\"xl/workbook.xml" + kNot + "content type " + kSheet + ", root element workbook)\")"},
        {"presentation", package(with_override("/ppt/presentation.xml", kSlides), "ppt/presentation.xml", presentation),
         "DocumentNotFoundError(\"ppt/presentation.xml" + kNot + "content type " + kSlides +
             ", root element presentation)\")"},
        {"no content type", package(types("", ""), "xl/workbook.xml", workbook),
         "DocumentNotFoundError(\"xl/workbook.xml" + kNot + "no content type, root element workbook)\")"},
        {"missing main part", missing_main, "ZipError(FileNotFound)"},
        // Documents: by content type (an Override in any letter case, a
        // Default; templates, macros), or by the root element alone.
        {"override", package(with_override("/WORD/Document.xml", kDocument), "word/document.xml", word), "no failure"},
        {"default", package(with_default(kDocument), "word/document.xml", word), "no failure"},
        {"template",
         package(with_override("/word/document.xml",
                               "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"),
                 "word/document.xml", word),
         "no failure"},
        {"macros",
         package(with_override("/word/document.xml", "application/vnd.ms-word.document.macroEnabled.main+xml"),
                 "word/document.xml", word),
         "no failure"},
        {"root, wrong type", package(with_override("/word/document.xml", kSheet), "word/document.xml", word),
         "no failure"},
        {"root, no type", package(types("", ""), "word/document.xml", word), "no failure"},
        {"type, other root", package(with_override("/word/document.xml", kDocument), "word/document.xml", workbook),
         "no failure"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { parse_docx_package(c.bytes); }), c.expected) << c.what;
    }
}

TEST(ParsePackage, MainDocumentFoundByTypeAndPath) {
    // The leading slash makes a target absolute within the package, so /word/styles.xml is the
    // entry word/styles.xml and not word/word/styles.xml. The namespace urn:w isn't the one of
    // WordprocessingML, yet the style is expected to be read, so the styles aren't refused for
    // their namespace URI.
    auto entries = package_entries("<w:p/><w:p/>", rel("rId1", "styles", "/word/styles.xml"),
                                   {{"word/styles.xml", "<w:styles xmlns:w=\"urn:w\"><w:style w:styleId=\"A\"/>"
                                                        "</w:styles>"}});
    // The main document comes second and has an absolute target, so it has to be picked by its
    // relationship type and not by its place in the list.
    entries[1].data = rels_xml(rel("rId2", "metadata/core-properties", "docProps/core.xml") +
                               rel("rId1", "officeDocument", "/word/document.xml"));
    const DocxPackage package = parse_docx_package(make_zip(entries));
    EXPECT_EQ(package.document.children.size(), 2u);
    ASSERT_EQ(package.styles.styles.size(), 1u);
    EXPECT_EQ(package.styles.styles[0].style_id, "A");
}

TEST(ParsePackage, DocumentInAnotherFolderResolvesRelativeToIt) {
    // Nothing lies in the usual word folder. From content/main.xml the relationships are looked up
    // in content/_rels/main.xml.rels, styles.xml becomes content/styles.xml, and ../media/pic.PNG
    // steps up one folder to media/pic.PNG.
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
    // The entry is found under its own spelling, pic.PNG, while the extension is given in lower
    // case.
    EXPECT_EQ(loaded.extension, "png");
}

TEST(ParsePackage, MainDocumentWithoutRelationshipPart) {
    auto entries = package_entries("<w:p/>");
    // The last entry holds the relationships of the main document. Without it the document has no
    // relationships, which is no failure as long as nothing in the body refers to one.
    entries.pop_back();
    EXPECT_EQ(parse_docx_package(make_zip(entries)).document.children.size(), 1u);
}

TEST(ParsePackage, PicturesLoadedAndNumbered) {
    // The second target has %20 where the entry name has a space, so targets are percent-decoded
    // before the entry is looked up. The second picture sits in a table cell, which shows that
    // numbering goes on into tables in document order.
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
    // Neither the XML nor the image bytes carry a size here, so 100 by 100 is what the reader puts
    // in when it finds none.
    EXPECT_EQ(first.width, 100u);
    EXPECT_EQ(first.height, 100u);
    const auto& second = std::get<LoadedPicture>(pics[1].variant());
    EXPECT_EQ(second.number, 2u);
    EXPECT_EQ(second.extension, "jpeg");
    EXPECT_EQ(second.name, "Second");
}

TEST(ParsePackage, PictureShownManyTimesIsReadOnce) {
    // Three pictures through two relationships to one entry share its bytes,
    // and the entry counts once against the package cap (it was inflated,
    // held and counted once per picture). Of two relationships with one id
    // the first is taken.
    const std::string image = kPng + std::string(2000, 'x');
    // rId7 and rId8 reach word/media/a.png by a relative and an absolute target. rId9 is listed
    // twice, first for b.png and then for a.png, so the fourth picture tells which of the two was
    // taken.
    auto entries = package_entries(
        "<w:p>" + picture("rId7") + picture("rId8") + "</w:p><w:p>" + picture("rId7") + picture("rId9") + "</w:p>",
        rel("rId7", "image", "media/a.png") + rel("rId8", "image", "/word/media/a.png") +
            rel("rId9", "image", "media/b.png") + rel("rId9", "image", "media/a.png"),
        {{"word/media/a.png", image}, {"word/media/b.png", kPng}});
    // The cap is exactly the sum of the entry sizes before compression. The large image has 19 +
    // 2000 = 2019 bytes, so counting it even one more time would go over the cap and fail the
    // read.
    std::uint64_t declared = 0;
    for (const auto& e : entries) declared += e.data.size();
    const DocxPackage package = parse_docx_package(make_zip(entries), ReaderLimits{1 << 20, declared});
    const auto pics = pictures(package);
    ASSERT_EQ(pics.size(), 4u);
    std::vector<const LoadedPicture*> loaded;
    // The pointers refer to elements of pics, so pics must stay unchanged while they are in use.
    // std::get throws if a picture was left as a reference.
    for (const auto& p : pics) loaded.push_back(&std::get<LoadedPicture>(p.variant()));
    EXPECT_EQ(loaded[0]->image, image);
    EXPECT_EQ(loaded[1]->image.buffer(), loaded[0]->image.buffer());
    EXPECT_EQ(loaded[2]->image.buffer(), loaded[0]->image.buffer());
    EXPECT_EQ(loaded[3]->image, kPng);
    // Numbers count the pictures shown, not the entries read: the fourth picture gets 4 although
    // only two images are in the package.
    EXPECT_EQ(loaded[3]->number, 4u);
}

TEST(ParsePackage, PictureExtensions) {
    struct Case {
        const char* target;
        const char* entry;
        const char* extension;
    };
    // The extension comes from the target's name, not from the bytes: a.emf holds PNG bytes and
    // still gives emf. A name gives png when it has no extension, when the extension has a
    // character like the hyphen in p-g, or when it is as long as the eleven letters of
    // abcdefghijk.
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
    // The file exists and has image bytes, so a reader that followed the link would succeed and
    // give a loaded picture. The std::get calls below would then throw.
    std::ofstream(path, std::ios::binary) << kPng;
    // The first two relationships are marked external. The third has the same file target without
    // the mark, so the reader can't rely on the mark alone to leave a file unread.
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p>" + picture("rId1") + picture("rId2") + picture("rId3") + "</w:p>",
        rel("rId1", "image", "https://example.com/a.png", true) + rel("rId2", "image", "file:///" + path, true) +
            rel("rId3", "image", "file:///" + path)));
    const auto pics = pictures(package);
    ASSERT_EQ(pics.size(), 3u);
    // For a linked picture the field holds the target of the relationship, not the id rId1 from
    // the XML.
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
            // The prefix tells a ReaderFailure from any other Error. The texts expected below have
            // no prefix, so these failures must come as plain errors, which failure_of() doesn't
            // turn into text.
            return std::string("ReaderFailure: ") + f.what();
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(message("<w:p>" + picture("rId9") + "</w:p>", ""), "image missing in rels");
    EXPECT_EQ(message("<w:p><w:hyperlink r:id=\"rId9\"/></w:p>", ""), "hyperlink target missing in rels");
    // The relationship exists but its entry doesn't, so the failure differs from that of an id
    // that isn't in the relationships at all. The text is compared word for word.
    EXPECT_EQ(message("<w:p>" + picture("rId1") + "</w:p>", rel("rId1", "image", "media/none.png")),
              "called `Result::unwrap()` on an `Err` value: ZipError(FileNotFound)");
    // Pictures of insertions whose id or entry is missing stay references.
    EXPECT_EQ(message("<w:p><w:ins>" + picture("rId9") + "</w:ins></w:p>", ""), "no failure");
    EXPECT_EQ(message("<w:p><w:ins>" + picture("rId1") + "</w:ins></w:p>", rel("rId1", "image", "media/none.png")),
              "no failure");
}

TEST(ParsePackage, PicturesOfInsertionsAndNotesAreLoaded) {
    // The first picture of the note has a relationship and the second, rId9, has none. In a note
    // an unknown id leaves a reference, while in a body paragraph it stops the read.
    const std::string note = "<w:footnotes " + std::string(testing::kWordNs) + "><w:footnote w:id=\"1\"><w:p>" +
                             picture("rId3", "InNote") + picture("rId9", "Unknown") + "</w:p></w:footnote></w:footnotes>";
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p><w:ins w:author=\"a\">" + picture("rId7", "Inserted") + "</w:ins>" + picture("rId7") + "</w:p>",
        rel("rId7", "image", "media/a.png") + rel("rId2", "footnotes", "footnotes.xml"),
        {{"word/media/a.png", kPng},
         {"word/media/b.png", kPng},
         {"word/footnotes.xml", note},
         {"word/_rels/footnotes.xml.rels", rels_xml(rel("rId3", "image", "media/b.png"))}}));
    // The insertion is taken apart step by step because pictures() doesn't look into insertions.
    const auto& p = std::get<Paragraph>(package.document.children.at(0).variant());
    const auto& inserted = std::get<Insert>(p.children.at(0).variant());
    const auto& drawing = std::get<Drawing>(inserted.runs.at(0).children.at(0).variant());
    const auto& loaded = std::get<LoadedPicture>(drawing.picture->variant());
    EXPECT_EQ(loaded.name, "Inserted");
    EXPECT_EQ(loaded.number, 1u);
    // The first picture that pictures() gives is the second of the body, since it passes over the
    // inserted one. The whole read numbers the body before the notes: 1 for the inserted picture,
    // 2 for this one and 3 for the one in the footnote.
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
    // The XML escape &amp; in the relationship part has become a plain ampersand in the target. A
    // link with only an anchor, as in the next check, points into the document and has no target.
    EXPECT_EQ(std::get<Hyperlink>(p.children.at(0).variant()).address->target, "https://example.com/?a=1&b=2");
    EXPECT_FALSE(std::get<Hyperlink>(p.children.at(1).variant()).address->target.has_value());
}

// A notes part with one note of id 1 that holds one paragraph. kind is the singular element name,
// and the root adds an s: footnote gives w:footnotes around w:footnote.
std::string notes_part(const std::string& kind, const std::string& inner) {
    return "<w:" + kind + "s " + std::string(testing::kWordNs) + "><w:" + kind + " w:id=\"1\"><w:p>" + inner +
           "</w:p></w:" + kind + "></w:" + kind + "s>";
}

TEST(ParsePackage, NotesAndTheirHyperlinks) {
    const std::string link = "<w:hyperlink r:id=\"rId1\"><w:r><w:t>x</w:t></w:r></w:hyperlink>";
    // The id rId1 stands for the footnotes part in the document's relationships and for a link in
    // those of the footnotes. Each part has to use its own list, or the footnote's link would get
    // the wrong target.
    const DocxPackage package = parse_docx_package(make_package(
        "<w:p/>", rel("rId1", "footnotes", "footnotes.xml") + rel("rId2", "endnotes", "endnotes.xml"),
        {{"word/footnotes.xml", notes_part("footnote", link)},
         {"word/_rels/footnotes.xml.rels", rels_xml(rel("rId1", "hyperlink", "https://f.example", true))},
         {"word/endnotes.xml", notes_part("endnote", link)}}));
    ASSERT_EQ(package.footnotes.size(), 1u);
    const auto& fp = std::get<Paragraph>(package.footnotes[0].content.at(0).variant());
    EXPECT_EQ(std::get<Hyperlink>(fp.children.at(0).variant()).address->target, "https://f.example");
    ASSERT_EQ(package.endnotes.size(), 1u);
    const auto& ep = std::get<Paragraph>(package.endnotes[0].content.at(0).variant());
    // The endnotes have no relationship part, and then a link just has no target. The document's
    // own rId1 must not be used in its place.
    EXPECT_FALSE(std::get<Hyperlink>(ep.children.at(0).variant()).address->target.has_value());

    // Here the relationship part exists but doesn't list rId1. That is an error, unlike the absent
    // relationship part of the endnotes above.
    EXPECT_THROW(parse_docx_package(make_package(
                     "<w:p/>", rel("rId1", "footnotes", "footnotes.xml"),
                     {{"word/footnotes.xml", notes_part("footnote", link)},
                      {"word/_rels/footnotes.xml.rels", rels_xml("")}})),
                 Error);
}

TEST(ParsePackage, Theme) {
    // No relationship names the theme, so it is found by its path word/theme/theme1.xml. The three
    // bytes at the start are the UTF-8 byte order mark, which must not be part of the text kept.
    const DocxPackage with = parse_docx_package(
        make_package("<w:p/>", "", {{"word/theme/theme1.xml", "\xEF\xBB\xBF<a:theme xmlns:a=\"urn:a\"/>"}}));
    EXPECT_EQ(with.theme, "<a:theme xmlns:a=\"urn:a\"/>");
    // The bytes FF and FE never occur in UTF-8, so a theme that starts with them can't be kept as
    // text and fails the read.
    EXPECT_EQ(failure_of([] {
                  parse_docx_package(make_package("<w:p/>", "", {{"word/theme/theme1.xml", "\xFF\xFE<\0a\0"}}));
              }),
              "XMLReadError");
}

TEST(ParsePackage, BillionLaughsDocumentFailsFast) {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Nine entities are declared, each made of ten uses of the one before it. lol9 would expand to
    // 10^9 times lol, about three billion characters, so a reader that expanded it would be
    // noticed by time and memory.
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY lol" + std::to_string(i) + " \"";
        // The first level has no number to refer to: for i = 1 the text is &lol; ten times, for i
        // = 2 it is &lol1; ten times.
        for (int j = 0; j < 10; ++j) doc += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        doc += "\">";
    }
    doc += "]><w:document><w:body>&lol9;</w:body></w:document>";
    auto entries = package_entries("");
    entries[2].data = doc;
    // Refused at the declaration, before any entity is expanded.
    try {
        parse_docx_package(make_zip(entries));
        // Without this line a read that succeeds would leave the try block and the test would
        // pass.
        ADD_FAILURE() << "no failure";
    } catch (const ReaderFailure& f) {
        EXPECT_STREQ(f.what(), "XMLReadError");
        // The short text is the same for other XML faults, so the detail is checked as well to
        // make sure that the declaration was the cause.
        EXPECT_NE(f.error().detail.find("document type declarations are not allowed"), std::string::npos)
            << f.error().detail;
    }
}

// ---- Reading in steps -----------------------------------------------------------------

// Picture numbers set to 0: the reader in steps numbers the notes' pictures
// before the body's.
void clear_picture_numbers(docx::Run& run) {
    for (auto& rc : run.children) {
        if (auto* d = std::get_if<Drawing>(&rc.variant()); d && d->picture) {
            // Only loaded pictures are changed; one left as a reference keeps its place and its id
            // for the comparison.
            if (auto* loaded = std::get_if<LoadedPicture>(&d->picture->variant())) loaded->number = 0;
        }
    }
}

// Goes further than pictures(): links and insertions are entered as well, since whole trees are
// compared afterwards and one number left in them would make equal packages differ. Cells of
// tables are handled by a call to itself.
void clear_picture_numbers(std::vector<DocumentChild>& children) {
    for (auto& child : children) {
        if (auto* p = std::get_if<Paragraph>(&child.variant())) {
            for (auto& c : p->children) {
                if (auto* run = std::get_if<docx::Run>(&c.variant())) {
                    clear_picture_numbers(*run);
                } else if (auto* link = std::get_if<Hyperlink>(&c.variant())) {
                    for (auto& linked : link->children) {
                        if (auto* r = std::get_if<docx::Run>(&linked.variant())) clear_picture_numbers(*r);
                    }
                } else if (auto* insert = std::get_if<Insert>(&c.variant())) {
                    for (auto& r : insert->runs) clear_picture_numbers(r);
                }
            }
        } else {
            for (auto& row : std::get<DocxTable>(child.variant()).rows) {
                for (auto& cell : row.cells) clear_picture_numbers(cell.children);
            }
        }
    }
}

// The package as the reader in steps gives it: the parts, and the body
// children of two reads, which must agree.
DocxPackage read_in_steps(const std::string& bytes, const ReaderLimits& limits = {}) {
    // read_parts() has to come first. It gives a package without body children, and the first body
    // read adds them; had it brought some along, the comparison with the second read would fail.
    PackageReader reader(bytes, limits);
    DocxPackage package = reader.read_parts();
    std::vector<DocumentChild> again;
    // The sink gets each child by reference and may take it. The first read copies and the second
    // moves, and both must give the same children, pictures and their numbers included.
    reader.read_body([&](DocumentChild& child) { package.document.children.push_back(child); });
    reader.read_body([&](DocumentChild& child) { again.push_back(std::move(child)); });
    EXPECT_EQ(package.document.children, again);
    return package;
}

// Equal to the whole package apart from the body's section property and
// numbering flag and the picture numbers.
void expect_same_as_whole(const std::string& bytes, const std::string& context) {
    DocxPackage whole = parse_docx_package(bytes);
    DocxPackage steps = read_in_steps(bytes);
    clear_picture_numbers(whole.document.children);
    clear_picture_numbers(steps.document.children);
    // Both packages are changed in place through pointers. Notes need the same treatment as the
    // body, because the two readers number them in a different order.
    for (DocxPackage* package : {&whole, &steps}) {
        for (auto& n : package->footnotes) clear_picture_numbers(n.content);
        for (auto& n : package->endnotes) clear_picture_numbers(n.content);
    }
    // These two are taken over from the whole package, so a difference in them isn't seen by this
    // test. The other fields must agree, including styles, notes, theme and relationships.
    steps.document.section_property = whole.document.section_property;
    steps.document.has_numbering = whole.document.has_numbering;
    EXPECT_TRUE(steps == whole) << context;
}

TEST(PackageReader, PartsAndBodyEqualTheWholePackage) {
    // The body has a picture in an insertion, in a plain run and in a table cell, and the footnote
    // has one more. Both readers therefore give these pictures different numbers, which is the
    // case that clearing the numbers has to cover.
    const std::string note = "<w:footnotes " + std::string(testing::kWordNs) + "><w:footnote w:id=\"1\"><w:p>" +
                             picture("rId3", "InNote") + "</w:p></w:footnote></w:footnotes>";
    const std::string bytes = make_package(
        "<w:p><w:ins w:author=\"a\">" + picture("rId7", "Inserted") + "</w:ins>" + picture("rId7") +
            "<w:hyperlink r:id=\"rId4\"><w:r><w:t>a</w:t></w:r></w:hyperlink></w:p>"
            "<w:tbl><w:tr><w:tc><w:p>" + picture("rId7", "InCell") + "</w:p></w:tc></w:tr></w:tbl>"
            "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:p>"
            "<w:sectPr><w:pgSz w:w=\"100\" w:h=\"200\"/></w:sectPr>",
        rel("rId7", "image", "media/a.png") + rel("rId2", "footnotes", "footnotes.xml") +
            rel("rId4", "hyperlink", "https://example.com", true),
        {{"word/media/a.png", kPng},
         {"word/media/b.png", kPng},
         {"word/footnotes.xml", note},
         {"word/_rels/footnotes.xml.rels", rels_xml(rel("rId3", "image", "media/b.png"))},
         {"word/theme/theme1.xml", "<a:theme xmlns:a=\"urn:a\"/>"}});
    expect_same_as_whole(bytes, "fixture");
}

TEST(PackageReader, BodyReadAgainIsNotCountedTwiceAgainstTheCap) {
    const std::string body = "<w:p><w:r><w:t>" + std::string(200, 'x') + "</w:t></w:r></w:p>";
    const std::string bytes = make_package(body);
    // The size is that of the document's XML before compression, and it can be asked for without
    // calling read_parts().
    EXPECT_EQ(PackageReader(bytes, {}).main_document_size(), testing::document_xml(body).size());
    // The smallest cap the whole package passes.
    ReaderLimits limits;
    // Raises the cap one byte at a time until the package can be read. The loop ends only if the
    // package has no other fault, and each round parses it once, so the body has to stay valid and
    // short.
    limits.max_package_size = 0;
    while (failure_of([&] { parse_docx_package(bytes, limits); }) != "no failure") ++limits.max_package_size;
    // read_in_steps() reads the body twice. If the second read were counted again, the body's
    // bytes would go over a cap that is just enough for one read.
    EXPECT_EQ(failure_of([&] { read_in_steps(bytes, limits); }), "no failure");
    --limits.max_package_size;
    // One byte less must fail here too, so reading in steps counts as much as the whole read and
    // can't pass a cap that the other fails.
    EXPECT_NE(failure_of([&] { read_in_steps(bytes, limits); }), "no failure");
}

TEST(PackageReader, BodyFailuresAsTheyAreMet) {
    // A broken element late in the body: the children before it are given.
    std::size_t given = 0;
    const std::string broken_bytes = make_package("<w:p/><w:p/><w:p></w:q>");
    PackageReader broken(broken_bytes, {});
    // Reading the parts succeeds although the body is broken; the fault is only met when the body
    // is read.
    broken.read_parts();
    EXPECT_EQ(failure_of([&] { broken.read_body([&](DocumentChild&) { ++given; }); }), "XMLReadError");
    // The two empty paragraphs before the fault have reached the sink. A caller must therefore be
    // ready to throw away children it was given when the read fails afterwards.
    EXPECT_EQ(given, 2u);

    // A fault of the entry comes before one of its content.
    auto entries = package_entries("<w:p/><w:p></w:q>");
    // This entry has two faults, a wrong checksum and a wrong end tag. Which one is reported shows
    // that the entry is checked before its content is judged.
    entries[2].flip_crc = true;
    const std::string flipped_bytes = make_zip(entries);
    PackageReader flipped(flipped_bytes, {});
    flipped.read_parts();
    // rfind with position 0 can only match at the very start, so this checks that the text begins
    // with ZipError without fixing the rest of it.
    EXPECT_EQ(failure_of([&] { flipped.read_body([](DocumentChild&) {}); }).rfind("ZipError", 0), 0u);

    // A failure of the sink is passed on as it is.
    const std::string fine_bytes = make_package("<w:p/><w:p/>");
    PackageReader fine(fine_bytes, {});
    fine.read_parts();
    // The error comes from the first child, so this also shows that the reader neither hides an
    // exception of its sink nor turns it into a failure of its own.
    EXPECT_THROW(fine.read_body([](DocumentChild&) { throw Error("sink"); }), Error);
}

// What a skim keeps of body children read in full: paragraphs `whole`
// picks as they are, of the others their note references and formulas.
void skim_children(std::vector<DocumentChild>& children, const std::function<bool(const ParagraphProperty&)>& whole) {
    for (auto& child : children) {
        if (auto* p = std::get_if<Paragraph>(&child.variant())) {
            // A paragraph that the predicate picks is compared in full, with its text, pictures
            // and bookmarks.
            if (whole(p->property)) continue;
            ParagraphChildren kept;
            for (auto& c : p->children) {
                // Children without a note reference or formula go, whatever else they hold. One
                // that stays is kept whole, except for a run: a link or insertion with a note
                // reference keeps its text.
                if (!has_note_reference(c) && !has_formula(c)) continue;
                // A run kept for its note reference comes without its text.
                if (auto* run = std::get_if<Run>(&c.variant())) {
                    RunChildren rest;
                    for (auto& rc : run->children) {
                        if (!std::holds_alternative<Text>(rc.variant()) &&
                            !std::holds_alternative<DeleteText>(rc.variant())) {
                            rest.push_back(std::move(rc));
                        }
                    }
                    run->children = std::move(rest);
                }
                kept.push_back(std::move(c));
            }
            p->children = std::move(kept);
        } else {
            // The table with its rows and cells stays even when its paragraphs lose their
            // children, so the shape of the body is the same in a skim.
            for (auto& row : std::get<DocxTable>(child.variant()).rows) {
                for (auto& cell : row.cells) skim_children(cell.children, whole);
            }
        }
    }
}

// The body as a skim gives it equals the full read with the children the
// skim drops taken out, pictures loaded and numbered alike; a skim fails
// where the full read fails.
std::string expect_skim_as_read(const std::string& bytes, const std::string& context) {
    // Picks Heading1 but not Normal, and not a paragraph without a style. The same predicate goes
    // to the skim and to skim_children(), or the two results couldn't match.
    const auto whole = [](const ParagraphProperty& property) {
        return property.style && property.style->starts_with("Heading");
    };
    PackageReader reader(bytes, {});
    reader.read_parts();
    std::vector<DocumentChild> read;
    std::vector<DocumentChild> skimmed;
    // Pictures and links missing from the relationships fail with a plain Error.
    const auto failure = [](const auto& f) {
        try {
            return failure_of(f);
        } catch (const Error& e) {
            return std::string("Error: ") + e.what();
        }
    };
    const std::string read_failure =
        failure([&] { reader.read_body([&](DocumentChild& child) { read.push_back(std::move(child)); }); });
    // The skim runs on the reader that has just done the full read, also after that read failed,
    // so a failed body read must leave the reader usable.
    const std::string skim_failure =
        failure([&] { reader.skim_body(whole, [&](DocumentChild& child) { skimmed.push_back(std::move(child)); }); });
    EXPECT_EQ(skim_failure, read_failure) << context;
    // After equal failures the children given so far aren't compared. The text goes back to the
    // caller, which can then check that a package meant to be faulty did fail.
    if (read_failure != "no failure") return read_failure;
    // Changes the full read in place, so it comes after both reads. Kept pictures must have the
    // numbers of the full read, so a skim has to count the pictures it drops.
    skim_children(read, whole);
    EXPECT_TRUE(skimmed == read) << context;
    return read_failure;
}

TEST(PackageReader, SkimKeepsWhatCanNameAHeading) {
    const std::string note_run =
        "<w:r><w:t>a</w:t><w:footnoteReference w:id=\"1\"/><w:t>b</w:t><w:delText>c</w:delText></w:r>";
    const std::string text = "<w:r><w:t>text</w:t></w:r>";
    const std::string math = "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>";
    const std::string heading = "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
    const std::string rels = rel("rId7", "image", "media/a.png") + rel("rId4", "hyperlink", "https://example.com", true);
    const std::vector<ZipEntry> media = {{"word/media/a.png", kPng}};
    // Notes in runs, links and insertions, formulas, bookmarks and pictures,
    // in headings and other paragraphs, at the top and in table cells.
    const std::string body =
        "<w:p>" + heading + "<w:bookmarkStart w:id=\"1\" w:name=\"h\"/>" + text + picture("rId7") + "</w:p>"
        "<w:p>" + text + picture("rId7") + note_run + "<w:bookmarkStart w:id=\"2\" w:name=\"b\"/>" + math + text +
        "<w:hyperlink r:id=\"rId4\">" + text + note_run + "</w:hyperlink><w:hyperlink r:id=\"rId4\">" + text +
        "</w:hyperlink><w:ins w:author=\"a\">" + note_run + "</w:ins><w:del w:author=\"a\">" + text + "</w:del></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>" + text + "</w:p>"
        "<w:tbl><w:tr><w:tc><w:p>" + heading + text + "</w:p><w:p>" + text + note_run + picture("rId7") +
        "</w:p></w:tc></w:tr></w:tbl>";
    expect_skim_as_read(make_package(body, rels, media), "fixture");

    // Faults in paragraphs the skim drops, also after a long paragraph: the
    // skim fails as the full read does.
    std::string long_paragraph = "<w:p>";
    // 5000 runs make a paragraph that the skim drops and that is long enough to matter if it were
    // handled in pieces. Each fault is tried with and without it in front.
    for (int i = 0; i < 5000; ++i) long_paragraph += text;
    long_paragraph += "</w:p>";
    // The faults in order: a bookmark without an id, a font size that isn't a number, a picture
    // and a link whose id isn't in the relationships, and an end tag that doesn't match. A skim
    // can't pass over the content it drops without checking it.
    for (const std::string& fault : std::vector<std::string>{
             "<w:p>" + text + "<w:bookmarkStart w:name=\"b\"/></w:p>", "<w:p><w:r><w:rPr><w:sz w:val=\"x\"/></w:rPr></w:r></w:p>",
          "<w:p>" + picture("rIdNone") + "</w:p>", "<w:p><w:hyperlink r:id=\"rIdNone\"/></w:p>",
          "<w:p>" + text + "</w:q>"}) {
        for (const std::string& before : {std::string(), long_paragraph}) {
            const std::string bytes = make_package(before + fault + "<w:p/>", rels, media);
            EXPECT_NE(expect_skim_as_read(bytes, fault), "no failure") << fault;
        }
    }

    // Properties after children, whether they pick the paragraph or not.
    for (const std::string& late : {heading, std::string("<w:pPr><w:jc w:val=\"center\"/></w:pPr>")}) {
        const std::string bytes = make_package("<w:p>" + text + late + "</w:p>");
        PackageReader reader(bytes, {});
        reader.read_parts();
        EXPECT_THROW(reader.skim_body([](const ParagraphProperty& p) { return p.style.has_value(); },
                                      [](DocumentChild&) {}),
                     SkimIncomplete)
            << late;
    }
}

// The body read in parts, a long paragraph's rest pulled batch by batch or
// all at once, equals the body read whole.
void expect_stream_as_read(const std::string& bytes, const std::string& context) {
    PackageReader reader(bytes, {});
    reader.read_parts();
    std::vector<DocumentChild> read;
    reader.read_body([&](DocumentChild& child) { read.push_back(std::move(child)); });
    // Batches of 1 to 3 cut a long paragraph at different places. 4096 is more than the 50
    // children of the long paragraph in the fixture, so that one needs no cutting.
    for (const std::size_t batch : {1, 2, 3, 4096}) {
        for (const bool finish : {false, true}) {
            std::vector<DocumentChild> streamed;
            reader.stream_body(batch, [&](DocumentChild& child, ParagraphRest* rest) {
                // A null rest means that the child is complete. Otherwise the paragraph holds its
                // properties and first children, and the remaining ones are pulled through rest,
                // here inside the sink.
                if (rest != nullptr) {
                    auto& paragraph = std::get<Paragraph>(child.variant());
                    EXPECT_GE(paragraph.children.size(), batch) << context;
                    if (finish) {
                        rest->finish(paragraph);
                    } else {
                        // next() puts a new batch in the paragraph in place of the last one, so
                        // the first part is moved out before the loop and each batch is collected.
                        // finish() instead adds all that remains to the paragraph itself.
                        ParagraphChildren all = std::move(paragraph.children);
                        while (rest->next(paragraph)) {
                            EXPECT_LE(paragraph.children.size(), batch) << context;
                            for (auto& c : paragraph.children) all.push_back(std::move(c));
                        }
                        paragraph.children = std::move(all);
                    }
                }
                streamed.push_back(std::move(child));
            });
            EXPECT_TRUE(streamed == read) << context << ", batches of " << batch << (finish ? ", finished" : "");
        }
    }
    // A sink that leaves the rest: the body goes on after the paragraph.
    std::size_t given = 0;
    // Neither next() nor finish() is called here. The reader has to pass over what is left, and
    // the sink still gets one call for each body child.
    reader.stream_body(2, [&](DocumentChild&, ParagraphRest*) { ++given; });
    EXPECT_EQ(given, read.size()) << context;
}

TEST(PackageReader, LongParagraphsInParts) {
    const std::string text = "<w:r><w:t>text</w:t></w:r>";
    const std::string rels = rel("rId7", "image", "media/a.png") + rel("rId4", "hyperlink", "https://example.com", true);
    std::string body = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + text + "</w:p><w:p/>";
    body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>";
    // Ten rounds of five children: a run, a picture, a bookmark, a link and a formula. Ends of
    // batches of 1, 2 and 3 so fall between different kinds of children.
    for (int i = 0; i < 10; ++i) {
        body += text + picture("rId7") + "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/><w:hyperlink r:id=\"rId4\">" + text +
                "</w:hyperlink><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>";
    }
    body += "</w:p><w:tbl><w:tr><w:tc><w:p>" + text + text + text + "</w:p></w:tc></w:tr></w:tbl><w:p>" + text + "</w:p>";
    expect_stream_as_read(make_package(body, rels, {{"word/media/a.png", kPng}}), "fixture");

    // Properties after children already handed over.
    PackageReader reader(make_package("<w:p>" + text + text + "<w:pPr/></w:p>"), {});
    reader.read_parts();
    // With a batch of 1 the first run is given out before the late properties are met, and it
    // can't be taken back. The stream throws instead of giving a paragraph with the wrong
    // properties.
    EXPECT_THROW(reader.stream_body(1, [](DocumentChild&, ParagraphRest*) {}), SkimIncomplete);
    // After children still held, they are read as a whole paragraph would be.
    std::size_t given = 0;
    // The same body with a batch of 4096: both runs are still held when the properties come, so
    // they can be applied and the paragraph is given once, complete.
    reader.stream_body(4096, [&](DocumentChild&, ParagraphRest* rest) {
        EXPECT_EQ(rest, nullptr);
        ++given;
    });
    EXPECT_EQ(given, 1u);
}

TEST(PackageReader, CorpusFilesEqualTheWholePackage) {
    const std::filesystem::path dir = std::filesystem::path(VELTRO_CORPUS_DIR) / "docx";
    // The directory comes from the build through VELTRO_CORPUS_DIR. Without it the test is skipped
    // and doesn't fail, so it can run where there is no corpus.
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
    std::size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".docx") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool whole_fails = failure_of([&] { parse_docx_package(bytes); }) != "no failure";
        if (whole_fails) {
            // A file that the whole read refuses must fail in steps as well. The two failure texts
            // aren't compared, and the file doesn't count as compared.
            EXPECT_NE(failure_of([&] { read_in_steps(bytes); }), "no failure") << entry.path();
            continue;
        }
        expect_same_as_whole(bytes, entry.path().string());
        expect_skim_as_read(bytes, entry.path().string());
        expect_stream_as_read(bytes, entry.path().string());
        ++compared;
    }
    // Guards against a directory without a single readable .docx file, for which the loop would
    // check nothing and the test would pass.
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace veltro::docx
