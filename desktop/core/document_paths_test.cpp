/*
 * Checks the path helpers against tables of inputs and exact results: how a path is split for
 * display, how a default file name is built from a source, and how a dialog's answer becomes a
 * plain path or an error. The rows dwell on the edges: missing parts, leading dots, bytes that are
 * not UTF-8 and escapes in file URLs.
 */
#include "desktop/core/document_paths.h"

#include <gtest/gtest.h>

namespace veltro::desktop {
namespace {

TEST(DocumentPaths, NamesExtensionsAndFolders) {
    struct Case {
        std::string path;
        std::string name;
        std::string extension;
        std::string folder;
    };
    // A leading dot starts a name, not an extension, so ".md" has none. A stray byte costs only
    // the parts that hold it: "bad\xff.md" loses its name but keeps "md", while "x.m\xff" loses
    // both.
    const Case cases[] = {
        {"/docs/Notes.MD", "Notes.MD", "md", "/docs"},
        {"Notes.Markdown", "Notes.Markdown", "markdown", "."},
        {"/docs/report.txt", "report.txt", "txt", "/docs"},
        {"/docs/README", "README", "", "/docs"},
        {"/docs/.md", ".md", "", "/docs"},
        {"/docs/a.tar.DOCX", "a.tar.DOCX", "docx", "/docs"},
        {"/docs/ÜBER.MDX", "ÜBER.MDX", "mdx", "/docs"},
        {"/docs/sub/", "sub", "", "/docs"},
        {"/docs/..", "Untitled", "", "/docs"},
        {"/", "Untitled", "", "/"},
        {"", "Untitled", "", "."},
        {"/docs/bad\xff.md", "Untitled", "md", "/docs"},
        {"/docs/x.m\xff", "Untitled", "", "/docs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_file_name(c.path), c.name) << c.path;
        EXPECT_EQ(lowered_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
    }
    // For display the stray byte becomes U+FFFD (EF BF BD) and the rest of the path stays.
    EXPECT_EQ(display_path("/docs/bad\xff.md"), "/docs/bad\xEF\xBF\xBD.md");
}

TEST(DocumentPaths, DefaultFileNameTakesTheStem) {
    EXPECT_EQ(default_file_name("Pasted Content", "md"), "Pasted Content.md");
    EXPECT_EQ(default_file_name("/home/me/report.docx", "md"), "report.md");
    // Only the last extension gives way, so ".tar" stays.
    EXPECT_EQ(default_file_name("archive.tar.gz", "docx"), "archive.tar.docx");
    EXPECT_EQ(default_file_name(".hidden", "md"), ".hidden.md");
    // No source, an empty one and one that is not valid UTF-8 fall back to "document".
    EXPECT_EQ(default_file_name(std::nullopt, "md"), "document.md");
    EXPECT_EQ(default_file_name("", "docx"), "document.docx");
    EXPECT_EQ(default_file_name("bad\xff.md", "md"), "document.md");
}

TEST(DocumentPaths, DialogEntriesBecomePaths) {
    EXPECT_EQ(entry_to_path(ChosenPath{"/home/me/a.md"}).path, "/home/me/a.md");
    EXPECT_EQ(entry_to_path(ChosenUrl{"file:///home/me/My%20Notes.md"}).path, "/home/me/My Notes.md");
    // An upper-case scheme is accepted, and localhost does not count as another host.
    EXPECT_EQ(entry_to_path(ChosenUrl{"FILE://localhost/tmp/a.md"}).path, "/tmp/a.md");
    struct Bad {
        DialogEntry entry;
        std::string error;
    };
    // The NUL row is the one URL error here that leaves the URL out of its text.
    const Bad bad[] = {
        {ChosenUrl{"https://example.org/a.md"}, "Invalid path: not a file URL: https://example.org/a.md"},
        {ChosenUrl{"file://server/share/a.md"}, "Invalid path: file URL names another host: file://server/share/a.md"},
        {ChosenUrl{"file:///tmp/a%00.md"}, "Invalid path: file URL names a path with a NUL byte"},
        {ChosenUrl{"file:///tmp/a%zz.md"}, "Invalid path: file URL with a malformed escape: file:///tmp/a%zz.md"},
        {ChosenPath{""}, "Invalid path: the dialog gave an empty path"},
    };
    for (const Bad& b : bad) {
        const EntryPath got = entry_to_path(b.entry);
        EXPECT_FALSE(got.path);
        EXPECT_EQ(got.error, b.error);
    }
}

}  // namespace
}  // namespace veltro::desktop
