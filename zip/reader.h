// Reading a ZIP archive held in memory: the central directory (ZIP64 end
// records and extra fields included), exact-name lookup, and entry streams
// that inflate stored and deflated entries piece by piece and check size and
// CRC-32 at their end. Failures are ZipErrors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zip/error.h"

namespace veltro::zip {

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;

// One central directory record, with ZIP64 values applied.
struct Entry {
    // UTF-8. A name without the UTF-8 flag that does not read as UTF-8
    // (control codes other than tab and line ends count against it) is read
    // as code page 437; an Info-ZIP Unicode path field made for the stored
    // name replaces it.
    std::string name;
    std::uint16_t version_made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;

    bool encrypted() const { return (flags & 1) != 0 || method == 99; }
    bool is_directory() const { return !name.empty() && name.back() == '/'; }
    // The most bytes the entry can yield: its declared size, but never more
    // than deflate can expand its data to (about 1032 times).
    std::uint64_t size_bound() const { return std::min(size, compressed_size * 1032 + 1024); }
};

// Throws ZipError(UnsupportedArchive) for an encrypted entry or a method
// other than stored and deflated.
void check_supported(const Entry& entry);

class EntryStream;

class Archive {
public:
    // Parses the end record and the central directory. `bytes` must outlive
    // the archive, and the archive every stream opened from it.
    explicit Archive(std::string_view bytes);
    Archive(Archive&&) noexcept = default;
    Archive& operator=(Archive&&) noexcept = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }

    // The index of the entry with exactly this name (the first one when the
    // name repeats).
    std::optional<std::size_t> find(std::string_view name) const;

    // Checks the entry (check_supported, local header, data inside the
    // archive) and starts reading it.
    EntryStream open(std::size_t index) const;

    // The whole entry. No size cap: callers that need one read through a
    // stream and check its count.
    std::string read(std::size_t index) const;

private:
    std::string_view bytes_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> by_name_;  // views into entries_
};

// The uncompressed bytes of one entry, in pieces.
class EntryStream {
public:
    EntryStream(const Entry& entry, std::string_view data);
    EntryStream(EntryStream&&) noexcept;
    EntryStream& operator=(EntryStream&&) noexcept;
    ~EntryStream();

    // The next piece, at most buffer.size() bytes (buffer must not be
    // empty); it points into `buffer` or into the archive's bytes. Empty once
    // the entry is read whole and its size and CRC-32 agree with the
    // directory; a mismatch, a broken or truncated deflate stream, or data
    // past the declared size throw.
    std::string_view read(std::span<char> buffer);

    // Uncompressed bytes yielded so far.
    std::uint64_t count() const { return count_; }

    const Entry& entry() const { return *entry_; }

private:
    std::string_view next_deflated(std::span<char> buffer);
    std::string_view yield(std::string_view piece);
    std::string_view finish();

    struct Inflater;
    const Entry* entry_;
    std::string_view data_;       // compressed bytes
    std::uint64_t consumed_ = 0;  // of data_
    std::uint64_t count_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;  // the deflate stream is complete
    bool done_ = false;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace veltro::zip
