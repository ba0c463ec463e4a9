#include "docx/reader/zip_archive.h"

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

namespace veltro::docx::reader {

namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

[[noreturn]] void fail(ZipErrorKind kind, std::string message = {}) {
    throw ReaderFailure(ReaderError::zip_error(kind, std::move(message)));
}

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Checks the end record and the central directory before libzip looks at
// them, so that the common faults get their precise texts. Gives the local
// header offset of each entry in directory order (empty for ZIP64 archives,
// which libzip checks alone).
std::vector<std::uint64_t> check_directory(std::string_view bytes) {
    if (bytes.size() < kEndRecordSize) fail(ZipErrorKind::InvalidArchive, "Invalid zip header");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t last = bytes.size() - kEndRecordSize;
    const std::size_t lowest = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
    std::optional<std::size_t> end_record;
    for (std::size_t pos = last + 1; pos-- > lowest;) {
        if (le32(data + pos) == 0x06054b50) {
            end_record = pos;
            break;
        }
    }
    if (!end_record) fail(ZipErrorKind::InvalidArchive, "Could not find central directory end");
    const unsigned char* eocd = data + *end_record;
    const std::uint16_t disk = le16(eocd + 4);
    const std::uint16_t cd_disk = le16(eocd + 6);
    const std::uint16_t entries = le16(eocd + 10);
    const std::uint32_t cd_size = le32(eocd + 12);
    const std::uint32_t cd_offset = le32(eocd + 16);
    if (entries == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) return {};
    if (disk != 0 || cd_disk != 0) {
        fail(ZipErrorKind::UnsupportedArchive, "Support for multi-disk files is not implemented");
    }
    if (static_cast<std::uint64_t>(cd_offset) + cd_size > *end_record) {
        fail(ZipErrorKind::InvalidArchive, "Invalid central directory size or offset");
    }
    std::vector<std::uint64_t> offsets;
    std::size_t pos = cd_offset;
    const std::size_t cd_end = static_cast<std::size_t>(cd_offset) + cd_size;
    for (std::uint16_t i = 0; i < entries; ++i) {
        if (pos + 46 > cd_end || le32(data + pos) != 0x02014b50) {
            fail(ZipErrorKind::InvalidArchive, "Invalid Central Directory header");
        }
        offsets.push_back(le32(data + pos + 42));
        pos += 46u + le16(data + pos + 28) + le16(data + pos + 30) + le16(data + pos + 32);
    }
    return offsets;
}

[[noreturn]] void fail_open(int code) {
    switch (code) {
        case ZIP_ER_NOZIP: fail(ZipErrorKind::InvalidArchive, "Could not find central directory end");
        case ZIP_ER_MULTIDISK:
            fail(ZipErrorKind::UnsupportedArchive, "Support for multi-disk files is not implemented");
        case ZIP_ER_EOF:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK: fail(ZipErrorKind::Io, "Could not read enough bytes");
        case ZIP_ER_MEMORY: fail(ZipErrorKind::Io, "Out of memory");
        default: fail(ZipErrorKind::InvalidArchive, "Invalid Central Directory header");
    }
}

[[noreturn]] void fail_entry_open(int code) {
    switch (code) {
        case ZIP_ER_COMPNOTSUPP: fail(ZipErrorKind::UnsupportedArchive, "Compression method not supported");
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD: fail(ZipErrorKind::UnsupportedArchive, "Encrypted files are not supported");
        case ZIP_ER_EOF:
        case ZIP_ER_READ: fail(ZipErrorKind::Io, "Could not read enough bytes");
        case ZIP_ER_MEMORY: fail(ZipErrorKind::Io, "Out of memory");
        default: fail(ZipErrorKind::InvalidArchive, "Invalid local file header");
    }
}

[[noreturn]] void fail_data(int code) {
    switch (code) {
        case ZIP_ER_CRC: fail(ZipErrorKind::Io, "Invalid checksum");
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA: fail(ZipErrorKind::Io, "Invalid compressed data");
        case ZIP_ER_EOF:
        case ZIP_ER_READ: fail(ZipErrorKind::Io, "Could not read enough bytes");
        case ZIP_ER_MEMORY: fail(ZipErrorKind::Io, "Out of memory");
        default: {
            zip_error_t err;
            zip_error_init_with_code(&err, code);
            std::string text = zip_error_strerror(&err);
            zip_error_fini(&err);
            fail(ZipErrorKind::Io, text);
        }
    }
}

}  // namespace

std::string normalize_entry_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    if (!out.empty() && out[0] == '/') out.erase(0, 1);
    return out;
}

struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    ~Handle() {
        if (archive != nullptr) zip_discard(archive);
    }
};

ZipArchive::ZipArchive(std::string_view bytes, const ReaderLimits& limits)
    : handle_(std::make_unique<Handle>()), limits_(limits), bytes_(bytes) {
    local_offsets_ = check_directory(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        fail_open(code);
    }
    handle_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (handle_->archive == nullptr) {
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        fail_open(code);
    }
    zip_error_fini(&error);

    // The declared sizes of all entries together must fit the package cap.
    std::uint64_t declared = 0;
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(handle_->archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if ((st.valid & ZIP_STAT_SIZE) == 0) continue;
        declared += st.size;
        if (declared > limits_.max_package_size || st.size > limits_.max_package_size) {
            fail(ZipErrorKind::UnsupportedArchive,
                 "Package is larger than " + std::to_string(limits_.max_package_size) + " bytes uncompressed");
        }
    }
}

ZipArchive::~ZipArchive() = default;

