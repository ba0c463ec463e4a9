#include "citer/library.h"

#include <cerrno>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "citer/bibtex.h"
#include "citer/bibtex_entries.h"
#include "citer/csl_entries.h"
#include "citer/csl_json.h"
#include "common/file_reader.h"
#include "common/sys_error.h"
#include "common/utf8.h"

namespace veltro::citer {
namespace {

// At most this many of a file's BibTeX errors are listed.
constexpr std::size_t kListedErrors = 10;

std::string bibtex_problem(const std::vector<std::string>& errors) {
    std::string out = "Cannot parse BibTeX file: [";
    for (std::size_t i = 0; i < errors.size() && i < kListedErrors; ++i) {
        if (i > 0) out += ", ";
        out += errors[i];
    }
    if (errors.size() > kListedErrors) out += ", and " + std::to_string(errors.size() - kListedErrors) + " more";
    out += ']';
    return out;
}

}  // namespace

std::optional<std::string> add_bibliography_file(Library& library, const std::filesystem::path& path) {
    FileBytes bytes;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "Cannot read bibliography file: " + SysError{EISDIR}.display();
    try {
        // Only a regular file: a FIFO or device named like a bibliography
        // could block the conversion.
        FileReadLimits limits;
        limits.regular_only = true;
        bytes = read_whole_file_bytes(path, "", limits);
    } catch (const SysFailure& failure) {
        return "Cannot read bibliography file: " + failure.sys_error().display();
    }
    const std::string_view text = bytes.view();
    const auto not_utf8 = [] {
        return std::string("Cannot read bibliography file: stream did not contain valid UTF-8");
    };

    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (!utf8::is_valid(extension)) extension.clear();
    // JSON that reads is valid UTF-8 (its strings are checked, and any other
    // byte must be an ASCII token), so there the check waits for a failure.
    if (extension != "json" && !utf8::is_valid(text)) return not_utf8();

    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::string>> aliases;  // citation key, entry key; a later one wins
    std::unordered_set<std::string> reached;  // ids that this file's aliases of kept keys name
    if (extension == "bib") {
        const BibtexFile file = parse_bibtex(text);
        if (!file.errors.empty()) return bibtex_problem(file.errors);
        entries = bibtex_entries(file.entries);
    } else if (extension == "json") {
        // Items are converted as they are read; with kept keys, only those a
        // kept key reaches (by their id, or by their citation-key) are, and
        // the others are only checked.
        const auto kept = [&](const std::string& key) {
            return !library.kept_keys || library.kept_keys->count(key) || reached.count(key);
        };
        if (library.kept_keys) entries.reserve(library.kept_keys->size());
        auto failure = read_csl_json(text, [&](CslJsonItem& item) {
            if (item.citation_key && *item.citation_key != item.id) {
                if (library.kept_keys && kept(*item.citation_key)) reached.insert(item.id);
                aliases.emplace_back(std::move(*item.citation_key), item.id);
            }
            if (kept(item.id)) entries.push_back(csl_json_entry(item));
        }, kept);
        if (failure) return utf8::is_valid(text) ? std::move(failure->message) : not_utf8();
    } else {
        return "Unsupported bibliography format: ." + extension + ". Use .json (CSL JSON) or .bib (BibTeX)";
    }
    if (library.kept_keys) library.kept_keys->insert(reached.begin(), reached.end());
    for (Entry& entry : entries) {
        if (library.kept_keys && !library.kept_keys->count(entry.key)) continue;
        std::string key = entry.key;
        library.entries.insert_or_assign(std::move(key), std::move(entry));
    }
    for (auto& [citation_key, entry_key] : aliases)
        library.citation_key_aliases.insert_or_assign(citation_key, std::move(entry_key));
    return std::nullopt;
}

const Entry* find_cited_entry(const Library& library, const std::string& citation_id) {
    const auto alias = library.citation_key_aliases.find(citation_id);
    const std::string& key = alias != library.citation_key_aliases.end() ? alias->second : citation_id;
    const auto found = library.entries.find(key);
    return found != library.entries.end() ? &found->second : nullptr;
}

Entry* find_cited_entry(Library& library, const std::string& citation_id) {
    return const_cast<Entry*>(find_cited_entry(std::as_const(library), citation_id));
}

}  // namespace veltro::citer
