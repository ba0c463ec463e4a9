/*
 * Completes the stream reader's less frequent paths: values built as a tree, keys that need
 * decoding, the end of a record in array form, and failures placed at an earlier byte.
 */
#include "common/json_stream.h"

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

void StreamReader::drop_tree() { s_.value(); }

void StreamReader::finish() {
    s_.skip_ws();
    if (!s_.eof()) s_.fail_here("trailing characters");
}

void StreamReader::decode_key() {
    key_buffer_.clear();
    s_.advance();
    s_.string_body(key_buffer_);
    // key_ is a view into key_buffer_, so it holds only until that buffer changes again.
    key_ = key_buffer_;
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

// The closing bracket has already been read, so its own offset is one byte behind the cursor.
void StreamReader::fail_before(std::string reason) const { s_.fail_at(s_.offset() - 1, std::move(reason)); }

}  // namespace veltro::json
