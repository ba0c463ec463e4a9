#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

#include "common/utf8.h"

namespace veltro::docx::reader {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto d = utf8::decode_at(text, begin);
        if (!is_white_space(d.cp)) break;
        begin += d.len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(utf8::decode_at(text, start).cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// A typed note number left in front of the note text: one text of 1 to 3
// digits, vertically aligned.
bool is_number_run(const Run& run) {
    if (run.children.size() != 1 || !run.property.vert_align) return false;
    const auto* text = std::get_if<Text>(&run.children.front().variant());
    if (text == nullptr) return false;
    const std::string_view trimmed = trim_white_space(text->text);
    if (trimmed.empty() || trimmed.size() > 3) return false;
    for (char c : trimmed) {
        if (!(c >= '0' && c <= '9') && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
            return false;
        }
    }
    return true;
}

// Drops the note's reference-mark run (or typed number run) that starts the
// first paragraph.
void clean_first_run(std::vector<DocumentChild>& content, bool footnote) {
    if (content.empty()) return;
    auto* paragraph = std::get_if<Paragraph>(&content.front().variant());
    if (paragraph == nullptr || paragraph->children.empty()) return;
    const auto* run = std::get_if<Run>(&paragraph->children.front().variant());
    if (run == nullptr) return;
    if (run->children.empty() || (footnote && is_number_run(*run))) {
        paragraph->children.erase(paragraph->children.begin());
    }
}

template <class Note>
std::vector<Note> read_notes(std::string_view bytes, std::string_view note_name, std::string_view part_name,
                             bool footnote) {
    std::vector<Note> notes;
    PartEvents events(bytes);
    for (;;) {
        const Event& e = events.next();
        if (e.kind == EventKind::EndDocument) break;
        if (e.is_end() && e.local == part_name) break;
        if (!e.is_start() || e.local != note_name) continue;
        std::int64_t id = -1;
        for (const auto& a : e.attributes) {
            if (a.local == "id") id = parse_signed(a.value, INT32_MIN, INT32_MAX);
        }
        std::vector<DocumentChild> content;
        ElementContent inside(events);
        while (const Event* c = inside.next()) {
            if (!c->is_start()) continue;
            switch (parse_xml_element(c->local)) {
                case XMLElement::P: content.emplace_back(read_paragraph(events)); break;
                case XMLElement::Tbl: content.emplace_back(read_table(events, 0)); break;
                default: break;
            }
        }
        if (id < 1) continue;
        clean_first_run(content, footnote);
        Note note;
        note.id = static_cast<std::size_t>(id);
        note.content = std::move(content);
        notes.push_back(std::move(note));
    }
    return notes;
}

}  // namespace

std::vector<Footnote> read_footnotes(std::string_view bytes) {
    return read_notes<Footnote>(bytes, "footnote", "footnotes", true);
}

std::vector<Endnote> read_endnotes(std::string_view bytes) {
    return read_notes<Endnote>(bytes, "endnote", "endnotes", false);
}

}  // namespace veltro::docx::reader
