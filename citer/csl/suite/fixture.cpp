/*
 * Takes one fixture of the suite from raw text to a verdict. The text is split into named
 * sections, from which a style, items and citation clusters are read; a Processor built from them
 * renders citations or a bibliography, and the HTML is compared with the expected section.
 * Exceptions from reading or rendering become the error text of the result. Locales reach the
 * processor through a callback, and a folder-backed one is built at the end.
 */
#include "citer/csl/suite/fixture.h"

#include <set>
#include <sstream>
#include <vector>

#include "citer/csl/csl_json.h"
#include "citer/csl/processor.h"
#include "common/file_reader.h"
#include "common/json_reader.h"
#include "common/sys_error.h"

namespace veltro::citer::csl {

namespace {

// Strips only line ends, at both ends of the text. Spaces stay, so "\n  a \n" becomes "  a " and
// indentation still counts in the comparison.
std::string trim_newlines(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    while (!s.empty() && (s.front() == '\n' || s.front() == '\r')) s.erase(s.begin());
    return s;
}

std::string normalize(std::string s) {
    std::string out;
    out.reserve(s.size());
    // A carriage return is dropped only in front of a line feed: "a\r\nb\n" ends up as "a\nb" once
    // trimmed.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return trim_newlines(out);
}

// ">>[0] text" and "..[0] text" lose their markers.
std::string strip_markers(const std::string& s) {
    std::istringstream in(s);
    std::string line, out;
    bool first = true;
    while (std::getline(in, line)) {
        // Cutting after the first "] " lets the number have any length: "..[12] Doe" becomes
        // "Doe". A line without "] " is kept whole.
        if ((line.starts_with(">>[") || line.starts_with("..[")) && line.find("] ") != std::string::npos)
            line = line.substr(line.find("] ") + 2);
        // A flag is used rather than a test for empty output, so that an empty first line still
        // gets its newline.
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return out;
}

// The output is compared character by character, so the two-space indent and the newlines matter.
// The last tag has no newline because the expected text is trimmed.
std::string bibliography_html(const BibliographyOutput& bib) {
    std::string out = "<div class=\"csl-bib-body\">\n";
    for (const auto& e : bib.entries) out += "  <div class=\"csl-entry\">" + to_html(e) + "</div>\n";
    out += "</div>";
    return out;
}

}  // namespace

// Scans line by line in two states. Outside a section, everything but an opening marker is
// ignored; inside, lines are collected until a closing marker with the same name. A closing marker
// with another name is body text, a section that is never closed is dropped, and a repeated name
// keeps the last body.
std::map<std::string, std::string> read_fixture_sections(const std::string& text) {
    std::map<std::string, std::string> sections;
    std::istringstream in(text);
    std::string line;
    std::string current;
    std::string body;
    bool inside = false;
    // Returns the name in a marker line, or an empty string when the line is no marker. For
    // ">>===== MODE =====>>" the angle brackets, the runs of '=' and then the spaces go, which
    // leaves "MODE".
    const auto marker = [](const std::string& l, const char* open, const char* close) -> std::string {
        if (!l.starts_with(open)) return {};
        std::string t = l;
        while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
        if (!t.ends_with(close)) return {};
        std::size_t b = 2;
        while (b < t.size() && t[b] == '=') ++b;
        std::size_t e = t.size() - 2;
        while (e > b && t[e - 1] == '=') --e;
        std::string name = t.substr(b, e - b);
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    };
    bool first_line = true;
    while (std::getline(in, line)) {
        // A byte order mark in front of the first marker would keep it from being recognised.
        if (first_line && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first_line = false;
        if (!inside) {
            const std::string name = marker(line, ">>", ">>");
            if (!name.empty()) {
                current = name;
                body.clear();
                inside = true;
            }
            continue;
        }
        const std::string name = marker(line, "<<", "<<");
        if (!name.empty() && name == current) {
            sections[current] = body;
            inside = false;
            continue;
        }
        body += line;
        body += '\n';
    }
    return sections;
}

FixtureResult run_fixture(const std::string& text, const LocaleSource& locales) {
    FixtureResult r;
    const auto sections = read_fixture_sections(text);
    const auto get = [&](const char* name) -> std::string {
        const auto it = sections.find(name);
        return it == sections.end() ? std::string() : it->second;
    };
    r.expected = normalize(get("RESULT"));
    // Section bodies end in a newline, which would make the mode comparisons below fail.
    const std::string mode = trim_newlines(get("MODE"));
    try {
        const Style style = parse_style(get("CSL"));
        std::vector<Item> items = read_items(json::parse(get("INPUT")));
        std::vector<Cluster> clusters;
        bool incremental = false;
        if (sections.count("CITATIONS")) {
            incremental = true;
            // Replays the calls: the last one gives the final order.
            std::map<std::string, Cluster> by_id;
            std::vector<std::string> order;
            const json::Value calls = json::parse(get("CITATIONS"));
            for (const auto& call : *calls.if_array()) {
                // A call has three parts: the citation itself, then the clusters before it and
                // those after it, both as pairs of id and note number.
                const json::Array& parts = *call.if_array();
                const json::Object& cit = *parts.at(0).if_object();
                const std::string id = *cit.find("citationID")->if_string();
                Cluster c;
                for (const auto& ci : *cit.find("citationItems")->if_array()) c.items.push_back(read_cite(ci));
                if (const auto* props = cit.find("properties"))
                    if (const auto* note = props->if_object()->find("noteIndex"))
                        if (const auto* n = note->if_unsigned()) c.note_number = static_cast<int>(*n);
                by_id[id] = std::move(c);
                // Each call states the whole order anew. If A is cited first and B then comes with
                // A before it, the order goes from A to A, B.
                order.clear();
                for (const auto& pre : *parts.at(1).if_array()) {
                    const json::Array& p = *pre.if_array();
                    order.push_back(*p.at(0).if_string());
                    // The pair updates the note number of a cluster stored by an earlier call,
                    // since a later insertion can shift it.
                    if (const auto* n = p.at(1).if_unsigned()) by_id[order.back()].note_number = static_cast<int>(*n);
                }
                order.push_back(id);
                for (const auto& post : *parts.at(2).if_array()) {
                    const json::Array& p = *post.if_array();
                    order.push_back(*p.at(0).if_string());
                    if (const auto* n = p.at(1).if_unsigned()) by_id[order.back()].note_number = static_cast<int>(*n);
                }
            }
            // Clusters that the last call no longer lists are left out here.
            for (const auto& id : order) clusters.push_back(by_id[id]);
        } else if (sections.count("CITATION-ITEMS")) {
            const json::Value v = json::parse(get("CITATION-ITEMS"));
            for (const auto& cl : *v.if_array()) {
                Cluster c;
                for (const auto& ci : *cl.if_array()) c.items.push_back(read_cite(ci));
                clusters.push_back(std::move(c));
            }
        }
        if (incremental) {
            // The registry follows the order of first citation.
            std::vector<Item> ordered;
            // Keeps an item from entering twice when it is cited again. With items A, B, C and
            // citations of C, A, C the result is C, A; the uncited B drops out.
            std::set<std::string> taken;
            for (const auto& c : clusters)
                for (const auto& ci : c.items)
                    for (const auto& it : items)
                        if (it.id == ci.id && taken.insert(it.id).second) ordered.push_back(it);
            items = std::move(ordered);
        }
        ProcessorOptions options;
        options.locales = locales;
        Processor p(style, std::move(items), options);
        if (clusters.empty() && mode == "citation") {
            // One cluster citing every item, in bibliography order.
            Cluster c;
            // The order comes from the processor, so this cluster can only be built after it has
            // been constructed.
            for (const auto& id : p.bibliography_order()) {
                CiteItem cite;
                cite.id = id;
                c.items.push_back(std::move(cite));
            }
            clusters.push_back(std::move(c));
        }
        if (mode == "citation") {
            const auto out = p.cite(clusters);
            std::string joined;
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (i) joined += '\n';
                joined += to_html(out[i]);
            }
            r.actual = joined;
            // Markers are removed only for replayed citations; elsewhere such a line start counts
            // as text.
            if (incremental) r.expected = strip_markers(r.expected);
        } else if (mode == "bibliography") {
            // The citation output is discarded; the call is there so that the processor has
            // handled the clusters before it builds the bibliography.
            if (!clusters.empty()) p.cite(clusters);
            r.actual = bibliography_html(p.bibliography());
        } else {
            r.error = "unknown mode \"" + mode + "\"";
            return r;
        }
    } catch (const std::exception& e) {
        // Returning here skips the comparison, which would otherwise pass a failed run whose
        // expected text is empty.
        r.error = e.what();
        return r;
    }
    // Only the expected side was normalised, so an extra newline at either end of the actual
    // output is a mismatch.
    r.passed = r.actual == r.expected;
    return r;
}

// Only a failed read is turned into an error result here; run_fixture reports problems with the
// content itself.
FixtureResult run_fixture_file(const std::string& path, const LocaleSource& locales) {
    std::string text;
    try {
        text = read_whole_file(path);
    } catch (const SysFailure&) {
        FixtureResult r;
        r.error = "cannot read " + path;
        return r;
    }
    return run_fixture(text, locales);
}

// The returned function holds its own copy of the folder name, so it can outlive the argument. The
// tag becomes part of a file name, hence the limit to letters, digits and hyphens: "de-DE" reads
// "locales-de-DE.xml", while a tag with a slash or dot yields no locale.
LocaleSource directory_locales(const std::string& folder) {
    return [folder](std::string_view lang) -> std::optional<Locale> {
        for (const char c : lang)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return std::nullopt;
        try {
            return parse_locale(read_whole_file(folder + "/locales-" + std::string(lang) + ".xml"));
        } catch (const SysFailure&) {
            return std::nullopt;
        } catch (const StyleError&) {
            return std::nullopt;  // a locale file that does not read adds nothing
        }
    };
}

}  // namespace veltro::citer::csl
