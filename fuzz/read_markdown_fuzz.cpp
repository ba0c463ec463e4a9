// read_markdown on arbitrary bytes: no crash, no hang, and a tree whose JSON
// form is valid UTF-8 within the JSON reader's nesting limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "markdown/reader.h"
#include "markdown/task_items.h"
#include "model/json.h"

namespace {

// The depth is the number of brackets open at once outside string literals: [{"a":"]"}] gives 2,
// as the bracket inside the quotes is text.
int json_depth(const std::string& json) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character; otherwise an escaped quote would end the string
                // early and brackets in the text would count.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = depth + 1 > deepest ? depth + 1 : deepest;
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The lowest bit of the last byte picks the mode, and that byte stays in the text. Empty input
    // takes false without touching data[size - 1].
    const bool preserve_html = size > 0 && (data[size - 1] & 1) != 0;
    const veltro::Pandoc doc = veltro::read_markdown(text, preserve_html);
    const std::string json = veltro::pandoc_to_json(doc);
    if (!veltro::utf8::is_valid(json) || json_depth(json) > 127) __builtin_trap();
    (void)veltro::count_task_list_items(text);
    return 0;
}
