/*
 * Checks Archive and EntryStream against deliberately broken archives and against what libzip
 * reads from the same bytes. Broken ones mostly start as a valid one-entry archive from make_zip;
 * set16, set32 and with_central_extra then change header fields, located by counting back from the
 * end record, and outcome folds opening and reading into one string to compare. Sound archives
 * come from make_zip, Python, the zip tool and libzip, and our_entries must list the same names
 * and bytes, in the same order, as libzip_entries. Steps needing an outside tool or the corpus
 * folder are skipped when it is absent.
 */
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "zip/crafted_zip_test_util.h"
#include "zip/reader.h"
#include "zip/zip_test_util.h"

namespace veltro::zip {
namespace {

using testing::make_zip;
using testing::ZipEntry;
using testing::Entries;
namespace fs = std::filesystem;

// The switch has no default, so a compiler can warn when ErrorKind gains a value that is not named
// here. The "?" after it serves only values outside the listed ones.
std::string kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Io: return "Io";
        case ErrorKind::InvalidArchive: return "InvalidArchive";
        case ErrorKind::UnsupportedArchive: return "UnsupportedArchive";
        case ErrorKind::FileNotFound: return "FileNotFound";
    }
    return "?";
}

// Opens the archive and reads entry "x" whole: "ok" or "Kind: text".
std::string outcome(const std::string& bytes) {
    // Both the constructor and read may throw, and either ends up in the same string, so a case
    // need not say at which stage the archive is refused. Only ZipError is caught; another
    // exception type escapes and fails the test.
    try {
        const Archive archive(bytes);
        const auto index = archive.find("x");
        if (!index) return "FileNotFound";
        // The bytes are dropped because only success or failure counts here; an entry must be read
        // to its end for its checksum and sizes to be judged.
        archive.read(*index);
        return "ok";
    } catch (const ZipError& e) {
        return kind_name(e.kind()) + ": " + e.text();
    }
}

