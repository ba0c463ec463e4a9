/*
 * Turns document JSON into the ASCII text sent to the page and notes where each top-level block
 * lies in it. document_reply runs page_document, writes the block offsets into the reply and, for
 * a long text, cuts at a block's end and leaves the remainder with DocumentRests under a token.
 * Since the text is pure ASCII, a byte offset is also a character offset.
 */
#include "desktop/core/page_document.h"

#include "common/json_reader.h"
#include "common/utf8.h"

namespace veltro::desktop {

namespace {

void append_escape(std::string& out, char32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The character at `at` (not ASCII) as \u escapes; returns its byte length.
std::size_t append_escaped_character(std::string& out, std::string_view json, std::size_t at) {
    const utf8::Decoded decoded = utf8::decode_at(json, at);
    // A length of 1 for a non-ASCII byte means invalid UTF-8, shown as the replacement character.
    const char32_t cp = decoded.len > 1 ? decoded.cp : U'\uFFFD';
    if (cp > 0xFFFF) {
        // Needs a surrogate pair: U+1F600 leaves 0xF600, giving d83d and de00.
        append_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
        append_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        append_escape(out, cp);
    }
    return decoded.len;
}

// Without the cast, bytes from 0x80 up could be negative and pass as ASCII.
bool plain_in_string(char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) < 0x80; }

}  // namespace

// One pass that tracks nesting depth. For {"blocks":[{"t":"Null"}]} the offsets are 11 and 23,
// start and exclusive end.
PageDocument page_document(std::string_view json) {
    PageDocument page;
    std::string& out = page.text;
    out.reserve(json.size() + json.size() / 32);
    std::size_t depth = 0;
    bool expect_key = false;  // the next string at depth 1 names a member
    bool key_is_blocks = false;
    bool in_blocks = false;
    bool found_blocks = false;
    std::size_t block_start = 0;
    std::size_t i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            // A string: copied in runs, characters beyond ASCII escaped.
            const std::size_t start = i + 1;
            out += '"';
            ++i;
            while (i < json.size() && json[i] != '"') {
                std::size_t run = i;
                while (run < json.size() && plain_in_string(json[run])) ++run;
                out.append(json.substr(i, run - i));
                i = run;
                if (i >= json.size() || json[i] == '"') break;
                if (json[i] == '\\') {
                    // The escaped character goes along with its backslash, so \" does not end the
                    // string.
                    out.append(json.substr(i, std::min<std::size_t>(2, json.size() - i)));
                    i += 2;
                } else {
                    i += append_escaped_character(out, json, i);
                }
            }
            if (depth == 1 && expect_key) {
                key_is_blocks = json.substr(start, i - start) == "blocks";
                expect_key = false;
            }
            if (i < json.size()) out += '"';
            ++i;
            continue;
        }
        if (c == '{' || c == '[') {
            // Only the first "blocks" array directly in the outer object counts.
            if (depth == 1 && c == '[' && key_is_blocks && !found_blocks) {
                in_blocks = found_blocks = true;
            } else if (in_blocks && depth == 2 && c == '{') {
                block_start = out.size();
            }
            ++depth;
            expect_key = depth == 1;
        } else if (c == '}' || c == ']') {
            if (depth > 0) --depth;
            if (in_blocks && depth == 2 && c == '}') {
                page.blocks.push_back(block_start);
                // The closing brace is appended further down, hence the 1.
                page.blocks.push_back(out.size() + 1);
            } else if (in_blocks && depth == 1) {
                in_blocks = false;
            }
        } else if (c == ',') {
            expect_key = depth == 1;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            i += append_escaped_character(out, json, i);  // not valid JSON; kept readable
            continue;
        }
        out += c;
        ++i;
    }
    return page;
}

CommandReply document_reply(DocumentRests& rests, std::string members, std::string_view json) {
    PageDocument page = page_document(json);
    std::string result = "{" + std::move(members);
    result += result.size() > 1 ? ",\"blocks\":[" : "\"blocks\":[";
    std::size_t head = page.text.size();
    for (std::size_t i = 0; i < page.blocks.size(); ++i) {
        if (i > 0) result += ',';
        result += std::to_string(page.blocks[i]);
        // Odd entries are block ends; the first at or past kDocumentHead becomes the cut.
        if (i % 2 == 1 && head == page.text.size() && page.blocks[i] >= kDocumentHead) head = page.blocks[i];
    }
    result += ']';
    // A remainder of at most a quarter of kDocumentHead is not worth a second request.
    if (head + kDocumentHead / 4 < page.text.size()) {
        // The rest keeps the text's own memory: moved down in place, not
        // copied into tens of megabytes taken afresh.
        std::string first = page.text.substr(0, head);
        page.text.erase(0, head);
        result += ",\"rest\":";
        json::append_string(result, rests.hold(std::move(page.text)));
        page.text = std::move(first);
    }
    result += '}';
    return CommandReply{true, std::move(result), std::move(page.text)};
}

}  // namespace veltro::desktop
