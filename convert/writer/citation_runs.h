// The citation processor's rendered citations and reference entries
// (citer/rendered.h) as DOCX runs and hyperlinks.
#pragma once

#include <string>
#include <vector>

#include "citer/rendered.h"
#include "docx/documents.h"

namespace veltro::convert {

// One run with the piece's text (spaces kept): italic for any font style but
// normal, bold for bold, underline "single", vertical alignment superscript
// or subscript. Small caps and light weight are not carried over.
docx::Run styled_citation_run(citer::TextPiece piece);

// A text piece gives one run, a link one hyperlink (to its URL) around the
// run of its text, an element the runs of its children in order; markup and
// placeholders give nothing. Where an element with a display mode meets
// other text, the boundary stays: a line break (a run with w:br) beside a
// block or indented element, else a space when none is there.
std::vector<docx::ParagraphChild> rendered_element_to_runs(citer::RenderedElement element);

// The elements one after the other.
std::vector<docx::ParagraphChild> rendered_elements_to_runs(std::vector<citer::RenderedElement> elements);

// The runs of a references entry: its first field's and a space, when it
// has one, then its content's (the texts are moved out of the entry).
docx::ParagraphChildren entry_runs(citer::RenderedEntry& entry);

// Sets the run's character style (w:rStyle), replacing an earlier one.
docx::Run set_run_style(docx::Run run, std::string style_id);

}  // namespace veltro::convert
