// CSL-JSON values (items and cites) read into the processor's input.
#pragma once

#include <string>
#include <vector>

#include "citer/csl/item.h"
#include "common/error.h"
#include "common/json_reader.h"

namespace veltro::citer::csl {

class CslJsonError : public Error {
public:
    explicit CslJsonError(const std::string& message) : Error(message) {}
};

// One item: "id" and "type", names (arrays of name objects), dates
// ("date-parts", "raw", "literal", "season", "circa") and every other field
// as text (numbers as their decimal text). Fields of an unexpected JSON kind
// are left out. Throws CslJsonError when the value is not an object.
Item read_item(const json::Value& value);

// An array of items. Throws CslJsonError when it is not an array of objects.
std::vector<Item> read_items(const json::Value& value);

// A cite: "id", "locator", "label", "prefix", "suffix", "suppress-author",
// "author-only".
CiteItem read_cite(const json::Value& value);

// A date from text: "2004", "2004-03-21", "2004/2006", "2004-03/2004-06".
DateValue parse_date_text(std::string_view text);

}  // namespace veltro::citer::csl
