/*
 * Runs write_image over a real temporary folder and checks the run it returns, the counters it
 * raises and the paths it lists. The fixture builds the folder afresh for each test and gives the
 * context a pointer to its own counts, while embedded and text_of take the returned run apart.
 * Counts and listed paths add up over calls, so tests that compare them call by call reset them
 * first. The context also remembers the picture files it has read, which some tests rely on and
 * others have to allow for.
 */
#include "convert/writer/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/base64.h"
#include "common/open_watch_testing.h"
#include "common/unprivileged_testing.h"

namespace veltro::convert {
namespace {

namespace fs = std::filesystem;

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v & 0xFF)};
}
// Only the start of a PNG, up to the header fields: enough to tell format and size, with no pixels
// behind it. The lengths are given because the literals hold zero bytes, at which a plain C string
// would end.
std::string png(std::uint32_t w, std::uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5);
}
// The height goes in before the width, the other way round from PNG, so jpeg(40, 30) writes 00 1E
// 00 28.
std::string jpeg(std::uint16_t w, std::uint16_t h) {
    std::string s = "\xFF\xD8\xFF\xC0";
    s += std::string("\0\x11\x08", 3);
    s += {static_cast<char>(h >> 8), static_cast<char>(h & 0xFF), static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)};
    return s + std::string(10, '\0') + "\xFF\xD9";
}
const std::string kWebp = "RIFF" + std::string(4, '\0') + "WEBPVP8 " + std::string(16, '\0');
const std::string kTiff = std::string("II*\0\x08\0\0\0\0\0", 10) + std::string(8, '\0');
const std::string kPsd = "8BPS" + std::string(22, '\0');
// The literal is split after \x10 because f is a hex digit and would otherwise be read as part of
// the escape.
const std::string kHeif = std::string("\0\0\0\x10" "ftypheic", 12) + std::string(8, '\0');

// Holds pictures of known size, files that only look like pictures and things that aren't regular
// files; the expected values lean on these names and sizes.
class WriteImage : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("veltro_image_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
        fs::create_directories(dir_ / "folder.png");
        put("sub/wide.png", png(700, 350));
        put("tall.png", png(500, 900));
        put("photo.JPG", jpeg(40, 30));
        put("jpeg-named.png", jpeg(40, 30));
        put("a b.png", png(10, 10));
        // The percent sign belongs to this file's real name, so the literal name must be tried
        // before the decoded one.
        put("a%20c.png", png(11, 11));
        put("pic.webp", kWebp);
        put("pic.tiff", kTiff);
        put("pic.psd", kPsd);
        put("pic.heic", kHeif);
        put("notes.txt", "not a picture at all");
        put("short.png", png(1, 1).substr(0, 11));
        put("huge.png", png(2, 2));
        // The start is that of a 2 by 2 picture, so only the size, one byte over 64 MiB, stands in
        // the way.
        fs::resize_file(dir_ / "huge.png", (64u << 20) + 1);  // sparse: over the size cap
        ::mkfifo((dir_ / "fifo.png").c_str(), 0600);
        fs::create_symlink("/dev/zero", dir_ / "zero.png");
        context_.source_dir = dir_;
        context_.counts = &counts_;
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
        fs::remove_all(dir_.string() + "_outside");
    }
    void put(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }

    // What the writer counted, by key.
    std::map<std::string, std::uint64_t> counters() const {
        // Tests compare the whole map, so a counter raised by mistake fails them too. They expect
        // counters still at zero to be left out, as an embedded file must give an empty map.
        std::map<std::string, std::uint64_t> out;
        for_each_count(counts_, [&](std::string_view key, std::uint64_t count) { out[std::string(key)] = count; });
        return out;
    }

    fs::path dir_;
    WriterCounts counts_;
    WriterContext context_;
};

// Width and height are those shown in the document, after fitting, not those stored in the file.
struct Embedded {
    std::string extension;
    std::string name;
    std::uint32_t width = 0, height = 0;
};

