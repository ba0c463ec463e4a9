#include "common/json_stream.h"

#include <bit>
#include <cstring>

namespace veltro::json {

Value StreamReader::value() {
    const char c = peek_value();
    if (c == '-' || (c >= '0' && c <= '9')) {  // the common case, read without the tree reader
        const std::size_t at = s_.offset();
        Value v = s_.number();
        v.set_offset(at);
        return v;
    }
    return s_.value();
}

void StreamReader::skip() { s_.skip_value(); }

void StreamReader::finish() {
    s_.skip_ws();
    if (!s_.eof()) s_.fail_here("trailing characters");
}

void StreamReader::open() {
    s_.enter();
    s_.advance();
}

void StreamReader::decode_key() {
    key_buffer_.clear();
    s_.advance();
    s_.string_body(key_buffer_);
    key_ = key_buffer_;
}

namespace {

// Whether two texts of the same length hold the same bytes, compared in
// words (keys are short; a call to memcmp costs more than they do).
bool same_bytes(const char* a, const char* b, std::size_t n) {
    const auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const auto half = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (word(a + i) != word(b + i)) return false;
        return word(a + n - 8) == word(b + n - 8);  // the last word may overlap the one before
    }
    if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

std::size_t StreamReader::field_index(const RecordShape& shape) const {
    const std::size_t size = key_.size();
    // Only the fields whose names have the key's length can match.
    for (std::uint64_t m = shape.by_length[RecordShape::length_slot(size)]; m != 0; m &= m - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(m));
        const std::string_view name = shape.fields[i].name;
        if (name.size() == size && same_bytes(name.data(), key_.data(), size)) return i;
    }
    return shape.fields.size();
}

void StreamReader::end_positional() {
    s_.skip_ws();
    if (s_.eof()) s_.fail_eof("EOF while parsing a list");
    if (s_.peek() == ']') {
        s_.advance();
        s_.leave();
        return;
    }
    if (s_.peek() == ',') {
        s_.advance();
        s_.skip_ws();
        if (!s_.eof() && s_.peek() == ']') s_.fail_here("trailing comma");
    }
    s_.fail_here("trailing characters");
}

void StreamReader::duplicate_field(std::string_view name) const {
    s_.fail_at(key_offset_, "duplicate field `" + std::string(name) + "`");
}

void StreamReader::fail_before(std::string reason) const { s_.fail_at(s_.offset() - 1, std::move(reason)); }

}  // namespace veltro::json
