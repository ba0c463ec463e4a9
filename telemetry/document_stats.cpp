/*
 * Tallies the structure of documents into a DocumentStats and reports the totals as run values. A
 * whole document is walked by two mutually recursive functions, one for blocks and one for
 * inlines, and then searched again for citations still written as text. A paragraph that arrives
 * in slices goes through ParagraphStats instead, with add for the slices and finish at the end.
 * Counters are added to and not reset, so several documents can share one DocumentStats before it
 * is reported.
 */
#include "telemetry/document_stats.h"

#include <utility>
#include <vector>

#include "citer/parse.h"
#include "common/ascii.h"
#include "common/unicode_space.h"
#include "common/utf8.h"
#include "telemetry/run_context.h"

namespace veltro {

// Ties a reported key to the member it is read from, so that report_document_stats can loop over
// the table. A new counter needs an entry here and a larger array bound; without an entry it is
// tallied but not reported by that loop.
const StatsCounter kStatsCounters[16] = {
    {"b_blocks", &DocumentStats::b_blocks},     {"b_headings", &DocumentStats::b_headings},
    {"b_lists", &DocumentStats::b_lists},       {"b_quotes", &DocumentStats::b_quotes},
    {"b_code", &DocumentStats::b_code},         {"b_tables", &DocumentStats::b_tables},
    {"b_html", &DocumentStats::b_html},         {"b_math", &DocumentStats::b_math},
    {"b_meta", &DocumentStats::b_meta},         {"i_images", &DocumentStats::i_images},
    {"i_math", &DocumentStats::i_math},         {"i_footnotes", &DocumentStats::i_footnotes},
    {"i_citations", &DocumentStats::i_citations}, {"i_html", &DocumentStats::i_html},
    {"c_rtl", &DocumentStats::c_rtl},           {"b_mermaid", &DocumentStats::b_mermaid},
};

namespace {

// Deeper nodes are not counted; readers never build trees this deep.
constexpr int kMaxStatsDepth = 1000;

// Only the first class decides, in any letter case: classes "Mermaid", "wide" match, while "wide",
// "mermaid" do not.
bool is_mermaid(const CodeBlock& code) {
    return !code.attr.classes.empty() && ascii::equals_ignoring_case(code.attr.classes.front(), "mermaid");
}

void count_mermaid(const CodeBlock& code, DocumentStats& stats) {
    ++stats.b_mermaid;
    // A diagram of no known kind is entered under "unknown", so the counts by kind raised here add
    // up to what this function adds to b_mermaid.
    ++stats.mermaid_kinds[std::string(mermaid_kind(code.text))];
}

// Declared ahead because a note leads from inlines back to blocks.
void blocks(std::span<const Block> list, DocumentStats& stats, int depth);

// A word, most often ASCII, is looked over in place before count_rtl_chars
// is called (a call per Str costs more than the test).
std::uint64_t rtl_chars(std::string_view text) {
    if (text.size() <= ascii::kShortText && ascii::short_is_ascii(text)) return 0;
    return count_rtl_chars(text);
}

void inlines(std::span<const Inline> list, DocumentStats& stats, int depth) {
    // A list at depth 1000 is still counted and one at 1001 is dropped whole, which bounds the
    // recursion.
    if (depth > kMaxStatsDepth) return;
    for (const Inline& inline_ : list) {
        // The most common kinds first, without a visit.
        if (const auto* str = std::get_if<Str>(&inline_.variant())) {
            stats.c_rtl += rtl_chars(str->text);
            continue;
        }
        if (std::holds_alternative<Space>(inline_.variant())) continue;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, Str>) {
                    stats.c_rtl += count_rtl_chars(x.text);
                } else if constexpr (std::is_same_v<T, Emph> || std::is_same_v<T, Strong> ||
                                     std::is_same_v<T, Strikeout> || std::is_same_v<T, Superscript> ||
                                     std::is_same_v<T, Subscript> || std::is_same_v<T, SmallCaps> ||
                                     std::is_same_v<T, Quoted> || std::is_same_v<T, Link> ||
                                     std::is_same_v<T, Span>) {
                    inlines(x.content, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, Cite>) {
                    // One Cite can hold several citations, so a Cite with two of them adds 2.
                    stats.i_citations += x.citations->size();
                    inlines(x.content, stats, depth + 1);
                    for (const Citation& citation : *x.citations) {
                        inlines(citation.prefix, stats, depth + 1);
                        inlines(citation.suffix, stats, depth + 1);
                    }
                } else if constexpr (std::is_same_v<T, Code>) {
                    stats.c_rtl += count_rtl_chars(x.text);
                } else if constexpr (std::is_same_v<T, Math>) {
                    // Display math is an inline in the tree but counts under b_math. It does not
                    // raise b_blocks, and the text of a formula is not searched for right-to-left
                    // characters.
                    ++(x.type == MathType::DisplayMath ? stats.b_math : stats.i_math);
                } else if constexpr (std::is_same_v<T, RawInline>) {
                    // The format only decides whether i_html rises; the text is searched for
                    // right-to-left characters whatever the format.
                    if (ascii::equals_ignoring_case(*x.format, "html")) ++stats.i_html;
                    stats.c_rtl += count_rtl_chars(x.text);
                } else if constexpr (std::is_same_v<T, Image>) {
                    ++stats.i_images;
                    inlines(x.content, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, Note>) {
                    // The blocks inside the note are counted as well, so a note of one paragraph
                    // adds 1 to i_footnotes and 1 to b_blocks.
                    ++stats.i_footnotes;
                    blocks(x.content, stats, depth + 1);
                }
                // Space, SoftBreak, LineBreak: nothing.
            },
            inline_.variant());
    }
}

void blocks(std::span<const Block> list, DocumentStats& stats, int depth) {
    if (depth > kMaxStatsDepth) return;
    for (const Block& block : list) {
        // Nested blocks count too: a quote holding two paragraphs adds 3. Kinds without a counter
        // of their own, such as Div, show up here.
        ++stats.b_blocks;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para>) {
                    inlines(x.content, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, LineBlock>) {
                    for (const Inlines& line : x.lines) inlines(line, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, CodeBlock>) {
                    // A mermaid block is counted both as code and as a diagram. The text of code
                    // blocks is not searched for right-to-left characters, unlike that of inline
                    // Code.
                    ++stats.b_code;
                    if (is_mermaid(x)) count_mermaid(x, stats);
                } else if constexpr (std::is_same_v<T, RawBlock>) {
                    if (ascii::equals_ignoring_case(x.format, "html")) ++stats.b_html;
                    // add_document_stats raises the same counter for non-empty metadata, so one
                    // document can add more than 1 to b_meta.
                    if (ascii::equals_ignoring_case(x.format, "yaml")) ++stats.b_meta;
                } else if constexpr (std::is_same_v<T, BlockQuote>) {
                    ++stats.b_quotes;
                    blocks(x.content, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
                    ++stats.b_lists;
                    for (const ListItem& item : x.items) blocks(item, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, DefinitionList>) {
                    ++stats.b_lists;
                    for (const DefinitionItem& item : x.items) {
                        // Terms and definitions are both one level below the list, as the items
                        // take no level themselves.
                        inlines(item.term, stats, depth + 1);
                        for (const Blocks& definition : item.definitions) blocks(definition, stats, depth + 1);
                    }
                } else if constexpr (std::is_same_v<T, Header>) {
                    ++stats.b_headings;
                    inlines(x.content, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, Table>) {
                    ++stats.b_tables;
                    inlines(x.caption, stats, depth + 1);
                    for (const TableCell& cell : x.header) blocks(cell, stats, depth + 1);
                    for (const TableRow& row : x.rows)
                        for (const TableCell& cell : row) blocks(cell, stats, depth + 1);
                } else if constexpr (std::is_same_v<T, Div>) {
                    blocks(x.content, stats, depth + 1);
                }
                // HorizontalRule, Null: nothing more.
            },
            block.variant());
    }
}

// The first word of a diagram line, up to white space or ";", ASCII
// letters lower-cased.
std::string first_word(std::string_view line) {
    std::string word;
    for (std::size_t i = 0; i < line.size();) {
        // Whole characters are decoded because the white space that ends the word may lie outside
        // ASCII. For example "Graph;A" gives "graph", and a line that begins with ";" gives an
        // empty word.
        const auto d = utf8::decode_at(line, i);
        if (d.cp == ';' || is_unicode_space(d.cp)) break;
        for (std::size_t k = 0; k < d.len; ++k) word += ascii::to_lower(line[i + k]);
        i += d.len;
    }
    return word;
}

// Maps the first word of a diagram to the name it is reported under.
struct KindName {
    std::string_view word;
    std::string_view kind;
};

// The words must be in lower case, since first_word lowers the diagram's word and the comparison
// is exact. Several words may share a kind, as "graph" and "flowchart" do. The kinds become part
// of reported keys, so renaming one changes the key.
constexpr KindName kMermaidKinds[] = {
    {"flowchart", "flowchart"},         {"graph", "flowchart"},
    {"sequencediagram", "sequence"},    {"classdiagram", "class"},
    {"classdiagram-v2", "class"},       {"statediagram", "state"},
    {"statediagram-v2", "state"},       {"erdiagram", "er"},
    {"journey", "journey"},             {"gantt", "gantt"},
    {"pie", "pie"},                     {"mindmap", "mindmap"},
    {"timeline", "timeline"},           {"gitgraph", "gitgraph"},
    {"quadrantchart", "quadrant"},      {"xychart", "xychart"},
    {"xychart-beta", "xychart"},        {"block-beta", "block"},
    {"architecture", "architecture"},   {"architecture-beta", "architecture"},
    {"sankey", "sankey"},               {"sankey-beta", "sankey"},
    {"packet", "packet"},               {"packet-beta", "packet"},
    {"radar", "radar"},                 {"radar-beta", "radar"},
    {"requirement", "requirement"},     {"requirementdiagram", "requirement"},
    {"requirement-diagram", "requirement"}, {"zenuml", "zenuml"},
    {"kanban", "kanban"},               {"treemap", "treemap"},
    {"info", "info"},
};

}  // namespace

std::uint64_t count_rtl_chars(std::string_view text) {
    std::uint64_t count = 0;
    // ASCII holds nothing right-to-left: the leading ASCII is passed at once.
    std::size_t i = utf8::ascii_end(text);
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // ASCII between other characters, such as spaces and digits, is stepped over without
        // decoding.
        if (b < 0x80) {
            ++i;
            continue;
        }
        const auto d = utf8::decode_at(text, i);
        const char32_t c = d.cp;
        // Counts code points and not bytes, so a Hebrew letter of two bytes adds 1. The ranges
        // include both ends: the first runs from Hebrew through the Arabic blocks, the other two
        // cover Hebrew and Arabic presentation forms.
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) ++count;
        i += d.len;
    }
    return count;
}

