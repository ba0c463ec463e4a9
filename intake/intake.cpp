/*
 * Turns raw file bytes into UTF-8 text or throws. The encoding label is recorded before the two
 * rejections and the counts after them, so a rejected file leaves a label but no counts.
 */
#include "intake/intake.h"

#include "common/encoding.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/text_template.h"
#include "common/utf8.h"
#include "markdown/task_items.h"
#include "telemetry/run_values.h"

namespace veltro {

std::string take_in_markdown(std::string bytes, std::string_view input) {
    const std::string_view encoding = detect_text_encoding(bytes);
    record_run_property("encoding", encoding);
    // Tested before NUL bytes, since an archive usually holds those too and would get the vaguer
    // message.
    if (bytes.starts_with("PK\x03\x04")) throw Error(fill_template(messages::kLooksLikeZip, {input}));
    if (bytes.find('\0') != std::string_view::npos) throw Error(fill_template(messages::kContainsNul, {input}));
    // Bytes found to be valid UTF-8 decode to themselves.
    std::string text = encoding == "utf-8" ? std::move(bytes) : utf8::decode_lossy(bytes).text;
    record_run_count("replacement_char_count", count_replacement_chars(text));
    record_run_count("b_task_list", count_task_list_items(text));
    return text;
}

}  // namespace veltro
