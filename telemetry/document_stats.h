// Document statistics: counts of a document's features (headings, lists,
// tables, math, images, citations, raw HTML, right-to-left text, Mermaid
// diagrams by kind), recorded in the calling thread's run context. Only
// counts, never content.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "citer/parse.h"
#include "model/ast.h"

namespace veltro {

struct DocumentStats {
    std::uint64_t b_blocks = 0;     // every block, at any depth
    std::uint64_t b_headings = 0;   // Header
    std::uint64_t b_lists = 0;      // OrderedList, BulletList, DefinitionList
    std::uint64_t b_quotes = 0;     // BlockQuote
    std::uint64_t b_code = 0;       // CodeBlock
    std::uint64_t b_tables = 0;     // Table
    std::uint64_t b_html = 0;       // RawBlock "html"
    std::uint64_t b_math = 0;       // display Math
    std::uint64_t b_meta = 0;       // non-empty metadata, RawBlock "yaml"
    std::uint64_t i_images = 0;     // Image
    std::uint64_t i_math = 0;       // inline Math
    std::uint64_t i_footnotes = 0;  // Note
    std::uint64_t i_citations = 0;  // Citation records of Cite
    std::uint64_t i_html = 0;       // RawInline "html"
    std::uint64_t c_rtl = 0;        // right-to-left characters of Str, Code, RawInline
    std::uint64_t b_mermaid = 0;    // CodeBlock whose first class is mermaid
    std::map<std::string, std::uint64_t> mermaid_kinds;  // kind name -> count
};

// The sixteen counters: key and member, in report order.
struct StatsCounter {
    std::string_view key;
    std::uint64_t DocumentStats::*member;
};
extern const StatsCounter kStatsCounters[16];

// Counts a document into the calling thread's run context.
void collect_document_stats(const Pandoc& doc);

// The same for several documents together: one set of counts, one report.
void collect_folder_stats(std::span<const Pandoc* const> docs);

// Adds one document's counts (metadata included) to stats.
void add_document_stats(const Pandoc& doc, DocumentStats& stats);

// Adds the counts of a document's top-level blocks to stats, citations
// written as text included (as the Cite inlines they would become);
// documents read a batch of blocks at a time are counted with this.
void add_document_blocks_stats(std::span<const Block> blocks, DocumentStats& stats);

// The counts of one top-level paragraph whose inlines come a slice at a
// time, as add_document_blocks_stats counts the paragraph whole: add each
// slice in order, then finish (once; later calls do nothing, as a source
// pulled again after its end may call it). A slice must stay in place
// until the next add() or finish() has returned.
class ParagraphStats {
public:
    explicit ParagraphStats(DocumentStats& stats);
    ParagraphStats(const ParagraphStats&) = delete;
    ParagraphStats& operator=(const ParagraphStats&) = delete;
    void add(std::span<const Inline> slice);
    void finish();

private:
    DocumentStats& stats_;
    std::function<void(const Citation&)> count_citation_;
    citer::TextCitationScan citations_;
    bool finished_ = false;
};

// Records the sixteen counters (zeros too) and "b_mermaid_{kind}" for each
// kind counted.
void report_document_stats(const DocumentStats& stats);

// The kind of a Mermaid diagram from its code: "flowchart", "sequence", ...
// "c4" or "unknown".
std::string_view mermaid_kind(std::string_view code);

// Characters in U+0590..U+08FF, U+FB1D..U+FDFF and U+FE70..U+FEFF.
std::uint64_t count_rtl_chars(std::string_view text);

}  // namespace veltro
