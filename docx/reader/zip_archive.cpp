/*
 * Opens a ZIP package held in memory and hands out its entries whole or piece by piece, with
 * errors of the ZIP layer turned into ReaderFailure. A name is resolved to an index by locate, and
 * both ways of reading then go through a ZipEntryStream, so they share the same checks. Sizes are
 * tested twice: as declared, when the archive and the entry are opened, and as really inflated, in
 * fill. The streams report to count_read, which keeps one running total for the archive.
 */
#include "docx/reader/zip_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "zip/reader.h"

namespace veltro::docx::reader {

namespace {

// Being noreturn, it can end a function that must return a value, as in guarded.
[[noreturn]] void fail(ZipErrorKind kind, std::string message = {}) {
    throw ReaderFailure(ReaderError::zip_error(kind, std::move(message)));
}

ZipErrorKind kind_of(zip::ErrorKind kind) {
    switch (kind) {
        case zip::ErrorKind::Io: return ZipErrorKind::Io;
        case zip::ErrorKind::InvalidArchive: return ZipErrorKind::InvalidArchive;
        case zip::ErrorKind::UnsupportedArchive: return ZipErrorKind::UnsupportedArchive;
        case zip::ErrorKind::FileNotFound: return ZipErrorKind::FileNotFound;
    }
    // Reached only by a value outside the four kinds above.
    return ZipErrorKind::Io;
}

// Runs `step`, turning a failure of the ZIP layer into a reader failure.
template <typename Step>
auto guarded(Step&& step) {
    try {
        // Also valid for a step that returns nothing, such as check_supported. Exceptions other
        // than ZipError pass through unchanged.
        return step();
    } catch (const zip::ZipError& e) {
        fail(kind_of(e.kind()), e.text());
    }
}

}  // namespace

// Backslashes are replaced first, so a leading one is dropped like a slash. Only one goes: "//a"
// becomes "/a".
std::string normalize_entry_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    if (!out.empty() && out[0] == '/') out.erase(0, 1);
    return out;
}

ZipArchive::ZipArchive(std::string_view bytes, const ReaderLimits& limits) : limits_(limits) {
    archive_ = guarded([&] { return std::make_unique<zip::Archive>(bytes); });

    // The declared sizes of all entries together must fit the package cap.
    std::uint64_t declared = 0;
    for (const zip::Entry& e : archive_->entries()) {
        // Testing each size alone before adding it keeps one huge value from wrapping the sum.
        // With a cap of 1500 and two entries of 900, the first passes and the second makes 1800
        // and fails.
        if (e.size > limits_.max_package_size || (declared += e.size) > limits_.max_package_size) {
            package_too_large();
        }
    }
}

// Defined here because the header only forward-declares zip::Archive, and unique_ptr needs the
// full type to delete it.
ZipArchive::~ZipArchive() = default;

std::optional<std::size_t> ZipArchive::locate(std::string_view name) const {
    const std::string key = normalize_entry_name(name);
    // A name with a NUL byte counts as missing and is not looked up.
    if (key.find('\0') != std::string::npos) return std::nullopt;
    return archive_->find(key);
}

bool ZipArchive::contains(std::string_view name) const { return locate(name).has_value(); }

std::uint64_t ZipArchive::entry_size(std::string_view name) const {
    const auto index = locate(name);
    // An empty entry gives 0 as well; contains tells the two apart.
    return index ? archive_->entries()[*index].size : 0;
}

std::uint64_t ZipArchive::entry_stored_size(std::string_view name) const {
    const auto index = locate(name);
    return index ? archive_->entries()[*index].compressed_size : 0;
}

std::string ZipArchive::read(std::string_view name) {
    const auto index = locate(name);
    if (!index) fail(ZipErrorKind::FileNotFound);
    return read_index(*index);
}

std::optional<std::string> ZipArchive::read_if_present(std::string_view name) {
    const auto index = locate(name);
    if (!index) return std::nullopt;
    return read_index(*index);
}

// The entry's name is the normalised name it was found by.
void ZipArchive::entry_too_large(std::size_t index) const {
    fail(ZipErrorKind::UnsupportedArchive, "Entry " + archive_->entries()[index].name + " is larger than " +
                                               std::to_string(limits_.max_entry_size) + " bytes uncompressed");
}

void ZipArchive::package_too_large() const {
    fail(ZipErrorKind::UnsupportedArchive,
         "Package is larger than " + std::to_string(limits_.max_package_size) + " bytes uncompressed");
}

void ZipArchive::count_read(std::size_t index, std::uint64_t inflated) {
    // Sized on the first read, with one slot for each entry.
    if (counted_.empty()) counted_.resize(archive_->entries().size());
    std::uint64_t& counted = counted_[index];
    // Each slot holds the furthest point reached in its entry. If it is 600 and a second pass gets
    // to 1000, only 400 is added to the total.
    if (inflated <= counted) return;
    total_read_ += inflated - counted;
    counted = inflated;
    if (total_read_ > limits_.max_package_size) package_too_large();
}