// The first line that is not blank, front matter or a comment decides the kind, and later lines
// are not read. With the lines "---", "title: T", "---", "%% note" and "sequenceDiagram", the
// first four are passed over and the last gives "sequence". The result views a string literal, so
// it does not depend on the lifetime of code.
std::string_view mermaid_kind(std::string_view code) {
    bool front_matter = false;
    std::string_view rest = code;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trim_unicode_space(rest.substr(0, end));
        // Without a further line break the rest becomes empty, which ends the loop after this
        // line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line == "---") {
            // The same marker opens and closes front matter. If it is never closed, the remaining
            // lines are skipped and the result is "unknown".
            front_matter = !front_matter;
            continue;
        }
        if (front_matter || line.empty() || line.starts_with("%%")) continue;
        const std::string word = first_word(line);
        for (const KindName& entry : kMermaidKinds)
            if (entry.word == word) return entry.kind;
        // Matched by prefix because these diagrams start with various words, such as "C4Context"
        // and "C4Container". The word is already in lower case here.
        if (word.size() >= 2 && word.starts_with("c4")) return "c4";
        return "unknown";
    }
    return "unknown";
}

namespace {

// Citations written as text count as the Cite inlines they would become
// (their prefix and suffix texts too).
void count_text_citation(const Citation& citation, DocumentStats& stats) {
    ++stats.i_citations;
    // Depth 1 is where the inlines of a top-level block are counted, wherever the citation was
    // found.
    inlines(citation.prefix, stats, 1);
    inlines(citation.suffix, stats, 1);
}

}  // namespace

