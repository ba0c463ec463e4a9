// The open and paste commands through invoke_handler, on fakes.
#include "desktop/core/open.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "desktop/core/guarded.h"
#include "desktop/core/images.h"
#include "desktop/core/test_harness.h"
#include "convert/reader/reader.h"
#include "convert/writer/writer.h"
#include "docx/package_writer.h"
#include "docx/reader/reader.h"
#include "common/md5.h"
#include "desktop/core/page_document.h"
#include "markdown/reader.h"

namespace veltro::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::CoreTest;
using testing::ScopedEnv;
using testing::spit;
using testing::image_urls;
using testing::tiny_png;

// Fixture for the open and paste tests. Each test writes its input into dir_, sends a command
// through the handler, and then checks both the reply and the telemetry the command left behind.
class OpenTest : public CoreTest {
protected:
    // Opens a path as the file of the command line.
    CommandReply open_path(const fs::path& path) {
        // A path that was never handed out is refused by open_file_path, so the grant has to come
        // before the call.
        hand_out(path);
        return call("open_file_path", path_args(path));
    }
};

// Four kinds of picture source go in, and only the readable local file is replaced by a reference.
// The missing file, the remote address and the data URL must come out as they were written.
TEST_F(OpenTest, MarkdownWithLocalMissingRemoteAndDataPictures) {
    spit(dir_ / "docs" / "images" / "a.png", tiny_png());
    const std::string data = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
    spit(dir_ / "docs" / "Notes.MD", "# Notes\n\n![a](images/a.png) ![m](missing.png) ![r](https://example.org/r.png) ![d](" +
                                         data + ")\n\n- [ ] task\n- [x] done\n");
    const CommandReply reply = open_path(dir_ / "docs" / "Notes.MD");
    ASSERT_TRUE(reply.resolved) << reply.json;

    // The record: three texts, the pictures and the block places, in this
    // order; the document beside it.
    const std::string reference = md5::hex_digest(tiny_png()) + ".png";
    // The path goes through append_string because it has to be quoted and escaped as a JSON
    // string; the plain literals around it need no escaping.
    std::string expected = "{\"file_name\":\"Notes.MD\",\"file_path\":";
    json::append_string(expected, (dir_ / "docs" / "Notes.MD").string());
    expected += ",\"file_handle\":\"penloft-file:1\"";
    // The key is the digest of the picture's bytes plus an extension, so it depends on the content
    // and not on the name a.png.
    expected += ",\"pictures\":{\"" + reference + "\":\"data:image/png;base64," + base64_encode(tiny_png()) + "\"}";
    // The expected offsets come from running page_document again on the tree in the reply. Each
    // block gives a start and an end, so three blocks make six numbers.
    const PageDocument page = page_document(pandoc_to_json(document_of(reply)));
    ASSERT_EQ(page.blocks.size(), 6u);  // heading, paragraph, list
    expected += ",\"blocks\":[";
    for (std::size_t i = 0; i < page.blocks.size(); ++i) expected += (i ? "," : "") + std::to_string(page.blocks[i]);
    expected += "]}";
    EXPECT_EQ(reply.json, expected);
    EXPECT_EQ(reply.document, page.text);
    EXPECT_EQ(image_urls(document_of(reply)).front(), reference);

    // With references resolved through the reply's pictures, the first URL becomes the data URL of
    // a.png, and the other three stay in document order.
    EXPECT_EQ(shown_image_urls(reply),
              (std::vector<std::string>{"data:image/png;base64," + base64_encode(tiny_png()), "missing.png",
                                        "https://example.org/r.png", data}));

    const auto event = only_event();
    EXPECT_EQ(event.name, "markdown_opened");
    EXPECT_EQ(event.properties.size(), 3u);
    // The file is named Notes.MD, but the event carries the extension in lower case.
    EXPECT_EQ(event.properties.at("file_extension"), "md");
    // Opening by path reports "external"; the open dialog reports "dialog", as the OpenDialog test
    // checks.
    EXPECT_EQ(event.properties.at("source"), "external");
    EXPECT_EQ(event.properties.at("input_size_bytes"), fs::file_size(dir_ / "docs" / "Notes.MD"));
    EXPECT_EQ(event.context.at("encoding"), "utf-8");
    EXPECT_EQ(event.context.at("replacement_char_count"), 0);
    // Both the unchecked and the checked item count, which gives 2.
    EXPECT_EQ(event.context.at("b_task_list"), 2);
    EXPECT_EQ(event.context.at("test_stats_blocks"), 3);  // statistics were collected
}

