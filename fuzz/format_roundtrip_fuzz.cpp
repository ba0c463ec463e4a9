// Fuzzes Markdown reading and writing together: any input is read, written
// and read again (with the switches taken from the first byte); nothing
// crashes or hangs, the written text ends with a line feed unless it is
// empty and is valid UTF-8 whenever the tree's texts are, and writing the
// second tree gives such text too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/utf8.h"
#include "markdown/formatter.h"
#include "markdown/reader.h"

namespace {

using namespace veltro;

// Declared ahead of the inline overload so that an inline whose content is a list of blocks can
// recurse into this one.
bool texts_valid(const Blocks& blocks);

bool texts_valid(const Inlines& inlines) {
    for (const Inline& x : inlines) {
        const bool ok = std::visit(
            [](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Kinds are told apart at compile time, and the first match wins. Link and Image
                // must come before the general content branch, which would check their content but
                // skip the URL.
                if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Code> || std::is_same_v<T, Math> ||
                              std::is_same_v<T, RawInline>)
                    return utf8::is_valid(v.text);
                else if constexpr (std::is_same_v<T, Link> || std::is_same_v<T, Image>)
                    return utf8::is_valid(v.target->url) && texts_valid(v.content);
                else if constexpr (requires { v.content; })
                    return texts_valid(v.content);
                else
                    return true;
            },
            x.variant());
        if (!ok) return false;
    }
    return true;
}

bool texts_valid(const Blocks& blocks) {
    for (const Block& b : blocks) {
        const bool ok = std::visit(
            [](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // For a code block the class names count as well as the text; its other attributes
                // are not looked at.
                if constexpr (std::is_same_v<T, CodeBlock> || std::is_same_v<T, RawBlock>) {
                    bool classes = true;
                    if constexpr (std::is_same_v<T, CodeBlock>)
                        for (const auto& c : v.attr.classes) classes = classes && utf8::is_valid(c);
                    return classes && utf8::is_valid(v.text);
                } else if constexpr (std::is_same_v<T, BulletList> || std::is_same_v<T, OrderedList>) {
                    for (const auto& item : v.items)
                        if (!texts_valid(item)) return false;
                    return true;
                } else if constexpr (std::is_same_v<T, Table>) {
                    for (const auto& cell : v.header)
                        if (!texts_valid(cell)) return false;
                    for (const auto& row : v.rows)
                        for (const auto& cell : row)
                            if (!texts_valid(cell)) return false;
                    return texts_valid(v.caption);
                } else if constexpr (requires { v.content; }) {
                    return texts_valid(v.content);
                } else {
                    // A kind without content counts as valid. One that keeps text under another
                    // member needs its own branch, or check_written would blame the writer for bad
                    // bytes already in the tree.
                    return true;
                }
            },
            b.variant());
        if (!ok) return false;
    }
    return true;
}

void check_written(const Pandoc& doc, const std::string& text) {
    // The empty test must come first, since back() on an empty string is undefined.
    if (!text.empty() && text.back() != '\n') std::abort();
    // Invalid output is excused when the tree itself holds invalid text. The tree is walked only
    // once the output has failed, so the usual run skips that cost.
    if (!utf8::is_valid(text) && texts_valid(doc.blocks)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The flag byte has to exist; a single byte of input is still run, as an empty document.
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string input = veltro::utf8::decode_lossy(
                                  std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1))
                                  .text;
    const bool preserve_html = (flags & 0x10) != 0;
    // The low four bits fill the options by position, so the order of the struct's members
    // matters. A first byte of 0x15 sets the first and third options and preserve_html.
    const veltro::FormatOptions options{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};

    const veltro::Pandoc first = veltro::read_markdown(input, preserve_html);
    const std::string written = veltro::format_markdown(first, options);
    check_written(first, written);
    // Read with the same HTML switch as the first time. The two trees are not compared, as only
    // the written texts are checked, each against the tree it came from.
    const veltro::Pandoc second = veltro::read_markdown(written, preserve_html);
    check_written(second, veltro::format_markdown(second, options));
    return 0;
}
