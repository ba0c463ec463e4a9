/*
 * Runs render_bibliography on Markdown snippets and compares the text, warnings and paragraph
 * properties that come out. Tests write their bibliography files into a scratch directory and pass
 * the paths in a chosen order, since a later file can replace a key of an earlier one. A helper
 * parses the Markdown, marks the citations, captures standard error and makes the call. Problems
 * with files show up on standard error and missing keys in the result's warnings, so the two are
 * checked separately. The capture is shared by the whole process, so one must end before the next
 * begins.
 */
#include "convert/writer/bibliography.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "citer/csl/archive.h"
#include "citer/parse.h"
#include "common/scratch_testing.h"
#include "markdown/reader.h"

namespace veltro::convert {
namespace {

namespace fs = std::filesystem;
using citer::CitationThreads;

// Shares two keys with kJson on purpose: "both" is an entry in each, and "doe01" is also the
// citation-key of the JSON item "real". The author and year in the output tell which one was used.
constexpr const char* kBib = R"(
@book{doe01, author = {Doe, Jane}, title = {A Book of {BibTeX}}, publisher = {Press}, year = 2001}
@article{both, author = {Bib, Bob}, title = {From BibTeX}, journal = {J}, year = 1990}
@article{roe05, author = {Roe, Richard and Poe, Edgar}, title = {Another}, journal = {J. Things}, year = 2005}
)";

constexpr const char* kJson = R"([
  {"id": "both", "type": "book", "title": "From JSON", "author": [{"family": "Json", "given": "Jay"}],
   "issued": {"date-parts": [[1999]]}},
  {"id": "real", "citation-key": "doe01", "type": "book", "title": "Aliased",
   "author": [{"family": "Alias", "given": "Al"}], "issued": {"date-parts": [[2010]]}}
])";

class RenderBibliography : public test_support::ScratchTest {
protected:
    // Returns the path so that a file can be written right inside the list of paths. Elements of a
    // braced list are evaluated from left to right.
    fs::path write(const char* name, const std::string& text) const {
        test_support::spit(dir_ / name, text);
        return dir_ / name;
    }
};

// The citations must be walked before rendering, which expects blocks prepared this way. The walk
// changes the blocks in place.
Blocks cited(const std::string& markdown) {
    Blocks blocks = read_markdown(markdown, false).blocks;
    citer::walk_citations(blocks);
    return blocks;
}

// Paragraph children, as a citation or as a paragraph's own list.
template <typename Children>
std::string text_of(const Children& children) {
    std::string out;
    for (const docx::ParagraphChild& child : children) {
        // Hyperlinks are passed over, so link text such as a URL is missing from the strings the
        // tests expect.
        const auto* run = std::get_if<docx::Run>(&child);
        if (run == nullptr) continue;
        for (const docx::RunChild& c : run->children)
            if (const auto* t = std::get_if<docx::Text>(&c)) out += t->text;
    }
    return out;
}

// Index 0 is the "References" heading, so entries start at 1. An index past the end or a child
// that is not a paragraph throws, which fails the test.
const docx::Paragraph& paragraph(const RenderedBibliography& r, std::size_t i) {
    return std::get<docx::Paragraph>(r.bibliography.at(i));
}

struct Rendered {
    RenderedBibliography result;
    std::string stderr_text;
};

Rendered render(const std::string& markdown, const std::vector<fs::path>& paths, const char* style = "apa") {
    const Blocks blocks = cited(markdown);
    testing::internal::CaptureStderr();
    Rendered r;
    try {
        r.result = render_bibliography(blocks, paths, "Heading1", "MissingCitation", style);
    } catch (...) {
        // The capture has to be ended on this path too, since GoogleTest allows one standard error
        // capture at a time. The text is dropped and the exception passed on for EXPECT_THROW to
        // see.
        testing::internal::GetCapturedStderr();
        throw;
    }
    r.stderr_text = testing::internal::GetCapturedStderr();
    return r;
}

