// Markdown read -> format -> read over public example collections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/formatter.h"
#include "markdown/reader.h"
#include "model/json.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string rather than an error, so load_examples then returns no examples.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Example {
    std::string source;  // file and example number
    std::string markdown;
};

// Examples sit between a line of 32 backticks followed by " example" and a
// line of 32 backticks; the input ends at a line holding a single "."; a
// right arrow stands for a tab.
std::vector<Example> load_examples(const fs::path& path) {
    const std::string fence(32, '`');
    std::vector<Example> out;
    std::istringstream in(read_file(path));
    std::string line;
    // The two flags give three states. Outside an example in_input is not looked at; up to the "."
    // line both are true and lines are collected; from there to the closing fence only in_example
    // is true and lines are dropped.
    bool in_example = false;
    bool in_input = false;
    std::string current;
    while (std::getline(in, line)) {
        if (!in_example) {
            // rfind at position 0 is a prefix test, so further words on the opening line do no
            // harm.
            if (line.rfind(fence + " example", 0) == 0) {
                in_example = in_input = true;
                current.clear();
            }
            continue;
        }
        // The closing fence has to match the whole line, so the file needs plain line feeds.
        // Examples are stored only here: one still open at the end of the file is dropped. The
        // number is taken before the push, so the first is "spec.txt #1".
        if (line == fence) {
            in_example = false;
            out.push_back({path.filename().string() + " #" + std::to_string(out.size() + 1), current});
            continue;
        }
        if (!in_input) continue;
        if (line == ".") {
            in_input = false;
            continue;
        }
        // The arrow is three bytes in UTF-8, which is the count replace needs. The search restarts
        // after each hit and ends because the tab put in holds no arrow.
        std::size_t pos;
        while ((pos = line.find("\u2192")) != std::string::npos) line.replace(pos, 3, "\t");
        // getline took the line feed off; putting it back keeps blank lines and ends the input
        // with one, so the lines "a" and "" give "a\n\n".
        current += line;
        current += '\n';
    }
    return out;
}

// Comparison form of a tree. Always: neighbouring Str elements are merged
// (how the parser splits text runs carries no meaning). With `documented`
// also the losses the writer makes by design: link and image titles, table
// alignments and widths, the math type, white space at the edges of
// paragraphs, paragraphs and quotes without content, and the trailing line
// feeds of code.
struct Normaliser {
    bool documented = false;

    // Rebuilds the list by comparing each element with the last one kept: Str "a", Str "b", Link,
    // Str "c" becomes Str "ab", Link, Str "c".
    void inlines(Inlines& xs) {
        Inlines out;
        out.reserve(xs.size());
        for (Inline& x : xs) {
            // Nested content is done first, because x is folded into its neighbour or moved away
            // below.
            inline_(x);
            if (auto* s = std::get_if<Str>(&x); s && !out.empty()) {
                if (auto* prev = std::get_if<Str>(&out.back())) {
                    prev->text += s->text;
                    continue;
                }
            }
            out.push_back(std::move(x));
        }
        xs = std::move(out);
    }

