#include "citer/bibliography.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "citer/csl/archive.h"
#include "citer/csl/collation.h"
#include "citer/csl/document.h"
#include "citer/csl/entry_item.h"
#include "citer/library.h"
#include "citer/locator.h"
#include "common/task_pool.h"
#include "common/unicode_space.h"
#include "model/inline_text.h"

namespace veltro::citer {
namespace {

// One cite as the processor takes it: the text before the key as prefix,
// the locator and the rest of the text after it (`taken_in` first, the
// punctuation the key had taken in).
csl::CiteItem cite_item(const Citation& citation, const std::string& entry_key, std::string_view taken_in) {
    csl::CiteItem item;
    item.id = entry_key;
    item.prefix = std::string(trim_unicode_space(inlines_to_text(citation.prefix)));
    std::string suffix = inlines_to_text(citation.suffix);
    if (!taken_in.empty()) suffix.insert(0, taken_in);
    CiteLocator locator = parse_locator(suffix);
    item.label = std::move(locator.label);
    item.locator = std::move(locator.locator);
    item.suffix = std::move(locator.suffix);
    item.author_in_text = citation.mode == CitationMode::AuthorInText;
    item.suppress_author = citation.mode == CitationMode::SuppressAuthor;
    return item;
}

// Punctuation that may follow a key in running text.
bool is_closing_punctuation(char c) {
    return c == '.' || c == ':' || c == ';' || c == ',' || c == '?' || c == '!';
}

// The keys a citation key may stand for when no entry has it: a key takes
// in the punctuation after it ("As shown by @doe99."), so the key without
// one, two, ... of its closing punctuation characters, longest first (never
// empty).
template <typename F>
void for_each_shorter_key(const std::string& key, F&& take) {
    for (std::size_t n = key.size(); n > 1 && is_closing_punctuation(key[n - 1]); --n)
        if (take(std::string_view(key).substr(0, n - 1))) return;
}

// The entry a citation names and the length of the key that found it: its
// own, or failing that a shorter one (the rest is punctuation after the
// citation).
std::pair<Entry*, std::size_t> find_entry(Library& library, const std::string& citation_id) {
    std::pair<Entry*, std::size_t> found{find_cited_entry(library, citation_id), citation_id.size()};
    if (found.first == nullptr) {
        for_each_shorter_key(citation_id, [&](std::string_view key) {
            found = {find_cited_entry(library, std::string(key)), key.size()};
            return found.first != nullptr;
        });
    }
    return found;
}

// Whether fewer threads are running on the system right now than it has
// cores (the count /proc/loadavg gives, this one included); true when that
// cannot be read. Plain system calls: a process's first file stream costs
// about half a millisecond to set up.
bool core_to_spare(std::size_t cores) {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char buffer[128];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (size <= 0) return true;
    // "0.52 0.58 0.59 3/172 12011": the fourth field counts the running.
    std::string_view text(buffer, static_cast<std::size_t>(size));
    for (int field = 0; field < 3; ++field) {
        const std::size_t space = text.find(' ');
        if (space == std::string_view::npos) return true;
        text.remove_prefix(space + 1);
    }
    std::size_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc() || end == text.data() || end == text.data() + text.size() || *end != '/') return true;
    return count < cores;
}

// The cores this process may run on (all that are online when that cannot
// be asked).
std::size_t usable_cores() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// How many helper threads format a document that cites this many keys:
// none for a few, on a single core, or while every core is busy (a helper
// then waits for a core and holds the rest up). Two: with their heaps
// prepared while they wait for work (common/thread_heap.h), a second one
// pays; a third gained nothing measurable on a shared machine (its start and
// its wake-ups cost about what its share of the work saves).
std::size_t helper_count(std::size_t cited_keys) {
    constexpr std::size_t kKeysForHelpers = 64;
    constexpr std::size_t kMostHelpers = 2;
    if (cited_keys < kKeysForHelpers) return 0;
    const std::size_t cores = usable_cores();
    if (cores < 2 || !core_to_spare(cores)) return 0;
    return std::min(kMostHelpers, cores - 1);
}

// Whether the built-in style sorts (its citations or bibliography).
bool style_sorts(std::string_view style_name) {
    const std::optional<std::string_view> xml = csl::builtin_style_xml(style_name);
    return xml && xml->find("<sort") != std::string_view::npos;
}

// The keys the groups cite, and those they may stand for.
std::unordered_set<std::string> cited_keys(std::span<const CitationGroup> groups) {
    std::unordered_set<std::string> keys;
    for (const CitationGroup& group : groups) {
        for (const Citation& citation : group) {
            keys.insert(citation.id);
            for_each_shorter_key(citation.id, [&](std::string_view key) {
                keys.emplace(key);
                return false;
            });
        }
    }
    return keys;
}

// What the processor is handed: the cited entries as items, each once, in
// the order of their first cite, and one cluster per group that has found
// keys (`cluster_of`, by group).
struct Request {
    std::vector<csl::Item> items;
    std::vector<csl::Cluster> clusters;
    std::vector<std::optional<std::size_t>> cluster_of;
};

// Looks each citation's key up, filling the request and, for the keys not
// found and the punctuation bare keys had taken in, the result's cites and
// warnings. The entries are moved out of the library.
Request resolve(std::span<const CitationGroup> groups, Library& library, FormattedBibliography& out,
                TaskPool* helpers) {
    Request request;
    request.cluster_of.resize(groups.size());
    std::unordered_map<const Entry*, bool> itemized;
    itemized.reserve(library.entries.size());
    std::vector<Entry*> cited;  // in the order of their first cite
    cited.reserve(library.entries.size());
    request.clusters.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        FormattedCite& cite = out.cites[g];
        csl::Cluster cluster;
        for (const Citation& citation : groups[g]) {
            const auto [entry, key_length] = find_entry(library, citation.id);
            if (entry == nullptr) {
                out.warnings.push_back("Missing citation key: " + citation.id);
                cite.missing.push_back(citation.id);
                continue;
            }
            if (itemized.emplace(entry, true).second) cited.push_back(entry);
            // A bare key's punctuation follows the citation; in brackets
            // it is text after the key.
            std::string_view taken_in = std::string_view(citation.id).substr(key_length);
            if (citation.mode == CitationMode::AuthorInText) {
                cite.after += taken_in;
                taken_in = {};
            }
            cluster.items.push_back(cite_item(citation, entry->key, taken_in));
        }
        if (!cluster.items.empty()) {
            request.cluster_of[g] = request.clusters.size();
            request.clusters.push_back(std::move(cluster));
        }
    }
    request.items.resize(cited.size());
    run_tasks(helpers, cited.size(),
              [&](std::size_t i, std::size_t) { request.items[i] = csl::item_from_entry(std::move(*cited[i])); });
    return request;
}

}  // namespace

