// Random BibTeX through the reader: the file syntax, the LaTeX decoder, the
// name reader and the mapping to entries, then each entry as a CSL item; the
// text is also read as the suffix of a citation (locators). Nothing may fail:
// syntax errors are reported in the result, never thrown.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "citer/bibtex.h"
#include "citer/bibtex_entries.h"
#include "citer/csl/entry_item.h"
#include "citer/locator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const veltro::citer::BibtexFile file = veltro::citer::parse_bibtex(text);
    for (const veltro::citer::Entry& entry : veltro::citer::bibtex_entries(file.entries))
        (void)veltro::citer::csl::item_from_entry(entry);
    (void)veltro::citer::parse_locator(text);
    return 0;
}