TEST_F(RenderBibliography, WithoutCitationsNothingIsReadOrLookedUp) {
    const fs::path unreadable = dir_ / "missing.bib";
    // Both arguments are bait: the absent file would cause a warning and the unknown style an
    // exception if either were touched. The address checks that an "@" inside a word starts no
    // citation.
    const Rendered r = render("No citations here, only an address a@b.org.", {unreadable}, "no-such-style");
    EXPECT_EQ(r.result, RenderedBibliography{});
    EXPECT_EQ(r.stderr_text, "");
}

TEST_F(RenderBibliography, WithoutFilesEveryKeyIsMissing) {
    const Rendered r = render("See [@a; @b] and @c [p. 4].", {});
    // Missing keys are reported in the result's warnings and not on standard error, which stays
    // empty here.
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_EQ(r.result.warnings, (std::vector<std::string>{"Missing citation key: a", "Missing citation key: b",
                                                             "Missing citation key: c"}));
    ASSERT_EQ(r.result.citations.size(), 2u);
    // With no key found, the whole Cite comes back as Markdown, not as one marker per key. The
    // prefix "See" is body text and not part of the Cite.
    EXPECT_EQ(text_of(r.result.citations[0]), "[@a; @b]");
    EXPECT_EQ(text_of(r.result.citations[1]), "@c [p. 4]");
    const auto& run = std::get<docx::Run>(r.result.citations[1].at(0));
    EXPECT_EQ(run.property->style, "MissingCitation");
    EXPECT_TRUE(r.result.bibliography.empty());
    // The style is still looked up.
    EXPECT_THROW(render("[@a]", {}, "no-such-style"), citer::csl::StyleLookupError);
}

TEST_F(RenderBibliography, StyleErrors) {
    struct Case {
        const char* style;
        const char* message;
    };
    // "APA" fails although "apa" is used throughout, so style names are matched by exact case.
    // "harvard1" is a known name but gets its own message, because it depends on another style.
    const Case cases[] = {{"no-such-style", "Unknown citation style: no-such-style"},
                          {"APA", "Unknown citation style: APA"},
                          {"harvard1", "Dependent styles are not supported: harvard1"}};
    // The entry is never closed, so reading this file gives a warning. That warning shows whether
    // files are read before the style is looked up.
    const fs::path bib = write("references.bib", "@misc{broken");
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        try {
            // Called directly because render() throws away the captured text when an exception
            // passes through, and that text is checked below.
            render_bibliography(cited("[@a]"), std::vector<fs::path>{bib}, "Heading1", "MissingCitation", c.style);
            ADD_FAILURE() << c.style;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The files were read first: their warnings are out already.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Warning: Cannot parse BibTeX file: [line 1: entry \"broken\" is not closed]\n");
    }
}

TEST_F(RenderBibliography, FilesInOrderAliasesAndTheReferences) {
    const std::vector<fs::path> paths = {write("references.bib", kBib), write("references.json", kJson)};
    const Rendered r = render("[@both] and [@doe01] and [@roe05].", paths);
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_TRUE(r.result.warnings.empty());
    ASSERT_EQ(r.result.citations.size(), 3u);
    // The JSON file comes after the BibTeX one; the alias wins over the
    // BibTeX entry of the same key.
    EXPECT_EQ(text_of(r.result.citations[0]), "(Json, 1999)");
    // The key "doe01" leads through the JSON citation-key to the item "real", so the result is
    // Alias 2010 and not Doe 2001.
    EXPECT_EQ(text_of(r.result.citations[1]), "(Alias, 2010)");
    EXPECT_EQ(text_of(r.result.citations[2]), "(Roe & Poe, 2005)");
    // Heading, then the three cited entries with a hanging indent (apa).
    ASSERT_EQ(r.result.bibliography.size(), 4u);
    const docx::Paragraph& heading = paragraph(r.result, 0);
    EXPECT_EQ(heading.property.style, "Heading1");
    EXPECT_EQ(text_of(heading.children), "References");
    EXPECT_FALSE(heading.property.indent.has_value());
    docx::Indent hanging;
    hanging.start = 720;
    hanging.special_indent = docx::Hanging{720};
    // The three entries carry the indent directly and have no paragraph style, unlike the heading.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(paragraph(r.result, i).property.indent, hanging);
        EXPECT_FALSE(paragraph(r.result, i).property.style.has_value());
    }
    // Alias is cited second but listed first, so with apa the list is sorted by author and does
    // not follow citation order.
    EXPECT_EQ(text_of(paragraph(r.result, 1).children), "Alias, A. (2010). Aliased.");
}