// Checks the entry (support, then the size cap, then its local header) and
// opens it for reading.
zip::EntryStream ZipArchive::open_index(std::size_t index) {
    const zip::Entry& entry = archive_->entries()[index];
    guarded([&] { zip::check_supported(entry); });
    if (entry.size > limits_.max_entry_size) entry_too_large(index);
    return guarded([&] { return archive_->open(index); });
}

std::string ZipArchive::read_index(std::size_t index) {
    // Constructed before the reserve below, so an entry whose declared size is over the cap is
    // refused before memory is set aside for it.
    ZipEntryStream stream(*this, index);
    std::string out;
    out.reserve(static_cast<std::size_t>(archive_->entries()[index].size_bound()));
    // Each piece is a view into the stream's buffer, which the next fill overwrites, so it is
    // appended before take is called again.
    for (std::string_view piece = stream.take(SIZE_MAX); !piece.empty(); piece = stream.take(SIZE_MAX)) {
        out.append(piece);
    }
    return out;
}

std::unique_ptr<ZipEntryStream> ZipArchive::open(std::string_view name) {
    const auto index = locate(name);
    if (!index) fail(ZipErrorKind::FileNotFound);
    // The constructor is private, so make_unique cannot call it.
    return std::unique_ptr<ZipEntryStream>(new ZipEntryStream(*this, *index));
}

// Opening here makes an unsupported or oversized entry fail at once, not at the first read.
ZipEntryStream::ZipEntryStream(ZipArchive& archive, std::size_t index) : archive_(archive), index_(index) {
    open();
}

ZipEntryStream::~ZipEntryStream() = default;

void ZipEntryStream::open() {
    // Dropped first, so that stream_ is null and not the old stream if open_index throws.
    stream_.reset();
    stream_ = std::make_unique<zip::EntryStream>(archive_.open_index(index_));
}

std::uint64_t ZipEntryStream::count() const { return stream_ ? stream_->count() : 0; }

// The next inflated piece into piece_; empty at the end of the entry.
void ZipEntryStream::fill() {
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
    // Emptied before reading, so a failure leaves no old bytes to hand out.
    piece_size_ = 0;
    taken_ = 0;
    std::size_t have = 0;
    try {
        // Usually one pass. At the start of an entry it repeats until three bytes are there or the
        // data ends, because the mark may be split between reads.
        for (;;) {
            char* into = piece_.get() + have;
            const std::string_view got = guarded([&] { return stream_->read({into, kPiece - have}); });
            // The ZIP layer may return a view of memory other than the buffer offered; those bytes
            // are copied in.
            if (!got.empty() && got.data() != into) std::memcpy(into, got.data(), got.size());
            const std::size_t n = got.size();
            have += n;
            // Uses the bytes really inflated, since the declared size can be too small.
            if (stream_->count() > archive_.limits_.max_entry_size) archive_.entry_too_large(index_);
            archive_.count_read(index_, stream_->count());
            // The byte-order mark is looked for in the first three bytes.
            if (n == 0 || started_ || have >= 3) break;
        }
    } catch (...) {
        failure_ = std::current_exception();
        throw;
    }
    piece_size_ = have;
    if (!started_) {
        started_ = true;
        if (have >= 3 && std::memcmp(piece_.get(), "\xEF\xBB\xBF", 3) == 0) taken_ = 3;
    }
    // The end is known only once a read yields nothing, so the last data is followed by one more
    // fill.
    if (have == 0) ended_ = true;
}

std::string_view ZipEntryStream::take(std::size_t size) {
    if (failure_) std::rethrow_exception(failure_);
    if (taken_ == piece_size_) {
        if (ended_) return {};
        fill();
    }
    const std::size_t n = std::min(size, piece_size_ - taken_);
    // The view holds only until the next fill reuses the buffer.
    const std::string_view out(piece_.get() + taken_, n);
    taken_ += n;
    return out;
}

// May return less than asked for, because it does not go past the current piece; callers loop
// until 0.
std::size_t ZipEntryStream::read(char* buffer, std::size_t size) {
    const std::string_view piece = take(size);
    if (!piece.empty()) std::memcpy(buffer, piece.data(), piece.size());
    return piece.size();
}

void ZipEntryStream::rewind() {
    piece_size_ = 0;
    taken_ = 0;
    started_ = false;
    ended_ = false;
    // Cleared so that a stream that failed can be tried again. The archive's counts are left
    // alone, which is why a second pass is not charged twice.
    failure_ = nullptr;
    try {
        open();
    } catch (...) {
        failure_ = std::current_exception();  // every later read raises it again
        throw;
    }
}

void ZipEntryStream::drain() {
    // The loop calls fill directly, so bytes still in the buffer are discarded; reading the
    // content afterwards needs a rewind.
    if (failure_) return;
    while (!ended_) fill();
}

}  // namespace veltro::docx::reader