void add_document_blocks_stats(std::span<const Block> list, DocumentStats& stats) {
    blocks(list, stats, 0);
    // Found without a copy of the tree.
    citer::for_each_text_citation(list, [&](const Citation& citation) { count_text_citation(citation, stats); });
}

ParagraphStats::ParagraphStats(DocumentStats& stats)
    : stats_(stats),
      count_citation_([this](const Citation& citation) { count_text_citation(citation, stats_); }),
      citations_(count_citation_) {}

void ParagraphStats::add(std::span<const Inline> slice) {
    // At the depth of a top-level block's inlines.
    inlines(slice, stats_, 1);
    // The citation search gets the same slices in the same order, so add must be called in the
    // order of the text.
    citations_.add(slice);
}

void ParagraphStats::finish() {
    // exchange returns the old flag, so a second call leaves here and the paragraph is not counted
    // twice.
    if (std::exchange(finished_, true)) return;
    // Counted here and not in add: a paragraph given in three slices is still one block.
    ++stats_.b_blocks;
    citations_.finish();
}

void add_document_stats(const Pandoc& doc, DocumentStats& stats) {
    // Adds 1 however many metadata keys there are; the values themselves are not walked.
    if (!doc.meta.empty()) ++stats.b_meta;
    add_document_blocks_stats(doc.blocks, stats);
}

void collect_document_stats(const Pandoc& doc) {
    DocumentStats stats;
    add_document_stats(doc, stats);
    report_document_stats(stats);
}

void collect_folder_stats(std::span<const Pandoc* const> docs) {
    DocumentStats stats;
    // The pointers are dereferenced here, so none may be null. All documents add to the one tally,
    // which is reported once as the sum for the folder.
    for (const Pandoc* doc : docs) add_document_stats(*doc, stats);
    report_document_stats(stats);
}

void report_document_stats(const DocumentStats& stats) {
    // These counters are passed on even when zero, whereas a diagram kind below is passed on only
    // when it occurred, under a key such as "b_mermaid_sequence".
    for (const StatsCounter& counter : kStatsCounters) record_run_value(counter.key, stats.*counter.member);
    for (const auto& [kind, count] : stats.mermaid_kinds)
        if (count != 0) record_run_value("b_mermaid_" + kind, count);
}

}  // namespace veltro
