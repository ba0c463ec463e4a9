/*
 * Checks how damaged, unsupported and oversized archives are reported, and how entries are found,
 * read and counted. Archives come from the test_zip.h helpers, with the fault set on a ZipEntry or
 * patched into the finished bytes. Some tests run the whole of parse_docx_package and compare the
 * failure text; others drive reader::ZipArchive and its stream directly.
 */
#include "docx/reader/zip_archive.h"

#include <gtest/gtest.h>

#include "docx/reader/reader.h"
#include "docx/reader/test_zip.h"

namespace veltro::docx {
namespace {

using testing::make_package;
using testing::make_zip;
using testing::ZipEntry;

// Turns the outcome into text, so success can be compared too. An exception other than
// ReaderFailure is not caught and fails the test.
template <typename Step>
std::string failure_of(Step&& step) {
    try {
        step();
    } catch (const ReaderFailure& f) {
        return f.what();
    }
    return "no failure";
}

std::string failure_text(const std::string& bytes, const ReaderLimits& limits = {}) {
    return failure_of([&] { parse_docx_package(bytes, limits); });
}

// The caller sets only the flaw, such as a flag or a flipped checksum; name and content are filled
// in here. The content is copied from entries[2] before that slot is overwritten.
std::vector<ZipEntry> with_document_entry(ZipEntry document) {
    auto entries = testing::package_entries("<w:p/>");
    document.name = "word/document.xml";
    document.data = entries[2].data;
    entries[2] = document;
    return entries;
}

TEST(ZipErrors, CraftedArchives) {
    const std::string good = make_package("<w:p/>");
    std::string truncated_directory = good;
    // Cut the central directory in half but keep the end record.
    {
        // The end record is 22 bytes when it has no comment, and it closes the archive.
        const std::size_t end = truncated_directory.size() - 22;
        const std::string eocd = truncated_directory.substr(end);
        // The directory offset is stored at byte 16, lowest byte first: 0x34 0x02 0x00 gives
        // 0x234, or 564. Three bytes are enough for an archive this small.
        std::uint32_t cd_offset = static_cast<unsigned char>(eocd[16]) | static_cast<unsigned char>(eocd[17]) << 8 |
                                  static_cast<unsigned char>(eocd[18]) << 16;
        // Only 20 bytes of the directory stay, while the end record still gives the old size and
        // offset.
        truncated_directory = truncated_directory.substr(0, cd_offset + 20) + eocd;
    }
    std::string garbage_directory = good;
    {
        const std::size_t end = garbage_directory.size() - 22;
        const std::uint32_t cd_offset = static_cast<unsigned char>(garbage_directory[end + 16]) |
                                        static_cast<unsigned char>(garbage_directory[end + 17]) << 8;
        // Spoils the signature of the first directory header; its position and size still fit.
        garbage_directory[cd_offset] = 'X';
    }
    std::string bad_local = good;
    // Here the directory is intact, so the archive opens and the fault shows only when this entry
    // is opened.
    bad_local[0] = 'X';  // the first entry is [Content_Types].xml

    ZipEntry encrypted{"", "", false};
    // Bit 0 of the flags marks an encrypted entry.
    encrypted.flags = 1;
    ZipEntry bzip2{"", "", false};
    bzip2.method_override = 12;
    ZipEntry flipped{"", "", false};
    flipped.flip_crc = true;
    // Stored and deflated entries are both tried, so the checksum is tested with and without
    // inflating.
    ZipEntry flipped_deflate{"", "", true};
    flipped_deflate.flip_crc = true;

    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;
    };
    // The whole text is compared, so a change of wording in the ZIP layer or in ReaderError shows
    // up here.
    const std::vector<Case> cases = {
        {"short", "PK\x05\x06", "ZipError(InvalidArchive(\"Invalid zip header\"))"},
        {"empty", "", "ZipError(InvalidArchive(\"Invalid zip header\"))"},
        {"no end record", std::string(100, 'x'), "ZipError(InvalidArchive(\"Could not find central directory end\"))"},
        {"truncated directory", truncated_directory,
         "ZipError(InvalidArchive(\"Invalid central directory size or offset\"))"},
        {"damaged directory", garbage_directory, "ZipError(InvalidArchive(\"Invalid Central Directory header\"))"},
        {"damaged local header", bad_local, "ZipError(InvalidArchive(\"Invalid local file header\"))"},
        {"encrypted", make_zip(with_document_entry(encrypted)),
         "ZipError(UnsupportedArchive(\"Encrypted files are not supported\"))"},
        {"bzip2", make_zip(with_document_entry(bzip2)),
         "ZipError(UnsupportedArchive(\"Compression method not supported\"))"},
        {"flipped crc stored", make_zip(with_document_entry(flipped)), "ZipError(Io(Invalid checksum))"},
        {"flipped crc deflate", make_zip(with_document_entry(flipped_deflate)), "ZipError(Io(Invalid checksum))"},
        {"missing entry", make_zip({{"_rels/.rels", "x"}}), "ZipError(FileNotFound)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_text(c.bytes), c.expected) << c.what;
}

TEST(ZipErrors, BrokenDeflateDataIsAReaderError) {
    auto entries = testing::package_entries("<w:p/>");
    std::string zip = make_zip(entries);
    // Overwrite the compressed body of the document entry with junk.
    const std::size_t at = zip.find("word/document.xml") + std::string("word/document.xml").size();
    // In deflate, a block starting with 0xFF has both type bits set, which is a reserved type.
    for (std::size_t i = 0; i < 8; ++i) zip[at + i] = '\xFF';
    const std::string text = failure_text(zip);
    // rfind with position 0 tests for a prefix; the detail after it is left open.
    EXPECT_EQ(text.rfind("ZipError(Io(", 0), 0u) << text;
}

TEST(ZipErrors, EntryFaultsComeBeforeContentFaults) {
    // The main document is parsed while it is inflated; a fault of its
    // entry is still the one reported when its content is faulty as well.
    std::string body;
    // Each paragraph is 43 characters plus its number, about 234000 bytes in all. That is more
    // than three 64 KiB buffers, so the parser meets the content fault long before the entry ends.
    for (int i = 0; i < 5000; ++i) body += "<w:p><w:r><w:t>paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
    // Both faults sit at the front: one leaves a paragraph and a run unclosed, the other has a
    // numbering id that is not a number.
    const std::vector<std::pair<const char*, std::string>> contents = {
        {"malformed", "<w:p><w:r>" + body},
        {"bad number", "<w:p><w:pPr><w:numPr><w:numId w:val=\"x\"/></w:numPr></w:pPr></w:p>" + body},
    };
    for (const auto& [what, content] : contents) {
        for (const bool deflate : {false, true}) {
            auto entries = testing::package_entries(content);
            entries[2].deflate = deflate;
            entries[2].flip_crc = true;
            // The checksum can be judged only after the last byte, so this text requires the rest
            // of the entry to be read after the content has failed.
            EXPECT_EQ(failure_text(make_zip(entries)), "ZipError(Io(Invalid checksum))") << what << deflate;
        }
        auto entries = testing::package_entries(content);
        std::string zip = make_zip(entries);
        // Junk in the middle of the compressed document.
        const std::size_t at = zip.find("word/document.xml") + std::string("word/document.xml").size() + 400;
        for (std::size_t i = 0; i < 16; ++i) zip[at + i] = '\xFF';
        const std::string text = failure_text(zip);
        // Junk may break the deflate data or merely decode to wrong bytes that the checksum
        // catches, so only the common prefix is compared.
        EXPECT_EQ(text.rfind("ZipError(Io(", 0), 0u) << what << ": " << text;
    }
}

TEST(ZipArchiveRead, NamesAndByteOrderMark) {
    // A hex escape runs on while hex digits follow; the letters o and x are not hex digits, so
    // they end it.
    const std::string zip = make_zip({
        {"word/document.xml", "doc"},
        {"bom.xml", "\xEF\xBB\xBFok"},
        {"short", "\xEF\xBB"},
        {"utf16", "\xFF\xFEx"},
        {"/a", "slash"},
    });
    reader::ZipArchive archive(zip, {});
    EXPECT_EQ(archive.read("word/document.xml"), "doc");
    EXPECT_EQ(archive.read("word\\document.xml"), "doc");
    EXPECT_EQ(archive.read("/word/document.xml"), "doc");
    // One slash is dropped and "/a" is looked up. Asking for "/a" would look for "a" and miss this
    // entry.
    EXPECT_EQ(archive.read("//a"), "slash");
    // Lookup is case-sensitive, and a missing entry gives nullopt here, not a failure.
    EXPECT_FALSE(archive.read_if_present("Word/Document.xml"));
    EXPECT_EQ(archive.read("bom.xml"), "ok");
    // Two bytes of the mark are not a mark, so they stay, as does the UTF-16 one below.
    EXPECT_EQ(archive.read("short"), "\xEF\xBB");
    EXPECT_EQ(archive.read("utf16"), "\xFF\xFEx");
}

TEST(ZipArchiveRead, EntryAndPackageCaps) {
    ReaderLimits small;
    small.max_entry_size = 1000;
    small.max_package_size = 1500;
    const std::string big(2000, 'a');
    // The entry of 2000 bytes breaks both caps. The package message wins because declared sizes
    // are summed in the constructor, before an entry is opened.
    EXPECT_EQ(failure_text(make_package("<w:p/>", "", {{"word/big", big}}), small),
              "ZipError(UnsupportedArchive(\"Package is larger than 1500 bytes uncompressed\"))");
    const std::string one = make_zip({{"a", std::string(900, 'a')}, {"b", std::string(900, 'b')}});
    // The first limit is for an entry, the second for the package: 900 fits 1000, and 1800 fits
    // 5000.
    reader::ZipArchive archive(one, ReaderLimits{1000, 5000});
    EXPECT_EQ(archive.read("a").size(), 900u);
    // Each entry counts once against the package cap, however often it is
    // read (a picture shown many times, a body read twice).
    ReaderLimits tight{1000, 1500};
    const std::string two = make_zip({{"a", std::string(700, 'a')}, {"b", std::string(700, 'b')}});
    reader::ZipArchive capped(two, tight);
    // Once each, the entries make 1400 of 1500. If repeats were counted, the third read would
    // reach 2100 and fail.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(capped.read("a").size(), 700u);
        EXPECT_EQ(capped.read("b").size(), 700u);
    }
}

TEST(ZipArchiveRead, RewoundStreamStartsOverAndIsCountedOnce) {
    // 1000 bytes under a package cap of 1500: read 600, start again and read
    // all, then read it whole once more; the entry counts once.
    const std::string content = "\xEF\xBB\xBF" + std::string(997, 'a');
    for (const bool deflate : {false, true}) {
        const std::string zip = make_zip({ZipEntry{"a", content, deflate}});
        // With its mark the entry is 3 + 997 = 1000 bytes, exactly the entry cap; only more than
        // the cap fails.
        reader::ZipArchive archive(zip, ReaderLimits{1000, 1500});
        const auto stream = archive.open("a");
        char buffer[600];
        EXPECT_EQ(stream->read(buffer, sizeof buffer), sizeof buffer) << deflate;
        stream->rewind();
        std::string all;
        // A read may return less than the buffer holds, so the loop runs until 0. From one full
        // piece the reads are 600, 397 and 0.
        for (std::size_t n; (n = stream->read(buffer, sizeof buffer)) > 0;) all.append(buffer, n);
        EXPECT_EQ(all, std::string(997, 'a')) << deflate;  // the byte-order mark dropped again
        // This opens a second stream on the same entry. The count stays at 1000, where counting
        // again would give 2000 and break the cap.
        EXPECT_EQ(failure_of([&] { archive.read("a"); }), "no failure") << deflate;
    }
}

TEST(ZipArchiveRead, ZipBombFailsFastOnDeclaredAndActualSize) {
    // 300 MiB of zeros compress to about 300 KiB.
    auto entries = testing::package_entries("<w:p/>");
    // 300 MiB is 314572800 bytes, over the 268435456 in the message expected below.
    entries[2] = testing::zeros_entry("word/document.xml", 300u << 20);
    const std::string zip = make_zip(entries);
    EXPECT_LT(zip.size(), 2u << 20);
    // The declared size alone is enough to refuse the entry, before it is inflated.
    EXPECT_EQ(failure_text(zip),
              "ZipError(UnsupportedArchive(\"Entry word/document.xml is larger than 268435456 bytes uncompressed\"))");
    // The same bomb declaring a small size is stopped by the bytes it yields.
    entries[2].declared_size_override = 100;
    // A declared 100 bytes passes the checks made on opening, so the failure has to come while the
    // data is being read.
    const std::string lying = make_zip(entries);
    const std::string text = failure_text(lying, ReaderLimits{1u << 20, 4u << 20});
    EXPECT_EQ(text.rfind("ZipError(", 0), 0u) << text;
}

}  // namespace
}  // namespace veltro::docx
