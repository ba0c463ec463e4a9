#include "common/json_stream.h"

namespace veltro::json {

char StreamReader::peek_value() {
    s_.skip_ws();
    if (s_.eof()) s_.fail_eof("EOF while parsing a value");
    return s_.peek();
}

bool StreamReader::null() {
    if (peek_value() != 'n') return false;
    s_.literal("null");
    return true;
}

void StreamReader::string_into(std::string& out, std::string_view expected) {
    if (peek_value() != '"') invalid_type(expected);
    s_.advance();
    s_.string_body(out);
}

void StreamReader::skip_string(std::string_view expected) {
    if (peek_value() != '"') invalid_type(expected);
    s_.advance();
    s_.skip_string_body();
}

Value StreamReader::value() {
    peek_value();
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

bool StreamReader::next_element(bool& first) {
    s_.skip_ws();
    if (s_.eof()) s_.fail_eof("EOF while parsing a list");
    const char c = s_.peek();
    if (c == ']') {
        s_.advance();
        s_.leave();
        return false;
    }
    if (first) {
        first = false;
        return true;
    }
    if (c != ',') s_.fail_here("expected `,` or `]`");
    s_.advance();
    s_.skip_ws();
    if (s_.eof()) s_.fail_eof("EOF while parsing a value");
    if (s_.peek() == ']') s_.fail_here("trailing comma");
    return true;
}

bool StreamReader::next_member(bool& first) {
    s_.skip_ws();
    if (s_.eof()) s_.fail_eof("EOF while parsing an object");
    if (s_.peek() == '}') {
        s_.advance();
        s_.leave();
        return false;
    }
    if (!first) {
        if (s_.peek() != ',') s_.fail_here("expected `,` or `}`");
        s_.advance();
        s_.skip_ws();
        if (s_.eof()) s_.fail_eof("EOF while parsing a value");
        if (s_.peek() == '}') s_.fail_here("trailing comma");
    }
    first = false;
    if (s_.peek() != '"') s_.fail_here("key must be a string");
    key_offset_ = s_.offset();
    if (!s_.plain_string(key_)) {
        key_buffer_.clear();
        s_.advance();
        s_.string_body(key_buffer_);
        key_ = key_buffer_;
    }
    s_.skip_ws();
    if (s_.eof()) s_.fail_eof("EOF while parsing an object");
    if (s_.peek() != ':') s_.fail_here("expected `:`");
    s_.advance();
    return true;
}

std::size_t StreamReader::field_index(std::span<const Field> fields, std::size_t from) const {
    const std::size_t n = fields.size();
    for (std::size_t k = 0, i = from < n ? from : 0; k < n; ++k, i = i + 1 < n ? i + 1 : 0) {
        const std::string_view name = fields[i].name;
        if (name.size() == key_.size() && (name.empty() || name[0] == key_[0]) && name == key_) return i;
    }
    return n;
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
