/*
 * Writes ZIP archives whose entries are stored uncompressed, into a string or to a file
 * descriptor. Both ways start with lay_out, which checks the entries, computes sizes and CRCs and
 * builds the headers before there is any output, so a refused archive leaves nothing half written.
 * The output then alternates local headers with the caller's data and ends with the central
 * directory and end record. The data is read once for the CRC and again for the output, so it must
 * stay unchanged until the call returns.
 */
#include "zip/writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "common/sys_error.h"
#include "common/utf8.h"
#include "zip/checksum.h"

namespace veltro::zip {

namespace {

constexpr std::uint16_t kMadeByUnix = (3 << 8) | 63;  // Unix, format 6.3
// Versions are written times ten: folders need 2.0, stored files 1.0.
constexpr std::uint16_t kNeedsFolder = 20;
constexpr std::uint16_t kNeedsStored = 10;
constexpr std::uint16_t kUtf8Flag = 0x800;
// 0xFFFFFFFF itself is refused as a size or offset, because readers take it as the mark for a
// ZIP64 value.
constexpr std::uint64_t kLimit32 = 0xFFFFFFFF;
constexpr std::size_t kMaxEntries = 0xFFFF;

// Only the low 16 bits are kept, so the range has to be checked before the call.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first: 0x04034b50 becomes the bytes 50 4B 03 04. Bits above 32 are dropped, which is
// why lay_out checks sizes and offsets against kLimit32.
void put32(std::string& out, std::uint64_t v) {
    put16(out, static_cast<std::uint32_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

[[noreturn]] void refuse(ErrorKind kind, const std::string& text) { throw ZipError(kind, text); }
[[noreturn]] void needs_zip64(const std::string& what) {
    refuse(ErrorKind::UnsupportedArchive, what + " (ZIP64 archives are not written)");
}

// Plain ASCII names go without the UTF-8 flag.
bool plain_ascii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b >= 32 && b < 128) || b == '\r' || b == '\n' || b == '\t';
    });
}

// Control codes other than tab and line ends make readers take a name for
// code page 437.
bool has_control(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 && b != '\r' && b != '\n' && b != '\t';
    });
}

// Refuses a name that is empty, not UTF-8, holds a control code (see
// has_control) or does not fit its 16-bit length field.
void check_name(std::string_view name) {
    const auto quoted = [&] { return "entry name \"" + std::string(name) + "\""; };
    // lay_out calls back() on the name after this check, which an empty name does not allow.
    if (name.empty()) refuse(ErrorKind::InvalidArchive, "an entry has an empty name");
    if (!utf8::is_valid(name)) refuse(ErrorKind::InvalidArchive, quoted() + " is not UTF-8");
    if (has_control(name)) refuse(ErrorKind::InvalidArchive, quoted() + " holds a control character");
    if (name.size() > 0xFFFF) needs_zip64("entry name \"" + std::string(name.substr(0, 40)) + "...\" is too long");
}

// Every header of the archive in one string: the local header of each entry
// (at local[i]) and, from `tail`, the central directory and the end record.
struct Layout {
    std::string headers;
    // Positions within `headers`, not within the archive, because the entry data is not in that
    // string. If the first entry is named "a" and has 5 bytes, local[1] is 31 while the second
    // record's offset is 36.
    std::vector<std::size_t> local;
    std::size_t tail = 0;
    std::uint64_t total = 0;
};

// What the first pass of lay_out learns about an entry and the central directory has to repeat.
struct Record {
    std::uint16_t needs;
    std::uint16_t flags;
    std::uint32_t crc;
    std::uint64_t size;
    std::uint64_t offset;
};

// The fields local and central headers share: version needed to the length
// of the (empty) extra field.
void put_shared_fields(std::string& h, const Record& r, const WriteEntry& e, DosTime when) {
    // These fields take 26 bytes. The signature makes that the 30 of a local header; the central
    // header adds 16 more for a total of 46.
    put16(h, r.needs);
    put16(h, r.flags);
    put16(h, 0);  // stored
    put16(h, when.time);
    put16(h, when.date);
    put32(h, r.crc);
    // Compressed and uncompressed size, equal because the data is stored as is.
    put32(h, r.size);
    put32(h, r.size);
    put16(h, static_cast<std::uint32_t>(e.name.size()));
    put16(h, 0);
}

