// The ZIP container of a package, opened over bytes in memory. Failures are
// ReaderFailures with the ZipError texts that users and the error
// classification see; uncompressed sizes are capped per entry and for the
// whole package.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_events.h"
#include "docx/reader/reader.h"

namespace veltro::zip {
class Archive;
class EntryStream;
}

namespace veltro::docx::reader {

class ZipArchive;

// One entry read piece by piece, with the checks, caps and failures of
// ZipArchive::read (a leading UTF-8 byte-order mark is dropped too).
class ZipEntryStream : public xml::Input {
public:
    ~ZipEntryStream() override;
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    std::size_t read(char* buffer, std::size_t size) override;
    void rewind() override;

    // Reads what is left, so that a fault of the entry (broken data, a
    // wrong checksum, a size over the cap) is raised; after a failure it
    // does nothing.
    void drain();

private:
    friend class ZipArchive;
    ZipEntryStream(ZipArchive& archive, std::size_t index);
    void open();
    // Inflated bytes of the entry so far.
    std::uint64_t count() const;
    void fill();
    // Up to `size` bytes of the current piece (reading the next when it is
    // used up); empty at the end.
    std::string_view take(std::size_t size);

    ZipArchive& archive_;
    std::size_t index_;
    std::unique_ptr<zip::EntryStream> stream_;  // null after a failed reopen
    static constexpr std::size_t kPiece = 64 * 1024;
    std::unique_ptr<char[]> piece_;  // inflated bytes not yet handed out
    std::size_t piece_size_ = 0;
    std::size_t taken_ = 0;  // of piece_
    bool started_ = false;    // the byte-order mark has been looked for
    bool ended_ = false;
    std::exception_ptr failure_;  // raised again by every later read
};

class ZipArchive {
public:
    // `bytes` must outlive the archive.
    ZipArchive(std::string_view bytes, const ReaderLimits& limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The entry's bytes with a leading UTF-8 byte-order mark removed. The
    // name has "\" turned into "/" and one leading "/" dropped; lookup is
    // exact. A missing entry is ZipError(FileNotFound).
    std::string read(std::string_view name);

    // The same, but nullopt when the entry does not exist (every other
    // failure is still raised).
    std::optional<std::string> read_if_present(std::string_view name);

    bool contains(std::string_view name) const;

    // Uncompressed size of the entry as its directory gives it (0 when it
    // does not exist).
    std::uint64_t entry_size(std::string_view name) const;
    // Its size as stored (compressed), likewise.
    std::uint64_t entry_stored_size(std::string_view name) const;

    // The entry as a stream; ZipError(FileNotFound) when it is missing.
    // The archive must outlive the stream.
    std::unique_ptr<ZipEntryStream> open(std::string_view name);

private:
    friend class ZipEntryStream;
    std::optional<std::size_t> locate(std::string_view name) const;
    std::string read_index(std::size_t index);
    zip::EntryStream open_index(std::size_t index);
    [[noreturn]] void entry_too_large(std::size_t index) const;
    [[noreturn]] void package_too_large() const;
    // Counts the bytes inflated so far of an entry against the package cap;
    // what is read again of an entry is not counted twice.
    void count_read(std::size_t index, std::uint64_t inflated);

    std::unique_ptr<zip::Archive> archive_;
    ReaderLimits limits_;
    std::uint64_t total_read_ = 0;
    std::vector<std::uint64_t> counted_;  // per entry: bytes counted against the cap
};

// The name as looked up: "\" -> "/", one leading "/" dropped.
std::string normalize_entry_name(std::string_view name);

}  // namespace veltro::docx::reader