// Each char goes through unsigned char so that a byte such as 0xFF does not sign-extend over the
// higher ones. The top byte is widened to 32 bits before the shift, since shifting it as an int by
// 24 could reach the sign bit. Bytes 10 02 00 00 give 0x0210, which is 528.
std::uint32_t get32(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
           static_cast<unsigned char>(s[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
void set16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half first, as ZIP fields are little-endian: 1000 is 0x000003E8 and becomes E8 03
// 00 00.
void set32(std::string& s, std::size_t at, std::uint32_t v) {
    set16(s, at, v & 0xFFFF);
    set16(s, at + 2, v >> 16);
}
// The end record is 22 bytes when it has no comment, so this holds only while nothing follows it.
// After bytes are inserted before the record it must be called again, because the result depends
// on the current size.
std::size_t end_record(const std::string& s) { return s.size() - 22; }
// The 32-bit directory offset sits 16 bytes into the end record. Once that field has been set to
// 0xFFFFFFFF for ZIP64, this no longer finds the directory.
std::size_t directory(const std::string& s) { return get32(s, end_record(s) + 16); }

// A copy of a one-entry archive with `extra` as the central record's extra
// field and the record's 32-bit sizes and offset replaced where given.
std::string with_central_extra(std::string s, const std::string& extra, bool zip64_sizes = false,
                               bool zip64_offset = false) {
    // Taken before the insertion and still right after it, because the extra field goes in behind
    // the start of the directory.
    const std::size_t cd = directory(s);
    // Only the low byte of the 16-bit name length is read, so the entry's name must be shorter
    // than 256 bytes.
    const std::size_t name_len = static_cast<unsigned char>(s[cd + 28]);
    // The fixed part of a central record is 46 bytes, followed by the name and then the extra
    // field. The length written next counts only the new bytes, so the record must not have had an
    // extra field already.
    s.insert(cd + 46 + name_len, extra);
    set16(s, cd + 30, static_cast<std::uint32_t>(extra.size()));
    // The directory has grown by the inserted bytes, so its recorded size must grow too; otherwise
    // a reader would refuse the archive for its bounds before it looked at the extra field.
    set32(s, end_record(s) + 12, get32(s, end_record(s) + 12) + static_cast<std::uint32_t>(extra.size()));
    // All ones in a 32-bit field tells a reader to take the value from the ZIP64 extra field,
    // which the caller has to supply in `extra`.
    if (zip64_sizes) {
        set32(s, cd + 20, 0xFFFFFFFF);
        set32(s, cd + 24, 0xFFFFFFFF);
    }
    if (zip64_offset) set32(s, cd + 42, 0xFFFFFFFF);
    return s;
}

// Builds a little-endian field of 1 to 8 bytes, for records assembled by concatenation: le(45, 2)
// gives 2D 00.
std::string le(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Steps through the alphabet by sevens (a, h, o, v, c), repeating after 26 letters because 7 and
// 26 share no factor. The result is the same on every call and deflates well.
std::string text(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

TEST(ZipReader, BrokenArchivesFailWithKindAndText) {
    const std::string data = text(1000);
    const std::string good = make_zip({{"x", data}});
    // An empty `s` stands for "start from good", so a case passes its own archive only when it
    // needs other entries.
    auto patched = [&](auto change, std::string s = {}) {
        if (s.empty()) s = good;
        change(s);
        return s;
    };
    // Changes the description before the archive is built, for faults that make_zip has to produce
    // itself, such as a flag, a method or a declared size.
    auto entry = [&](auto change) {
        ZipEntry e{"x", data};
        change(e);
        return make_zip({e});
    };
    const std::string compressed = testing::raw_deflate(data);
    // The checksum and size are those of the intact data, so the deflate stream is the only thing
    // wrong and the expected error must come from decompression.
    auto deflated_body = [&](std::string body) {
        ZipEntry e{"x", std::move(body)};
        e.precompressed = true;
        e.crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        e.size = static_cast<std::uint32_t>(data.size());
        return make_zip({e});
    };
    // Points at offset 0, where the local header of "x" begins instead of a ZIP64 end record. It
    // is inserted directly before the end record, the place where a reader looks for a locator.
    const std::string zip64_locator = "PK\x06\x07" + le(0, 4) + le(0, 8) + le(1, 4);
    std::string bad_zip64 = good;
    bad_zip64.insert(end_record(good), zip64_locator);

    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;
    };
    // The expected text matters as much as the kind, as several cases differ only in which check
    // refuses them. The 70000 spaces exceed the longest comment a 16-bit length allows, 65535, so
    // the end record lies outside the range worth searching.
    const std::vector<Case> cases = {
        {"empty", "", "InvalidArchive: Invalid zip header"},
        {"short", "PK\x05\x06", "InvalidArchive: Invalid zip header"},
        {"no end record", std::string(100, 'x'), "InvalidArchive: Could not find central directory end"},
        {"end record before the comment window", good + std::string(70000, ' '),
         "InvalidArchive: Could not find central directory end"},
        {"directory cut short", patched([](std::string& s) { set32(s, end_record(s) + 12, 1000); }),
         "InvalidArchive: Invalid central directory size or offset"},
        {"directory signature", patched([](std::string& s) { s[directory(s)] = 'X'; }),
         "InvalidArchive: Invalid Central Directory header"},
        {"slack after the records",
         patched([](std::string& s) {
             // Counts four zero bytes as part of the directory, so its bounds still agree with the
             // end record while the single record no longer fills it.
             set32(s, end_record(s) + 12, get32(s, end_record(s) + 12) + 4);
             s.insert(end_record(s), 4, '\0');
         }),
         "InvalidArchive: Invalid Central Directory header"},
        {"more entries than records",
         patched([](std::string& s) {
             // Both counts become 2, so they agree and the refusal has to come from parsing a
             // second record that is not there. Changing just the first count, as the next case
             // does, gives a different error.
             set16(s, end_record(s) + 8, 2);
             set16(s, end_record(s) + 10, 2);
         }),
         "InvalidArchive: Invalid Central Directory header"},
        {"entry counts disagree", patched([](std::string& s) { set16(s, end_record(s) + 8, 2); }),
         "InvalidArchive: Could not find central directory end"},
        {"second disk", patched([](std::string& s) { set16(s, end_record(s) + 4, 1); }),
         "UnsupportedArchive: Support for multi-disk files is not implemented"},
        {"name past the directory", patched([](std::string& s) { set16(s, directory(s) + 28, 200); }),
         "InvalidArchive: Invalid Central Directory header"},
        {"extra field past its end", with_central_extra(good, le(0x5455, 2) + le(9, 2) + "abcd"),
         "InvalidArchive: Invalid Central Directory header"},
        {"ZIP64 sizes missing", with_central_extra(good, le(1, 2) + le(8, 2) + le(1000, 8), true),
         "InvalidArchive: Invalid Central Directory header"},
        {"ZIP64 locator to nowhere", bad_zip64, "InvalidArchive: Could not find ZIP64 central directory end"},
        {"UTF-8 flag on a name that is not",
         patched([](std::string& s) { set16(s, directory(s) + 8, 0x800); }, make_zip({{"x\xff", "a"}, {"x", "b"}})),
         "InvalidArchive: Invalid Central Directory header"},
        {"local header signature", patched([](std::string& s) { s[0] = 'X'; }),
         "InvalidArchive: Invalid local file header"},
        {"local header past the end", patched([](std::string& s) { set32(s, directory(s) + 42, 5000); }),
         "InvalidArchive: Invalid local file header"},
        {"data past the end", patched([](std::string& s) { set32(s, directory(s) + 20, 5000); }),
         "Io: Could not read enough bytes"},
        {"encrypted", entry([](ZipEntry& e) { e.flags = 1; }),
         "UnsupportedArchive: Encrypted files are not supported"},
        {"AES method", entry([](ZipEntry& e) { e.method_override = 99; }),
         "UnsupportedArchive: Encrypted files are not supported"},
        {"bzip2", entry([](ZipEntry& e) { e.method_override = 12; }),
         "UnsupportedArchive: Compression method not supported"},
        {"stored checksum", entry([](ZipEntry& e) {
             // Stored data takes another path than deflated data, so the checksum is tested on
             // each.
             e.deflate = false;
             e.flip_crc = true;
         }),
         "Io: Invalid checksum"},
        {"deflated checksum", entry([](ZipEntry& e) { e.flip_crc = true; }), "Io: Invalid checksum"},
        {"stored data longer than declared", entry([](ZipEntry& e) {
             // The entry really holds 1000 bytes; 100 and, in the next case, 2000 put the declared
             // size on either side of that.
             e.deflate = false;
             e.declared_size_override = 100;
         }),
         "Io: Zip archive inconsistent"},
        {"stored data shorter than declared", entry([](ZipEntry& e) {
             e.deflate = false;
             e.declared_size_override = 2000;
         }),
         "Io: Zip archive inconsistent"},
        {"deflated data longer than declared", entry([](ZipEntry& e) { e.declared_size_override = 100; }),
         "Io: Zip archive inconsistent"},
        {"deflated data shorter than declared", entry([](ZipEntry& e) { e.declared_size_override = 2000; }),
         "Io: Zip archive inconsistent"},
        {"deflate stream cut short", deflated_body(compressed.substr(0, compressed.size() / 2)),
         "Io: Invalid compressed data"},
        {"deflate stream of junk", deflated_body(std::string(40, '\xFF')), "Io: Invalid compressed data"},
        {"missing entry", make_zip({{"y", "a"}}), "FileNotFound"},
        {"deflated entry without bytes", make_zip({ZipEntry{"x", "", true, 0xFFFF, 0, false, 0xFFFFFFFF, true}}), "ok"},
        {"deflated entry without bytes but a size", make_zip({ZipEntry{"x", "", true, 0xFFFF, 0, false, 5, true}}),
         "Io: Zip archive inconsistent"},
        {"good", good, "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.what;
}

// A caller may size its memory by the declared size, so the limit has to hold while streaming and
// not just once the entry ends. Both storage methods are tried with 100000 real bytes declared as
// 1000.
TEST(ZipReader, StreamNeverYieldsPastTheDeclaredSize) {
    for (const bool deflate : {false, true}) {
        ZipEntry e{"x", text(100000), deflate};
        e.declared_size_override = 1000;
        const std::string bytes = make_zip({e});
        const Archive archive(bytes);
        EntryStream stream = archive.open(0);
        char buffer[256];
        EXPECT_THROW(
            for (;;) {
                // An empty piece would mean a normal end of the entry, which must not happen here;
                // the loop may end only by the exception.
                const auto piece = stream.read(buffer);
                ASSERT_LE(piece.size(), sizeof buffer);
                ASSERT_FALSE(piece.empty());
            },
            ZipError);
        // The count is checked after the throw, so bytes handed out just before the failure are
        // included.
        EXPECT_LE(stream.count(), 1000u) << deflate;
    }
}

TEST(ZipReader, ZipBombIsStoppedByTheCallerAsItStreams) {
    // 64 MiB of zeros declared honestly: the caller sees the count grow and stops.
    const std::string bytes = make_zip({testing::zeros_entry("x", 64u << 20)});
    const Archive archive(bytes);
    EXPECT_EQ(archive.entries()[0].size, 64u << 20);
    EntryStream stream = archive.open(0);
    // The loop below stops at the first count of at least 1 MiB, so it can overshoot by less than
    // one buffer. It also asserts that pieces are not empty, since a stream that ended early would
    // otherwise keep it running forever.
    char buffer[64 * 1024];
    while (stream.count() < (1u << 20)) ASSERT_FALSE(stream.read(buffer).empty());
    EXPECT_LE(stream.count(), (1u << 20) + sizeof buffer);
}

TEST(ZipReader, ZipFieldsNamesAndLookup) {
    const std::string data = text(3000);
    // ZIP64 extra field carrying the sizes, and a full ZIP64 end record and locator.
    std::string zip64 = with_central_extra(make_zip({{"x", data}}),
                                           le(1, 2) + le(24, 2) + le(data.size(), 8) +
                                               le(testing::raw_deflate(data).size(), 8) + le(0, 8),
                                           true, true);
    {
        // The end record's position and values are saved first, because the ZIP64 record must
        // carry the real ones after the 32-bit fields are overwritten.
        const std::size_t end = end_record(zip64);
        const std::uint32_t cd_size = get32(zip64, end + 12);
        const std::uint32_t cd_offset = get32(zip64, end + 16);
        // The record is 56 bytes, and its size field leaves out the first 12 (signature and the
        // field itself), hence 44.
        const std::string record = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
                                   le(1, 8) + le(1, 8) + le(cd_size, 8) + le(cd_offset, 8);
        // The locator gives `end` as the record's offset because the record is inserted exactly
        // there.
        const std::string locator = "PK\x06\x07" + le(0, 4) + le(end, 8) + le(1, 4);
        set16(zip64, end + 8, 0xFFFF);
        set16(zip64, end + 10, 0xFFFF);
        set32(zip64, end + 12, 0xFFFFFFFF);
        set32(zip64, end + 16, 0xFFFFFFFF);
        // Done last: `end` is a fixed offset, so after the insertion the writes above would land
        // in the ZIP64 record instead of the end record.
        zip64.insert(end, record + locator);
    }
    EXPECT_EQ(testing::our_entries(zip64), (Entries{{"x", data}}));
    EXPECT_EQ(testing::libzip_entries(zip64), (Entries{{"x", data}}));

    // Code page 437 names, an Info-ZIP Unicode path, a repeated name.
    const std::string raw = "caf\x82";
    // The Unicode path field carries a checksum of the raw header name, which ties it to that
    // name. Its length of 10 is 1 version byte, 4 checksum bytes and 5 bytes of UTF-8.
    const std::uint32_t raw_crc = crc32(0, reinterpret_cast<const Bytef*>(raw.data()), 4);
    const std::string unicode = with_central_extra(make_zip({{raw, "u"}}),
                                                   le(0x7075, 2) + le(10, 2) + "\x01" + le(raw_crc, 4) + "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(testing::our_entries(unicode), testing::libzip_entries(unicode));
    // The replacement name differs from the header name in its letters too, so this proves that
    // the extra field was used and not merely the code page conversion.
    EXPECT_EQ(testing::our_entries(unicode)[0].first, "\xC3\xA9t\xC3\xA9");

    const std::string names = make_zip({{raw, "a"}, {"ctl\x01", "b"}, {"dup", "first"}, {"dup", "second"},
                                        {"\xE2\x82\xAC.txt", "c"}, {"Dir/", ""}});
    EXPECT_EQ(testing::our_entries(names), testing::libzip_entries(names));
    const Archive archive(names);
    EXPECT_EQ(archive.entries()[0].name, "caf\xC3\xA9");
    // With a repeated name, find gives the first entry, though both stay in the list; that is why
    // the name after them has index 4.
    EXPECT_EQ(archive.read(*archive.find("dup")), "first");
    EXPECT_EQ(archive.find("\xE2\x82\xAC.txt"), 4u);
    // Lookup is case-sensitive: the archive holds "Dir/".
    EXPECT_FALSE(archive.find("dir/"));
    EXPECT_TRUE(archive.entries()[5].is_directory());
    EXPECT_EQ(archive.read(5), "");
}

class ZipReaderPeers : public testing::ScratchDir {
protected:
    // Files the peers pack: text, random-looking binary, empty, nested, non-ASCII.
    Entries files() const {
        // A generator with a fixed seed, so each call to files() returns the same bytes; they are
        // written in one call and compared in another. The multiplication wraps at 32 bits, which
        // is well defined for unsigned values.
        std::string binary(70000, '\0');
        std::uint32_t x = 12345;
        for (char& c : binary) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
        // Keep the list sorted by name, since expect_reads compares it with sorted output.
        return {{"a.txt", "hello\n"}, {"bin/data.bin", binary}, {"empty", ""}, {"t\xC3\xA9xt.md", text(20000)}};
    }
    void write_files() const {
        for (const auto& [name, bytes] : files()) testing::spit(dir_ / "in" / name, bytes);
    }
    // Tools may add entries for folders and pack in their own order; neither matters when checking
    // that the files arrived.
    static Entries files_only(Entries entries) {
        std::erase_if(entries, [](const auto& e) { return e.first.back() == '/'; });
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    void expect_reads(const std::string& archive, const std::string& what) const {
        EXPECT_EQ(files_only(testing::our_entries(archive)), files()) << what;
        // This comparison is unfiltered, so folder entries and archive order must match as well.
        EXPECT_EQ(testing::our_entries(archive), testing::libzip_entries(archive)) << what;
    }
};

TEST_F(ZipReaderPeers, PythonZipfileStoredDeflatedAndZip64) {
    if (!testing::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    write_files();
    const std::string script =
        "import os, sys, zipfile\n"
        "for out, method, force in (('stored.zip', zipfile.ZIP_STORED, False),\n"
        "                           ('deflated.zip', zipfile.ZIP_DEFLATED, False),\n"
        "                           ('zip64.zip', zipfile.ZIP_DEFLATED, True)):\n"
        "    with zipfile.ZipFile(out, 'w', method) as z:\n"
        "        for root, _, names in os.walk('in'):\n"
        "            for n in sorted(names):\n"
        "                p = os.path.join(root, n)\n"
        "                with open(p, 'rb') as f, z.open(os.path.relpath(p, 'in'), 'w', force_zip64=force) as o:\n"
        "                    o.write(f.read())\n";
    testing::spit(dir_ / "make.py", script);
    ASSERT_EQ(run("python3 make.py"), 0);
    for (const char* name : {"stored.zip", "deflated.zip", "zip64.zip"}) expect_reads(testing::slurp(dir_ / name), name);
}

TEST_F(ZipReaderPeers, InfoZipAndLibzip) {
    write_files();
    if (testing::have_tool("zip")) {
        ASSERT_EQ(run("cd in && zip -q -r ../deflated.zip . && zip -q -0 -r ../stored.zip . && zip -q -fz -r ../zip64.zip ."),
                  0);
        // The redirection belongs to the inner command, so the archive goes to its file although
        // run discards the output of the whole command.
        ASSERT_EQ(run("cd in && zip -q -r - . > ../streamed.zip"), 0);  // data descriptors
        for (const char* name : {"deflated.zip", "stored.zip", "zip64.zip", "streamed.zip"}) {
            expect_reads(testing::slurp(dir_ / name), name);
        }
    }
    const std::string path = (dir_ / "libzip.zip").string();
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    // Kept in a local until zip_close: the sources below only point at these bytes, and libzip
    // reads them when it closes the archive.
    const Entries files = this->files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        zip_source_t* src = zip_source_buffer(za, files[i].second.data(), files[i].second.size(), 0);
        const zip_int64_t index = zip_file_add(za, files[i].first.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        // Alternates the methods, so the binary and the last text are stored while the other two
        // ask for deflate.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    ASSERT_EQ(zip_close(za), 0);
    expect_reads(testing::slurp(path), "libzip");
}

TEST(ZipReaderCorpus, EveryPackageReadsAsLibzipReadsIt) {
    const fs::path folder = fs::path(VELTRO_CORPUS_DIR) / "docx";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
    int count = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        if (file.path().extension() != ".docx") continue;
        const std::string bytes = testing::slurp(file.path());
        EXPECT_EQ(testing::our_entries(bytes), testing::libzip_entries(bytes)) << file.path();
        ++count;
    }
    // Without this, a folder holding no .docx would pass with nothing compared.
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace veltro::zip