TEST_F(RenderBibliography, MissingKeysInsideGroups) {
    const std::vector<fs::path> paths = {write("references.bib", kBib)};
    const Rendered r = render("[@doe01; @gone; @roe05] and [@gone; @also-gone] and @gone is missing.", paths);
    // One warning per occurrence, not per key: "gone" is cited in three Cites and is listed three
    // times, in document order.
    EXPECT_EQ(r.result.warnings,
              (std::vector<std::string>{"Missing citation key: gone", "Missing citation key: gone",
                                        "Missing citation key: also-gone", "Missing citation key: gone"}));
    ASSERT_EQ(r.result.citations.size(), 3u);
    // The found keys form one citation; the missing one follows in its style.
    const auto& first = r.result.citations[0];
    // The marker stands outside the parentheses: doe01 and roe05 are formatted as if the group
    // held nothing else, then "[@gone]" follows as a run of its own.
    EXPECT_EQ(text_of(first), "(Doe, 2001; Roe & Poe, 2005)[@gone]");
    EXPECT_EQ(std::get<docx::Run>(first.back()).property->style, "MissingCitation");
    EXPECT_EQ(text_of(r.result.citations[1]), "[@gone; @also-gone]");
    EXPECT_EQ(text_of(r.result.citations[2]), "@gone");
    // The heading plus doe01 and roe05. Missing keys add no entry.
    EXPECT_EQ(r.result.bibliography.size(), 3u);
}

TEST_F(RenderBibliography, PrefixesLocatorsAndForms) {
    const std::vector<fs::path> paths = {write("references.bib", kBib)};
    const Rendered r = render(
        "[see @doe01, p. 33] and [-@doe01, chap. 2] and @roe05 [p. 4] and [@doe01, 12-14, emphasis added] and "
        "[@doe01; @doe01]",
        paths);
    // Five Cites, one for each form. The leading "-" drops the author, and the bare key puts the
    // author outside the parentheses. "12-14" without a label is read as pages and gets "pp." and
    // an en dash. The repeated key in the last Cite prints its author once and its year twice.
    ASSERT_EQ(r.result.citations.size(), 5u);
    EXPECT_EQ(text_of(r.result.citations[0]), "(see Doe, 2001, p. 33)");
    EXPECT_EQ(text_of(r.result.citations[1]), "(2001, Chapter 2)");
    EXPECT_EQ(text_of(r.result.citations[2]), "Roe & Poe (2005, p. 4)");
    EXPECT_EQ(text_of(r.result.citations[3]), "(Doe, 2001, pp. 12–14, emphasis added)");
    EXPECT_EQ(text_of(r.result.citations[4]), "(Doe, 2001, 2001)");
}

