// The save commands through invoke_handler, on fakes: files written into a
// scratch folder and read back.
#include "desktop/core/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/md5.h"
#include "common/open_watch_testing.h"
#include "desktop/core/guarded.h"
#include "desktop/core/images.h"
#include "desktop/core/test_harness.h"
#include "markdown/reader.h"
#include "zip/reader.h"

namespace veltro::desktop {
namespace {

namespace fs = std::filesystem;

using testing::CoreTest;
using testing::ScopedEnv;
using testing::slurp;
using testing::spit;
using testing::image_urls;
using testing::tiny_png;

// The JSON string form of a text, quotes included; a document JSON passed through it becomes one
// escaped string argument.
std::string json_text(std::string_view s) {
    std::string out;
    json::append_string(out, s);
    return out;
}

// Builds the requests and expected replies of the save commands on top of the dialog, telemetry
// and event fakes used through CoreTest.
class SaveTest : public CoreTest {
protected:
    // A document with a heading, a list, a code block, non-ASCII text and the
    // given picture.
    static std::string document_json(const std::string& picture_url) {
        // The picture's address is set after reading, so one document serves both for inline data
        // and for a relative path.
        Pandoc doc = read_markdown("# Größe\n\n- one\n- two\n\n```\ncode\n```\n\n![alt](pic.png)\n", false);
        for_each_image(doc, [&](Image& image) { image.target->url = picture_url; });
        return pandoc_to_json(doc);
    }
    static std::string png_uri() { return "data:image/png;base64," + base64_encode(tiny_png()); }

