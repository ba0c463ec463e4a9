/*
 * Reads ZIP archives from memory in two stages. Constructing an Archive finds the end record,
 * walks the central directory it points to and builds the entry list and the name index, leaving
 * entry contents alone. Opening an entry goes through its local header to the compressed bytes and
 * gives a stream, which either hands out slices of the archive or inflates into the caller's
 * buffer. Both paths send their pieces through yield, which keeps the running size and CRC, and
 * end in finish, which compares them with the directory. Malformed input is reported by throwing
 * ZipError.
 */
#include "zip/reader.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "common/utf8.h"
#include "zip/checksum.h"

namespace veltro::zip {

namespace {

// Signatures as le32 returns them: 0x04034b50 is stored as the bytes 50 4B 03 04.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kLocator64Sig = 0x07064b50;
// Sizes of the fixed parts. Names, extra fields and comments come on top, as given by a record's
// length fields.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocator64Size = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kUtf8Flag = 0x800;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;

[[noreturn]] void fail(ErrorKind kind, const char* text) { throw ZipError(kind, text); }
[[noreturn]] void bad_directory() { fail(ErrorKind::InvalidArchive, "Invalid Central Directory header"); }

// Fields are assembled byte by byte, so neither alignment nor the host's byte order matters. The
// callers make sure the bytes exist.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    // The casts come before the shifts: an unsigned char promotes to int, where a top byte of 0x80
    // or more shifted by 24 would not fit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// Code page 437 with its graphic forms of the control codes.
constexpr char16_t kCp437Low[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Indexed by the byte minus 0x80: byte 0x82 takes element 2, U+00E9.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string from_cp437(std::string_view raw) {
    std::string out;
    // Two bytes per character is a starting size; line-drawing characters take three in UTF-8, and
    // the string then grows.
    out.reserve(raw.size() * 2);
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20) {
            utf8::append(out, kCp437Low[b]);
        } else if (b == 0x7F) {
            // 0x7F has a graphic form too, but lies outside both tables, which cover 0x00 to 0x1F
            // and 0x80 to 0xFF.
            utf8::append(out, 0x2302);
        } else if (b < 0x80) {
            out += c;
        } else {
            utf8::append(out, kCp437High[b - 0x80]);
        }
    }
    return out;
}

// Whether a name reads as UTF-8: printable ASCII, tab and line ends, and
// well-formed multi-byte sequences (as other ZIP tools guess it).
bool reads_as_utf8(std::string_view name) {
    // Each pass handles one character: the lead byte tells how many continuation bytes have to
    // follow. An empty name passes.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if ((b > 31 && b < 128) || b == '\r' || b == '\n' || b == '\t') continue;
        std::size_t more;
        if ((b & 0xE0) == 0xC0) {
            more = 1;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more and must exist. A lone C3 at the end of a
        // 4-byte name has i = 3 and more = 1, and 4 >= 4 rejects it.
        if (i + more >= name.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more;
    }
    return true;
}

// The entry's name: UTF-8 when flagged or when it reads as UTF-8, else code
// page 437; an Info-ZIP Unicode path field made for this very name wins.
std::string entry_name(std::string_view raw, std::uint16_t flags, std::optional<std::string_view> unicode_path) {
    const bool utf8_name = reads_as_utf8(raw);
    // A flagged name that is not UTF-8 fails before the Unicode path field is looked at, so that
    // field cannot rescue it.
    if ((flags & kUtf8Flag) != 0 && !utf8_name) bad_directory();
    // The field holds a version byte (1), a CRC-32 in four bytes and then the name, hence the
    // minimum of 5.
    if (unicode_path && unicode_path->size() >= 5 && (*unicode_path)[0] == 1) {
        const auto* p = reinterpret_cast<const unsigned char*>(unicode_path->data());
        const std::string_view name = unicode_path->substr(5);
        // The CRC is that of the stored name. If a tool renamed the entry and left the old field
        // behind, the two differ and the field is ignored.
        if (le32(p + 1) == crc32_update(0, raw) && reads_as_utf8(name)) return std::string(name);
    }
    return utf8_name ? std::string(raw) : from_cp437(raw);
}

// Where the central directory lies, from the plain end record or, if there is one, the ZIP64
// record. Offsets count from the first byte of the archive.
struct EndRecord {
    std::uint64_t entries = 0;
    std::uint64_t cd_size = 0;
    std::uint64_t cd_offset = 0;
    std::uint64_t cd_limit = 0;  // the central directory ends at or before this offset
};

EndRecord read_end_record(std::string_view bytes) {
    if (bytes.size() < kEndSize) fail(ErrorKind::InvalidArchive, "Invalid zip header");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t last = bytes.size() - kEndSize;
    // The end record is followed by a comment of up to 65535 bytes, so its position has to be
    // searched for, backwards. With 100000 bytes the search starts at 99978 and gives up after
    // testing 34443.
    const std::size_t lowest = last > kMaxComment ? last - kMaxComment : 0;
    std::size_t at = last + 1;
    do {
        if (at == lowest) fail(ErrorKind::InvalidArchive, "Could not find central directory end");
        --at;
    } while (le32(data + at) != kEndSig);

    const unsigned char* end = data + at;
    std::uint32_t disk = le16(end + 4);
    std::uint32_t cd_disk = le16(end + 6);
    EndRecord r{le16(end + 10), le32(end + 12), le32(end + 16), at};
    std::uint64_t disk_entries = le16(end + 8);

    // A ZIP64 locator sits directly before the end record. When present, the values of the record
    // it points to replace the ones read above, whether or not those were at their maximum.
    if (at >= kLocator64Size && le32(end - kLocator64Size) == kLocator64Sig) {
        const unsigned char* locator = end - kLocator64Size;
        const std::uint64_t record = le64(locator + 8);
        if (le32(locator + 16) > 1) {
            fail(ErrorKind::UnsupportedArchive, "Support for multi-disk files is not implemented");
        }
        // The first test keeps the subtraction in the second from wrapping. With the end record at
        // 1000 the locator starts at 980, so the ZIP64 record can start at 924 at the latest.
        if (record > at - kLocator64Size || at - kLocator64Size - record < kEnd64Size ||
            le32(data + record) != kEnd64Sig) {
            fail(ErrorKind::InvalidArchive, "Could not find ZIP64 central directory end");
        }
        const unsigned char* end64 = data + record;
        disk = le32(end64 + 16);
        cd_disk = le32(end64 + 20);
        disk_entries = le64(end64 + 24);
        r = {le64(end64 + 32), le64(end64 + 40), le64(end64 + 48), record};
    }
    if (disk != 0 || cd_disk != 0) {
        fail(ErrorKind::UnsupportedArchive, "Support for multi-disk files is not implemented");
    }
    if (disk_entries != r.entries) fail(ErrorKind::InvalidArchive, "Could not find central directory end");
    // Comparing the size with the room left avoids a sum of two 64-bit values from the archive,
    // which could wrap. The constructor relies on this when it adds them itself.
    if (r.cd_offset > r.cd_limit || r.cd_size > r.cd_limit - r.cd_offset) {
        fail(ErrorKind::InvalidArchive, "Invalid central directory size or offset");
    }
    return r;
}

// Reads the central record at `pos` (inside [pos, cd_end)) and moves past it.
Entry read_central_record(const unsigned char* data, std::uint64_t& pos, std::uint64_t cd_end) {
    // pos <= cd_end holds here, so the subtraction cannot wrap: the constructor starts within the
    // directory, and the length check below keeps each advance inside it.
    if (cd_end - pos < kCentralSize || le32(data + pos) != kCentralSig) bad_directory();
    const unsigned char* h = data + pos;
    Entry e;
    e.version_made_by = le16(h + 4);
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.dos_time = le16(h + 12);
    e.dos_date = le16(h + 14);
    e.crc = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.size = le32(h + 24);
    const std::size_t name_len = le16(h + 28);
    const std::size_t extra_len = le16(h + 30);
    const std::size_t comment_len = le16(h + 32);
    e.external_attributes = le32(h + 38);
    e.local_header_offset = le32(h + 42);
    // Has to come before the name and extra field are viewed. The three lengths are at most 65535
    // each, so their sum does not overflow.
    if (cd_end - pos - kCentralSize < name_len + extra_len + comment_len) bad_directory();
    const std::string_view raw_name(reinterpret_cast<const char*>(h + kCentralSize), name_len);

    std::optional<std::string_view> unicode_path;
    const unsigned char* extra = h + kCentralSize + name_len;
    // The length check in the loop keeps `at` within extra_len. One to three bytes left over, too
    // few for a field header, are ignored.
    for (std::size_t at = 0; extra_len - at >= 4;) {
        const std::uint16_t id = le16(extra + at);
        const std::size_t len = le16(extra + at + 2);
        at += 4;
        if (len > extra_len - at) bad_directory();
        if (id == kZip64Field) {
            const unsigned char* f = extra + at;
            std::size_t left = len;
            auto take = [&](std::uint64_t& field) {
                // The ZIP64 field holds a value only for those header fields that are set to
                // 0xFFFFFFFF; the others keep their 32-bit value and use up no bytes.
                if (field != 0xFFFFFFFF) return;
                if (left < 8) bad_directory();
                field = le64(f);
                f += 8;
                left -= 8;
            };
            // The order of the calls is the order of the values in the field. If only the offset
            // is 0xFFFFFFFF, the first two calls do nothing and the offset comes from the first 8
            // bytes.
            take(e.size);
            take(e.compressed_size);
            take(e.local_header_offset);
        } else if (id == kUnicodePathField) {
            // If the field repeats, the last one counts.
            unicode_path = std::string_view(reinterpret_cast<const char*>(extra + at), len);
        }
        at += len;
    }
    e.name = entry_name(raw_name, e.flags, unicode_path);
    pos += kCentralSize + name_len + extra_len + comment_len;
    return e;
}

}  // namespace

Archive::Archive(std::string_view bytes) : bytes_(bytes) {
    const EndRecord end = read_end_record(bytes);
    // Every record takes at least 46 bytes: a count that cannot fit is a lie.
    if (end.entries > end.cd_size / kCentralSize) bad_directory();
    entries_.reserve(static_cast<std::size_t>(end.entries));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint64_t pos = end.cd_offset;
    const std::uint64_t cd_end = end.cd_offset + end.cd_size;
    for (std::uint64_t i = 0; i < end.entries; ++i) entries_.push_back(read_central_record(data, pos, cd_end));
    // The records must fill the declared size exactly; a gap means that the entry count and the
    // size disagree.
    if (pos != cd_end) bad_directory();
    // Indexed only once the list is complete, because the keys view the name strings inside
    // entries_, which must not move afterwards. emplace leaves an existing key alone, so the first
    // of several equal names stays.
    by_name_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) by_name_.emplace(entries_[i].name, i);
}