TEST_F(RenderBibliography, KeysGiveBackPunctuationOnlyWhenNoEntryHasIt) {
    const std::vector<fs::path> paths = {
        write("references.bib", std::string(kBib) +
                                    "@book{ends., author = {End, Ed}, title = {Dotted}, publisher = {P}, year = 2003}\n"
                                    "@book{ends, author = {Plain, Pat}, title = {Plain}, publisher = {P}, year = 2004}\n"
                                    "@book{three, author = {One, A. and Two, B. and Three, C.}, title = {T}, year = 2005}\n"),
        write("references.json", kJson)};
    // A bare key can take in the punctuation behind it. For "@roe05.:" no entry has the key
    // "roe05.:", so "roe05" is used and ".:" goes back behind the citation as "Roe & Poe
    // (2005).:". For "@ends." an entry with the dot in its key exists, so End 2003 is used instead
    // of Plain 2004, and no stop is left to give back.
    struct Case {
        const char* markdown;
        const char* style;
        const char* citation;  // the Cite's runs as text
        // Where the returned punctuation forms its own run, this is that punctuation. For
        // "@three." the stop is dropped and no run is added, so the last run is the citation
        // itself.
        const char* after;     // the text of its last run
    };
    const Case cases[] = {
        {"As shown by @roe05.", "apa", "Roe & Poe (2005).", "."},
        {"As @roe05: here", "apa", "Roe & Poe (2005):", ":"},
        {"@roe05.: both", "apa", "Roe & Poe (2005).:", ".:"},
        // Through the JSON file's alias, as the whole key would be found.
        {"Then @doe01.", "apa", "Alias (2010).", "."},
        // In brackets the punctuation is text after the key.
        {"[see @roe05.]", "apa", "(see Roe & Poe, 2005.)", ".)"},
        // An entry of the whole key wins.
        {"By @ends.", "apa", "End (2003)", ")"},
        // A citation that ends in a full stop takes no second one.
        {"By @three.", "modern-language-association", "One et al.", "One et al."},
        {"By @three.:", "modern-language-association", "One et al.:", ":"},
    };
    for (const Case& c : cases) {
        const Rendered r = render(c.markdown, paths, c.style);
        EXPECT_TRUE(r.result.warnings.empty()) << c.markdown;
        ASSERT_EQ(r.result.citations.size(), 1u) << c.markdown;
        const auto& runs = r.result.citations[0];
        EXPECT_EQ(text_of(runs), c.citation) << c.markdown;
        // The last run is wrapped in a list because text_of takes a list of children. The check
        // below wants it to be the tail of the citation and to end with `after`.
        const std::string last = text_of(std::vector<docx::ParagraphChild>{runs.back()});
        EXPECT_TRUE(std::string_view(c.citation).ends_with(last) && last.ends_with(c.after))
            << c.markdown << ": " << last;
    }
    // No entry for the shorter key either: the key stays as written.
    const Rendered missing = render("@gone. and [@gone:]", paths);
    // The warnings name the key with its punctuation, since neither the longer nor the shorter
    // form has an entry. In brackets, "gone:" likewise stays whole.
    EXPECT_EQ(missing.result.warnings,
              (std::vector<std::string>{"Missing citation key: gone.", "Missing citation key: gone:"}));
    EXPECT_EQ(text_of(missing.result.citations.at(0)), "@gone.");
    EXPECT_EQ(text_of(missing.result.citations.at(1)), "[@gone:]");
}

TEST_F(RenderBibliography, AccessDatesShortTitlesAndEventsFromEitherFile) {
    // The same works in both files.
    const std::vector<fs::path> paths = {
        write("references.bib",
              "@online{bweb, title = {A Page about Things}, shorttitle = {Page}, url = {https://example.org},\n"
              "  year = 2018, urldate = {2019-11-15}}\n"
              "@inproceedings{btalk, author = {Roe, Ann}, title = {A Talk}, eventtitle = {Tenth Conference},\n"
              "  year = 2017}\n"),
        write("references.json", R"([
  {"id": "jweb", "type": "webpage", "title": "A Page about Things", "title-short": "Page",
   "URL": "https://example.org", "issued": {"date-parts": [[2018]]}, "accessed": {"date-parts": [[2019, 11, 15]]}},
  {"id": "jtalk", "type": "paper-conference", "title": "A Talk", "author": [{"family": "Roe", "given": "Ann"}],
   "event-title": "Tenth Conference", "issued": {"date-parts": [[2017]]}},
  {"id": "jold", "type": "paper-conference", "title": "A Talk", "author": [{"family": "Roe", "given": "Ann"}],
   "event": "Tenth Conference", "issued": {"date-parts": [[2017]]}}
])")};
    // Starts at 1 to leave out the heading.
    const auto references = [](const Rendered& r) {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < r.result.bibliography.size(); ++i)
            out.push_back(text_of(paragraph(r.result, i).children));
        return out;
    };
    // (The URL is a link: not in the runs' text.)
    const Rendered vancouver = render("[@bweb] [@jweb]", paths, "vancouver");
    // Apart from the entry number the two lines are equal, so urldate and accessed lead to the
    // same "cited" date.
    EXPECT_EQ(references(vancouver),
              (std::vector<std::string>{
                  "1. A Page about Things [Internet]. 2018 [cited 2019 Nov 15]. Available from: ",
                  "2. A Page about Things [Internet]. 2018 [cited 2019 Nov 15]. Available from: "}));
    const Rendered mla = render("[@bweb] [@jweb]", paths, "modern-language-association");
    // These works have no author, so the citation uses a title, and the short one is taken from
    // either file format.
    EXPECT_EQ(text_of(mla.result.citations.at(0)), "(Page)");
    EXPECT_EQ(text_of(mla.result.citations.at(1)), "(Page)");
    const Rendered apa = render("[@btalk] [@jtalk] [@jold]", paths, "apa");
    // Three works by one author in one year get the letters a, b and c. They also show that
    // eventtitle in BibTeX and both event-title and event in JSON fill the same place in the
    // reference.
    EXPECT_EQ(references(apa), (std::vector<std::string>{"Roe, A. (2017a). A Talk. Tenth Conference.",
                                                         "Roe, A. (2017b). A Talk. Tenth Conference.",
                                                         "Roe, A. (2017c). A Talk. Tenth Conference."}));
}

