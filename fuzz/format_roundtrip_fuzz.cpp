// Fuzzes Markdown reading and writing together: any input is read, written
// and read again (with the switches taken from the first byte); nothing
// crashes or hangs, the written text is valid UTF-8 and ends with a line
// feed unless it is empty, and writing the second tree gives valid text too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "markdown/formatter.h"
#include "markdown/reader.h"

namespace {

void check_written(const std::string& text) {
    if (!veltro::utf8::is_valid(text)) std::abort();
    if (!text.empty() && text.back() != '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string input = veltro::utf8::decode_lossy(
                                  std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1))
                                  .text;
    const bool preserve_html = (flags & 0x10) != 0;
    const veltro::FormatOptions options{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};

    const veltro::Pandoc first = veltro::read_markdown(input, preserve_html);
    const std::string written = veltro::format_markdown(first, options);
    check_written(written);
    const veltro::Pandoc second = veltro::read_markdown(written, preserve_html);
    check_written(veltro::format_markdown(second, options));
    return 0;
}