std::optional<std::size_t> Archive::find(std::string_view name) const {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

void check_supported(const Entry& entry) {
    if (entry.encrypted()) fail(ErrorKind::UnsupportedArchive, "Encrypted files are not supported");
    if (entry.method != kStored && entry.method != kDeflated) {
        fail(ErrorKind::UnsupportedArchive, "Compression method not supported");
    }
}

EntryStream Archive::open(std::size_t index) const {
    // at() throws std::out_of_range for an index past the list.
    const Entry& e = entries_.at(index);
    check_supported(e);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
    const std::uint64_t at = e.local_header_offset;
    if (at > bytes_.size() || bytes_.size() - at < kLocalSize || le32(data + at) != kLocalSig) {
        fail(ErrorKind::InvalidArchive, "Invalid local file header");
    }
    // The lengths come from the local header, whose extra field may differ from the central one: a
    // header at 100 with lengths 5 and 0 puts the data at 135. The compressed size comes from the
    // directory, since a local header may leave it zero when a data descriptor follows the data.
    const std::uint64_t start = at + kLocalSize + le16(data + at + 26) + le16(data + at + 28);
    if (start > bytes_.size() || bytes_.size() - start < e.compressed_size) {
        fail(ErrorKind::Io, "Could not read enough bytes");
    }
    return EntryStream(e, bytes_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(e.compressed_size)));
}