TEST_F(RenderBibliography, AndOthersEndsTheListWithTheEtAlTerm) {
    const std::vector<fs::path> paths = {write(
        "references.bib",
        "@techreport{welch, author = {Welch, Greg and Bishop, Gary and others}, title = {An Introduction to the "
        "{Kalman} Filter}, institution = {UNC}, year = 2006}\n"
        "@book{solo, author = {Solo, Sam and others}, title = {Alone}, publisher = {P}, year = 2010}\n")};
    struct Case {
        const char* style;
        const char* citations;
        const char* welch;  // the start of its reference
    };
    // "and others" is not a name but a request for the et al. term. Solo has one named author and
    // still gets "et al.", while modern-language-association leaves Bishop out and prints the term
    // after Welch.
    const Case cases[] = {
        {"apa", "(Welch et al., 2006) (Solo et al., 2010)", "Welch, G., Bishop, G., et al. (2006)."},
        {"vancouver", "(1) (2)", "1. Welch G, Bishop G, et al. An Introduction"},
        {"modern-language-association", "(Welch et al.) (Solo et al.)", "Welch, Greg, et al. An Introduction"},
        {"ieee", "[1] [2]", "[1] G. Welch, G. Bishop, et al., "},
    };
    for (const Case& c : cases) {
        const Rendered r = render("[@welch] [@solo]", paths, c.style);
        EXPECT_EQ(text_of(r.result.citations.at(0)) + " " + text_of(r.result.citations.at(1)), c.citations)
            << c.style;
        // The entry is found by name, so its position in the list does not matter. If it is
        // absent, the string stays empty and the check on its start fails.
        std::string welch;
        for (std::size_t i = 1; i < r.result.bibliography.size(); ++i) {
            const std::string text = text_of(paragraph(r.result, i).children);
            if (text.find("Welch") != std::string::npos) welch = text;
        }
        EXPECT_TRUE(welch.starts_with(c.welch)) << c.style << ": " << welch;
    }
}

