/*
 * Exercises write_file_below() on real folders and symbolic links inside a scratch folder. The
 * cases cover plain writes and replacement, links standing at different depths of the relative
 * path, and names or folders that must be refused. Failures are checked together with their side
 * effects, since a refused write must also leave nothing behind.
 */
#include "common/write_below.h"

#include <gtest/gtest.h>

#include "common/scratch_testing.h"
#include "common/sys_error.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::spit;

class WriteBelowTest : public test_support::ScratchTest {};

TEST_F(WriteBelowTest, MakesTheMissingFoldersAndReplacesTheFile) {
    const fs::path docs = dir_ / "docs";
    fs::create_directories(docs);
    write_file_below(docs, "media/shots/a.png", "first");
    // The second write finds both folders present, which is no error, and renames its temporary
    // file over the first picture.
    write_file_below(docs, "media/shots/a.png", "second");
    EXPECT_EQ(slurp(docs / "media" / "shots" / "a.png"), "second");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(docs / "media" / "shots")) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";

    // The chosen folder may itself be reached through a link.
    fs::create_directory_symlink(docs, dir_ / "docs-link");
    write_file_below(dir_ / "docs-link", "b.png", "third");
    EXPECT_EQ(slurp(docs / "b.png"), "third");
}

// A link where a folder or the file would go is never followed: the write
// fails naming it, and nothing appears or changes at the link's target.
TEST_F(WriteBelowTest, LinksInTheWayFailNamingThem) {
    const fs::path docs = dir_ / "docs";
    const fs::path elsewhere = dir_ / "elsewhere";
    spit(elsewhere / "victim", "precious");
    fs::create_directories(docs / "final");
    fs::create_directories(docs / "dangling");
    fs::create_directory_symlink(elsewhere, docs / "media");
    fs::create_symlink(elsewhere / "victim", docs / "final" / "a.png");
    // This link's target does not exist, so a write that followed it would create a file there;
    // the link must be noticed without looking at its target.
    fs::create_symlink(elsewhere / "created", docs / "dangling" / "a.png");
    fs::create_directories(docs / "deep");
    fs::create_directory_symlink(elsewhere, docs / "deep" / "inner");

    struct Case {
        const char* relative;
        // The link the message must name: the first one met on the way down, so "media/sub/a.png"
        // reports "media" and never gets as far as "sub".
        fs::path link;
    };
    const Case cases[] = {
        {"media/a.png", docs / "media"},
        {"media/sub/a.png", docs / "media"},
        {"final/a.png", docs / "final" / "a.png"},
        {"dangling/a.png", docs / "dangling" / "a.png"},
        {"deep/inner/a.png", docs / "deep" / "inner"},
    };
    for (const Case& c : cases) {
        try {
            write_file_below(docs, c.relative, "picture");
            ADD_FAILURE() << c.relative << " was written";
        } catch (const SysFailure& failure) {
            EXPECT_EQ(failure.what(), "Failed to write " + (docs / c.relative).string() + ": " + c.link.string() +
                                          " is a symbolic link");
            EXPECT_EQ(failure.sys_error().code, ELOOP);
        }
    }
    // One check for each way through a link: overwriting its target, creating a dangling target,
    // and making a file or a folder inside a linked folder.
    EXPECT_EQ(slurp(elsewhere / "victim"), "precious");
    EXPECT_FALSE(fs::exists(elsewhere / "created"));
    EXPECT_FALSE(fs::exists(elsewhere / "a.png"));
    EXPECT_FALSE(fs::exists(elsewhere / "sub"));
}

TEST_F(WriteBelowTest, TheChosenFolderIsNeverMade) {
    const fs::path gone = dir_ / "gone";
    try {
        write_file_below(gone, "media/a.png", "picture");
        ADD_FAILURE() << "written";
    } catch (const SysFailure& failure) {
        // The error comes from opening the chosen folder, which happens before any subfolder is
        // made.
        EXPECT_EQ(failure.sys_error().code, ENOENT);
    }
    EXPECT_FALSE(fs::exists(gone));
    // dir_ is there, so these fail on the name alone: a parent step, an absolute path, a "."
    // component and an empty name are refused before anything is opened.
    for (const char* bad : {"../a.png", "/tmp/a.png", "media/./a.png", ""}) {
        EXPECT_THROW(write_file_below(dir_, bad, "picture"), SysFailure) << bad;
    }
}

}  // namespace
}  // namespace veltro