TEST_F(OpenTest, CorpusDocxWithPictures) {
    const fs::path docx = testing::corpus_dir() / "docx" / "inline_images.docx";
    if (!fs::exists(docx)) GTEST_SKIP() << "corpus not found";
    // This setting names the subfolder of the media folder that receives the extracted pictures;
    // the directory count below looks in "pics".
    settings_.set("MediaPath", "pics");
    const CommandReply reply = open_path(docx);
    ASSERT_TRUE(reply.resolved) << reply.json;
    const std::vector<std::string> urls = shown_image_urls(reply);
    ASSERT_EQ(urls.size(), 2u);
    for (const std::string& url : urls) EXPECT_TRUE(url.starts_with("data:image/jpeg;base64,/9j/")) << url.substr(0, 40);
    EXPECT_EQ(*value(reply).if_object()->find("file_name")->if_string(), "inline_images.docx");

    // The pictures went through a private folder of this core.
    const auto folder = core_->media_folder.existing();
    ASSERT_TRUE(folder);
    // Exactly the owner's read, write and search bits may be set, so other accounts on the machine
    // cannot look at the extracted pictures.
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(std::distance(fs::directory_iterator(*folder / "pics"), fs::directory_iterator{}), 2);
    const auto event = only_event();
    EXPECT_EQ(event.name, "docx_opened");
    EXPECT_EQ(event.properties.at("file_extension"), "docx");
    // Destroying the core must delete the folder. Its path was copied into the local variable
    // beforehand, so it can still be checked afterwards.
    core_.reset();
    EXPECT_FALSE(fs::exists(*folder));
}

// However often a document draws a picture, and under whichever name, its
// bytes travel once: every Image names one reference, and the reply holds
// the Base64 once.
TEST_F(OpenTest, APictureDrawnManyTimesTravelsOnce) {
    // The extra bytes make a repeated copy costly and give the search below a long, distinctive
    // string. Both files get the same bytes under different names.
    const std::string picture = tiny_png() + std::string(3000, '\x7f');
    spit(dir_ / "p.png", picture);
    spit(dir_ / "same.png", picture);
    std::string md;
    // Every tenth picture uses the other name: i = 9, 19, 29 and 39 give four of same.png against
    // 36 of p.png.
    for (int i = 0; i < 40; ++i) md += i % 10 == 9 ? "![q](same.png)\n\n" : "![p](p.png)\n\n";
    spit(dir_ / "many.md", md);
    // The DOCX is made from the same Markdown, with dir_ as the folder its relative picture paths
    // are resolved against.
    docx::DocxPackage package = convert::write_docx(convert::SourceDocument{read_markdown(md, false), dir_}, {});
    docx::pack_docx(docx::build_docx_parts(package), dir_ / "many.docx");

    const std::string base64 = base64_encode(picture);
    for (const char* name : {"many.md", "many.docx"}) {
        SCOPED_TRACE(name);
        const CommandReply reply = open_path(dir_ / name);
        ASSERT_TRUE(reply.resolved) << reply.json.substr(0, 300);
        std::size_t copies = 0;
        // Each search resumes one character after the last hit, so a second copy anywhere in the
        // reply would be counted.
        for (std::size_t at = reply.json.find(base64); at != std::string::npos; at = reply.json.find(base64, at + 1)) {
            ++copies;
        }
        EXPECT_EQ(copies, 1u);
        const std::vector<std::string> urls = image_urls(document_of(reply));
        ASSERT_EQ(urls.size(), 40u);
        // All 40 images must equal the first, including the four written under the other name.
        EXPECT_EQ(std::count(urls.begin(), urls.end(), urls.front()), 40);
        EXPECT_EQ(shown_image_urls(reply).front(), "data:image/png;base64," + base64);
    }
}