TEST_F(RenderBibliography, UnusableFilesAreWarnedAboutAndSkipped) {
    // One usable file is followed by seven that cannot be used. Each gives one warning, in path
    // order, and none stops the rest from being read. The byte E9 is an accented letter in Latin-1
    // but not valid UTF-8 here.
    const std::vector<fs::path> paths = {
        write("references.bib", kBib),
        write("references.json", "[{\"id\": \"x\",]"),
        dir_ / "absent.bib",
        write("refs.txt", "text"),
        write("latin1.bib", "@misc{x, title = {caf\xE9}}"),
        // Also where the JSON fails before the bad byte, or at it.
        write("latin1.json", "[{\"id\": 5}, \"caf\xE9\"]"),
        write("latin1b.json", "[{\"id\": \"caf\xE9\"}]"),
        dir_,
    };
    const Rendered r = render("[@doe01]", paths);
    // Column 13 is the "]" after the trailing comma, where the parser wants another key. For
    // latin1.json the encoding is reported although the wrong id type comes earlier in the text,
    // so a bad byte takes precedence over other faults in the file.
    EXPECT_EQ(r.stderr_text,
              "Warning: Failed to parse CSL JSON: key must be a string at line 1 column 13\n"
              "Warning: Cannot read bibliography file: No such file or directory (os error 2)\n"
              "Warning: Unsupported bibliography format: .txt. Use .json (CSL JSON) or .bib (BibTeX)\n"
              "Warning: Cannot read bibliography file: stream did not contain valid UTF-8\n"
              "Warning: Cannot read bibliography file: stream did not contain valid UTF-8\n"
              "Warning: Cannot read bibliography file: stream did not contain valid UTF-8\n"
              "Warning: Cannot read bibliography file: Is a directory (os error 21)\n");
    EXPECT_TRUE(r.result.warnings.empty());
    EXPECT_EQ(text_of(r.result.citations.at(0)), "(Doe, 2001)");
}

TEST_F(RenderBibliography, OnlyCitedEntriesAreKeptWithWhatTheirKeysReach) {
    // The JSON alias "doe01" -> "real" makes "real" wanted, so the later
    // file's "real" replaces it as in the whole library; an uncited item
    // with a fault still fails its file.
    const std::vector<fs::path> paths = {
        write("references.json", kJson),
        write("later.bib", "@book{real, author = {Later, Lee}, title = {Replaced}, publisher = {P}, year = 2020}\n"
                             "@book{uncited, author = {Other, Otto}, title = {Unused}, publisher = {P}, year = 2021}\n"),
        write("broken.json", R"([{"id": "both", "title": "x"}, {"id": "uncited", "title": 5}])"),
    };
    const Rendered r = render("[@doe01] and [@both].", paths);
    // Column 59 is the digit 5, given as the title of the uncited item. Being uncited does not
    // exempt an item from type checks.
    EXPECT_EQ(r.stderr_text, "Warning: Failed to parse CSL JSON: invalid type: integer `5`, expected a string at line 1 column 59\n");
    ASSERT_EQ(r.result.citations.size(), 2u);
    // The path is "doe01" to "real" through the alias, then to the later file's "real", which
    // gives Later 2020.
    EXPECT_EQ(text_of(r.result.citations[0]), "(Later, 2020)");
    // broken.json also holds a valid "both", but a file that fails is dropped whole, so the item
    // from the first file remains.
    EXPECT_EQ(text_of(r.result.citations[1]), "(Json, 1999)");
    // The heading and the two cited works. "uncited" was read from later.bib but does not reach
    // the list.
    ASSERT_EQ(r.result.bibliography.size(), 3u);
}

TEST_F(RenderBibliography, NumericStyleSetsTheFirstFieldApart) {
    const std::vector<fs::path> paths = {write("references.bib", kBib)};
    const Rendered r = render("[@doe01]", paths, "ieee");
    EXPECT_EQ(text_of(r.result.citations.at(0)), "[1]");
    // ieee puts the number apart: it comes first, then a space.
    ASSERT_EQ(r.result.bibliography.size(), 2u);
    EXPECT_EQ(text_of(paragraph(r.result, 1).children).substr(0, 4), "[1] ");
}