    void inline_(Inline& x) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Reaches nested content in whichever alternatives have a content member. Note
                // holds blocks and the others inlines, so a new inline type that holds blocks
                // needs its own case here.
                if constexpr (requires { v.content; }) {
                    if constexpr (std::is_same_v<T, Note>) blocks(v.content);
                    else inlines(v.content);
                }
                if constexpr (std::is_same_v<T, Link> || std::is_same_v<T, Image>) {
                    if (documented) v.target->title.clear();
                }
                // Giving all formulas one type takes the type out of the comparison while their
                // other fields still count.
                if constexpr (std::is_same_v<T, Math>) {
                    if (documented) v.type = MathType::DisplayMath;
                }
            },
            x.variant());
    }

    void blocks(Blocks& bs) {
        // Children go before the removal below, since trimming may be what empties them. A quote
        // holding only a paragraph of spaces loses the paragraph first, is then empty itself, and
        // goes too.
        for (Block& b : bs) block(b);
        if (!documented) return;
        std::erase_if(bs, [](const Block& b) {
            if (const auto* p = std::get_if<Para>(&b)) return p->content.empty();
            if (const auto* p = std::get_if<Plain>(&b)) return p->content.empty();
            if (const auto* q = std::get_if<BlockQuote>(&b)) return q->content.empty();
            return false;
        });
    }

    static bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    // Drops white space (ASCII and no-break space) at the paragraph edges.
    void trim_edges(Inlines& xs) {
        // Strips one end of a string, one character per turn, so mixed runs go as well: a no-break
        // space, a space and "x" leave "x". The no-break space is two bytes in UTF-8, hence the
        // prefix and suffix tests.
        auto strip = [](std::string& t, bool front) {
            const std::string nbsp = "\u00A0";
            while (!t.empty()) {
                if (front && is_space_byte(t.front())) t.erase(0, 1);
                else if (!front && is_space_byte(t.back())) t.pop_back();
                else if (front && t.rfind(nbsp, 0) == 0) t.erase(0, nbsp.size());
                else if (!front && t.size() >= nbsp.size() && t.compare(t.size() - nbsp.size(), nbsp.size(), nbsp) == 0)
                    t.erase(t.size() - nbsp.size());
                else break;
            }
        };
        // A Str that becomes empty is removed and the next element is tried. Any other kind of
        // element stops the trim, so white space inside a link at the edge stays.
        while (!xs.empty()) {
            auto* s = std::get_if<Str>(&xs.front());
            if (s == nullptr) break;
            strip(s->text, true);
            if (!s->text.empty()) break;
            xs.erase(xs.begin());
        }
        while (!xs.empty()) {
            auto* s = std::get_if<Str>(&xs.back());
            if (s == nullptr) break;
            strip(s->text, false);
            if (!s->text.empty()) break;
            xs.pop_back();
        }
    }

    // Block types without a branch here are compared as they are.
    void block(Block& b) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para> || std::is_same_v<T, Header>) {
                    // Merging has to come before trimming, so that the edge text is one whole Str.
                    inlines(v.content);
                    if (documented) trim_edges(v.content);
                } else if constexpr (std::is_same_v<T, CodeBlock>) {
                    if (documented)
                        while (!v.text.empty() && v.text.back() == '\n') v.text.pop_back();
                } else if constexpr (std::is_same_v<T, BlockQuote> || std::is_same_v<T, Div>) {
                    blocks(v.content);
                } else if constexpr (std::is_same_v<T, BulletList> || std::is_same_v<T, OrderedList>) {
                    // Items that end up empty stay in the list, so a changed item count still
                    // shows as a difference.
                    for (auto& item : v.items) blocks(item);
                } else if constexpr (std::is_same_v<T, Table>) {
                    inlines(v.caption);
                    for (auto& c : v.header) blocks(c);
                    for (auto& r : v.rows)
                        for (auto& c : r) blocks(c);
                    if (documented) {
                        // The alignments are overwritten, not removed, so their number is still
                        // compared; the widths drop out entirely.
                        std::fill(v.aligns.begin(), v.aligns.end(), Alignment::AlignDefault);
                        v.widths.clear();
                    }
                }
            },
            b.variant());
    }
};

// Takes the tree by value because the normaliser edits in place.
Pandoc normalised(Pandoc doc, bool documented) {
    Normaliser n{documented};
    n.blocks(doc.blocks);
    return doc;
}

fs::path corpus_dir() { return fs::path(VELTRO_CORPUS_DIR); }

// Results for one setting. Each example adds to total and then either to expected or to failures,
// so those two add up to total.
struct Share {
    std::size_t total = 0;
    std::size_t exact = 0;      // equal up to Str runs
    std::size_t expected = 0;   // equal once the documented losses are set aside
    std::vector<std::string> failures;
    std::vector<std::string> unstable;  // writing the second tree gives other text
};

// Reads, writes and rereads each example with the same settings, then compares the two trees in
// both forms. An example that differs only by documented losses counts in expected but not in
// exact, and is not listed as a failure.
Share measure(bool preserve_html, const FormatOptions& options) {
    Share share;
    for (const char* name : {"spec.txt", "extensions.txt"}) {
        for (const Example& ex : load_examples(corpus_dir() / "commonmark" / name)) {
            const Pandoc first = read_markdown(ex.markdown, preserve_html);
            const std::string written = format_markdown(first, options);
            const Pandoc second = read_markdown(written, preserve_html);
            ++share.total;
            // Checked on the text alone, so an example can be unstable whether or not its trees
            // agree.
            if (format_markdown(second, options) != written) share.unstable.push_back(ex.source);
            if (normalised(first, false) == normalised(second, false)) ++share.exact;
            if (normalised(first, true) == normalised(second, true)) {
                ++share.expected;
            } else {
                // VELTRO_SHOW_FAILURES=full prints the texts and trees of each failure.
                std::string detail = ex.source;
                // Any value of the variable makes the test list the failing examples; only "full"
                // adds the texts and trees here.
                const char* show = std::getenv("VELTRO_SHOW_FAILURES");
                if (show != nullptr && std::string(show) == "full")
                    detail += "\n--- input\n" + ex.markdown + "--- written\n" + written + "--- first\n" +
                              pandoc_to_json(first) + "\n--- second\n" + pandoc_to_json(second) + "\n";
                share.failures.push_back(detail);
            }
        }
    }
    return share;
}