// The command line's file is opened while the page loads; the page's ask
// for it gets that open's outcome, and a later ask opens it again.
TEST_F(OpenTest, AnOpenBegunEarlyIsHandedOverOnce) {
    spit(dir_ / "early.md", "# Early\n");
    hand_out(dir_ / "early.md");
    hand_out(dir_ / "missing.md");
    // Begun under another spelling of the path; the page names it by its handle.
    begin_open_file_path(*core_, (dir_ / "." / "early.md").string());
    // A failing open is begun early as well, because its failure has to be handed over just like a
    // success.
    begin_open_file_path(*core_, (dir_ / "missing.md").string());
    // Each finished open records one event, so two events mean both are done. The wait gives up
    // after 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && telemetry_.events().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(telemetry_.events().size(), 2u);
    // With the file gone, the successful reply below can only come from the open begun early.
    fs::remove(dir_ / "early.md");

    std::string handle_args = "{\"path\":";
    // The handle is granted for the path without the "." in it, so a match shows that both
    // spellings lead to the same early open.
    json::append_string(handle_args, core_->grants.grant((dir_ / "early.md").string()));
    const CommandReply early = call("open_file_path", handle_args + "}");
    ASSERT_TRUE(early.resolved) << early.json;
    EXPECT_EQ(std::get<Header>(document_of(early).blocks.at(0)).content, (Inlines{Str{"Early"}}));
    // The early failure is handed over too. A fresh attempt would also fail, but it would add a
    // third event, which the next line rules out.
    EXPECT_FALSE(call("open_file_path", path_args(dir_ / "missing.md")).resolved);
    EXPECT_EQ(telemetry_.events().size(), 2u);

    // The early outcome was used up by the first ask, so this one reads the disk, finds no file
    // and records the third event.
    EXPECT_FALSE(call("open_file_path", path_args(dir_ / "early.md")).resolved);  // opened anew
    EXPECT_EQ(telemetry_.events().size(), 3u);
}

// A long document comes in two parts: the reply holds the first, and the
// rest is asked for once by its token.
TEST_F(OpenTest, ALongDocumentComesInTwoParts) {
    std::string md;
    // Five thousand short paragraphs make the JSON long enough to be split, while each single
    // block stays small, which the size check below relies on.
    for (int i = 0; i < 5000; ++i) md += "Paragraph " + std::to_string(i) + " of a long document, with *some* words.\n\n";
    spit(dir_ / "long.md", md);
    const CommandReply reply = open_path(dir_ / "long.md");
    ASSERT_TRUE(reply.resolved) << reply.json.substr(0, 300);
    json::Value result = value(reply);
    const json::Value* token = result.if_object()->find("rest");
    ASSERT_TRUE(token && token->if_string());
    // The cut falls at the end of the first block that reaches kDocumentHead, so the first part
    // may exceed that size, but only by less than one of these small paragraphs.
    EXPECT_LT(reply.document->size(), kDocumentHead + 1000);

    const CommandReply rest = call("document_rest", "{\"token\":\"" + *token->if_string() + "\"}");
    ASSERT_TRUE(rest.resolved) << rest.json;
    // The JSON part is empty because the remaining text travels beside it, in the reply's
    // document.
    EXPECT_EQ(rest.json, "{}");
    // Neither part has to be valid JSON alone; joined in order they must parse to the same tree as
    // reading the Markdown directly.
    EXPECT_EQ(pandoc_from_json(*reply.document + *rest.document), read_markdown(md, false));
    // Fetching the rest gives it up, so the same token is rejected the second time.
    EXPECT_EQ(call("document_rest", "{\"token\":\"" + *token->if_string() + "\"}"),
              (CommandReply{false, "\"No rest of a document is held as " + *token->if_string() + "\""}));
}

