// The locator in the text after a citation key: ", p. 33" of
// "[see @doe99, p. 33, emphasis added]", or "chap. 2" of "@doe99 [chap. 2]".
#pragma once

#include <string>
#include <string_view>

namespace veltro::citer {

struct CiteLocator {
    std::string label;    // the CSL locator term ("page", "chapter", "sub-verbo"); empty without locator
    std::string locator;  // "33", "33-35, 38", "iv"
    std::string suffix;   // what follows the locator (", emphasis added"), or the whole text without one
};

// Reads a locator at the start of a citation's suffix text (after an
// optional comma): a label in English ("p.", "pp.", "page", "chap.", "§",
// "s.v.", ...) and a value made of numbers, Roman numerals and ranges
// joined by ",", "&" or "and" ("33-35, 38"), or any text in braces
// ("{the preface}"). A value of digits without label is a page. Text that
// does not start so has no locator and is the suffix. White space around
// the suffix is trimmed.
CiteLocator parse_locator(std::string_view suffix);

}  // namespace veltro::citer