std::string Archive::read(std::size_t index) const {
    EntryStream stream = open(index);
    std::string out;
    // Reserving by size_bound keeps a false declared size from forcing a huge allocation: 100
    // compressed bytes reserve at most 104224.
    out.reserve(static_cast<std::size_t>(stream.entry().size_bound()));
    char buffer[64 * 1024];
    for (;;) {
        const std::string_view piece = stream.read(buffer);
        // On a fresh stream an empty piece comes only after finish has accepted size and CRC, so
        // the returned string is the complete entry.
        if (piece.empty()) return out;
        out.append(piece);
    }
}

// ---- Entry streams ------------------------------------------------------------------------

struct EntryStream::Inflater {
    // zlib's internal state points back to this struct, so it must keep its address. Moving an
    // EntryStream moves only the pointer to the Inflater.
    z_stream z{};
    Inflater() {
        // Negative window bits select raw deflate data, without the zlib header and trailer, which
        // is how ZIP stores it.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail(ErrorKind::Io, "Out of memory");
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Without an inflater, read takes the stored path. With no data that leads straight to finish,
// which then accepts only a size and CRC of zero.
EntryStream::EntryStream(const Entry& entry, std::string_view data)
    : entry_(&entry), data_(data) {
    // No compressed bytes at all reads as an empty entry, as other readers take it.
    if (entry.method == kDeflated && !data.empty()) inflater_ = std::make_unique<Inflater>();
}

// Defaulted here rather than in the header because unique_ptr needs the complete Inflater type to
// destroy it.
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

std::string_view EntryStream::read(std::span<char> buffer) {
    // An empty result means the end of the entry, so a buffer with no room could not be told apart
    // from it.
    if (buffer.empty()) throw std::invalid_argument("EntryStream::read needs a buffer");
    if (done_) return {};
    if (inflater_) return next_deflated(buffer);
    if (consumed_ == data_.size()) return finish();
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), data_.size() - consumed_);
    // Stored data is not copied: the piece views the archive, and the buffer only limits its
    // length.
    const std::string_view piece = data_.substr(static_cast<std::size_t>(consumed_), n);
    consumed_ += n;
    return yield(piece);
}