// Compares two ways of reading one package: the open command's reading by body child, and a parse
// of the whole package followed by a single read.
TEST_F(OpenTest, BigDocxGivesTheTreeOfTheWholePackageRead) {
    // Big enough to be read a body child at a time.
    std::string md = "# Big\n\n![p](data:image/png;base64," + base64_encode(tiny_png()) + ")\n\n";
    for (int i = 0; i < 12000; ++i) md += "Paragraph " + std::to_string(i) + " with *some* text, a [link](#big).\n\n";
    docx::DocxPackage package = convert::write_docx(convert::SourceDocument{read_markdown(md, false), dir_}, {});
    const fs::path file = dir_ / "big.docx";
    docx::pack_docx(docx::build_docx_parts(package), file);
    const std::string bytes = testing::slurp(file);
    // Guards the test's premise: below this size the command would not take the streamed way, and
    // the comparison would prove nothing about it.
    ASSERT_GE(docx::PackageReader(bytes, {}).main_document_size(), convert::kStreamedBodyFrom);

    const CommandReply reply = open_path(file);
    ASSERT_TRUE(reply.resolved) << reply.json.substr(0, 300);
    convert::ReadOptions options;
    // The reference read extracts into its own folder, apart from the one the core uses.
    options.directory = dir_ / "whole";
    options.media = "media";
    ShownPictures pictures;
    // The pictures are embedded here as well, since the opened document holds references and not
    // file paths; without this step the trees would differ.
    const Pandoc whole =
        embed_local_images(convert::read_docx(docx::parse_docx_package(bytes), options), dir_ / "whole", pictures);
    const Pandoc shown = document_of(reply);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two trees of some 12000 blocks.
    EXPECT_TRUE(shown == whole);
    EXPECT_EQ(image_urls(shown).size(), 1u);
}

// The temporary media folder is made only when a picture needs it: a DOCX
// without pictures opens when it cannot be made, and one with pictures says
// what failed (not that the file is missing).
TEST_F(OpenTest, TheMediaFolderIsMadeWhenAPictureNeedsIt) {
    // The temporary directory points to a folder that does not exist, so a folder for pictures
    // cannot be made inside it.
    const ScopedEnv tmpdir("TMPDIR", (dir_ / "gone").c_str());
    // Converts Markdown to a DOCX in dir_ and returns its path, so the file lists below can be
    // built in place.
    const auto write = [&](const std::string& name, const std::string& md) {
        docx::DocxPackage package = convert::write_docx(convert::SourceDocument{read_markdown(md, false), dir_}, {});
        docx::pack_docx(docx::build_docx_parts(package), dir_ / name);
        return dir_ / name;
    };
    std::string big = "# Big\n\n";  // read a body child at a time
    for (int i = 0; i < 12000; ++i) big += "Paragraph " + std::to_string(i) + " with *some* text.\n\n";
    const std::string picture = "![p](data:image/png;base64," + base64_encode(tiny_png()) + ")\n";
    // A small and a large file cover both ways of reading a DOCX; neither holds a picture, so both
    // must open.
    for (const fs::path& file : {write("plain.docx", "# Plain\n\nText.\n"), write("big.docx", big)}) {
        const CommandReply reply = open_path(file);
        EXPECT_TRUE(reply.resolved) << reply.json.substr(0, 300);
        EXPECT_EQ(only_event().name, "docx_opened");
    }
    // Neither open may have made the media folder, or the missing parent folder on its behalf.
    EXPECT_EQ(core_->media_folder.existing(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "gone"));

    const std::string failure = "Failed to create the temporary folder for pictures " +
                                core_->media_folder.path().string() +
                                ": No such file or directory (os error 2)";
    // In the large file the picture follows 12000 paragraphs, so the failure arises late in a
    // streamed read and must still be reported in the same words.
    for (const fs::path& file : {write("picture.docx", "# Picture\n\n" + picture), write("big-picture.docx", big + picture)}) {
        ::testing::internal::CaptureStderr();
        const CommandReply reply = open_path(file);
        ::testing::internal::GetCapturedStderr();
        // The category stays "unknown" although the text ends like that of a missing document,
        // which is "file-not-found". The page must not tell the user that the opened file is gone.
        EXPECT_EQ(reply.json, command_error_json(CommandError{failure, "unknown"})) << file;
        const auto event = only_event();
        EXPECT_EQ(event.name, "docx_open_failed");
        EXPECT_EQ(event.properties.at("error"), failure);
    }
    // The failed attempts leave the folder's path under the missing directory; no other place is
    // chosen instead.
    EXPECT_EQ(core_->media_folder.path().parent_path(), dir_ / "gone");
}

