// CSL-JSON bibliography files ("references.json"): the records of the
// items they list, read straight from the text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_reader.h"

namespace veltro::citer {

// One person or body of a name list.
struct CslName {
    std::optional<std::string> family;
    std::optional<std::string> given;
    std::optional<std::string> literal;
    std::optional<std::string> non_dropping_particle;
    std::optional<std::string> dropping_particle;
    std::optional<std::string> suffix;

    friend bool operator==(const CslName&, const CslName&) = default;
};

// A date or a date range: each inner list of date_parts is one date, its
// parts (year, month, day) as the file gives them.
struct CslDate {
    std::optional<std::vector<std::vector<json::Value>>> date_parts;
    std::optional<std::string> raw;

    friend bool operator==(const CslDate&, const CslDate&) = default;
};

// One work. Absent means not given or given as null.
struct CslJsonItem {
    std::string id;
    std::optional<std::string> type;
    std::optional<std::string> title;
    std::optional<std::vector<CslName>> author;
    std::optional<std::vector<CslName>> editor;
    std::optional<std::vector<CslName>> translator;
    std::optional<CslDate> issued;
    std::optional<CslDate> accessed;
    std::optional<std::string> container_title;
    std::optional<std::string> collection_title;
    std::optional<std::string> publisher;
    std::optional<std::string> publisher_place;
    std::optional<json::Value> volume;  // any JSON value but null
    std::optional<json::Value> issue;
    std::optional<std::string> page;
    std::optional<std::string> number_of_pages;
    std::optional<json::Value> edition;
    std::optional<std::string> doi;
    std::optional<std::string> url;
    std::optional<std::string> isbn;
    std::optional<std::string> issn;
    std::optional<std::string> pmid;
    std::optional<std::string> pmcid;
    std::optional<std::string> abstract;
    std::optional<std::string> note;
    std::optional<std::string> language;
    std::optional<std::string> genre;
    std::optional<std::string> number;
    std::optional<std::string> citation_key;
    // Read from objects only (the positional form has the 29 fields above),
    // when they hold a string; another value, or a repeated key, fails
    // nothing.
    std::optional<std::string> title_short;
    std::optional<std::string> event_title;
    std::optional<std::string> event;

    friend bool operator==(const CslJsonItem&, const CslJsonItem&) = default;
};

// Why a file did not read: "Failed to parse CSL JSON: {reason} at line {}
// column {}".
struct CslJsonError {
    std::string message;

    friend bool operator==(const CslJsonError&, const CslJsonError&) = default;
};

// Reads the whole content of a CSL-JSON file: an array of items, each an
// object or a positional array of the 29 fields. Strict JSON (a byte-order
// mark is an error); keys outside the records are skipped and may repeat. The first failure
// ends the read and no item is returned.
std::variant<std::vector<CslJsonItem>, CslJsonError> parse_csl_json(std::string_view text);

// The same, item by item: each item goes to `take` as soon as it is read (it
// may be moved from), so that they need not all be held. On a failure, the
// items before it have been given. With `wanted`, an item for which it holds
// of neither its id nor its citation-key is checked as strictly as any other
// but reaches `take` with only those two fields.
std::optional<CslJsonError> read_csl_json(std::string_view text, const std::function<void(CslJsonItem&)>& take,
                                          const std::function<bool(const std::string&)>& wanted = {});

}  // namespace veltro::citer
