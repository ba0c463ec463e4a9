/*
 * Turns raw input bytes into Markdown text, recording facts about them for the run, or throws an
 * error naming the input.
 */
#include "engine/intake.h"

#include "common/error.h"
#include "common/utf8.h"
#include "engine/encoding.h"
#include "engine/messages.h"
#include "engine/services.h"
#include "engine/text_template.h"
#include "telemetry/run_context.h"

namespace veltro {

std::string take_in_markdown(std::string_view bytes, std::string_view input) {
    record_run_property("encoding", detect_text_encoding(bytes));
    // Comes before the NUL check because ZIP archives usually contain NUL bytes and would get the
    // less helpful message.
    if (bytes.starts_with("PK\x03\x04")) throw Error(fill_template(messages::kLooksLikeZip, {input}));
    if (bytes.find('\0') != std::string_view::npos) throw Error(fill_template(messages::kContainsNul, {input}));
    std::string text = utf8::decode_lossy(bytes).text;
    record_run_value("replacement_char_count", count_replacement_chars(text));
    record_run_value("b_task_list", services::task_list_items(text));
    return text;
}

}  // namespace veltro