    // `extra` brings its own leading comma, as in ,"sourceDir":null, so that it can also be empty.
    std::string save_args(const std::string& ast_json, const std::string& extra = "") {
        return "{\"astJson\":" + json_text(ast_json) + extra + "}";
    }
    // The reply of a save to `path`: the name and path shown, and the
    // handle the page names the file by from then on.
    std::string saved_json(std::string_view name, const fs::path& path) {
        // Granting a path again gives its old handle. Used after the save, this yields the handle
        // the save made, not a new one.
        return "{\"file_name\":" + json_text(name) + ",\"file_path\":" + json_text(path.string()) +
               ",\"file_handle\":" + json_text(core_->grants.grant(path.string())) + "}";
    }
};

// Saves the same document twice into one folder. The picture's name is the MD5 of its bytes, so
// the second save must arrive at the same file instead of adding another.
TEST_F(SaveTest, MarkdownWithItsPicturesBeside) {
    const std::string doc = document_json(png_uri());
    const std::string picture = "media/" + md5::hex_digest(tiny_png()) + ".png";
    for (const char* name : {"first.md", "second.md"}) {
        dialogs_.answer_path((dir_ / name).string());
        const CommandReply reply = call("save_markdown", save_args(doc, ",\"suggestedName\":\"Pasted Content\""));
        EXPECT_EQ(reply, (CommandReply{true, saved_json(name, dir_ / name)}));
        EXPECT_EQ(slurp(dir_ / name),
                  "# Größe\n\n-   one\n-   two\n\n```\ncode\n```\n\n![alt](" + picture + ")\n")
            << "LF only, tight lists and backtick fences by default";
        const auto event = only_event();
        EXPECT_EQ(event.name, "markdown_saved");
        EXPECT_EQ(event.properties.at("file_extension"), "md");
        EXPECT_EQ(event.properties.at("input_size_bytes"), doc.size());  // bytes, not characters
        EXPECT_EQ(event.context.count("test_stats_blocks"), 1u);
    }
    EXPECT_EQ(slurp(dir_ / picture), tiny_png());
    // One entry after two saves: no second copy and no temporary file left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "media"), fs::directory_iterator{}), 1);
    // The suggested name has no extension, and the dialog is offered it with .md added.
    EXPECT_EQ(dialogs_.asked()[0].file_name, "Pasted Content.md");
    EXPECT_EQ(dialogs_.asked()[0].filters, (std::vector<FileFilter>{FileFilter{"Markdown", {"md"}}}));
}

// The page sends back the pictures an open gave it with the document that
// names them: each is written once, as one file beside the Markdown and as
// one media file of the DOCX however often it is drawn.
TEST_F(SaveTest, PicturesComeBackWithTheDocumentAndAreWrittenOnce) {
    spit(dir_ / "src" / "p.png", tiny_png());
    spit(dir_ / "src" / "doc.md", "![a](p.png) ![b](p.png)\n\n![c](p.png)\n");
    // Opening by path works only for granted files, so the document is handed out first.
    hand_out(dir_ / "src" / "doc.md");
    const CommandReply opened = call("open_file_path", path_args(dir_ / "src" / "doc.md"));
    ASSERT_TRUE(opened.resolved) << opened.json;
    // Drops the event of the open, so that only those of the saves remain.
    telemetry_.clear();
    json::Value shown = value(opened);
    std::string pictures = ",\"pictures\":{";
    // Plays the page's part: the reference and data URI pairs of the open reply go back as the
    // "pictures" argument.
    for (auto& [reference, uri] : *shown.if_object()->find("pictures")->if_object()) {
        // No comma is put between members; this relies on p.png, though drawn three times, coming
        // back under a single reference.
        pictures += json_text(reference) + ":" + json_text(*uri.if_string());
    }
    pictures += "}";
    // The document text travels beside the reply's JSON, not inside it.
    const std::string args = save_args(opened.document.value_or(""), pictures);

    fs::create_directories(dir_ / "out");
    dialogs_.answer_path((dir_ / "out" / "doc.md").string());
    ASSERT_TRUE(call("save_markdown", args).resolved);
    const std::string file = "media/" + md5::hex_digest(tiny_png()) + ".png";
    EXPECT_EQ(slurp(dir_ / "out" / "doc.md"), "![a](" + file + ") ![b](" + file + ")\n\n![c](" + file + ")\n");
    EXPECT_EQ(slurp(dir_ / "out" / file), tiny_png());

    dialogs_.answer_path((dir_ / "out" / "doc.docx").string());
    ASSERT_TRUE(call("save_docx", args).resolved);
    const std::string package = slurp(dir_ / "out" / "doc.docx");
    const zip::Archive archive(package);
    std::vector<std::string> media;
    for (const zip::Entry& entry : archive.entries()) {
        if (entry.name.starts_with("word/media/") && !entry.is_directory()) media.push_back(entry.name);
    }
    // Three drawings share one media file; the count of drawings below shows that none was lost on
    // the way.
    EXPECT_EQ(media, std::vector<std::string>{"word/media/image1.png"});
    const std::string body = archive.read(*archive.find("word/document.xml"));
    std::size_t drawings = 0;
    // Starting one past the last match moves the search on; searching from the match itself would
    // find it forever.
    for (std::size_t at = body.find("<w:drawing>"); at != std::string::npos; at = body.find("<w:drawing>", at + 1)) {
        ++drawings;
    }
    EXPECT_EQ(drawings, 3u);
}

// Cancelling lets the proposed name be seen without writing. The document "{}" does no harm, as a
// cancelled save returns before parsing it.
TEST_F(SaveTest, DefaultFileNames) {
    struct Case {
        const char* extra;
        const char* command;
        const char* proposed;
    };
    // A suggested path loses its folder and changes its extension: /home/me/report.docx is offered
    // as report.md. A null or absent name becomes "document".
    const Case cases[] = {
        {",\"suggestedName\":\"/home/me/report.docx\"", "save_markdown", "report.md"},
        {",\"suggestedName\":null", "save_markdown", "document.md"},
        {"", "save_docx", "document.docx"},
        {",\"suggestedName\":\"notes.md\"", "save_docx", "notes.docx"},
    };
    for (const Case& c : cases) {
        // Each case needs its own answer, as each call opens a dialog.
        dialogs_.cancel();
        EXPECT_EQ(call(c.command, save_args("{}", c.extra)), (CommandReply{true, "null"}));
        EXPECT_EQ(dialogs_.asked().back().file_name, c.proposed);
    }
    // The last case saved as DOCX, so the last dialog shows the Word filter.
    EXPECT_EQ(dialogs_.asked().back().filters, (std::vector<FileFilter>{FileFilter{"Word Document", {"docx"}}}));
    EXPECT_TRUE(telemetry_.events().empty());
}

TEST_F(SaveTest, DocxReadsBackThroughTheOpenCommand) {
    const fs::path target = dir_ / "out" / "saved.docx";
    // The folder has to exist beforehand, since a save does not make it.
    fs::create_directories(target.parent_path());
    dialogs_.answer_path(target.string());
    const CommandReply reply = call("save_docx", save_args(document_json(png_uri())));
    ASSERT_EQ(reply, (CommandReply{true, saved_json("saved.docx", target)}));
    EXPECT_EQ(only_event().name, "docx_saved");

    // The picked path may be opened again.
    const CommandReply opened = call("open_file_path", path_args(target));
    ASSERT_TRUE(opened.resolved) << opened.json;
    // The document is compared by its contents after a round trip: the heading's text, then the
    // picture, which must come back as the same bytes.
    Pandoc doc = document_of(opened);
    ASSERT_FALSE(doc.blocks.empty());
    const auto* heading = std::get_if<Header>(&doc.blocks.front());
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->content, (Inlines{Str{"Größe"}}));
    EXPECT_EQ(shown_image_urls(opened), std::vector<std::string>{png_uri()});
}

TEST_F(SaveTest, DocxLooksUpRelativePicturesInTheBaseFolder) {
    spit(dir_ / "src" / "pic.png", tiny_png());
    fs::create_directories(dir_ / "out");
    // Granting src/doc.md is what makes src an allowed sourceDir.
    hand_out(dir_ / "src" / "doc.md");
    // Saves a document that names pic.png by relative path, opens the result through the dialog
    // and returns how many PNG pictures it holds: 1 when the lookup found the file, 0 when it did
    // not.
    const auto picture_count = [&](const std::string& extra) {
        dialogs_.answer_path((dir_ / "out" / "a.docx").string());
        const CommandReply reply = call("save_docx", save_args(document_json("pic.png"), extra));
        EXPECT_TRUE(reply.resolved) << reply.json;
        telemetry_.clear();
        dialogs_.answer_path((dir_ / "out" / "a.docx").string());
        const CommandReply opened = call("open_file");
        telemetry_.clear();
        int pictures = 0;
        // The comparison adds 1 or 0.
        for (const std::string& url : shown_image_urls(opened)) pictures += url.starts_with("data:image/png");
        return pictures;
    };
    EXPECT_EQ(picture_count(",\"sourceDir\":" + json_text((dir_ / "src").string())), 1);
    EXPECT_EQ(picture_count(""), 0);                   // the target's folder holds no pic.png
    EXPECT_EQ(picture_count(",\"sourceDir\":null"), 0);
    // With the picture now beside the target, the same call without a source finds it.
    spit(dir_ / "out" / "pic.png", tiny_png());
    EXPECT_EQ(picture_count(""), 1);

    const std::string elsewhere = (dir_ / "elsewhere").string();
    // The refusal comes before the dialog, so no answer is prepared for one.
    const CommandReply refused = call("save_docx", save_args("{}", ",\"sourceDir\":" + json_text(elsewhere)));
    EXPECT_EQ(refused.json, command_error_json(CommandError{
                                "Not a file opened or chosen in this window: " + elsewhere, "unknown"}));
}

// Pictures are read wherever the names lead (as the command line's write
// reads them); what is not a picture file stays text, and a FIFO or device
// is never opened.
TEST_F(SaveTest, DocxReadsPicturesWhereverTheyLie) {
    const fs::path src = dir_ / "doc" / "src";
    const fs::path outside = dir_ / "outside";
    spit(src / "pic.png", tiny_png());
    spit(src / "notes.txt", "not a picture");
    spit(outside / "secret.png", tiny_png());
    // Opening a FIFO for reading waits for a writer, so a save that tried would hang here instead
    // of failing.
    ASSERT_EQ(::mkfifo((outside / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink(outside / "secret.png", src / "link.png");
    // The link has a picture's name but leads to a device that never ends.
    fs::create_symlink("/dev/zero", src / "zero.png");
    fs::create_directories(dir_ / "out");
    hand_out(src / "doc.md");
    // From doc/src, two steps up reach the scratch folder, so the relative name, the absolute one
    // and link.png all lead to the same secret.png.
    const std::vector<std::string> pictures = {"pic.png", "../../outside/secret.png", (outside / "secret.png").string(),
                                               "link.png"};
    const std::vector<std::string> not_pictures = {"../../outside/pipe.png", "zero.png", "notes.txt"};
    std::string md;
    // The angle brackets keep an address whole even if the scratch folder's path holds a space.
    for (const std::string& url : pictures) md += "![alt](<" + url + ">)\n\n";
    for (const std::string& url : not_pictures) md += "![alt](<" + url + ">)\n\n";

    // Set up after the files are made and before the save, so that it sees the opens of the save
    // and not those of the preparation.
    const test_support::OpenWatch watch(outside);
    const fs::path target = dir_ / "out" / "a.docx";
    dialogs_.answer_path(target.string());
    const CommandReply saved = call("save_docx", save_args(pandoc_to_json(read_markdown(md, false)),
                                                           ",\"sourceDir\":" + json_text(src.string())));
    ASSERT_TRUE(saved.resolved) << saved.json;
    // The pictures left as text are counted with the save's event, next to
    // the document statistics.
    const auto event = only_event();
    EXPECT_EQ(event.name, "docx_saved");
    // Each picture is a paragraph of its own, so the block count is 4 + 3 = 7, while both picture
    // counts cover just the three left as text.
    EXPECT_EQ(event.context, (RunTelemetryContext{{"e_images", 3},
                                                  {"e_images_unreadable", 3},
                                                  {"test_stats_blocks", pictures.size() + not_pictures.size()}}));
    std::vector<std::string> touched = watch.touched();
    // Neighbouring repeats are merged because several addresses lead to secret.png. With pipe.png
    // missing from the list, the FIFO was not opened.
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    EXPECT_EQ(touched, std::vector<std::string>{"secret.png"});

    const CommandReply opened = call("open_file_path", path_args(target));
    ASSERT_TRUE(opened.resolved) << opened.json;
    const Pandoc doc = document_of(opened);
    // All four pictures hold the same bytes, so one URI repeated four times is expected.
    EXPECT_EQ(shown_image_urls(opened), std::vector<std::string>(pictures.size(), png_uri()));
    std::vector<std::string> texts;
    for (const Block& block : doc.blocks) {
        const auto* para = std::get_if<Para>(&block);
        if (!para) continue;
        std::string text;
        for (const Inline& item : para->content) {
            // Only Str items are gathered: a paragraph holding just a picture gives an empty text
            // and is passed over.
            if (const auto* str = std::get_if<Str>(&item)) text += str->text;
        }
        if (!text.empty()) texts.push_back(text);
    }
    std::vector<std::string> expected;
    // An unusable picture appears as its Markdown source, for example ![alt](notes.txt).
    for (const std::string& url : not_pictures) expected.push_back("![alt](" + url + ")");
    EXPECT_EQ(texts, expected);
}

// Goes through failures at different stages of a save (parsing, forced conversion error, writing,
// choosing the target) and checks the reply, the event and, where there was one, the old file.
TEST_F(SaveTest, FailuresLeaveTheOldFileWhole) {
    spit(dir_ / "old.md", "old text\n");
    spit(dir_ / "old.docx", "old package");
    const std::string doc = document_json(png_uri());

    // A document JSON of an unknown version.
    std::string future = doc;
    // The 26 characters replaced run up to and including the 20 of the version, so only the minor
    // number changes and the rest of the document stays valid.
    future.replace(future.find("\"pandoc-api-version\":[1,20"), 26, "\"pandoc-api-version\":[1,99");
    ::testing::internal::CaptureStderr();
    dialogs_.answer_path((dir_ / "old.md").string());
    // The page gets only the general support text; the real reason is checked in the event below.
    EXPECT_EQ(call("save_markdown", save_args(future)).json, command_error_json(CommandError{kSupport, "unknown"}));
    ::testing::internal::GetCapturedStderr();
    auto event = only_event();
    EXPECT_EQ(event.name, "markdown_save_failed");
    // Parsing the same text directly gives the expected wording, so the test does not repeat the
    // message.
    try {
        pandoc_from_json(future);
        ADD_FAILURE() << "version 1.99 accepted";
    } catch (const Error& e) {
        EXPECT_EQ(event.properties.at("error"), e.what());
    }
    EXPECT_EQ(slurp(dir_ / "old.md"), "old text\n");
    // Parsing fails before the extraction, so not even the media folder is made, although the
    // document holds an inline picture.
    EXPECT_FALSE(fs::exists(dir_ / "media"));

    // Forced failure: nothing written, no picture extracted.
    {
        // The variable is set for this block only; the saves after it must fail for their own
        // reasons.
        const ScopedEnv force(kForceErrorVariable.data(), "1");
        ::testing::internal::CaptureStderr();
        dialogs_.answer_path((dir_ / "old.md").string());
        EXPECT_EQ(call("save_markdown", save_args(doc)).json, command_error_json(CommandError{kSupport, "unknown"}));
        dialogs_.answer_path((dir_ / "old.docx").string());
        EXPECT_EQ(call("save_docx", save_args(doc)).json, command_error_json(CommandError{kSupport, "unknown"}));
        ::testing::internal::GetCapturedStderr();
        const auto events = telemetry_.events();
        telemetry_.clear();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].name, "docx_save_failed");
        EXPECT_EQ(events[1].properties.at("error"), "Simulated conversion failure for diagnostics testing");
        EXPECT_EQ(slurp(dir_ / "old.md"), "old text\n");
        EXPECT_EQ(slurp(dir_ / "old.docx"), "old package");
        EXPECT_FALSE(fs::exists(dir_ / "media"));
    }

    // Targets that cannot be written.
    dialogs_.answer_path((dir_ / "no" / "such" / "a.md").string());
    // This document's picture is a plain path, so nothing is extracted and the error comes from
    // writing the Markdown file.
    EXPECT_EQ(call("save_markdown", save_args(document_json("x.png"))).json,
              command_error_json(CommandError{"Failed to write file: No such file or directory (os error 2)",
                                              "file-not-found"}));
    event = only_event();
    EXPECT_EQ(event.name, "markdown_save_failed");
    EXPECT_EQ(event.properties.at("error_category"), "file-not-found");
    dialogs_.answer_path((dir_ / "no" / "such" / "a.docx").string());
    // For DOCX the same missing folder is met by the trial creation, hence "create" in place of
    // "write".
    EXPECT_EQ(call("save_docx", save_args(doc)).json,
              command_error_json(CommandError{"Failed to create file: No such file or directory (os error 2)",
                                              "file-not-found"}));
    EXPECT_EQ(only_event().name, "docx_save_failed");

    dialogs_.answer(DialogEntry{ChosenUrl{"ftp://example.org/a.md"}});
    EXPECT_EQ(call("save_markdown", save_args(doc)).json,
              command_error_json(CommandError{"Invalid path: not a file URL: ftp://example.org/a.md", "unknown"}));
    // An address that is no file URL is refused while the target is chosen, before the point where
    // a save sends its event.
    EXPECT_TRUE(telemetry_.events().empty());
}

// Any file that opened can be saved as DOCX with its pictures, whatever its
// name: the page names it by its handle and never rebuilds its folder.
TEST_F(SaveTest, DocxFindsThePicturesOfAnyFileThatOpened) {
    // The lone byte E9 is not valid UTF-8, so this folder cannot be rebuilt from the text the page
    // shows.
    const fs::path folder = dir_ / "caf\xe9 \\ notes";  // not UTF-8, with a backslash
    spit(folder / "pic.png", tiny_png());
    spit(folder / "notes\\v2.md", "![alt](pic.png)\n");
    fs::create_directories(dir_ / "out");
    // The page reports ready first, so that the file handed out next is sent at once as an event
    // instead of waiting in the queue.
    call("frontend_ready");
    hand_out(folder / "notes\\v2.md");
    // The page is given the handle, which opens the file.
    const std::string handle = json::read_string(json::parse(events_.events().back().payload));
    const CommandReply opened = call("open_file_path", "{\"path\":" + json_text(handle) + "}");
    ASSERT_TRUE(opened.resolved) << opened.json;
    telemetry_.clear();
    EXPECT_EQ(*value(opened).if_object()->find("file_handle")->if_string(), handle);
    EXPECT_EQ(*value(opened).if_object()->find("file_name")->if_string(), "notes\\v2.md");

    // The document as the page holds it: its picture a path, not yet inline.
    const fs::path target = dir_ / "out" / "v2.docx";
    dialogs_.answer_path(target.string());
    // The relative pic.png can be found only through the folder behind the handle, as the target's
    // folder out does not hold it.
    const CommandReply saved =
        call("save_docx", save_args(document_json("pic.png"), ",\"sourceFile\":" + json_text(handle)));
    ASSERT_EQ(saved, (CommandReply{true, saved_json("v2.docx", target)}));
    EXPECT_EQ(only_event().name, "docx_saved");
    EXPECT_EQ(shown_image_urls(call("open_file_path", path_args(target))), std::vector<std::string>{png_uri()});

    // A handle the program did not hand out is refused.
    const CommandReply refused = call("save_docx", save_args("{}", ",\"sourceFile\":\"penloft-file:99\""));
    // The handle has the right form, but number 99 was never granted; the form alone opens
    // nothing.
    EXPECT_EQ(refused.json, command_error_json(CommandError{
                                "Not a file opened or chosen in this window: penloft-file:99", "unknown"}));
}

// Links planted in the chosen folder where a picture (or its folder) would
// go are never written through: the save fails naming the link, and
// nothing changes where it leads.
TEST_F(SaveTest, PlantedLinksAreNeverWrittenThrough) {
    const std::string picture = md5::hex_digest(tiny_png()) + ".png";
    const fs::path home = dir_ / "home";
    spit(home / ".bashrc", "alias ll='ls -l'\n");
    fs::create_directories(home / ".config" / "autostart");
    struct Case {
        fs::path folder;
        fs::path link;  // below the folder
        fs::path leads_to;
    };
    // The three cases are a link to an existing file, a link to a file not there yet, which a
    // write would create, and a link in place of the media folder itself.
    const Case cases[] = {
        {dir_ / "a", fs::path("media") / picture, home / ".bashrc"},
        {dir_ / "b", fs::path("media") / picture, home / ".config" / "autostart" / "evil.desktop"},
        {dir_ / "c", "media", home / ".config" / "autostart"},
    };
    for (const Case& c : cases) {
        // Makes the link's parent only: the media folder in the first two cases, just the chosen
        // folder in the third, where media must be the link.
        fs::create_directories((c.folder / c.link).parent_path());
        fs::create_symlink(c.leads_to, c.folder / c.link);
        dialogs_.answer_path((c.folder / "doc.md").string());
        const CommandReply reply = call("save_markdown", save_args(document_json(png_uri())));
        // The message names the picture first and then the link in its way, which in the third
        // case is the media folder and not the picture.
        const std::string message = "Failed to write " + (c.folder / "media" / picture).string() + ": " +
                                    (c.folder / c.link).string() + " is a symbolic link";
        EXPECT_EQ(reply.json, command_error_json(CommandError{message, "unknown"}));
        EXPECT_EQ(only_event().name, "markdown_save_failed");
        // Pictures are written before the text, so the refused picture means that no Markdown file
        // appears.
        EXPECT_FALSE(fs::exists(c.folder / "doc.md"));
    }
    EXPECT_EQ(slurp(home / ".bashrc"), "alias ll='ls -l'\n");
    EXPECT_FALSE(fs::exists(home / ".config" / "autostart" / "evil.desktop"));
    EXPECT_FALSE(fs::exists(home / ".config" / "autostart" / picture));
}

// A folder that is gone fails the save the same way whether the document
// has pictures or not, and is not made again.
TEST_F(SaveTest, AFolderThatIsGoneFailsTheSameWithOrWithoutPictures) {
    const fs::path gone = dir_ / "gone";
    const CommandError expected{"Failed to write file: No such file or directory (os error 2)", "file-not-found"};
    // With pic.png there is nothing to extract and the Markdown write fails; with inline data the
    // extraction meets the missing folder first. Both must give the same reply.
    for (const std::string& picture : {std::string("pic.png"), png_uri()}) {
        dialogs_.answer_path((gone / "doc.md").string());
        EXPECT_EQ(call("save_markdown", save_args(document_json(picture))).json, command_error_json(expected));
        EXPECT_EQ(only_event().name, "markdown_save_failed");
        // Making the media folder must not bring its missing parent back.
        EXPECT_FALSE(fs::exists(gone));
    }
}

// A target that is not a regular file is refused before anything is
// written: a FIFO would block the save, a device swallow it.
TEST_F(SaveTest, TargetsThatAreNotRegularFilesAreRefused) {
    // The check has to look through the link: the refusal names the character device behind it,
    // not the link.
    fs::create_symlink("/dev/null", dir_ / "null.md");
    fs::create_symlink("/dev/null", dir_ / "null.docx");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.md").c_str(), 0600), 0);
    // A reader, so that a write to the FIFO could not block this test.
    const int reader = ::open((dir_ / "pipe.md").c_str(), O_RDONLY | O_NONBLOCK);
    // Opened without blocking, the reading end succeeds even though no writer is there yet.
    ASSERT_GE(reader, 0);
    const std::string doc = document_json(png_uri());
    struct Case {
        const char* command;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"save_markdown", "null.md", "Failed to write file: it is a character device, not a regular file"},
        {"save_docx", "null.docx", "Failed to create file: it is a character device, not a regular file"},
        {"save_markdown", "pipe.md", "Failed to write file: it is a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        dialogs_.answer_path((dir_ / c.name).string());
        EXPECT_EQ(call(c.command, save_args(doc)).json, command_error_json(CommandError{c.message, "unknown"}));
        // Each refusal still sends a failure event, which this test does not examine.
        telemetry_.clear();
    }
    char byte = 0;
    // Zero means end of file: nothing is waiting and no writer holds the FIFO. A byte written by
    // the save would make this 1.
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "something was written to the FIFO";
    ::close(reader);
    EXPECT_FALSE(fs::exists(dir_ / "media")) << "no picture is written for a refused target";
}

}  // namespace
}  // namespace veltro::desktop
