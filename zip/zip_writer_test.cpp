/*
 * Checks the writer from three sides: its bytes must equal those libzip writes for the same
 * entries, its archives must read back through Archive and outside tools, and bad input must be
 * refused with a given kind and text. Sample supplies one list of entries for the first two.
 * archive_bytes then serves as the reference for write_archive, which is run on a regular file, on
 * a pipe and on a device that is always full.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <list>
#include <thread>

#include "common/sys_error.h"
#include "zip/reader.h"
#include "zip/writer.h"
#include "zip/zip_test_util.h"

namespace veltro::zip {
namespace {

using testing::Entries;

constexpr std::uint32_t kFile = 0100755;
constexpr std::uint32_t kFolder = 040755;

// A package-like list: folders first, empty and binary files, an entry in
// pieces, a non-ASCII name.
struct Sample {
    std::string binary;
    std::string big;
    // The views in here point into `binary` and `big`, so those must be filled first and must
    // outlive any use of the entries. A copy of a Sample would still refer to the original's
    // strings.
    std::vector<WriteEntry> entries;
    Sample() : binary(5000, '\0'), big(200000, 'x') {
        // 131 is odd, so each run of 256 bytes holds every byte value once.
        for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 % 256);
        // The document is cut into pieces of 70000, 0 and 130000 bytes, so an empty piece in the
        // middle is covered too.
        const std::string_view all(big);
        entries = {
            {"word/", {}, kFolder},
            {"_rels/", {}, kFolder},
            {"[Content_Types].xml", {"<Types/>"}, kFile},
            {"word/document.xml", {all.substr(0, 70000), "", all.substr(70000)}, kFile},
            {"word/empty.xml", {}, kFile},
            {"word/media/", {}, kFolder},
            {"word/media/im\xC3\xA4ge1.png", {binary}, kFile},
            {"ctl\ttab", {"t"}, kFile},
        };
    }
};

std::string joined(const WriteEntry& e) {
    std::string out;
    for (const std::string_view piece : e.data) out += piece;
    return out;
}

std::string libzip_archive(const std::vector<WriteEntry>& entries, const std::string& path) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(za, nullptr);
    if (!za) return {};
    // A list, because adding to it never moves the strings already there, and libzip holds
    // pointers to them until zip_close.
    std::list<std::string> kept;  // libzip reads the bytes when it closes
    for (const WriteEntry& e : entries) {
        const std::string name(e.name);
        zip_int64_t index;
        if (name.back() == '/') {
            index = zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            const std::string& bytes = kept.emplace_back(joined(e));
            zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
            index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
            zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        EXPECT_GE(index, 0) << name;
        // Fixes what libzip would otherwise fill in by itself, so the bytes can match: date 33 is
        // (1 << 5) | 1, the DosTime default, and the Unix mode belongs in the upper 16 bits of the
        // attributes.
        zip_file_set_dostime(za, static_cast<zip_uint64_t>(index), 0, 33, 0);
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, e.unix_mode << 16);
    }
    EXPECT_EQ(zip_close(za), 0);
    return testing::slurp(path);
}

class ZipWriter : public testing::ScratchDir {};

TEST_F(ZipWriter, SameBytesAsLibzipAndThroughAFile) {
    const Sample sample;
    const std::string ours = archive_bytes(sample.entries);
    EXPECT_EQ(ours, libzip_archive(sample.entries, (dir_ / "libzip.zip").string()));

    const std::string path = (dir_ / "fd.zip").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    write_archive(fd, sample.entries);
    ::close(fd);
    EXPECT_EQ(testing::slurp(path), ours);
}

TEST_F(ZipWriter, RoundTripAndOtherReaders) {
    const Sample sample;
    // Both values differ from the defaults, so a writer that ignored `when` would be noticed. The
    // time 0x6000 has 12 in its hour bits.
    const std::string bytes = archive_bytes(sample.entries, DosTime{0x6000, 0x5A21});
    const Archive archive(bytes);
    ASSERT_EQ(archive.entries().size(), sample.entries.size());
    std::string names;
    for (std::size_t i = 0; i < sample.entries.size(); ++i) {
        const Entry& e = archive.entries()[i];
        EXPECT_EQ(e.name, sample.entries[i].name);
        EXPECT_EQ(archive.read(i), joined(sample.entries[i])) << e.name;
        EXPECT_EQ(e.method, kStored);
        EXPECT_EQ(e.external_attributes >> 16, sample.entries[i].unix_mode);
        EXPECT_EQ(e.dos_time, 0x6000);
        EXPECT_EQ(e.dos_date, 0x5A21);
        EXPECT_EQ(e.version_made_by >> 8, 3) << "Unix";
        // The UTF-8 flag is expected only on the name that needs it, the one with a byte of 0xC3;
        // plain ASCII names go without.
        EXPECT_EQ((e.flags & 0x800) != 0, e.name.find('\xC3') != std::string::npos) << e.name;
        names += e.name + "\n";
    }
    testing::spit(dir_ / "out.zip", bytes);
    if (testing::have_tool("unzip")) {
        EXPECT_EQ(run("unzip -t out.zip"), 0);
    }
    if (testing::have_tool("python3")) {
        testing::spit(dir_ / "check.py",
                      "import zipfile, sys\n"
                      "z = zipfile.ZipFile('out.zip')\n"
                      "assert z.testzip() is None\n"
                      "sys.stdout.write(''.join(n + '\\n' for n in z.namelist()))\n");
        // namelist() gives archive order, so this compares the order of the entries along with
        // their names.
        ASSERT_EQ(run("python3 check.py > names.txt"), 0);
        EXPECT_EQ(testing::slurp(dir_ / "names.txt"), names);
    }
    // With no entries, the archive is just the 22-byte end record, with every field after the
    // signature zero.
    EXPECT_EQ(archive_bytes({}), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipWriterRefusals, KindAndText) {
    // One more than a 16-bit entry count can hold.
    const std::vector<WriteEntry> many(65536, WriteEntry{"a", {}, kFile});
    struct Case {
        std::vector<WriteEntry> entries;
        ErrorKind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{{"d/", {"data"}, kFolder}}, ErrorKind::InvalidArchive, "folder \"d/\" has data"},
        {{{"", {"data"}, kFile}}, ErrorKind::InvalidArchive, "an entry has an empty name"},
        {{{"a\xFF", {"data"}, kFile}}, ErrorKind::InvalidArchive, "entry name \"a\xFF\" is not UTF-8"},
        {{{"a\x01", {"data"}, kFile}}, ErrorKind::InvalidArchive, "entry name \"a\x01\" holds a control character"},
        {many, ErrorKind::UnsupportedArchive,
         "the archive would hold 65536 entries, more than 65535 (ZIP64 archives are not written)"},
    };
    for (const auto& c : cases) {
        try {
            archive_bytes(c.entries);
            // Reached only when nothing was thrown; without it, an accepted bad input would pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const ZipError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.text(), c.text);
        }
    }
}

TEST(ZipWriterFd, PartialWritesResumeAndFailuresAreSystemErrors) {
    // A pipe takes a little at a time, so writes come back short.
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b'), c(3, 'c');
    const std::vector<WriteEntry> entries = {{"a", {a}, kFile}, {"b", {b}, kFile}, {"c", {c}, kFile}};
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    // The reader must run alongside the writer: the archive exceeds 2 MiB, and a full pipe blocks
    // the writer until something is read.
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    write_archive(fds[1], entries);
    ::close(fds[1]);
    // The write end is closed before this, otherwise read would never return 0 and the join would
    // hang. `received` is used here only after the join, so the threads do not share it.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received, archive_bytes(entries));

    // Writes to this device fail with ENOSPC, which gives a known error code to look for.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    try {
        write_archive(full, entries);
        ADD_FAILURE() << "no failure";
    } catch (const SysFailure& e) {
        EXPECT_EQ(e.sys_error().code, ENOSPC);
    }
    ::close(full);
}

}  // namespace
}  // namespace veltro::zip