// Eight opens are started without waiting for one another, alternating between a DOCX with
// pictures and a Markdown file.
TEST_F(OpenTest, ConcurrentOpensShareTheMediaFolder) {
    const fs::path docx = testing::corpus_dir() / "docx" / "inline_images.docx";
    if (!fs::exists(docx)) GTEST_SKIP() << "corpus not found";
    spit(dir_ / "a.md", "![p](p.png)\n");
    spit(dir_ / "p.png", tiny_png());
    hand_out(docx);
    hand_out(dir_ / "a.md");
    std::vector<std::future<CommandReply>> replies;
    // The callbacks keep a reference to this vector and fill it by index, so it gets its full size
    // here and must not grow afterwards.
    std::vector<std::promise<CommandReply>> promises(8);
    for (std::size_t i = 0; i < promises.size(); ++i) {
        replies.push_back(promises[i].get_future());
        // Odd numbers open the DOCX and even ones the Markdown file, so both kinds are in flight
        // at once.
        invoke_handler(*core_, "open_file_path", path_args(i % 2 ? docx : dir_ / "a.md"),
                       [&promises, i](CommandReply r) { promises[i].set_value(std::move(r)); });
    }
    std::vector<std::string> documents;
    for (auto& reply : replies) {
        // Waits for the reply of this index. The results are therefore in the order of the
        // requests, whatever order the opens finish in.
        const CommandReply r = reply.get();
        ASSERT_TRUE(r.resolved) << r.json;
        documents.push_back(r.document.value_or(""));
    }
    // Replies 2 to 7 are compared with reply 0 or 1, whichever opened the same file. Opens that
    // disturbed each other's pictures would show up as a difference.
    for (std::size_t i = 2; i < documents.size(); ++i) EXPECT_EQ(documents[i], documents[i % 2]);
    EXPECT_EQ(telemetry_.events().size(), 8u);
}

TEST_F(OpenTest, FailuresAndTheirEvents) {
    spit(dir_ / "report.txt", "text");
    spit(dir_ / "broken.docx", "not a zip at all");
    // A directory with a Markdown extension passes the check of the type and must fail at the
    // read.
    fs::create_directories(dir_ / "folder.md");
    // Never read: a FIFO would block the worker, a device be read without end.
    fs::create_symlink("/dev/null", dir_ / "null.md");
    fs::create_symlink("/dev/zero", dir_ / "zero.docx");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.md").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string message;
        std::string category;
        std::string event;
        std::string extension;
    };
    // README has no extension, so its message ends after the colon. It is never created either,
    // yet the error is about its type: the type is checked before the disk. Unsupported types are
    // reported under the Markdown event.
    const Case cases[] = {
        {dir_ / "README", "Unsupported file type: ", "unknown", "markdown_open_failed", ""},
        {dir_ / "report.txt", "Unsupported file type: txt", "unknown", "markdown_open_failed", "txt"},
        {dir_ / "gone.md", "Failed to read file: No such file or directory (os error 2)", "file-not-found",
         "markdown_open_failed", "md"},
        {dir_ / "folder.md", "Failed to read file: Is a directory (os error 21)", "unknown", "markdown_open_failed",
         "md"},
        {dir_ / "gone.docx", "Failed to read file: No such file or directory (os error 2)", "file-not-found",
         "docx_open_failed", "docx"},
        {dir_ / "broken.docx", "Failed to parse DOCX: ZipError(InvalidArchive(\"Invalid zip header\"))",
         "invalid-docx-format", "docx_open_failed", "docx"},
        {dir_ / "null.md", "Failed to read file: it is a character device, not a regular file", "unknown",
         "markdown_open_failed", "md"},
        {dir_ / "zero.docx", "Failed to read file: it is a character device, not a regular file", "unknown",
         "docx_open_failed", "docx"},
        {dir_ / "pipe.md", "Failed to read file: it is a FIFO, not a regular file", "unknown", "markdown_open_failed",
         "md"},
    };
    for (const Case& c : cases) {
        const CommandReply reply = open_path(c.path);
        EXPECT_FALSE(reply.resolved);
        EXPECT_EQ(reply.json, command_error_json(CommandError{c.message, c.category})) << c.path;
        // One event is expected for each failed open, and it must carry the same message and
        // category as the reply.
        const auto event = only_event();
        EXPECT_EQ(event.name, c.event);
        EXPECT_EQ(event.properties.at("error"), c.message);
        EXPECT_EQ(event.properties.at("error_category"), c.category);
        EXPECT_EQ(event.properties.at("file_extension"), c.extension);
        // A file that is not there has no size to report, so the event says 0 and does not leave
        // the property out.
        if (!fs::exists(c.path)) {
            EXPECT_EQ(event.properties.at("input_size_bytes"), 0);
        }
    }
}