std::string_view EntryStream::next_deflated(std::span<char> buffer) {
    // The last output can arrive together with the end of the stream. That call returned the
    // output, which leaves the final checks to this one.
    if (ended_) return finish();
    z_stream& z = inflater_->z;
    for (;;) {
        // consumed_ counts bytes handed to zlib, not bytes already inflated. Slices stop at 1 GiB
        // because avail_in is only a uInt.
        if (z.avail_in == 0 && consumed_ < data_.size()) {
            const std::size_t n = std::min<std::uint64_t>(data_.size() - consumed_, 1u << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data_.data() + consumed_));
            z.avail_in = static_cast<uInt>(n);
            consumed_ += n;
        }
        const std::size_t room = std::min<std::size_t>(buffer.size(), 1u << 30);
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(room);
        const uInt input = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = room - z.avail_out;
        if (rc == Z_MEM_ERROR) fail(ErrorKind::Io, "Out of memory");
        // Z_BUF_ERROR only says that this call made no progress; the check at the end of the loop
        // decides whether that is final. A stream asking for a preset dictionary is refused here.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            fail(ErrorKind::Io, "Invalid compressed data");
        }
        if (rc == Z_STREAM_END) ended_ = true;
        if (produced > 0) return yield(std::string_view(buffer.data(), produced));
        if (ended_) return finish();
        // No output: the stream wants input that is not there, or cannot go on.
        if ((z.avail_in == 0 && consumed_ == data_.size()) || z.avail_in == input) {
            fail(ErrorKind::Io, "Invalid compressed data");
        }
    }
}

std::string_view EntryStream::yield(std::string_view piece) {
    // count_ <= size holds before and after this call, so the subtraction cannot wrap. Testing
    // first stops an entry at the first piece too many: with size 100 and count 90, a piece of 11
    // bytes throws.
    if (piece.size() > entry_->size - count_) fail(ErrorKind::Io, "Zip archive inconsistent");
    count_ += piece.size();
    crc_ = crc32_update(crc_, piece);
    return piece;
}

std::string_view EntryStream::finish() {
    done_ = true;
    if (crc_ != entry_->crc) fail(ErrorKind::Io, "Invalid checksum");
    // Catches entries that end short of their declared size; yield has already refused longer
    // ones.
    if (count_ != entry_->size) fail(ErrorKind::Io, "Zip archive inconsistent");
    return {};
}

}  // namespace veltro::zip
