/*
 * Tests the embedding and extraction of pictures with real files, links and FIFOs below a scratch
 * folder. Markdown built by with_images goes through the reader, then through embed_local_images
 * or extract_embedded_images, and the URLs found in the resulting tree are compared in document
 * order. OpenWatch adds a second kind of evidence, namely which files were opened or read on the
 * way. The extraction tests also look at the disk, since a right URL alone does not show that the
 * right file, and no other, was written.
 */
#include "desktop/core/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/md5.h"
#include "common/open_watch_testing.h"
#include "desktop/core/local_image.h"
#include "desktop/core/test_harness.h"
#include "markdown/reader.h"

namespace veltro::desktop {
namespace {

namespace fs = std::filesystem;

using testing::ScratchTest;
using testing::slurp;
using testing::spit;
using testing::tiny_bmp;
using testing::tiny_png;

using testing::embedded_urls;
using testing::image_urls;
using test_support::OpenWatch;

// The angle brackets let a target contain spaces. Each picture gets a paragraph of its own, and
// the order of the targets is the order in which the URLs are later compared.
Pandoc with_images(const std::vector<std::string>& targets) {
    std::string md;
    for (const std::string& t : targets) md += "![pic](<" + t + ">)\n\n";
    return read_markdown(md, false);
}

// Serves on both sides: as the expected form of an embedded picture and as the input of an
// extraction.
std::string data_uri(std::string_view mime, std::string_view bytes) {
    return "data:" + std::string(mime) + ";base64," + base64_encode(bytes);
}

class EmbedTest : public ScratchTest {};

TEST_F(EmbedTest, LocalPicturesBecomeDataUris) {
    // The upper-case extension must still give image/png, which holds only if it is lowered before
    // the MIME type is looked up. The file without an extension must count as png.
    spit(dir_ / "images" / "a.PNG", tiny_png());
    spit(dir_ / "noext", tiny_png());
    spit(dir_ / "old.bmp", tiny_bmp());
    spit(dir_ / "with space.png", tiny_png());
    // The extra byte gives shot.jpg a digest of its own. With the same bytes as a.PNG it would
    // share that picture's entry, whose MIME type was set by the first name, and come back as
    // image/png instead of image/jpeg.
    spit(dir_ / "shot.jpg", tiny_png() + "+");
    const std::vector<std::string> targets = {
        "images/a.PNG", "noext", "old.bmp", "with%20space.png", "missing.png",
        "https://example.org/x.png", "http://example.org/x.png", "data:image/gif;base64,R0lG", "shot.jpg",
        (dir_ / "images" / "a.PNG").string(),
    };
    const std::vector<std::string> got = embedded_urls(with_images(targets), dir_);
    EXPECT_EQ(got, (std::vector<std::string>{
                       data_uri("image/png", tiny_png()),
                       data_uri("image/png", tiny_png()),
                       data_uri("application/octet-stream", tiny_bmp()),
                       "with%20space.png",  // no percent-decoding
                       "missing.png",
                       "https://example.org/x.png",
                       "http://example.org/x.png",
                       "data:image/gif;base64,R0lG",
                       data_uri("image/jpeg", tiny_png() + "+"),  // the type follows the name
                       data_uri("image/png", tiny_png()),   // absolute, but inside the folder
                   }));
}

TEST_F(EmbedTest, EveryPlaceOfTheTreeIsWalked) {
    spit(dir_ / "p.png", tiny_png());
    const std::string md =
        "---\ntitle: x\n---\n"
        "Text[^1] and [![alt](p.png)](http://example.org) and [see ![i](p.png) @doe].\n\n"
        "| a | b |\n|---|---|\n| ![c](p.png) | x |\n\n"
        "> - ![q](p.png)\n\n"
        "[^1]: Note ![n](p.png)\n";
    Pandoc doc = read_markdown(md, false);
    // The metadata pictures are put in by hand, one as inlines and one as blocks inside a list, so
    // that both kinds of nesting are walked.
    doc.meta["cover"] = MetaInlines{{Image{{}, {}, {"p.png", "t"}}}};
    doc.meta["list"] = MetaList{{MetaBlocks{{Para{{Image{{}, {}, {"p.png", ""}}}}}}}};
    const std::vector<std::string> got = embedded_urls(std::move(doc), dir_);
    // Five pictures come from the Markdown (in a link, beside a citation, in a table cell, in a
    // quoted list and in a note) and two from the metadata, which makes seven.
    EXPECT_EQ(got.size(), 7u);
    for (const std::string& url : got) EXPECT_EQ(url, data_uri("image/png", tiny_png()));
}

// A document folder naming pictures elsewhere (through "..", absolute names
// and links) and things that are not pictures to read.
class PictureFilesTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        doc_dir_ = dir_ / "doc" / "inner";
        outside_ = dir_ / "outside";
        spit(outside_ / "secret.png", tiny_png());
        spit(doc_dir_ / "fine.png", tiny_png());
        spit(doc_dir_ / "notes.txt", "not a picture");
        fs::create_symlink(outside_ / "secret.png", doc_dir_ / "link.png");
        // A relative link is resolved from the folder it lies in: two steps up from doc/inner is
        // dir_, which holds outside.
        fs::create_symlink("../../outside/secret.png", doc_dir_ / "relative-link.png");
        fs::create_symlink(outside_, doc_dir_ / "linkdir");
        fs::create_symlink("/dev/zero", doc_dir_ / "zero.png");
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so
        // code that opened one could hang the test instead of failing it.
        ASSERT_EQ(::mkfifo((doc_dir_ / "pipe.png").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((outside_ / "pipe.png").c_str(), 0600), 0);
        // 100 MB, sparse: refused by its size before it is opened.
        const int fd = ::open((doc_dir_ / "huge.png").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // The file starts with the bytes of a real picture, so its content would not rule it out
        // and the size is left as the reason for refusing it.
        ASSERT_EQ(::write(fd, tiny_png().data(), tiny_png().size()), static_cast<ssize_t>(tiny_png().size()));
        ASSERT_EQ(::ftruncate(fd, 100'000'000), 0);
        ::close(fd);
    }

    fs::path doc_dir_;
    fs::path outside_;
};

TEST_F(PictureFilesTest, PicturesAreEmbeddedWhereverTheyLieAndNothingElseIsRead) {
    // All seven names lead to the same bytes: by plain name, through "..", by absolute path,
    // through a link to the file and through a linked folder. One data URI repeated seven times is
    // therefore the expected result.
    const std::vector<std::string> pictures = {
        "fine.png", "../../outside/secret.png", "../inner/../../outside/secret.png", (outside_ / "secret.png").string(),
        "link.png", "relative-link.png", "linkdir/secret.png"};
    // These must come back exactly as written. They cover a device, by name and through a link,
    // FIFOs inside and outside the folder, a file over the cap, text files, a folder and a name
    // with no file behind it.
    const std::vector<std::string> not_pictures = {
        "/dev/zero", "zero.png", "pipe.png", "../../outside/pipe.png", "huge.png", "notes.txt", ".", "",
        "/etc/passwd", "missing.png"};
    std::vector<std::string> targets = pictures;
    targets.insert(targets.end(), not_pictures.begin(), not_pictures.end());

    // Both watches have to exist before the embedding starts, or they would miss its opens. A file
    // reached through a link is expected in the watch on the folder where it really lies, which is
    // why secret.png appears outside and link.png does not appear inside.
    const OpenWatch outside_watch(outside_);
    const OpenWatch inside_watch(doc_dir_);
    const std::vector<std::string> got = embedded_urls(with_images(targets), doc_dir_);
    std::vector<std::string> expected(pictures.size(), data_uri("image/png", tiny_png()));
    expected.insert(expected.end(), not_pictures.begin(), not_pictures.end());
    EXPECT_EQ(got, expected);

    // Devices, FIFOs and files over the cap were never opened; text was
    // read and refused by its bytes.
    const auto opened = [](const OpenWatch& watch) {
        // One file can be reported several times, for its open and its read and for each name
        // leading to it, so the names are sorted and reduced to one each; std::unique drops only
        // neighbouring duplicates.
        std::vector<std::string> names = watch.touched();
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    };
    EXPECT_EQ(opened(outside_watch), std::vector<std::string>{"secret.png"});
    EXPECT_EQ(opened(inside_watch), (std::vector<std::string>{"fine.png", "notes.txt"}));
}

TEST_F(EmbedTest, AFileIsReadOnceHoweverOftenItIsNamed) {
    spit(dir_ / "p.png", tiny_png());
    const OpenWatch watch(dir_);
    // The three mentions share one entry in the map of names already seen; reading the file for
    // each mention would raise the count below from two to six.
    const std::vector<std::string> got = embedded_urls(with_images({"p.png", "p.png", "p.png"}), dir_);
    EXPECT_EQ(got, std::vector<std::string>(3, data_uri("image/png", tiny_png())));
    const auto touched = watch.touched();
    EXPECT_EQ(std::count(touched.begin(), touched.end(), "p.png"), 2);  // one open, one read
}

// Pictures that would take the embedded bytes past the budget are not read:
// their names stay, and they are listed as left out, with null in the
// pictures' JSON form. Equal bytes count once; a picture over the size cap
// while there is room is merely unreadable.
TEST_F(EmbedTest, PicturesPastTheBudgetAreLeftOut) {
    // All pictures have the same length and differ only in their fill, so the budget can be
    // reckoned in whole pictures.
    const auto picture = [](char fill) { return tiny_png() + std::string(1000, fill); };
    spit(dir_ / "a.png", picture('a'));
    spit(dir_ / "a-again.png", picture('a'));
    spit(dir_ / "b.png", picture('b'));
    spit(dir_ / "c.png", picture('c'));
    spit(dir_ / "d.png", picture('d'));
    const std::uint64_t size = picture('a').size();
    ShownPictures pictures;
    // The budget is two and a half pictures. a.png takes one, a-again.png has equal bytes and
    // takes nothing, and b.png takes the second. The half left over is too little for c.png and
    // d.png. The second b.png still gets its reference, because its name was already seen, and
    // missing.png keeps its name without being listed, since it is absent and not too large.
    const std::vector<std::string> urls = image_urls(embed_local_images(
        with_images({"a.png", "a-again.png", "b.png", "c.png", "d.png", "b.png", "missing.png"}), dir_, pictures,
        2 * size + size / 2));
    const std::string a = md5::hex_digest(picture('a')) + ".png";
    const std::string b = md5::hex_digest(picture('b')) + ".png";
    EXPECT_EQ(urls, (std::vector<std::string>{a, a, b, "c.png", "d.png", b, "missing.png"}));
    EXPECT_EQ(pictures.embedded_bytes, 2 * size);
    EXPECT_EQ(pictures.left_out, (std::set<std::string, std::less<>>{"c.png", "d.png"}));

    std::string json;
    append_pictures_json(json, pictures);
    std::string expected = "{";
    // The map sorts the two references, as the JSON is expected to list them. They are digests, so
    // it cannot be told from the names a and b which one comes first.
    for (const auto& [reference, bytes] : std::map<std::string, std::string>{{a, picture('a')}, {b, picture('b')}}) {
        expected += "\"" + reference + "\":\"" + data_uri("image/png", bytes) + "\",";
    }
    EXPECT_EQ(json, expected + "\"c.png\":null,\"d.png\":null}");
    json::Value back = json::parse(json);
    // Reading the JSON back restores the two embedded pictures but not the names with null, so
    // left_out comes back empty.
    const ShownPictures read = pictures_from_json(back);
    EXPECT_EQ(read.embedded.size(), 2u);
    EXPECT_EQ(read.embedded.at(a).bytes, picture('a'));
    EXPECT_TRUE(read.left_out.empty());

    const int fd = ::open((dir_ / "huge.png").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, tiny_png().data(), tiny_png().size()), static_cast<ssize_t>(tiny_png().size()));
    // One byte over the cap, with the default budget and nothing embedded yet. The room is then
    // not the limit, so the picture keeps its name and must not be listed as left out.
    ASSERT_EQ(::ftruncate(fd, kMaxLocalImageSize + 1), 0);
    ::close(fd);
    ShownPictures roomy;
    EXPECT_EQ(image_urls(embed_local_images(with_images({"huge.png"}), dir_, roomy)), std::vector<std::string>{"huge.png"});
    EXPECT_TRUE(roomy.left_out.empty());
}

// The verdict rests on the bytes alone, as no file name is passed in. The SVG case has an XML
// declaration in front, so its root element is not the first thing in the text.
TEST(LocalImage, RecognisesPictureBytesOnly) {
    EXPECT_TRUE(is_recognised_image(tiny_png()));
    EXPECT_TRUE(is_recognised_image(tiny_bmp()));
    EXPECT_TRUE(is_recognised_image("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    EXPECT_FALSE(is_recognised_image("plain text"));
    EXPECT_FALSE(is_recognised_image(""));
}

class ExtractTest : public ScratchTest {
protected:
    // Unwraps a successful extraction. A refusal is reported with ADD_FAILURE because the fatal
    // ASSERT macros cannot be used in a function that returns a value. No ShownPictures are
    // passed, so only data: URIs can be turned into files here.
    static Pandoc extracted(Pandoc doc, const fs::path& folder, std::string_view media) {
        auto result = extract_embedded_images(std::move(doc), folder, media);
        if (auto* failure = std::get_if<PictureWriteFailure>(&result)) {
            ADD_FAILURE() << failure->message;
            return {};
        }
        return std::get<Pandoc>(std::move(result));
    }
};

TEST_F(ExtractTest, DataPicturesBecomeFilesNamedByTheirDigest) {
    const std::string png = tiny_png();
    const std::string name = md5::hex_digest(png) + ".png";
    const std::vector<std::string> targets = {
        data_uri("image/png", png),
        data_uri("image/png", png),
        "data:image/png;base64," + base64_encode(png).substr(0, base64_encode(png).find('=')),  // padding lost
        "data:image/png;base64,AA==,AA==",                                                     // two commas
        "images/local.png",
        "https://example.org/x.png",
    };
    // The media path is given with backslashes and one at its end, yet the URLs must use single
    // forward slashes.
    const std::vector<std::string> got = image_urls(extracted(with_images(targets), dir_, "media\\shots\\"));
    EXPECT_EQ(got[0], "media/shots/" + name);
    EXPECT_EQ(got[1], "media/shots/" + name);
    // The two damaged data URIs, the local name and the remote URL are all left as they were.
    for (std::size_t i = 2; i < targets.size(); ++i) EXPECT_EQ(got[i], targets[i]);
    EXPECT_EQ(slurp(dir_ / "media" / "shots" / name), png);
    // Counts every regular file below the scratch folder: the two equal pictures must share one
    // file, and the four other targets must add none.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(ExtractTest, TheExtensionComesFromTheBytes) {
    const std::string bmp = tiny_bmp();
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    const std::string text = "just text";
    // Both BMPs become .bmp although one is labelled image/png. For plain text the label decides:
    // gif for image/gif, webp for image/webp, and png for text/plain, which has no extension of
    // its own. The last URI lacks the base64 marker, but its data is decoded all the same, as the
    // digest of the plain text in the expected name shows.
    const std::vector<std::string> got = image_urls(extracted(
        with_images({data_uri("image/bmp", bmp), data_uri("image/png", bmp), data_uri("image/svg+xml", svg),
                     data_uri("image/gif", text), data_uri("text/plain", text), "data:image/webp," + base64_encode(text)}),
        dir_, ""));
    EXPECT_EQ(got, (std::vector<std::string>{md5::hex_digest(bmp) + ".bmp", md5::hex_digest(bmp) + ".bmp",
                                             md5::hex_digest(svg) + ".svg", md5::hex_digest(text) + ".gif",
                                             md5::hex_digest(text) + ".png", md5::hex_digest(text) + ".webp"}));
    EXPECT_EQ(slurp(dir_ / (md5::hex_digest(bmp) + ".bmp")), bmp);
}

TEST_F(ExtractTest, PicturesThatCannotBeWrittenStay) {
    const std::string uri = data_uri("image/png", tiny_png());
    // With a file in the place of the media folder the write fails for a reason other than a link,
    // so the extraction as a whole succeeds and the picture keeps its data URI.
    spit(dir_ / "media", "a file where the folder should be");
    EXPECT_EQ(image_urls(extracted(with_images({uri}), dir_, "media")), std::vector<std::string>{uri});
    // Both paths are turned down by media_path_problem before anything is written. From dir_/sub
    // the first would lead to dir_/up, which is why that path is checked afterwards.
    for (const char* bad : {"../up", "/tmp/abs"}) {
        EXPECT_EQ(image_urls(extracted(with_images({uri}), dir_ / "sub", bad)), std::vector<std::string>{uri});
    }
    EXPECT_FALSE(fs::exists(dir_ / "up"));
    // A target folder that is gone is not made again.
    EXPECT_EQ(image_urls(extracted(with_images({uri}), dir_ / "gone", "media")), std::vector<std::string>{uri});
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

// A link planted where a picture or its folder would go is never written
// through: the extraction fails naming it.
TEST_F(ExtractTest, LinksWhereAPictureWouldGoFailNamingThem) {
    const std::string png = tiny_png();
    const std::string name = md5::hex_digest(png) + ".png";
    const fs::path home = dir_ / "home";
    spit(home / ".bashrc", "alias ls='ls --color'\n");
    // One link set in the way of the picture. The link and the one the failure should name are
    // relative to the case's own target folder, while the link's target is a full path.
    struct Case {
        const char* folder;
        fs::path link;    // below the folder
        fs::path target;  // where the link leads
        fs::path named;   // the link the failure names
    };
    // The first link leads to an existing file, the second to a file that does not exist yet, and
    // the third replaces the media folder itself. In the third case the failure must name the
    // folder, not the picture below it.
    const Case cases[] = {
        {"file", fs::path("media") / name, home / ".bashrc", fs::path("media") / name},
        {"dangling", fs::path("media") / name, home / ".config" / "autostart" / "evil.desktop",
         fs::path("media") / name},
        {"folder", "media", home, "media"},
    };
    // The folder for the dangling link's target is made on purpose: a write that followed the link
    // could then really create the file, and the check at the end would notice it.
    fs::create_directories(home / ".config" / "autostart");
    for (const Case& c : cases) {
        const fs::path folder = dir_ / c.folder;
        // Only the folders above the link are made: media for the first two cases, and just the
        // target folder for the third, where media has to be free for the link.
        fs::create_directories((folder / c.link).parent_path());
        fs::create_symlink(c.target, folder / c.link);
        auto result = extract_embedded_images(with_images({data_uri("image/png", png)}), folder, "media");
        const auto* failure = std::get_if<PictureWriteFailure>(&result);
        ASSERT_TRUE(failure) << c.folder;
        // The message holds two paths, the picture that was to be written and the link that
        // stopped it. In the first two cases they are the same.
        EXPECT_EQ(failure->message, "Failed to write " + (folder / "media" / name).string() + ": " +
                                        (folder / c.named).string() + " is a symbolic link");
    }
    EXPECT_EQ(slurp(home / ".bashrc"), "alias ls='ls --color'\n");
    EXPECT_FALSE(fs::exists(home / ".config" / "autostart" / "evil.desktop"));
    // This is where the picture would have landed had the linked media folder been followed.
    EXPECT_FALSE(fs::exists(home / name));
}

}  // namespace
}  // namespace veltro::desktop