// The engine's intake: the label is recorded before the checks, the counts
// only for text that passed them.
TEST_F(OpenTest, ArchivesAndBinaryFilesAreNoMarkdown) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string_view reason;
        std::string_view encoding;
    };
    // The lengths are given because the bytes contain nulls, where a plain C string would end. The
    // first case holds nulls too but is reported as an archive, so the archive check comes first.
    const Case cases[] = {
        {"report.md", std::string("PK\x03\x04\x14\0\0\0", 8), "looks like a ZIP/DOCX archive", "utf-16-no-bom"},
        {"nul.markdown", std::string("# Title\n\0", 9), "contains null bytes", "utf-16-no-bom"},
        {"utf16.md", std::string("\xFF\xFE#\0 \0T\0i\0t\0l\0e\0", 14), "contains null bytes", "utf-16-le"},
    };
    for (const Case& c : cases) {
        spit(dir_ / c.name, c.bytes);
        const CommandReply reply = open_path(dir_ / c.name);
        EXPECT_FALSE(reply.resolved) << c.name;
        // Unlike the read errors, this message starts with the full path of the file.
        const std::string message =
            (dir_ / c.name).string() + " is not a valid Markdown file (" + std::string(c.reason) + ")";
        EXPECT_EQ(reply.json, command_error_json(CommandError{message, "invalid-markdown-format"}));
        const auto event = only_event();
        EXPECT_EQ(event.name, "markdown_open_failed");
        EXPECT_EQ(event.properties.at("error"), message);
        EXPECT_EQ(event.context.at("encoding"), c.encoding);
        // The count must be absent, not zero: the text was rejected before replacements were
        // counted.
        EXPECT_EQ(event.context.count("replacement_char_count"), 0u);
    }
}

TEST_F(OpenTest, EncodingsAndEmptyFiles) {
    // The byte E9 followed by a newline is not valid UTF-8. The file still opens, with that one
    // byte replaced, hence the count of 1.
    spit(dir_ / "legacy.md", "# Caf\xE9\n");
    const CommandReply legacy = open_path(dir_ / "legacy.md");
    ASSERT_TRUE(legacy.resolved);
    const auto event = only_event();
    EXPECT_EQ(event.context.at("encoding"), "non-utf8-legacy");
    EXPECT_EQ(event.context.at("replacement_char_count"), 1);

    spit(dir_ / "empty.markdown", "");
    const CommandReply empty = open_path(dir_ / "empty.markdown");
    // An empty file is a valid document without blocks, not an error.
    ASSERT_TRUE(empty.resolved);
    EXPECT_TRUE(document_of(empty).blocks.empty());
    const auto empty_event = only_event();
    EXPECT_EQ(empty_event.properties.at("input_size_bytes"), 0);
    // The extension is reported as written; "markdown" is not shortened to "md".
    EXPECT_EQ(empty_event.properties.at("file_extension"), "markdown");
}