void CitationThreads::start(std::string_view style_name, std::size_t cited) {
    if (started_) return;
    started_ = true;
    if (const std::size_t count = helper_count(cited); count > 0) helpers_.emplace(count);
    // Most styles sort in the default language (their own default locales
    // are read later, with the style): its collation is the one loaded.
    if (style_sorts(style_name)) collation_.emplace("en-US");
}

FormattedBibliography format_bibliography(std::span<const CitationGroup> groups,
                                          std::span<const std::filesystem::path> bibliography_paths,
                                          std::string_view style_name, CitationThreads& threads) {
    FormattedBibliography out;
    if (groups.empty()) return out;
    // The threads start (unless the caller started them) before the files
    // are read: the collation is loaded meanwhile.
    std::unordered_set<std::string> keys = cited_keys(groups);
    threads.start(style_name, keys.size());
    TaskPool* const helpers = threads.helpers();

    // The library (only the cited entries are kept from the files) goes
    // before the formatting starts.
    out.cites.resize(groups.size());
    csl::Style style;
    Request request;
    {
        Library library;
        library.kept_keys.emplace(std::move(keys));
        for (const std::filesystem::path& path : bibliography_paths) {
            if (const std::optional<std::string> problem = add_bibliography_file(library, path))
                std::cerr << "Warning: " << *problem << std::endl;
        }
        style = csl::builtin_style(style_name);
        request = resolve(groups, library, out, helpers);
    }
    if (request.clusters.empty()) return out;

    csl::ProcessorOptions options;
    options.helpers = helpers;
    csl::FormattedDocument formatted =
        csl::format_document(std::move(style), std::move(request.items), request.clusters, options);
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (const auto cluster = request.cluster_of[g]) out.cites[g].citation = std::move(formatted.citations.at(*cluster));
    out.references = std::move(formatted.references);
    return out;
}

}  // namespace veltro::citer