std::optional<std::int64_t> ZipArchive::locate(std::string_view name) const {
    const std::string key = normalize_entry_name(name);
    if (key.find('\0') != std::string::npos) return std::nullopt;
    const zip_int64_t index = zip_name_locate(handle_->archive, key.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) return std::nullopt;
    return index;
}

bool ZipArchive::contains(std::string_view name) const { return locate(name).has_value(); }

std::string ZipArchive::read(std::string_view name) {
    const auto index = locate(name);
    if (!index) fail(ZipErrorKind::FileNotFound);
    return read_index(*index, normalize_entry_name(name));
}

std::optional<std::string> ZipArchive::read_if_present(std::string_view name) {
    const auto index = locate(name);
    if (!index) return std::nullopt;
    return read_index(*index, normalize_entry_name(name));
}

std::string ZipArchive::too_large(const std::string& name) const {
    return "Entry " + name + " is larger than " + std::to_string(limits_.max_entry_size) + " bytes uncompressed";
}

void ZipArchive::count_read(std::uint64_t n) {
    total_read_ += n;
    if (total_read_ > limits_.max_package_size) {
        fail(ZipErrorKind::UnsupportedArchive,
             "Package is larger than " + std::to_string(limits_.max_package_size) + " bytes uncompressed");
    }
}

// Checks the entry and opens it for reading (a zip_file_t*).
void* ZipArchive::open_index(std::int64_t index, const std::string& name) {
    zip_t* za = handle_->archive;
    const auto idx = static_cast<zip_uint64_t>(index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, idx, 0, &st) != 0) fail_entry_open(zip_error_code_zip(zip_get_error(za)));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
        fail(ZipErrorKind::UnsupportedArchive, "Encrypted files are not supported");
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE &&
        st.comp_method != ZIP_CM_DEFLATE) {
        fail(ZipErrorKind::UnsupportedArchive, "Compression method not supported");
    }
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limits_.max_entry_size) {
        fail(ZipErrorKind::UnsupportedArchive, too_large(name));
    }

    if (idx < local_offsets_.size()) {
        const std::uint64_t at = local_offsets_[idx];
        if (at + 30 > bytes_.size() ||
            le32(reinterpret_cast<const unsigned char*>(bytes_.data()) + at) != 0x04034b50) {
            fail(ZipErrorKind::InvalidArchive, "Invalid local file header");
        }
    }
    zip_file_t* file = zip_fopen_index(za, idx, 0);
    if (file == nullptr) fail_entry_open(zip_error_code_zip(zip_get_error(za)));
    return file;
}

std::string ZipArchive::read_index(std::int64_t index, const std::string& name) {
    ZipEntryStream stream(*this, index, name);
    std::string out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(handle_->archive, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) != 0) {
        out.reserve(static_cast<std::size_t>(st.size));
    }
    for (std::string_view piece = stream.take(SIZE_MAX); !piece.empty(); piece = stream.take(SIZE_MAX)) {
        out.append(piece);
    }
    return out;
}

std::unique_ptr<ZipEntryStream> ZipArchive::open(std::string_view name) {
    const auto index = locate(name);
    if (!index) fail(ZipErrorKind::FileNotFound);
    return std::unique_ptr<ZipEntryStream>(new ZipEntryStream(*this, *index, normalize_entry_name(name)));
}

struct ZipEntryStream::File {
    zip_file_t* file = nullptr;
    ~File() {
        if (file != nullptr) zip_fclose(file);
    }
};

ZipEntryStream::ZipEntryStream(ZipArchive& archive, std::int64_t index, std::string name)
    : archive_(archive), index_(index), name_(std::move(name)) {
    open();
}

ZipEntryStream::~ZipEntryStream() = default;

void ZipEntryStream::open() {
    file_.reset();
    auto file = std::make_unique<File>();
    file->file = static_cast<zip_file_t*>(archive_.open_index(index_, name_));
    file_ = std::move(file);
}

// The next inflated piece into piece_; empty at the end of the entry.
void ZipEntryStream::fill() {
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
    piece_size_ = 0;
    taken_ = 0;
    std::size_t have = 0;
    try {
        for (;;) {
            const zip_int64_t n = zip_fread(file_->file, piece_.get() + have, kPiece - have);
            if (n < 0) fail_data(zip_error_code_zip(zip_file_get_error(file_->file)));
            have += static_cast<std::size_t>(n);
            count_ += static_cast<std::uint64_t>(n);
            if (count_ > archive_.limits_.max_entry_size) {
                fail(ZipErrorKind::UnsupportedArchive, archive_.too_large(name_));
            }
            archive_.count_read(static_cast<std::uint64_t>(n));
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
    if (have == 0) ended_ = true;
}

std::string_view ZipEntryStream::take(std::size_t size) {
    if (failure_) std::rethrow_exception(failure_);
    if (taken_ == piece_size_) {
        if (ended_) return {};
        fill();
    }
    const std::size_t n = std::min(size, piece_size_ - taken_);
    const std::string_view out(piece_.get() + taken_, n);
    taken_ += n;
    return out;
}

std::size_t ZipEntryStream::read(char* buffer, std::size_t size) {
    const std::string_view piece = take(size);
    if (!piece.empty()) std::memcpy(buffer, piece.data(), piece.size());
    return piece.size();
}

void ZipEntryStream::rewind() {
    // What was read is not counted twice against the package cap.
    archive_.total_read_ -= count_;
    count_ = 0;
    piece_size_ = 0;
    taken_ = 0;
    started_ = false;
    ended_ = false;
    failure_ = nullptr;
    open();
}

void ZipEntryStream::drain() {
    if (failure_) return;
    while (!ended_) fill();
}

}  // namespace veltro::docx::reader