TEST_F(OpenTest, ForcedFailureAfterTheRead) {
    // The invalid byte gives a replacement count of 1, which lets the event show that the text was
    // decoded before the forced failure.
    spit(dir_ / "a.md", "text with \xff\n");
    const ScopedEnv force(kForceErrorVariable.data(), "1");
    ::testing::internal::CaptureStderr();
    const CommandReply md = open_path(dir_ / "a.md");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The page gets only the general support text, while the real reason goes to the error stream
    // and the event.
    EXPECT_EQ(md.json, command_error_json(CommandError{kSupport, "unknown"}));
    EXPECT_EQ(err, "Veltro panic: Simulated conversion failure for diagnostics testing\n");
    const auto event = only_event();
    EXPECT_EQ(event.name, "markdown_open_failed");
    EXPECT_EQ(event.properties.at("error"), "Simulated conversion failure for diagnostics testing");
    EXPECT_EQ(event.context.at("encoding"), "non-utf8-legacy");
    EXPECT_EQ(event.context.at("replacement_char_count"), 1);

    const fs::path docx = testing::corpus_dir() / "docx" / "image.docx";
    // Returns without marking the test as skipped, because the Markdown half above has already
    // been checked.
    if (!fs::exists(docx)) return;
    ::testing::internal::CaptureStderr();
    const CommandReply d = open_path(docx);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.json, command_error_json(CommandError{kSupport, "unknown"}));
    EXPECT_EQ(only_event().name, "docx_open_failed");
    // No picture was extracted.
    const auto folder = core_->media_folder.existing();
    // Either no folder was made or it holds nothing; both show that the failure came before any
    // extraction.
    EXPECT_TRUE(!folder || fs::is_empty(*folder));
}

TEST_F(OpenTest, OpenDialog) {
    spit(dir_ / "My Notes.md", "Hello\n");
    dialogs_.cancel();
    const CommandReply cancelled = call("open_file");
    // Cancelling is a success with a null result, not an error, and it leaves no event.
    EXPECT_EQ(cancelled, (CommandReply{true, "null"}));
    EXPECT_TRUE(telemetry_.events().empty());

    // The dialog answers with a file URL, so "%20" must be turned back into a space to find "My
    // Notes.md".
    dialogs_.answer(DialogEntry{ChosenUrl{"file://" + (dir_ / "My%20Notes.md").string()}});
    const CommandReply opened = call("open_file");
    ASSERT_TRUE(opened.resolved) << opened.json;
    EXPECT_EQ(*value(opened).if_object()->find("file_name")->if_string(), "My Notes.md");
    EXPECT_EQ(only_event().properties.at("source"), "dialog");
    // The picked file may be opened again by path.
    EXPECT_TRUE(call("open_file_path", path_args(dir_ / "My Notes.md")).resolved);
    // Drops the event of the repeated open, so that the check for no events below concerns only
    // the rejected URL.
    telemetry_.clear();

    dialogs_.answer(DialogEntry{ChosenUrl{"https://example.org/a.md"}});
    // A URL that is not a file URL fails before an open begins, which is why no open failure is
    // recorded.
    EXPECT_EQ(call("open_file").json,
              command_error_json(CommandError{"Invalid path: not a file URL: https://example.org/a.md", "unknown"}));
    EXPECT_TRUE(telemetry_.events().empty());

    const auto asked = dialogs_.asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_FALSE(asked[0].save);
    EXPECT_EQ(asked[0].filters, (std::vector<FileFilter>{{"Documents", {"md", "markdown", "mdx", "docx"}},
                                                          {"Markdown", {"md", "markdown", "mdx"}},
                                                          {"Word Document", {"docx"}}}));
}

TEST_F(OpenTest, OnlyPathsHandedOutOrPickedAreOpened) {
    spit(dir_ / "a.md", "secret\n");
    const CommandReply refused = call("open_file_path", path_args(dir_ / "a.md"));
    EXPECT_EQ(refused.json, command_error_json(CommandError{
                                "Not a file opened or chosen in this window: " + (dir_ / "a.md").string(), "unknown"}));
    // The refusal comes before the open starts, so the file is not read and telemetry stays empty.
    EXPECT_TRUE(telemetry_.events().empty());
    hand_out(dir_ / "a.md");
    // The grant covers the file and not one spelling of its path: the extra "." still matches.
    EXPECT_TRUE(call("open_file_path", path_args(dir_ / "." / "a.md")).resolved);
}

