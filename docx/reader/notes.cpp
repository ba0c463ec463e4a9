/*
 * Turns a footnotes or endnotes part into a list of notes, each with its id and its paragraphs and
 * tables in document order. read_notes() does the work for both kinds, pulling from one event
 * stream that it also hands to the paragraph and table readers. Notes with an id below 1 are
 * dropped, and the others lose their leading mark in clean_first_run() before they are stored.
 */
#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

#include "common/unicode_space.h"

namespace veltro::docx::reader {

namespace {

// A typed note number left in front of the note text: one text of 1 to 3
// digits, vertically aligned.
bool is_number_run(const Run& run) {
    // The vertical alignment tells a typed mark from note text that merely begins with a number.
    if (run.children.size() != 1 || !run.property->vert_align) return false;
    const auto* text = std::get_if<Text>(&run.children.front().variant());
    if (text == nullptr) return false;
    const std::string_view trimmed = trim_unicode_space(text->text);
    // The limit counts bytes after trimming, and blanks between digits pass the loop below: "12"
    // and "1 2" are numbers, "1234" is not.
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
    // A run without children goes for both kinds of note, a typed number such as a raised "12"
    // only for footnotes. `run` points into the list, so it must not be used after the pop.
    if (run->children.empty() || (footnote && is_number_run(*run))) {
        paragraph->children.pop_front();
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
        // Stays -1 when the note has no id, which drops the note below.
        std::int64_t id = -1;
        for (const auto& a : e.attributes) {
            if (a.local == "id") id = parse_signed(a.value, INT32_MIN, INT32_MAX);
        }
        std::vector<DocumentChild> content;
        // The content is read before the id is checked, so a failure inside a note that would be
        // dropped still ends the whole read.
        ElementContent inside(events);
        while (const Event* c = inside.next()) {
            if (!c->is_start()) continue;
            switch (parse_xml_element(c->local)) {
                case XMLElement::P: content.emplace_back(read_paragraph(events)); break;
                case XMLElement::Tbl: content.emplace_back(read_table(events, 0)); break;
                default: break;
            }
        }
        // Word gives its separator notes ids such as -1 and 0. The test also keeps a negative id
        // from wrapping to a huge number in the cast to size_t.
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
