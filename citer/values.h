// Field values of bibliography entries read from text, as the bibliography
// readers and the processor agree on them: numbers, URLs, language tags and
// dates.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "citer/entry.h"

namespace veltro::citer {

// Whether a text is numeric for the processor: numbers, each with optional
// ASCII letters before and after ("2", "2nd", "L2d"), separated by ",", "-",
// "&" or an en dash, with or without spaces ("2-4", "2, 3", "2 & 4").
bool reads_as_number(std::string_view text);

// The value as entries keep it: numeric when it reads as a number.
NumberOrText number_or_text(std::string text);

// An absolute URL: a scheme ("https:"), then for http, https, ws, wss and ftp
// a host without spaces or reserved characters and an optional port up to
// 65535. Surrounding spaces and control characters, and tabs and line breaks
// inside, are removed. Nothing when the text is not such a URL.
std::optional<std::string> parse_url(std::string_view text);

// A language tag: a language (2-3 or 5-8 letters), optionally a script (4
// letters), a region (2 letters or 3 digits) and variants (5-8 letters or
// digits, or a digit and 3 more), separated by "-" or "_". Given back in its
// usual case with "-" ("en-US", "zh-Hant-TW"); nothing when it does not read.
std::optional<std::string> parse_language(std::string_view text);

// A date written as a year with optional month and day: "2020", "2020-05",
// "2020-05-17", "-44" (a signed 32-bit year; month 1-12, day 1-31), white
// space around it allowed. Nothing for any other text.
std::optional<Date> parse_date(std::string_view text);

// A signed 32-bit decimal integer: an optional "+" or "-" and digits only.
std::optional<std::int32_t> parse_year(std::string_view text);

}  // namespace veltro::citer
