#include "markdown/task_items.h"

#include <re2/re2.h>

#include "common/regex.h"

namespace veltro {
namespace {

const Inlines* first_block_inlines(const Blocks& item) {
    if (item.empty()) return nullptr;
    if (const auto* plain = std::get_if<Plain>(&item.front())) return &plain->content;
    if (const auto* para = std::get_if<Para>(&item.front())) return &para->content;
    return nullptr;
}

Inlines* first_block_inlines(Blocks& item) {
    return const_cast<Inlines*>(first_block_inlines(std::as_const(item)));
}

const Regex& task_line_pattern() {
    // Start of a line, optional quote markers, a bullet or number, blanks, a
    // box holding a space, x or X, then one blank.
    static const Regex pattern(R"(^[ \t]*(?:>[ \t]*)*(?:[-*+]|\d+[.)])[ \t]+\[[ xX]\][ \t])",
                               RegexOptions{.multi_line = true});
    return pattern;
}

// Whether a task box ("[ ]", "[x]" or "[X]") is anywhere in the text: a
// cheap test that spares most documents the line search.
bool has_task_box(std::string_view text) {
    for (std::size_t i = text.find('['); i != std::string_view::npos && i + 2 < text.size();
         i = text.find('[', i + 1)) {
        const char c = text[i + 1];
        if ((c == ' ' || c == 'x' || c == 'X') && text[i + 2] == ']') return true;
    }
    return false;
}

}  // namespace

TaskState task_item_state(const Blocks& item) {
    const Inlines* inlines = first_block_inlines(item);
    if (inlines == nullptr || inlines->empty()) return TaskState::None;
    const auto* str = std::get_if<Str>(&inlines->front());
    if (str == nullptr) return TaskState::None;
    if (str->text == kTaskCheckedGlyph) return TaskState::Checked;
    if (str->text == kTaskUncheckedGlyph) return TaskState::Unchecked;
    return TaskState::None;
}

Blocks strip_task_checkbox(const Blocks& item, bool also_space) {
    Blocks copy = item;
    Inlines* inlines = first_block_inlines(copy);
    if (inlines == nullptr || inlines->empty()) return copy;
    inlines->erase(inlines->begin());
    if (also_space && !inlines->empty() && std::holds_alternative<Space>(inlines->front())) {
        inlines->erase(inlines->begin());
    }
    return copy;
}

std::size_t count_task_list_items(std::string_view source) {
    if (!has_task_box(source)) return 0;
    const re2::RE2& re = task_line_pattern().re2();
    std::size_t count = 0;
    std::size_t pos = 0;
    re2::StringPiece match;
    // Match() judges ^ by the text before pos, so a later search never treats
    // the rest of a line as a line start.
    while (pos <= source.size() &&
           re.Match(re2::StringPiece(source.data(), source.size()), pos, source.size(), re2::RE2::UNANCHORED,
                    &match, 1)) {
        ++count;
        const std::size_t end = static_cast<std::size_t>(match.data() - source.data()) + match.size();
        pos = end > pos ? end : pos + 1;
    }
    return count;
}

}  // namespace veltro
