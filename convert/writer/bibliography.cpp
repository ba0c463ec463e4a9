/*
 * Turns a document's citations into DOCX runs and its cited works into a references section. The
 * groups collected from the blocks go to the formatter, and its results are matched back to them
 * by index, so both lists must keep the same order. Converting moves the text out of the formatted
 * results, which makes each of them usable once. Entry paragraphs may be built on helper threads;
 * the citations are converted one after another on the calling thread.
 */
#include "convert/writer/bibliography.h"

#include <utility>

#include "citer/parse.h"
#include "common/task_pool.h"
#include "convert/writer/citation_runs.h"
#include "markdown/escape.h"

namespace veltro::convert {
namespace {

constexpr std::int32_t kHangingIndent = 720;  // twips

// The last character of a run list's text ('\0' without text).
char last_char(const std::vector<docx::ParagraphChild>& runs) {
    // Keeps the last text that is not empty, so trailing empty texts and children that are not
    // text do not hide the character before them.
    const auto in_run = [](const docx::Run& run) {
        char last = '\0';
        for (const docx::RunChild& child : run.children)
            if (const auto* t = std::get_if<docx::Text>(&child); t && !t->text.empty()) last = t->text.back();
        return last;
    };
    // Goes backwards until a child yields text. Inside a hyperlink the runs are read forwards, and
    // the last one with text wins. The result is a byte, not a full UTF-8 character, which is
    // enough for comparing with ASCII punctuation.
    for (auto child = runs.rbegin(); child != runs.rend(); ++child) {
        char last = '\0';
        if (const auto* run = std::get_if<docx::Run>(&*child)) last = in_run(*run);
        else if (const auto* link = std::get_if<docx::Hyperlink>(&*child))
            for (const docx::HyperlinkChild& in_link : link->children)
                if (const auto* run = std::get_if<docx::Run>(&in_link))
                    if (const char c = in_run(*run)) last = c;
        if (last != '\0') return last;
    }
    return '\0';
}

// Punctuation after a citation; a full stop is not doubled ("et al." then
// "." gives one).
void append_after(std::vector<docx::ParagraphChild>& runs, std::string_view after) {
    const char last = last_char(runs);
    // Drops one full stop at most: after "et al." the text "." becomes empty and adds no run,
    // while ".:" leaves ":". A question or exclamation mark takes the place of the stop too.
    if (after.starts_with('.') && (last == '.' || last == '?' || last == '!')) after.remove_prefix(1);
    if (!after.empty()) runs.emplace_back(docx::add_text(docx::Run{}, std::string(after)));
}

docx::Run missing_run(std::string text, std::string_view missing_style) {
    return set_run_style(docx::add_text(docx::Run{}, std::move(text)), std::string(missing_style));
}

// The paragraph of one references entry (its texts moved out).
docx::Paragraph entry_paragraph(citer::RenderedEntry& entry, bool hanging_indent) {
    docx::Paragraph p;
    if (hanging_indent) {
        docx::Indent indent;
        // Start and hanging are equal, so the first line begins at 720 - 720 = 0 and the following
        // lines at 720.
        indent.start = kHangingIndent;
        indent.special_indent = docx::Hanging{kHangingIndent};
        p.property.indent = indent;
    }
    p.children = entry_runs(entry);
    return p;
}

// The heading and a paragraph per entry (made on the helpers too, when
// there are any).
std::vector<docx::DocumentChild> references_section(citer::RenderedReferences& references,
                                                     std::string_view heading_style, TaskPool* helpers) {
    std::vector<docx::DocumentChild> out;
    if (references.entries.empty()) return out;
    // Sized in advance so that task i writes slot i alone. This needs no lock and keeps the entry
    // order whatever task ends first.
    std::vector<docx::Paragraph> paragraphs(references.entries.size());
    run_tasks(helpers, paragraphs.size(), [&](std::size_t i, std::size_t) {
        paragraphs[i] = entry_paragraph(references.entries[i], references.hanging_indent);
    });
    out.reserve(references.entries.size() + 1);
    docx::Paragraph heading = docx::set_paragraph_style(docx::Paragraph{}, std::string(heading_style));
    heading = docx::add_run(std::move(heading), docx::add_text(docx::Run{}, "References"));
    out.emplace_back(std::move(heading));
    for (docx::Paragraph& p : paragraphs) out.emplace_back(std::move(p));
    return out;
}

// The runs of one Cite.
std::vector<docx::ParagraphChild> cite_runs(citer::FormattedCite& cite, const citer::CitationGroup& group,
                                            std::string_view missing_style) {
    std::vector<docx::ParagraphChild> runs;
    // No key was found. The group's Markdown still holds the punctuation its keys took in, so
    // `after` must not be added here.
    if (!cite.citation) {
        runs.emplace_back(missing_run(format_citations(group), missing_style));
        return runs;
    }
    runs = rendered_elements_to_runs(std::move(*cite.citation));
    // These markers come before the punctuation, so a full stop after "[@key]" is kept: the last
    // character is then "]".
    for (const std::string& key : cite.missing) runs.emplace_back(missing_run("[@" + key + "]", missing_style));
    if (!cite.after.empty()) append_after(runs, cite.after);
    return runs;
}

}  // namespace

RenderedBibliography render_bibliography(const Blocks& blocks,
                                         std::span<const std::filesystem::path> bibliography_paths,
                                         std::string_view heading_style, std::string_view missing_style,
                                         std::string_view style_name, citer::CitationThreads* threads) {
    const std::vector<citer::CitationGroup> groups = citer::collect_citation_ids(blocks);
    RenderedBibliography out;
    if (groups.empty()) return out;
    // Lives until the function returns, because references_section still uses the helpers of
    // whichever object was chosen.
    citer::CitationThreads own;
    citer::CitationThreads& used = threads != nullptr ? *threads : own;
    citer::FormattedBibliography formatted = citer::format_bibliography(groups, bibliography_paths, style_name, used);

    out.citations.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        out.citations.push_back(cite_runs(formatted.cites[g], groups[g], missing_style));
    out.bibliography = references_section(formatted.references, heading_style, used.helpers());
    out.warnings = std::move(formatted.warnings);
    return out;
}

}  // namespace veltro::convert
