// The syntax of BibTeX and BibLaTeX files: entries with their fields,
// @string macros and "#" concatenation; @preamble and @comment are skipped.
//
//   @string{ieee = "IEEE"}
//   @article{knuth84, author = "Donald E. Knuth", journal = ieee # " Trans.",
//            title = {Literate {Programming}}, year = 1984}
//
// Field values stay LaTeX text (latex.h decodes them): the delimiting braces
// or quotes of each part are removed, braces inside are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::citer {

struct BibtexField {
    std::string name;   // lower case
    std::string value;  // LaTeX text, macros expanded and parts joined
};

struct BibtexEntry {
    std::string type;  // lower case ("article", "inproceedings")
    std::string key;   // as written
    std::vector<BibtexField> fields;  // in file order; a repeated field keeps its first value
    std::size_t line = 0;             // where the "@" stands, from 1

    // The value of a field (name in lower case), or null.
    const std::string* field(std::string_view name) const;
};

struct BibtexFile {
    std::vector<BibtexEntry> entries;  // in file order
    // "line {n}: {what}" for each syntax error; the file is unusable when
    // there is any.
    std::vector<std::string> errors;
};

// Reads a whole file. Text outside entries is a comment, as in BibTeX. The
// macros jan to dec are predefined (as "January" to "December"); @string
// names are matched without regard to case, and an undefined name stands for
// itself. Reading goes on after an error at the next "@", so that one pass
// reports every broken entry.
BibtexFile parse_bibtex(std::string_view text);

}  // namespace veltro::citer
