// Citation syntax in document text: bracket groups such as
// "[see @alpha, p. 33; -@beta]" and bare keys such as "@alpha [p. 4]"
// become Cite inlines, in place.
//
// A Cite made here holds its citations in source order (note number and
// hash 0) and, as its content, one Str with the exact source text.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ast.h"

namespace veltro::citer {

// Deeper blocks and inlines than this are left as they are (and not
// collected), so that no tree can exhaust the call stack.
inline constexpr std::size_t kMaxCitationWalkDepth = 500;

// Rewrites the inline lists of paragraphs, plain blocks and headers, inside
// block quotes, list items and table cells (header cells first, no
// caption). Other blocks keep their content unchanged.
void walk_citations(Blocks& blocks);

using CitationVisitor = std::function<void(const Citation&)>;

// Calls `visit` for each citation that walk_citations would make of the
// text in the blocks, leaving the blocks as they are.
void for_each_text_citation(std::span<const Block> blocks, const CitationVisitor& visit);

// The same for one top-level paragraph whose inlines come a slice at a time:
// add each slice in order, then finish. A slice must stay in place until the
// next add() or finish() has returned.
class TextCitationScan {
public:
    explicit TextCitationScan(const CitationVisitor& visit) : visit_(visit) {}
    void add(std::span<const Inline> slice);
    void finish();

private:
    void flush(std::span<const Inline> slice, std::size_t run_start, std::size_t run_end);

    void carry_tail();

    const CitationVisitor& visit_;
    // The run of Str inlines the last slice ended in, and the texts of its
    // part in slices before; the run's text is copied only once it goes on
    // into the next slice. Before an "@" only what may still matter is
    // kept: the text from a "[" that no "]" follows, else the last byte.
    std::span<const Inline> tail_;
    std::string carried_;
    bool in_run_ = false;
    bool run_has_at_ = false;
};

// Rewrites one inline list: the lists of Emph, Strong and link and image
// text first, and the blocks of notes; then adjacent Str inlines are joined,
// bracket groups become Cite inlines, and finally bare keys in what is left.
void parse_citations(Inlines& inlines);

// Str and Cite inlines for a text with bracket groups.
Inlines parse_bracket_citations(std::string_view text);

// Str and Cite inlines for a text with bare keys. A key whose "@" follows an
// ASCII letter or digit or "+", "-", "." or "_" is no citation.
Inlines parse_bare_citations(std::string_view text);

// The citations of one Cite, in order.
using CitationGroup = std::span<const Citation>;

// One group per Cite, in the order walk_citations visits them; the groups
// refer into the tree and stay valid while it is not changed.
std::vector<CitationGroup> collect_citation_ids(const Blocks& blocks);

}  // namespace veltro::citer