// Runs the examples under three settings and holds each to the same limits, printing the shares
// even when the test passes.
TEST(MarkdownRoundTrip, CommonMarkExamples) {
    if (!fs::exists(corpus_dir() / "commonmark" / "spec.txt")) GTEST_SKIP() << "corpus not found";
    struct Setting {
        const char* name;
        bool preserve_html;
        FormatOptions options;
    };
    const Setting settings[] = {
        {"default", false, {}},
        {"html kept", true, {}},
        {"all switches", false, {true, true, true, true}},
    };
    for (const Setting& s : settings) {
        const Share share = measure(s.preserve_html, s.options);
        // Catches an example file that was not found or no longer parses, and keeps the divisions
        // below away from zero. Being an ASSERT, it ends the whole test, while the EXPECT checks
        // go on to the next setting.
        ASSERT_GT(share.total, 600u);
        const double exact = 100.0 * static_cast<double>(share.exact) / static_cast<double>(share.total);
        const double expected = 100.0 * static_cast<double>(share.expected) / static_cast<double>(share.total);
        std::printf("[%s] %zu examples: %.1f%% equal after the round trip, %.1f%% with the writer's documented losses "
                    "set aside\n",
                    s.name, share.total, exact, expected);
        if (std::getenv("VELTRO_SHOW_FAILURES") != nullptr)
            for (const auto& f : share.failures) std::printf("  differs: %s\n", f.c_str());
        // Some differences are tolerated here: of 700 examples 679 must agree. Stability has no
        // such allowance, and one unstable example fails the test.
        EXPECT_GE(expected, 97.0) << s.name;
        // Writing is stable: the text written from the reread tree is the same.
        EXPECT_TRUE(share.unstable.empty()) << s.name << ": " << share.unstable.size() << " examples, first "
                                            << share.unstable.front();
    }
}

// Takes only the files directly in the directory. A missing directory gives an empty list, which
// the test below turns into a skip.
std::vector<fs::path> markdown_corpus() {
    std::vector<fs::path> files;
    const fs::path dir = corpus_dir() / "markdown";
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".md") files.push_back(e.path());
    // directory_iterator promises no order; sorting keeps the order of reports the same between
    // runs.
    std::sort(files.begin(), files.end());
    return files;
}

// Compares texts, not trees: formatting the formatter's own output must change nothing, under each
// of the settings.
TEST(MarkdownRoundTrip, FormatIsIdempotentOnDocuments) {
    const auto files = markdown_corpus();
    if (files.empty()) GTEST_SKIP() << "corpus not found";
    const FormatOptions settings[] = {{}, {true, true, true, true}, {true, false, false, true}};
    for (const fs::path& file : files) {
        const std::string text = read_file(file);
        for (const FormatOptions& o : settings) {
            const std::string once = format_markdown(read_markdown(text, false), o);
            const std::string twice = format_markdown(read_markdown(once, false), o);
            // The search below depends on this check: with equal texts both streams would run out
            // together and the loop would never break.
            if (once == twice) continue;
            // Report the first line that differs, not the whole document.
            std::istringstream a(once), b(twice);
            std::string la, lb;
            int line = 0;
            while (true) {
                ++line;
                const bool more_a = static_cast<bool>(std::getline(a, la));
                const bool more_b = static_cast<bool>(std::getline(b, lb));
                if (la != lb || more_a != more_b) break;
            }
            ADD_FAILURE() << file.filename() << " wrap=" << o.wrap << " tight=" << o.tight_lists
                          << " narrow=" << o.narrow_indents << ": line " << line << " becomes\n  " << lb
                          << "\ninstead of\n  " << la;
        }
    }
}

}  // namespace
}  // namespace veltro