// The picture of a drawing run, or nothing for a text run.
std::optional<Embedded> embedded(const docx::ParagraphChild& child) {
    const auto& run = std::get<docx::Run>(child.variant());
    EXPECT_EQ(run.children.size(), 1u);
    const auto* drawing = std::get_if<docx::Drawing>(&run.children.at(0).variant());
    if (!drawing) return std::nullopt;
    const auto& picture = std::get<docx::LoadedPicture>(drawing->picture->variant());
    return Embedded{picture.extension, picture.name, picture.width, picture.height};
}

std::string text_of(const docx::ParagraphChild& child) {
    const auto& run = std::get<docx::Run>(child.variant());
    const auto* text = std::get_if<docx::Text>(&run.children.at(0).variant());
    return text ? text->text : "";
}

TEST_F(WriteImage, Cases) {
    const std::string png_data = base64_encode(png(800, 400));
    struct Case {
        std::string url;
        std::optional<Embedded> picture;          // nothing: the text run
        // True for a regular file that was found, even one that can't be embedded, as pic.webp
        // shows; folders, FIFOs and devices aren't listed.
        bool listed;                              // appended to image_paths
        std::map<std::string, std::uint64_t> counted;
    };
    const std::map<std::string, std::uint64_t> none;
    const auto failed = [](const char* key) { return std::map<std::string, std::uint64_t>{{"e_images", 1}, {key, 1}}; };
    // A picture 700 by 350 is cut to the width of 560, giving 350 * 560 / 700 = 280; tall.png is
    // cut by height, 500 * 852 / 900 = 473.3, rounded down. A JPEG keeps the jpg of its own name,
    // whatever its case, but gets jpeg when the name says something else. The empty URL joins to
    // the folder itself, which is no regular file.
    const Case cases[] = {
        {"sub/wide.png", Embedded{"png", "sub/wide.png", 560, 280}, true, none},
        // Taller than the default page has room for (852 pixels): made smaller.
        {"tall.png", Embedded{"png", "tall.png", 473, 852}, true, none},
        {(dir_ / "tall.png").string(), Embedded{"png", (dir_ / "tall.png").string(), 473, 852}, true, none},
        {"photo.JPG", Embedded{"jpg", "photo.JPG", 40, 30}, true, none},
        {"jpeg-named.png", Embedded{"jpeg", "jpeg-named.png", 40, 30}, true, none},
        {"a%20b.png", Embedded{"png", "a%20b.png", 10, 10}, true, none},  // decoded when the literal is missing
        {"a%20c.png", Embedded{"png", "a%20c.png", 11, 11}, true, none},  // the literal name wins
        {"data:image/png;base64," + png_data, Embedded{"png", "image", 560, 280}, false, {{"i_images_data", 1}}},
        {"DATA:image/png;BASE64,  " + png_data + "\n", Embedded{"png", "image", 560, 280}, false, {{"i_images_data", 1}}},
        {"data:image/png," + png_data, std::nullopt, false, failed("e_images_data")},
        {"data:image/png;base64", std::nullopt, false, failed("e_images_data")},
        {"data:image/png;base64,not base64!", std::nullopt, false, failed("e_images_data")},
        {"data:image/webp;base64," + base64_encode(kWebp), std::nullopt, false, failed("e_images_data")},
        {"data:;base64," + base64_encode(png(1, 1).substr(0, 11)), std::nullopt, false, failed("e_images_data")},
        {"https://example.com/x.png", std::nullopt, false, failed("e_images_remote")},
        {"HTTP://example.com/x.png", std::nullopt, false, failed("e_images_remote")},
        {"missing.png", std::nullopt, false, failed("e_images_missing")},
        {"tall.png/inner.png", std::nullopt, false, failed("e_images_missing")},
        {"pic.webp", std::nullopt, true, failed("e_images_unreadable")},
        {"pic.tiff", std::nullopt, true, failed("e_images_unreadable")},
        {"pic.psd", std::nullopt, true, failed("e_images_unreadable")},
        {"pic.heic", std::nullopt, true, failed("e_images_unreadable")},
        {"notes.txt", std::nullopt, true, failed("e_images_unreadable")},
        {"short.png", std::nullopt, true, failed("e_images_unreadable")},
        {"folder.png", std::nullopt, false, failed("e_images_unreadable")},
        {"huge.png", std::nullopt, true, failed("e_images_unreadable")},
        {"fifo.png", std::nullopt, false, failed("e_images_unreadable")},  // never opened, so no hang
        {"zero.png", std::nullopt, false, failed("e_images_unreadable")},
        {"", std::nullopt, false, failed("e_images_unreadable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        // The picture cache is left alone between cases, which does no harm as no two of them name
        // a file in the same way.
        counts_ = {};
        context_.image_paths.clear();
        const docx::ParagraphChild child = write_image({Str{"alt"}}, {c.url, ""}, context_);
        const std::optional<Embedded> picture = embedded(child);
        ASSERT_EQ(picture.has_value(), c.picture.has_value());
        if (picture) {
            EXPECT_EQ(picture->extension, c.picture->extension);
            EXPECT_EQ(picture->name, c.picture->name);
            EXPECT_EQ(picture->width, c.picture->width);
            EXPECT_EQ(picture->height, c.picture->height);
        } else {
            EXPECT_EQ(text_of(child), "![alt](" + c.url + ")");
        }
        EXPECT_EQ(context_.image_paths, c.listed ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(counters(), c.counted);
    }
}

// Pictures are made smaller, their aspect kept, to fit the text width
// (at most 560 pixels) and the text height of the page less a line (of 360
// twips here); files and data alike.
TEST_F(WriteImage, PicturesFitThePage) {
    // On the default page the first is only too tall and the second too wide as well. The third is
    // so thin that 1 * 852 / 100000 rounds down to 0, which is raised to 1.
    put("diagram.png", png(542, 1096));
    put("both.png", png(1200, 3000));
    put("thread.png", png(1, 100000));
    const auto size_of = [&](const std::string& url) {
        const std::optional<Embedded> picture = embedded(write_image({}, {url, ""}, context_));
        return picture ? std::pair(picture->width, picture->height) : std::pair(0u, 0u);
    };
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    docx::SectionProperty letter;  // 8.5 x 11 inches, 1 inch margins: 624 x 864 pixels of text
    letter.page_size = {12240, 15840};
    letter.page_margin = {1440, 1440, 1440, 1440, 720, 720, 0};
    docx::SectionProperty narrow;  // 3 x 4 inches of text, with a gutter
    // Bottom and right margins are worked out from the text area wanted. Across, 1701 + 5525 + 360
    // leaves 4320 of 11906 twips, or 288 pixels; down, 5760 less a line of 360 gives 360 pixels.
    narrow.page_margin = {1985, 1701, 16838 - 1985 - 5760, 11906 - 1701 - 4320 - 360, 851, 992, 360};
    docx::SectionProperty no_room;  // margins wider and taller than the page
    // Margins of 12000 across and 18000 down exceed the page of 11906 by 16838, which lifts the
    // height limit and leaves just the 560 for the width.
    no_room.page_margin = {9000, 6000, 9000, 6000, 851, 992, 0};
    struct Case {
        docx::SectionProperty page;
        PictureRoom room;
        Size diagram, both, thread;
    };
    // Width is fitted before height, rounding down at both steps: on the narrow page diagram.png
    // goes from 542 by 1096 to 288 by 582 and then to 178 by 360.
    const Case cases[] = {
        {docx::SectionProperty{}, {560, 852}, {421, 852}, {340, 852}, {1, 852}},
        {letter, {560, 840}, {415, 840}, {336, 840}, {1, 840}},
        {narrow, {288, 360}, {178, 360}, {144, 360}, {1, 360}},
        {no_room, {560, UINT32_MAX}, {542, 1096}, {560, 1400}, {1, 100000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room.height);
        const PictureRoom room = page_picture_room(c.page);
        EXPECT_EQ(room.width, c.room.width);
        EXPECT_EQ(room.height, c.room.height);
        // The cache holds a file's own size and fitting happens for each run, so the same files
        // can be measured against every page.
        context_.picture_room = room;
        EXPECT_EQ(size_of("diagram.png"), c.diagram);
        EXPECT_EQ(size_of("data:image/png;base64," + base64_encode(png(542, 1096))), c.diagram);
        EXPECT_EQ(size_of("both.png"), c.both);
        EXPECT_EQ(size_of("thread.png"), c.thread);
        EXPECT_EQ(size_of("sub/wide.png"), (Size{std::min(700u, room.width), std::min(700u, room.width) / 2}));
    }
}

TEST_F(WriteImage, DeniedFileIsListedAndCounted) {
    put("locked.png", png(2, 2));
    // Looking at a file needs no permission on the file itself, so the path is still listed; only
    // opening it is denied. Root could open it all the same, hence the run without privileges.
    fs::permissions(dir_ / "locked.png", fs::perms::none);
    // Text, listed paths and counters as seen by a user the file denies.
    const auto seen = test_support::run_unprivileged([&] {
        const docx::ParagraphChild child = write_image({}, {"locked.png", ""}, context_);
        std::string out = text_of(child) + '\n';
        for (const std::string& path : context_.image_paths) out += path + '\n';
        for (const auto& [key, count] : counters()) out += key + '=' + std::to_string(count) + '\n';
        return out;
    });
    ASSERT_TRUE(seen.has_value()) << "could not drop privileges";
    EXPECT_EQ(*seen, "![](locked.png)\nlocked.png\ne_images=1\ne_images_denied=1\n");
}

TEST_F(WriteImage, DescriptionTitleAndRepeats) {
    // A file named again is not read again: the pictures share its bytes.
    const Inlines alt = {Emph{{Str{"big"}}}, Space{}, Str{"cat"}, SoftBreak{}, Code{{}, "x"}, Str{"!"}};
    std::vector<SharedBytes> images;
    for (int i = 0; i < 3; ++i) {
        const docx::ParagraphChild child = write_image(alt, {"tall.png", "A title"}, context_);
        const auto& run = std::get<docx::Run>(child.variant());
        const auto& drawing = std::get<docx::Drawing>(run.children.at(0).variant());
        // Only text, spaces and soft breaks at the top level count: Emph and Code are dropped and
        // SoftBreak becomes a space, so the result starts with the space after big.
        EXPECT_EQ(drawing.description, " cat !");
        EXPECT_EQ(drawing.title, "A title");
        images.push_back(std::get<docx::LoadedPicture>(drawing.picture->variant()).image);
        EXPECT_EQ(images.back(), png(500, 900));
        EXPECT_EQ(images.back().buffer(), images.front().buffer());
        // These bytes are no picture, so a second read would turn the next pass into a text run.
        put("tall.png", "changed after the first read");
    }
    EXPECT_EQ(context_.image_paths, (std::vector<std::string>{"tall.png", "tall.png", "tall.png"}));
}

TEST_F(WriteImage, KnownPicturesShareTheirBytesAndComeFirst) {
    // tall.png also exists on disk at 500 by 900, so a size of 8 by 6 proves which one was taken.
    // The context holds only a pointer to the map, which must outlive the calls.
    const KnownPictures known = {{"tall.png", SharedBytes(png(8, 6))}, {"held.webp", SharedBytes(kWebp)}};
    context_.known_pictures = &known;
    for (int i = 0; i < 3; ++i) {
        counts_ = {};
        const docx::ParagraphChild child = write_image({Str{"alt"}}, {"tall.png", ""}, context_);
        const auto& run = std::get<docx::Run>(child.variant());
        const auto& picture =
            std::get<docx::LoadedPicture>(std::get<docx::Drawing>(run.children.at(0).variant()).picture->variant());
        EXPECT_EQ(picture.image.buffer(), known.at("tall.png").buffer());  // not the file of that name
        EXPECT_EQ(std::make_tuple(picture.name, picture.width, picture.height), std::make_tuple("image", 8u, 6u));
        EXPECT_EQ(counters(), (std::map<std::string, std::uint64_t>{{"i_images_data", 1}}));
    }
    // A known picture that can't be embedded becomes text at once; the disk isn't tried.
    EXPECT_EQ(text_of(write_image({Str{"alt"}}, {"held.webp", ""}, context_)), "![alt](held.webp)");
    EXPECT_TRUE(context_.image_paths.empty());
}

// Confined to its folder, a document's pictures outside it are missing
// pictures, and nothing outside is opened; without that, the same names are
// read wherever they lead.
TEST_F(WriteImage, ConfinedToTheFolder) {
    // The sibling's path begins with the whole of dir_'s path, so a plain comparison of prefixes
    // would take it for being inside.
    const fs::path outside = dir_.string() + "_outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.png", std::ios::binary) << png(3, 3);
    fs::create_symlink(outside / "secret.png", dir_ / "link.png");
    fs::create_symlink("../" + outside.filename().string() + "/secret.png", dir_ / "relative-link.png");
    fs::create_symlink(outside, dir_ / "linkdir");
    fs::create_symlink("tall.png", dir_ / "inner-link.png");

    struct Case {
        std::string url;
        bool anywhere;  // embedded when not confined
        bool below;     // embedded when confined
    };
    const std::string up = "../" + outside.filename().string() + "/secret.png";
    // Confined, an absolute name is refused even when it leads back inside, while .. is accepted
    // as long as the path stays below.
    const Case cases[] = {
        {"tall.png", true, true},
        {"sub/../tall.png", true, true},
        {"inner-link.png", true, true},
        {"a%20b.png", true, true},
        {(dir_ / "tall.png").string(), true, false},
        {(outside / "secret.png").string(), true, false},
        {up, true, false},
        {"sub/../" + up, true, false},
        {"..%2F" + outside.filename().string() + "%2Fsecret.png", true, false},
        {"link.png", true, false},
        {"relative-link.png", true, false},
        {"linkdir/secret.png", true, false},
    };
    // This first pass shows that the names do lead to pictures, so a refusal later comes from the
    // confinement. It also fills the cache, and the second pass must not be served from those
    // entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        context_.local_images = LocalImages::Anywhere;
        EXPECT_EQ(embedded(write_image({}, {c.url, ""}, context_)).has_value(), c.anywhere);
    }

    context_.local_images = LocalImages::BelowSourceDir;
    // Set up only now, because the unconfined pass did open files in there.
    const test_support::OpenWatch watch(outside);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        counts_ = {};
        context_.image_paths.clear();
        const docx::ParagraphChild child = write_image({Str{"alt"}}, {c.url, ""}, context_);
        ASSERT_EQ(embedded(child).has_value(), c.below);
        if (c.below) continue;
        EXPECT_EQ(text_of(child), "![alt](" + c.url + ")");
        EXPECT_EQ(context_.image_paths, std::vector<std::string>{});
        // A refused name is counted just like one that doesn't exist, not as denied or unreadable.
        EXPECT_EQ(counters(), (std::map<std::string, std::uint64_t>{{"e_images", 1}, {"e_images_missing", 1}}));
    }
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});
    // Inside, what the folder refuses stays refused.
    for (const char* name : {"fifo.png", "zero.png", "huge.png", "folder.png"}) {
        // Confinement limits where a name may lead; the demand for a regular file within the size
        // cap holds as before.
        EXPECT_FALSE(embedded(write_image({}, {name, ""}, context_)).has_value()) << name;
    }
}

}  // namespace
}  // namespace veltro::convert