TEST_F(OpenTest, PasteConvertsTheText) {
    // Front matter, a relative picture and inline HTML are combined, to see how each fares without
    // a file behind the text.
    const std::string markdown = "---\ntitle: x\n---\n\nHi ![p](local.png) <b>x</b>\n";
    std::string args = "{\"markdown\":";
    json::append_string(args, markdown);
    const CommandReply reply = call("parse_markdown", args + "}");
    ASSERT_TRUE(reply.resolved) << reply.json;
    const Pandoc doc = document_of(reply);
    ASSERT_FALSE(doc.blocks.empty());
    // The front matter is kept as a raw block at the head of the document.
    const auto* yaml = std::get_if<RawBlock>(&doc.blocks.front());
    ASSERT_TRUE(yaml);
    EXPECT_EQ(yaml->format, "yaml");
    Pandoc copy = doc;
    EXPECT_EQ(image_urls(copy), std::vector<std::string>{"local.png"});  // unchanged: no folder to look in
    const auto event = only_event();
    EXPECT_EQ(event.name, "markdown_pasted");
    // The size is the only property: pasted text has no file extension and no source. The missing
    // encoding below fits this too, as no file was decoded.
    EXPECT_EQ(event.properties.size(), 1u);
    EXPECT_EQ(event.properties.at("input_size_bytes"), markdown.size());
    EXPECT_EQ(event.context.count("encoding"), 0u);
    EXPECT_EQ(event.context.count("test_stats_blocks"), 1u);

    // The Preserve-HTML setting applies to the next paste.
    const auto html_of = [&](const char* preserve) {
        settings_.set("PreserveHTML", preserve);
        const CommandReply r = call("parse_markdown", R"({"markdown":"<div>x</div>\n"})");
        // Removes the event of this paste; otherwise the only_event call after the Cyrillic paste
        // would find several.
        telemetry_.clear();
        return document_of(r);
    };
    EXPECT_NE(html_of("Enabled"), html_of("Disabled"));
    // The value is matched with its case: "enabled" does not switch the setting on and gives the
    // same tree as "Disabled".
    EXPECT_EQ(html_of("enabled"), html_of("Disabled"));

    const CommandReply cyrillic = call("parse_markdown", R"({"markdown":"Приветмиры"})");
    EXPECT_TRUE(cyrillic.resolved);
    // The block starts at its opening brace. In "]}]" the brace closes the paragraph, so adding 2
    // gives the place just after it, the exclusive end.
    EXPECT_EQ(cyrillic.json, "{\"blocks\":[" + std::to_string(cyrillic.document->find("{\"t\":\"Para\"")) + "," +
                                 std::to_string(cyrillic.document->find("]}]") + 2) + "]}");
    EXPECT_NE(cyrillic.document->find("\\u041f\\u0440"), std::string::npos);  // "Пр" as escapes
    EXPECT_EQ(only_event().properties.at("input_size_bytes"), 20);  // ten letters, two bytes each
}

TEST_F(OpenTest, PasteUnderForcedFailure) {
    // An empty value is enough: the variable only has to be set for the failure to be forced.
    const ScopedEnv force(kForceErrorVariable.data(), "");
    ::testing::internal::CaptureStderr();
    const CommandReply reply = call("parse_markdown", R"({"markdown":"text"})");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.json, command_error_json(CommandError{kSupport, "unknown"}));
    const auto event = only_event();
    EXPECT_EQ(event.name, "markdown_paste_failed");
    EXPECT_EQ(event.properties.at("error"), "Simulated conversion failure for diagnostics testing");
    EXPECT_EQ(event.properties.at("error_category"), "unknown");
    // The size of the pasted text, four bytes, is reported even though the conversion failed.
    EXPECT_EQ(event.properties.at("input_size_bytes"), 4);
}

}  // namespace
}  // namespace veltro::desktop
