// The element and part readers of the package reader. Each element reader
// is called right after its start tag has been pulled and consumes events
// up to and including its end tag. Elements a reader does not handle are
// passed over without skipping their content, so recognised elements
// nested in them are read as if they stood directly in the element.
// Failures are raised as ReaderFailure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/documents.h"
#include "docx/reader/part_events.h"

namespace veltro::docx::reader {

// True for start tags of the WordprocessingML main namespace (or, in a
// document without namespaces, the prefix "w" or none).
inline bool is_w(PartEvents& events, const Event& e) {
    if (events.is_word_main(e.ns)) return true;
    return e.ns.empty() && (e.prefix == "w" || e.prefix.empty());
}

// Runs and drawings.
Run read_run(PartEvents& events);
// The same, into a run made in its final place (left empty by the caller);
// with RunText::Drop its text and deleted text are passed over.
enum class RunText { Keep, Drop };
void read_run(PartEvents& events, Run& run, RunText text = RunText::Keep);
RunProperty read_run_property(PartEvents& events);
Drawing read_drawing(PartEvents& events);
Drawing read_pict(PartEvents& events);

// Paragraphs and their containers.
Paragraph read_paragraph(PartEvents& events);

// A paragraph read in parts: read() goes on until `count` children are
// held or the paragraph ends (false once it has ended); take_children()
// moves out those held. With the events' skim set, children are resolved
// and dropped as it says; properties that come after children then raise
// SkimIncomplete when the skim picks paragraphs, or when children were
// already taken before the end.
class ParagraphReader {
public:
    // Right after the paragraph's start tag.
    explicit ParagraphReader(PartEvents& events);
    ParagraphReader(const ParagraphReader&) = delete;
    ParagraphReader& operator=(const ParagraphReader&) = delete;

    bool read(std::size_t count);
    bool ended() const { return ended_; }
    // The properties and attributes read so far (children aside).
    const Paragraph& paragraph() const { return paragraph_; }
    ParagraphChildren take_children();
    // Reads to the end: the paragraph with the children not yet taken.
    Paragraph take();

private:
    PartEvents& events_;
    Paragraph paragraph_;
    PartEvents::ChildBuffer children_;
    const ParagraphSkim* hooks_;
    bool whole_;
    bool any_child_ = false;  // with hooks: a child was read
    bool handed_ = false;     // children were taken before the end
    bool ended_ = false;
    ElementContent content_;
};
Hyperlink read_hyperlink(PartEvents& events, const Attributes& attributes);
Insert read_insert(PartEvents& events, const Attributes& attributes);
Delete read_delete(PartEvents& events, const Attributes& attributes);
// A check box, or nullopt; then the events stand just inside w:sdtContent
// (or after the control when it has none) and the caller reads the content.
std::optional<StructuredDocumentTag> read_structured_document_tag(PartEvents& events);
// The content of m:oMath as OMML text with its namespace declarations.
std::string read_math(PartEvents& events);

// Paragraph properties.
ParagraphProperty read_paragraph_property(PartEvents& events);
NumberingProperty read_numbering_property(PartEvents& events);
ParagraphBorders read_paragraph_borders(PartEvents& events);
Indent read_indent(const Attributes& attributes);
Spacing read_spacing(const Attributes& attributes);
Shading read_shading(const Attributes& attributes);
// Border type, colour and size as read ("single", "000000", 2 by default),
// space 0; sz and space must be unsigned 32-bit numbers.
Border read_border(const Attributes& attributes, BorderPosition position);

// Tables; `nesting` is the number of tables around this one.
DocxTable read_table(PartEvents& events, std::size_t nesting);
TableRow read_table_row(PartEvents& events, std::size_t nesting);
TableCell read_table_cell(PartEvents& events, std::size_t nesting);
TableCellBorders read_table_cell_borders(PartEvents& events);
std::pair<std::int64_t, WidthType> read_width(const Attributes& attributes);

// Parts.
Document read_document(std::string_view bytes);
Document read_document(xml::Input& input);
// The same handing each body child to `sink` as soon as it is read; the
// children of `document` stay as they are.
// With `skim` set, the paragraphs are read with it (see ParagraphSkim);
// with `batch` set, long paragraphs are handed over in parts (see
// PackageReader::stream_body).
void read_document_children(xml::Input& input, Document& document, const ParagraphSkim* skim, std::size_t batch,
                            const std::function<void(DocumentChild&&, ParagraphRest*)>& sink);
Styles read_styles(std::string_view bytes);
Style read_style(PartEvents& events, const Attributes& attributes);
Numberings read_numberings(std::string_view bytes);
Level read_level(PartEvents& events, const Attributes& attributes);
LevelOverride read_level_override(PartEvents& events, const Attributes& attributes);
std::vector<Footnote> read_footnotes(std::string_view bytes);
std::vector<Endnote> read_endnotes(std::string_view bytes);

}  // namespace veltro::docx::reader