Layout lay_out(std::span<const WriteEntry> entries, DosTime when) {
    if (entries.size() > kMaxEntries) {
        needs_zip64("the archive would hold " + std::to_string(entries.size()) + " entries, more than 65535");
    }
    std::vector<Record> records;
    records.reserve(entries.size());
    Layout layout;
    layout.local.reserve(entries.size());
    // The exact final length of `headers`: 22 for the end record and, per entry, both fixed
    // headers and the name twice. One entry "a.txt" gives 22 + 76 + 10 = 108.
    std::size_t header_bytes = 22;
    for (const WriteEntry& e : entries) header_bytes += 30 + 46 + 2 * e.name.size();
    layout.headers.reserve(header_bytes);

    std::uint64_t offset = 0;
    for (const WriteEntry& e : entries) {
        check_name(e.name);
        const bool folder = e.name.back() == '/';
        const std::uint64_t size = e.size();
        if (folder && size > 0) refuse(ErrorKind::InvalidArchive, "folder \"" + std::string(e.name) + "\" has data");
        if (size >= kLimit32) needs_zip64("entry \"" + std::string(e.name) + "\" is 4 GiB or larger");
        // Tested before the offset goes into a 32-bit field. The end of the last entry is covered
        // by the check after the central directory.
        if (offset >= kLimit32) needs_zip64("the archive would be 4 GiB or larger");

        std::uint32_t crc = 0;
        // Chaining the CRC over the pieces gives the same value as one pass over the joined data.
        for (const std::string_view piece : e.data) crc = crc32_update(crc, piece);
        const Record r{folder ? kNeedsFolder : kNeedsStored, plain_ascii(e.name) ? std::uint16_t{0} : kUtf8Flag, crc,
                       size, offset};
        records.push_back(r);

        layout.local.push_back(layout.headers.size());
        std::string& h = layout.headers;
        put32(h, 0x04034b50);
        put_shared_fields(h, r, e, when);
        h += e.name;
        offset += 30 + e.name.size() + size;
    }

    const std::uint64_t cd_offset = offset;
    layout.tail = layout.headers.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const WriteEntry& e = entries[i];
        const Record& r = records[i];
        std::string& h = layout.headers;
        put32(h, 0x02014b50);
        put16(h, kMadeByUnix);
        put_shared_fields(h, r, e, when);
        put16(h, 0);  // comment
        put16(h, 0);  // disk
        put16(h, 0);  // internal attributes
        // The Unix mode belongs in the upper 16 bits: 0100644 (0x81A4) becomes 0x81A40000.
        put32(h, static_cast<std::uint64_t>(e.unix_mode) << 16);
        put32(h, r.offset);
        h += e.name;
    }
    const std::uint64_t cd_size = layout.headers.size() - layout.tail;
    // The directory's size is known only now, so the limit on the whole archive, including the
    // 22-byte end record, is checked here.
    if (cd_offset >= kLimit32 || cd_size >= kLimit32 || cd_offset + cd_size + 22 > kLimit32) {
        needs_zip64("the archive would be 4 GiB or larger");
    }
    std::string& h = layout.headers;
    put32(h, 0x06054b50);
    // This disk and the disk of the directory, both 0 for an archive in one piece. The two counts
    // that follow are equal for the same reason.
    put16(h, 0);
    put16(h, 0);
    put16(h, static_cast<std::uint32_t>(entries.size()));
    put16(h, static_cast<std::uint32_t>(entries.size()));
    put32(h, cd_size);
    put32(h, cd_offset);
    put16(h, 0);
    layout.total = cd_offset + cd_size + 22;
    return layout;
}

// A header ends where the next one starts, the last at `tail`. The result views layout.headers, so
// the layout must outlive it.
std::string_view local_header(const Layout& layout, std::size_t i) {
    const std::size_t end = i + 1 < layout.local.size() ? layout.local[i + 1] : layout.tail;
    return std::string_view(layout.headers).substr(layout.local[i], end - layout.local[i]);
}

}  // namespace

std::uint64_t WriteEntry::size() const {
    std::uint64_t n = 0;
    for (const std::string_view piece : data) n += piece.size();
    return n;
}

std::string archive_bytes(std::span<const WriteEntry> entries, DosTime when) {
    const Layout layout = lay_out(entries, when);
    std::string out;
    out.reserve(static_cast<std::size_t>(layout.total));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += local_header(layout, i);
        for (const std::string_view piece : entries[i].data) out += piece;
    }
    out += std::string_view(layout.headers).substr(layout.tail);
    return out;
}

void write_archive(int fd, std::span<const WriteEntry> entries, DosTime when) {
    // Runs before the first write, so a refused entry leaves the descriptor untouched. A failing
    // write, by contrast, can leave part of the archive behind.
    const Layout layout = lay_out(entries, when);
    std::vector<iovec> pieces;
    pieces.reserve(2 * entries.size() + 1);
    auto add = [&](std::string_view s) {
        // Empty pieces are left out: a call holding nothing else would write 0 bytes, which the
        // loop below treats as an error.
        if (!s.empty()) pieces.push_back({const_cast<char*>(s.data()), s.size()});
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        add(local_header(layout, i));
        for (const std::string_view piece : entries[i].data) add(piece);
    }
    add(std::string_view(layout.headers).substr(layout.tail));

    std::size_t first = 0;
    while (first < pieces.size()) {
        // writev rejects more than IOV_MAX pieces at once, so longer lists go out in several
        // rounds.
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd, pieces.data() + first, count);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 does not set errno, so it gets a value here; otherwise the error would
            // report whatever was left from an earlier call.
            if (n == 0) errno = EIO;
            const SysError error = last_sys_error();
            throw SysFailure("cannot write the archive: " + error.display(), error);
        }
        // Skip what was written; a partly written piece continues where it stopped.
        auto left = static_cast<std::size_t>(n);
        while (first < pieces.size() && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
        // With pieces of 30 and 100 bytes and 50 written, the first is skipped and 20 remain, so
        // the second goes on at byte 20 with 80 to write.
        if (left > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
}

}  // namespace veltro::zip