TEST_F(RenderBibliography, ThreadsStartedByTheCallerGiveTheSameResult) {
    // Enough keys for helper threads (when the machine has a core to spare).
    std::string bib, markdown;
    // Names repeat every 7 entries and years every 5, so k0, k35 and k70 share both author and
    // year. Telling such works apart depends on the whole set, which is where a difference between
    // threaded runs could show.
    for (int i = 0; i < 90; ++i) {
        const std::string n = std::to_string(i);
        bib += "@book{k" + n + ", author = {Name" + std::to_string(i % 7) + ", Given}, title = {Title " + n +
               "}, publisher = {P}, year = " + std::to_string(1990 + i % 5) + "}\n";
        // Each round cites two keys, so 90 rounds make 180 Cites. As 7 and 90 share no factor, (i
        // * 7) % 90 reaches each key once, in another order than the first citation.
        markdown += "See [@k" + n + ", p. " + n + "] and @k" + std::to_string((i * 7) % 90) + ". ";
    }
    const std::vector<fs::path> paths = {write("references.bib", bib)};
    const Blocks blocks = cited(markdown);
    const RenderedBibliography own = render_bibliography(blocks, paths, "Heading1", "MissingCitation", "apa");
    // Started for the style used below, with a count equal to the number of Cites.
    CitationThreads threads("apa", 180);
    // Compares citations, references and warnings in full with the run that made its own threads.
    EXPECT_EQ(render_bibliography(blocks, paths, "Heading1", "MissingCitation", "apa", &threads), own);
    EXPECT_EQ(own.citations.size(), 180u);
    // 90 cited works plus the heading.
    EXPECT_EQ(own.bibliography.size(), 91u);
}

TEST_F(RenderBibliography, NameParticlesDropOrStay) {
    // A dropping particle shows only beside the given name and does not
    // sort; a non-dropping one stays with the family name. BibTeX "von"
    // parts drop unless the entry's options keep them.
    const std::vector<fs::path> paths = {
        write("references.bib",
              "@book{beethoven, author = {van Beethoven, Ludwig}, title = {Letters}, publisher = {P}, year = 1820}\n"
              "@book{gogh, author = {van Gogh, Vincent}, title = {Letters}, publisher = {P}, year = 1888,\n"
              "  options = {skipbib=false, useprefix=true}}\n"),
        write("references.json", R"([
  {"id": "oord", "type": "book", "title": "WaveNet", "issued": {"date-parts": [[2016]]},
   "author": [{"family": "Oord", "given": "Aaron", "dropping-particle": "van den"}]},
  {"id": "fontaine", "type": "book", "title": "Fables", "issued": {"date-parts": [[1668]]},
   "author": [{"family": "Fontaine", "given": "Jean", "dropping-particle": "de", "non-dropping-particle": "La"}]},
  {"id": "pearl", "type": "book", "title": "Causality", "issued": {"date-parts": [[2000]]},
   "author": [{"family": "Pearl", "given": "Judea"}]}
])"),
    };
    const Rendered r = render("[@oord] [@fontaine] [@pearl] [@beethoven] [@gogh]", paths);
    ASSERT_EQ(r.result.citations.size(), 5u);
    // In JSON the particle's kind is stated: "van den" drops from the citation, while in the next
    // check "La" stays and "de" drops.
    EXPECT_EQ(text_of(r.result.citations[0]), "(Oord, 2016)");
    EXPECT_EQ(text_of(r.result.citations[1]), "(La Fontaine, 1668)");
    // Both BibTeX names begin with "van". It drops for Beethoven and stays for van Gogh, whose
    // options field sets useprefix=true after another option.
    EXPECT_EQ(text_of(r.result.citations[3]), "(Beethoven, 1820)");
    EXPECT_EQ(text_of(r.result.citations[4]), "(van Gogh, 1888)");
    ASSERT_EQ(r.result.bibliography.size(), 6u);
    std::vector<std::string> entries;
    for (std::size_t i = 1; i < 6; ++i) entries.push_back(text_of(paragraph(r.result, i).children));
    // The order shows the sort keys: Beethoven is filed under B and Oord under O, because dropped
    // particles do not count, while van Gogh comes last under v. In the list the dropped particle
    // returns behind the initials, as in "Oord, A. van den."
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "Beethoven, L. van. (1820). Letters. P.",
                           "La Fontaine, J. de. (1668). Fables.",
                           "Oord, A. van den. (2016). WaveNet.",
                           "Pearl, J. (2000). Causality.",
                           "van Gogh, V. (1888). Letters. P.",
                       }));
}

}  // namespace
}  // namespace veltro::convert
