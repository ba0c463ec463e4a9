#include "citer/csl/processor.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <numeric>
#include <unordered_map>

#include "citer/csl/archive.h"
#include "citer/csl/collation.h"
#include "citer/csl/rich_text.h"
#include "common/task_pool.h"

namespace veltro::citer::csl {

QuoteTerms quote_terms(const Terms& terms) {
    QuoteTerms q;
    if (auto s = terms.text("open-quote"); !s.empty()) q.open = s;
    if (auto s = terms.text("close-quote"); !s.empty()) q.close = s;
    if (auto s = terms.text("open-inner-quote"); !s.empty()) q.open_inner = s;
    if (auto s = terms.text("close-inner-quote"); !s.empty()) q.close_inner = s;
    return q;
}

namespace {

// Punctuation does not count in sorting ("[F]linders" sorts under F;
// "'t Horvath" under T; "d'Wander" before "de' Frinkle").
std::string sortable(const std::string& text) {
    // The bytes that may start something dropped: ASCII punctuation, and the
    // lead bytes of curly quotation marks (E2) and guillemets (C2).
    const auto may_drop = [](unsigned char c) {
        switch (c) {
            case '\'': case ',': case '.': case ';': case ':': case '!': case '?': case '"':
            case '[': case ']': case '(': case ')': case '{': case '}': case 0xE2: case 0xC2: return true;
            default: return false;
        }
    };
    std::string out;
    out.reserve(text.size());
    // Between letters an apostrophe parts the word; beside a space or at an
    // end it is a quotation mark and goes.
    const auto apostrophe = [&](std::size_t at, std::size_t len) {
        const bool inside = at > 0 && text[at - 1] != ' ' && at + len < text.size() && text[at + len] != ' ';
        if (inside) out += ' ';
    };
    for (std::size_t i = 0; i < text.size();) {
        // What stays is copied a run at a time.
        std::size_t run = i;
        while (run < text.size() && !may_drop(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text, i, run - i);
        i = run;
        if (i == text.size()) break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\'') apostrophe(i, 1);
            ++i;
            continue;
        }
        const std::string_view rest = std::string_view(text).substr(i);
        if (rest.starts_with("\u2018") || rest.starts_with("\u2019")) {
            apostrophe(i, 3);
            i += 3;
        } else if (rest.starts_with("\u201C") || rest.starts_with("\u201D")) {
            i += 3;
        } else if (rest.starts_with("\u00AB") || rest.starts_with("\u00BB")) {
            i += 2;
        } else {
            out += text[i++];
        }
    }
    const auto b = out.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    out.erase(0, b);
    return out;
}

// The sort keys of items under one sort, each made the first time a
// comparison reaches it: most comparisons are decided by the first key, so
// the later ones are made only for the items that tie on it. A key is its
// collation key, empty when there is no value.
class SortKeyTable {
public:
    using Make = std::function<std::string(std::size_t item, std::size_t key)>;

    SortKeyTable(std::size_t items, const std::vector<SortKey>& spec, Make make)
        : spec_(&spec), make_(std::move(make)), keys_(items * spec.size()) {}

    // <0, 0, >0 as a sorts before, with, after b; an empty key sorts last in
    // both directions.
    int compare(std::size_t a, std::size_t b) {
        for (std::size_t i = 0; i < spec_->size(); ++i) {
            const std::string& x = key(a, i);
            const std::string& y = key(b, i);
            if (x.empty() && y.empty()) continue;
            if (x.empty()) return 1;
            if (y.empty()) return -1;
            int c = x.compare(y);
            if (c == 0) continue;
            c = c < 0 ? -1 : 1;
            return (*spec_)[i].descending ? -c : c;
        }
        return 0;
    }

    // Puts in a key made beforehand.
    void set(std::size_t item, std::size_t index, std::string key) {
        keys_[item * spec_->size() + index] = std::move(key);
    }

private:
    const std::string& key(std::size_t item, std::size_t index) {
        std::optional<std::string>& k = keys_[item * spec_->size() + index];
        if (!k) k = make_(item, index);
        return *k;
    }

    const std::vector<SortKey>* spec_;
    Make make_;
    std::vector<std::optional<std::string>> keys_;  // item-major
};

// A node with the subtree of the first node of `role` taken out (its text
// emptied), or only that subtree kept.
bool blank_role(Node& n, Role role) {
    if (n.role == role) {
        n.children.clear();
        n.leaf = true;
        n.text.clear();
        return true;
    }
    if (n.leaf) return false;
    for (auto& c : n.children)
        if (blank_role(c, role)) return true;
    return false;
}

void blank_all(Node& n) {
    if (n.leaf) {
        n.text.clear();
        return;
    }
    for (auto& c : n.children) blank_all(c);
}

// Keeps only the first node of `role` (and what encloses it); returns
// whether it was found.
bool keep_only_role(Node& n, Role role) {
    if (n.role == role) return true;
    if (n.leaf) {
        n.text.clear();
        return false;
    }
    bool found = false;
    for (auto& c : n.children) {
        if (!found && keep_only_role(c, role)) {
            found = true;
            continue;
        }
        blank_all(c);
    }
    return found;
}

const Node* find_role(const Node& n, Role role) {
    if (n.role == role) return &n;
    if (n.leaf) return nullptr;
    for (const auto& c : n.children)
        if (const Node* f = find_role(c, role)) return f;
    return nullptr;
}

Node* find_role(Node& n, Role role) { return const_cast<Node*>(find_role(static_cast<const Node&>(n), role)); }

void collect_roles(Node& n, Role role, std::vector<Node*>& out) {
    if (n.role == role) {
        out.push_back(&n);
        return;
    }
    if (n.leaf) return;
    for (auto& c : n.children) collect_roles(c, role, out);
}

// What a cite shows when the style renders nothing for its item (the text
// other CSL processors use).
constexpr std::string_view kNoPrintedForm = "[CSL STYLE ERROR: reference with no printed form.]";

// Capitalizes a term that opens the output (as a note starts with it).
// Returns true once the first text is reached.
bool capitalize_leading_term(Node& n, bool in_term) {
    in_term = in_term || n.role == Role::Term;
    if (n.leaf) {
        if (n.text.empty()) return false;
        if (in_term) n.text = capitalize_first(n.text);
        return true;
    }
    // A prefix of punctuation ("(") does not stand before the term; words do.
    for (const char ch : n.prefix())
        if (std::isalnum(static_cast<unsigned char>(ch))) return true;
    for (auto& c : n.children)
        if (capitalize_leading_term(c, in_term)) return true;
    return false;
}

// A cite prefix or suffix as written, with the space CSL processors add
// between it and the cite.
Node affix_node(const std::string& text, bool prefix) {
    if (text.empty()) return Node::group();
    std::string t = text;
    if (prefix) {
        const char last = t.back();
        if (last != ' ' && last != '(' && last != '[' && last != '\n') t += ' ';
    } else {
        const char first = t.front();
        if (first != ' ' && first != ',' && first != '.' && first != ';' && first != ':' && first != ')' &&
            first != ']' && first != '!' && first != '?')
            t.insert(t.begin(), ' ');
    }
    return parse_rich_text(t);
}

}  // namespace

struct Processor::State {
    const Style* style_ptr;
    Style kept_style;
    Terms terms;
    QuoteTerms quotes;
    std::vector<Item> items;
    std::vector<ItemIndex> item_indexes;  // per item, made once the items are settled
    std::unordered_map<std::string, std::size_t> index;
    Collation collation;
    std::vector<std::size_t> bib_order;  // item indices in bibliography order
    std::vector<int> citation_number;    // per item
    std::vector<Disambiguation> disambiguation;
    GlobalNameLevels global_names;
    bool disambiguated = false;
    std::vector<int> first_note;  // per item: note of its first cite (0: none)
    // The first split of disambiguation renders every item as a first cite
    // without locator; kept here, such a rendering stands for the item's
    // first cite as long as disambiguation left the item as it was.
    std::vector<std::optional<Node>> first_cites;
    // The citation sort keys: they depend on the item alone (rendered as
    // first cites without locator), so each is made once: the first keys of
    // the items cited beside others before the citations, the others when
    // first needed.
    std::optional<SortKeyTable> citation_keys;
    // Resolved once for all renderings (the style does not change); the
    // renderings made on other threads resolve their own.
    mutable NameOptionsCache name_options;
    // The helper threads, each with its own name-options cache; busy while
    // they make the bibliography.
    TaskPool* pool = nullptr;
    mutable std::vector<NameOptionsCache> helper_name_options;
    mutable bool pool_busy = false;

    State(Style s, std::vector<Item> its, const ProcessorOptions& options)
        : style_ptr(nullptr),
          kept_style(std::move(s)),
          terms(Terms::build(kept_style, effective_lang(kept_style, options),
                             options.locales ? options.locales : builtin_locales())),
          collation(effective_lang(kept_style, options)) {
        style_ptr = &kept_style;
        quotes = quote_terms(terms);
        items.reserve(its.size());
        index.reserve(its.size());
        for (auto& it : its) {
            const auto found = index.find(it.id);
            if (found != index.end()) {
                items[found->second] = std::move(it);
            } else {
                index.emplace(it.id, items.size());
                items.push_back(std::move(it));
            }
        }
        item_indexes.reserve(items.size());
        for (const Item& it : items) item_indexes.emplace_back(it);
        citation_number.assign(items.size(), 0);
        disambiguation.assign(items.size(), {});
        first_note.assign(items.size(), 0);
        if (options.helpers && options.helpers->helpers() > 0) {
            pool = options.helpers;
            helper_name_options.resize(pool->helpers());
        }
        order_bibliography();
    }

    static std::string effective_lang(const Style& s, const ProcessorOptions& o) {
        if (!o.locale.empty()) return o.locale;
        if (!s.default_locale.empty()) return s.default_locale;
        return "en-US";
    }

    const Style& style() const { return *style_ptr; }

    // The name-options cache of a worker of the pool (0: the calling
    // thread).
    NameOptionsCache& cache_of(std::size_t worker) const {
        return worker == 0 ? name_options : helper_name_options[worker - 1];
    }

    // Runs task(i, cache) for each i of [0, n), on the helpers too when there
    // are any (and they are free); the cache is that of the thread.
    template <class Task>
    void for_each(std::size_t n, Task&& task) const {
        constexpr std::size_t kTasksForHelpers = 16;
        if (!pool || pool_busy || n < kTasksForHelpers) {
            for (std::size_t i = 0; i < n; ++i) task(i, name_options);
            return;
        }
        pool->run(n, [&](std::size_t i, std::size_t worker) { task(i, cache_of(worker)); });
    }

    RenderRequest request(std::size_t item, RenderMode mode) const { return request(item, mode, name_options); }

    RenderRequest request(std::size_t item, RenderMode mode, NameOptionsCache& cache) const {
        RenderRequest r;
        r.style = style_ptr;
        r.terms = &terms;
        r.item = &items[item];
        r.index = &item_indexes[item];
        r.mode = mode;
        r.disambiguation = &disambiguation[item];
        r.global_names = &global_names;
        r.citation_number = citation_number[item];
        r.name_options = &cache;
        return r;
    }

    // One sort key of an item: its text as collation key, empty without a
    // value.
    std::string sort_key(std::size_t item, const SortKey& key, RenderMode mode) const {
        return collation_key(sort_text(item, key, mode, name_options));
    }

    // The text of a sort key, nullopt without a value.
    std::optional<std::string> sort_text(std::size_t item, const SortKey& key, RenderMode mode,
                                         NameOptionsCache& cache) const {
        RenderRequest r = request(item, mode, cache);
        r.sort_key = true;
        r.sort_names = {key.names_min, key.names_use_first, key.names_use_last};
        const std::string text = key.macro ? render_macro_key(r, *key.macro) : variable_key(r, key.variable);
        if (text.empty()) return std::nullopt;
        return sortable(text);
    }

    std::string collation_key(const std::optional<std::string>& text) const {
        return text ? collation.key(*text) + '\x01' : std::string();
    }

    // Makes the first keys of `which` items together: every item of a sort
    // of more than one is compared by its first key.
    void make_first_keys(SortKeyTable& table, const std::vector<SortKey>& spec, RenderMode mode,
                         const std::vector<std::size_t>& which) const {
        std::vector<std::optional<std::string>> texts(which.size());
        for_each(which.size(), [&](std::size_t k, NameOptionsCache& cache) {
            texts[k] = sort_text(which[k], spec[0], mode, cache);
        });
        for (std::size_t k = 0; k < which.size(); ++k) table.set(which[k], 0, collation_key(texts[k]));
    }

    // Makes the citation sort keys that sorting the clusters' cites will
    // compare by, when the style sorts cites.
    void make_citation_keys(const std::vector<Cluster>& clusters) {
        const auto& spec = style().citation.sort;
        if (spec.empty() || citation_keys) return;
        citation_keys.emplace(items.size(), spec, key_maker(spec, RenderMode::Citation));
        std::vector<std::size_t> sorted;  // the items cited beside another item
        std::vector<bool> listed(items.size(), false);
        std::vector<std::size_t> known;
        for (const Cluster& cluster : clusters) {
            known.clear();
            for (const auto& c : cluster.items)
                if (const auto it = index.find(c.id); it != index.end()) known.push_back(it->second);
            if (known.size() < 2) continue;
            for (const std::size_t i : known)
                if (!listed[i]) {
                    listed[i] = true;
                    sorted.push_back(i);
                }
        }
        make_first_keys(*citation_keys, spec, RenderMode::Citation, sorted);
    }

    SortKeyTable::Make key_maker(const std::vector<SortKey>& spec, RenderMode mode) const {
        return [this, &spec, mode](std::size_t item, std::size_t key) { return sort_key(item, spec[key], mode); };
    }

    void order_bibliography() {
        bib_order.resize(items.size());
        std::iota(bib_order.begin(), bib_order.end(), 0);
        for (std::size_t i = 0; i < items.size(); ++i) citation_number[i] = static_cast<int>(i + 1);
        if (!style().bibliography || style().bibliography->sort.empty()) return;
        const auto& spec = style().bibliography->sort;
        SortKeyTable keys(items.size(), spec, key_maker(spec, RenderMode::Bibliography));
        if (items.size() > 1) make_first_keys(keys, spec, RenderMode::Bibliography, bib_order);
        std::stable_sort(bib_order.begin(), bib_order.end(),
                         [&](std::size_t a, std::size_t b) { return keys.compare(a, b) < 0; });
        bool by_number = false;
        for (const auto& k : spec) by_number = by_number || k.variable == "citation-number";
        if (!by_number)
            for (std::size_t pos = 0; pos < bib_order.size(); ++pos) citation_number[bib_order[pos]] = static_cast<int>(pos + 1);
    }

    // The rendering kept for the item's first cite, if it still holds
    // (taken out: it serves once).
    std::optional<Node> take_first_cite(std::size_t item) {
        if (item >= first_cites.size() || !first_cites[item]) return std::nullopt;
        if (!left_as_rendered(item)) return std::nullopt;
        std::optional<Node> node = std::move(first_cites[item]);
        first_cites[item].reset();
        return node;
    }

    // Whether disambiguation left the item as its kept rendering shows it.
    bool left_as_rendered(std::size_t item) const {
        const Disambiguation& d = disambiguation[item];
        return d.names_shown == 0 && d.given.empty() && d.condition == 0 && d.year_suffix == 0;
    }

    // Lets go of the rendering kept for the item's first cite (one that
    // will not serve).
    void drop_first_cite(std::size_t item) {
        if (item < first_cites.size()) first_cites[item].reset();
    }

    // ---- disambiguation ----------------------------------------------

    // The text that tells an item's cites apart. With `keep`, the rendering
    // is kept there when it is also the item's first cite (no locator).
    std::string cite_key(std::size_t item, std::optional<Node>* keep, NameOptionsCache& cache) const {
        RenderRequest r = request(item, RenderMode::Citation, cache);
        r.ambiguity_key = true;
        bool key_rule_used = false;
        Node n = render_item(r, key_rule_used);
        std::string text = plain_text_of(n, quotes, terms.punctuation_in_quote());
        if (keep && !key_rule_used) *keep = std::move(n);
        return text;
    }

    // Splits the group by rendered key; returns the classes. With `keep`,
    // the renderings are kept as first cites (see cite_key), by item.
    std::vector<std::vector<std::size_t>> split(const std::vector<std::size_t>& group,
                                                std::vector<std::optional<Node>>* keep = nullptr) const {
        std::vector<std::string> keys(group.size());
        for_each(group.size(), [&](std::size_t k, NameOptionsCache& cache) {
            keys[k] = cite_key(group[k], keep ? &(*keep)[group[k]] : nullptr, cache);
        });
        std::map<std::string, std::vector<std::size_t>> by_key;
        for (std::size_t k = 0; k < group.size(); ++k) by_key[std::move(keys[k])].push_back(group[k]);
        std::vector<std::vector<std::size_t>> out;
        for (auto& [k, v] : by_key) out.push_back(std::move(v));
        return out;
    }

    std::vector<std::pair<std::string, int>> name_slots(const std::vector<std::size_t>& group) const {
        // Name variables in the order the items hold them; author first.
        std::vector<std::string> vars;
        for (const auto i : group)
            for (const auto& [v, list] : items[i].names)
                if (!list.empty() && std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
        std::stable_sort(vars.begin(), vars.end(), [](const std::string& a, const std::string& b) {
            return (a == "author") > (b == "author");
        });
        std::vector<std::pair<std::string, int>> slots;
        for (const auto& v : vars) {
            std::size_t most = 0;
            for (const auto i : group)
                if (const auto* l = items[i].find_names(v)) most = std::max(most, l->size());
            for (std::size_t p = 0; p < most; ++p) slots.emplace_back(v, static_cast<int>(p));
        }
        return slots;
    }

    std::vector<GivenLevel> given_levels() const {
        const GivennameRule rule = style().citation.givenname_rule;
        if (rule == GivennameRule::AllNamesWithInitials || rule == GivennameRule::PrimaryNameWithInitials)
            return {GivenLevel::Initials};
        return {GivenLevel::Initials, GivenLevel::Full};
    }

    // Expands given names one slot at a time while that splits the group.
    // Returns the classes still ambiguous.
    // `only_index`: try only the names at that position (a name just added).
    std::vector<std::vector<std::size_t>> expand_given(std::vector<std::vector<std::size_t>> pending,
                                                       std::optional<int> only_index = std::nullopt) {
        const auto slots = name_slots([&] {
            std::vector<std::size_t> all;
            for (const auto& g : pending) all.insert(all.end(), g.begin(), g.end());
            return all;
        }());
        const auto levels = given_levels();
        for (const auto& slot : slots) {
            if (only_index && slot.second != *only_index) continue;
            std::vector<std::vector<std::size_t>> next;
            for (auto& group : pending) {
                bool done = false;
                for (const GivenLevel level : levels) {
                    std::vector<std::pair<std::size_t, GivenLevel>> saved;
                    for (const auto i : group) {
                        auto& g = disambiguation[i].given;
                        const auto it = g.find(slot);
                        saved.emplace_back(i, it == g.end() ? GivenLevel::Style : it->second);
                        if (it == g.end() || it->second < level) g[slot] = level;
                    }
                    auto classes = split(group);
                    if (classes.size() > 1) {
                        for (auto& c : classes)
                            if (c.size() > 1) next.push_back(std::move(c));
                        done = true;
                        break;
                    }
                    for (const auto& [i, lv] : saved) {
                        if (lv == GivenLevel::Style) disambiguation[i].given.erase(slot);
                        else disambiguation[i].given[slot] = lv;
                    }
                }
                if (!done) next.push_back(std::move(group));
            }
            pending = std::move(next);
            if (pending.empty()) break;
        }
        return pending;
    }

    std::vector<std::vector<std::size_t>> add_names(std::vector<std::vector<std::size_t>> pending) {
        std::vector<std::vector<std::size_t>> still;
        while (!pending.empty()) {
            std::vector<std::size_t> group = std::move(pending.back());
            pending.pop_back();
            std::size_t most = 0;
            for (const auto i : group)
                for (const auto& [v, list] : items[i].names) most = std::max(most, list.size());
            int start = 0;
            for (const auto i : group) start = std::max(start, disambiguation[i].names_shown);
            bool split_once = false;
            std::vector<int> saved;
            for (const auto i : group) saved.push_back(disambiguation[i].names_shown);
            for (int n = start + 1; n <= static_cast<int>(most); ++n) {
                for (const auto i : group) disambiguation[i].names_shown = n;
                auto classes = split(group);
                if (classes.size() == 1 && style().citation.add_givenname) {
                    // The added names, expanded, may tell the cites apart.
                    const auto rest = expand_given({group}, n - 1);
                    if (!(rest.size() == 1 && rest[0].size() == group.size())) classes = split(group);
                }
                if (classes.size() > 1) {
                    split_once = true;
                    for (auto& c : classes)
                        if (c.size() > 1) pending.push_back(std::move(c));
                    break;
                }
            }
            if (!split_once) {
                for (std::size_t k = 0; k < group.size(); ++k) disambiguation[group[k]].names_shown = saved[k];
                still.push_back(std::move(group));
            }
        }
        return still;
    }

    // The number of disambiguate conditions the citation layout can meet.
    int condition_count() const {
        int count = 0;
        std::vector<bool> seen(style().macros.size(), false);
        const std::function<void(const Elements&)> walk = [&](const Elements& els) {
            for (const auto& e : els) {
                if (const auto* ch = std::get_if<ChooseElement>(&e)) {
                    for (const auto& b : ch->branches) {
                        for (const auto& c : b.conditions)
                            if (c.kind == Condition::Kind::Disambiguate) ++count;
                        walk(b.children);
                    }
                } else if (const auto* g = std::get_if<GroupElement>(&e)) {
                    walk(g->children);
                } else if (const auto* n = std::get_if<Boxed<NamesElement>>(&e)) {
                    walk((*n)->substitute);
                } else if (const auto* t = std::get_if<TextElement>(&e)) {
                    if (t->source == TextElement::Source::Macro && !seen[t->macro]) {
                        seen[t->macro] = true;
                        walk(style().macros[t->macro].children);
                    }
                }
            }
        };
        walk(style().citation.layout.children);
        return std::min(count, 16);
    }

    void global_name_disambiguation() {
        const Citation& c = style().citation;
        const bool primary = c.givenname_rule == GivennameRule::PrimaryName ||
                             c.givenname_rule == GivennameRule::PrimaryNameWithInitials;
        const bool only_initials = c.givenname_rule == GivennameRule::AllNamesWithInitials ||
                                   c.givenname_rule == GivennameRule::PrimaryNameWithInitials;
        const bool can_initial = true;
        // Names by family name (as the short form shows them); each family
        // is settled on its own, so their order does not matter.
        std::unordered_map<std::string, std::vector<const Name*>> by_family;
        by_family.reserve(items.size());
        std::string family_key;
        for (const auto& it : items) {
            for (const auto& [v, list] : it.names) {
                for (std::size_t i = 0; i < list.size(); ++i) {
                    if (primary && i > 0) break;
                    const Name& n = list[i];
                    if (n.is_literal()) continue;
                    family_key.assign(n.non_dropping_particle);
                    family_key += ' ';
                    family_key += n.family;
                    by_family[family_key].push_back(&n);
                }
            }
        }
        const auto initials = [&](const Name& n) {
            std::string s;
            bool start = true;
            for (const char ch : n.given) {
                if (ch == ' ' || ch == '-' || ch == '.') {
                    start = true;
                } else if (start) {
                    s += ch;
                    start = false;
                }
            }
            return s;
        };
        const auto normal = [](const std::string& g) {
            std::string out;
            for (const char ch : g)
                if (ch != ' ' && ch != '.') out += ch;
            return out;
        };
        for (const auto& [family, names] : by_family) {
            if (names.size() < 2) continue;  // one name has nothing to be told from
            // The distinct given names of the family ("J. J." and "J.J." are
            // one, represented by the first), each compared with the others
            // once.
            std::vector<std::string> norm;
            norm.reserve(names.size());
            for (const Name* n : names) norm.push_back(normal(n->given));
            std::map<std::string_view, const Name*> givens;
            for (std::size_t j = 0; j < names.size(); ++j) givens.emplace(norm[j], names[j]);
            if (givens.size() < 2) continue;
            std::vector<std::pair<std::string_view, std::string>> distinct;  // given, its initials
            distinct.reserve(givens.size());
            for (const auto& [given, a] : givens) distinct.emplace_back(given, initials(*a));
            std::map<std::string_view, GivenLevel> levels;
            for (std::size_t a = 0; a < distinct.size(); ++a) {
                bool differs_in_initials = false, shares_initials = false;
                for (std::size_t b = 0; b < distinct.size(); ++b) {
                    if (b == a) continue;
                    if (distinct[a].second != distinct[b].second) differs_in_initials = true;
                    else shares_initials = true;
                }
                // Initials where they tell the names apart; the full given
                // name where only it does (unless the rule stops at initials).
                GivenLevel level = GivenLevel::Style;
                if (differs_in_initials && can_initial) level = GivenLevel::Initials;
                if (shares_initials && !only_initials) level = GivenLevel::Full;
                if (level != GivenLevel::Style) levels.emplace(distinct[a].first, level);
            }
            for (std::size_t j = 0; j < names.size(); ++j) {
                const auto found = levels.find(norm[j]);
                if (found == levels.end()) continue;
                auto& g = global_names[names[j]];
                g = std::max(g, found->second);
            }
        }
    }

    void disambiguate() {
        if (disambiguated) return;
        disambiguated = true;
        const Citation& c = style().citation;
        if (c.add_givenname && c.givenname_rule != GivennameRule::ByCite) global_name_disambiguation();
        const int conditions = condition_count();
        if (!c.add_givenname && !c.add_names && !c.add_year_suffix && conditions == 0) return;

        std::vector<std::size_t> all(items.size());
        std::iota(all.begin(), all.end(), 0);
        std::vector<std::vector<std::size_t>> pending;
        first_cites.assign(items.size(), std::nullopt);
        for (auto& g : split(all, &first_cites))
            if (g.size() > 1) pending.push_back(std::move(g));
        if (c.add_givenname && !pending.empty()) pending = expand_given(std::move(pending));
        if (c.add_names && !pending.empty()) {
            pending = add_names(std::move(pending));
            if (c.add_givenname && !pending.empty()) pending = expand_given(std::move(pending));
        }
        if (conditions > 0 && !pending.empty()) {
            // Turn on the disambiguate conditions one at a time.
            std::vector<std::vector<std::size_t>> next;
            while (!pending.empty()) {
                std::vector<std::size_t> group = std::move(pending.back());
                pending.pop_back();
                int level = 0;
                for (const auto i : group) level = std::max(level, disambiguation[i].condition);
                if (level >= conditions) {
                    next.push_back(std::move(group));
                    continue;
                }
                for (const auto i : group) disambiguation[i].condition = level + 1;
                auto classes = split(group);
                if (classes.size() == 1) {
                    pending.push_back(std::move(classes[0]));
                    continue;
                }
                for (auto& cl : classes)
                    if (cl.size() > 1) pending.push_back(std::move(cl));
            }
            pending = std::move(next);
        }
        if (c.add_year_suffix && !pending.empty()) {
            std::vector<std::size_t> rank(items.size());
            for (std::size_t p = 0; p < bib_order.size(); ++p) rank[bib_order[p]] = p;
            for (auto& group : pending) {
                std::sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
                int n = 0;
                for (const auto i : group) disambiguation[i].year_suffix = ++n;
            }
        }
        // The renderings kept for items that disambiguation changed will not
        // serve: their memory goes now.
        for (std::size_t i = 0; i < first_cites.size(); ++i)
            if (!left_as_rendered(i)) drop_first_cite(i);
    }
};

Processor::Processor(Style style, std::vector<Item> items, ProcessorOptions options)
    : state_(std::make_unique<State>(std::move(style), std::move(items), options)) {}
Processor::~Processor() = default;
Processor::Processor(Processor&&) noexcept = default;
Processor& Processor::operator=(Processor&&) noexcept = default;

const Terms& Processor::terms() const { return state_->terms; }
const Style& Processor::style() const { return state_->style(); }

std::size_t Processor::bibliography_size() const { return state_->items.size(); }

std::vector<std::string> Processor::bibliography_order() const {
    std::vector<std::string> ids;
    for (const auto i : state_->bib_order) ids.push_back(state_->items[i].id);
    return ids;
}

namespace {

struct PreparedCite {
    std::size_t item;
    const CiteItem* cite;
    Position position;
    Node node;          // rendered, before collapsing
    std::string names;  // text of the names part, for grouping
};

// The cites of the cluster's known items, in the style's citation order
// (the author's when it does not sort); the sort keys are made as they are
// first compared.
std::vector<PreparedCite> known_cites(Processor::State& s, const Cluster& cluster) {
    std::vector<PreparedCite> cites;
    for (const auto& c : cluster.items) {
        const auto it = s.index.find(c.id);
        if (it == s.index.end()) continue;
        cites.push_back({it->second, &c, {}, {}, {}});
    }
    if (!s.style().citation.sort.empty() && cites.size() > 1) {
        std::vector<std::size_t> order(cites.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return s.citation_keys->compare(cites[a].item, cites[b].item) < 0;
        });
        std::vector<PreparedCite> sorted;
        for (const auto o : order) sorted.push_back(std::move(cites[o]));
        cites = std::move(sorted);
    }
    return cites;
}

// The positions of cites (first, subsequent, ibid, near-note), cluster by
// cluster in document order; notes the note of each item's first cite.
class PositionTracker {
public:
    explicit PositionTracker(std::size_t items) : last_note_(items, -1), seen_(items, false) {}

    void assign(Processor::State& s, const Cluster& cluster, std::vector<PreparedCite>& cites) {
        const Citation& citation = s.style().citation;
        for (std::size_t k = 0; k < cites.size(); ++k) {
            PreparedCite& pc = cites[k];
            Position p;
            if (seen_[pc.item]) {
                p.first = false;
                p.subsequent = true;
                const CiteItem* before = nullptr;
                if (k > 0 && cites[k - 1].item == pc.item) before = cites[k - 1].cite;
                else if (k == 0 && previous_cluster_ && previous_items_.size() == 1 && previous_items_[0] == pc.item)
                    before = previous_single_;
                if (before) {
                    const bool had = !before->locator.empty();
                    const bool has = !pc.cite->locator.empty();
                    if (!had) {
                        if (has) p.ibid_with_locator = true;
                        else p.ibid = true;
                    } else if (has) {
                        if (before->locator == pc.cite->locator && before->label == pc.cite->label) p.ibid = true;
                        else p.ibid_with_locator = true;
                    }
                }
                if (cluster.note_number > 0 && last_note_[pc.item] > 0 &&
                    cluster.note_number - last_note_[pc.item] <= citation.near_note_distance)
                    p.near_note = true;
            }
            pc.position = p;
            seen_[pc.item] = true;
            if (cluster.note_number > 0) last_note_[pc.item] = cluster.note_number;
            if (s.first_note[pc.item] == 0 && cluster.note_number > 0) s.first_note[pc.item] = cluster.note_number;
        }
        previous_cluster_ = &cluster;
        previous_items_.clear();
        for (const auto& pc : cites) previous_items_.push_back(pc.item);
        previous_single_ = cites.size() == 1 ? cites[0].cite : nullptr;
    }

private:
    std::vector<int> last_note_;  // per item: the note of its last cite (-1: none)
    std::vector<bool> seen_;      // per item
    const Cluster* previous_cluster_ = nullptr;
    std::vector<std::size_t> previous_items_;
    const CiteItem* previous_single_ = nullptr;
};

// Whether the style groups cites by their names (to collapse them or to
// put its group delimiter between them).
bool groups_cites(const Citation& citation) {
    return citation.collapse == Collapse::Year || citation.collapse == Collapse::YearSuffix ||
           citation.collapse == Collapse::YearSuffixRanged || citation.cite_group_delimiter;
}

// Renders each cite, and the text of its names where the style groups cites
// by them.
void render_cites(Processor::State& s, std::vector<PreparedCite>& cites) {
    const bool pinq = s.terms.punctuation_in_quote();
    const bool want_names = groups_cites(s.style().citation);
    for (auto& pc : cites) {
        // A first cite without locator or label renders as disambiguation
        // did (the locator, label and first note are not looked at).
        std::optional<Node> kept;
        if (pc.position.first) {
            if (pc.cite->locator.empty() && pc.cite->label.empty()) kept = s.take_first_cite(pc.item);
            else s.drop_first_cite(pc.item);
        }
        if (kept) {
            pc.node = std::move(*kept);
        } else {
            RenderRequest r = s.request(pc.item, RenderMode::Citation);
            r.cite = pc.cite;
            r.position = pc.position;
            r.first_reference_note = s.first_note[pc.item];
            pc.node = render_item(r);
        }
        // A cite the style gives no text says so rather than vanish.
        if (!has_text(pc.node)) pc.node = Node::text_leaf(std::string(kNoPrintedForm));
        if (!want_names) continue;
        if (const Node* names = find_role(pc.node, Role::Names)) pc.names = plain_text_of(*names, s.quotes, pinq);
    }
}

// Author-in-text: the author of the first such cite alone (taken out of
// the cite), to stand before the citation.
Node take_author_part(std::vector<PreparedCite>& cites) {
    Node author_part = Node::group();
    for (auto& pc : cites) {
        if (pc.cite->author_in_text) {
            Node a = pc.node;
            if (keep_only_role(a, Role::Names)) author_part = std::move(a);
            blank_role(pc.node, Role::Names);
            break;
        }
    }
    return author_part;
}

// The author alone or left out, as the cite asks; a capital after a
// prefix that ends a sentence; the prefix and suffix around the cite.
void apply_forms_and_affixes(std::vector<PreparedCite>& cites) {
    for (auto& pc : cites) {
        if (pc.cite->author_only) keep_only_role(pc.node, Role::Names);
        else if (pc.cite->suppress_author) blank_role(pc.node, Role::Names);
        // After a prefix that ends a sentence of more than one word, a
        // term that opens the cite starts with a capital.
        std::string_view pre = pc.cite->prefix;
        while (!pre.empty() && pre.back() == ' ') pre.remove_suffix(1);
        for (const std::string_view closing : {"\u201D", "\u2019", "\"", "'"})
            if (pre.ends_with(closing)) pre.remove_suffix(closing.size());
        if (!pre.empty() && (pre.back() == '.' || pre.back() == '!' || pre.back() == '?') &&
            pre.find(' ') != std::string_view::npos)
            capitalize_leading_term(pc.node, false);
        if (!pc.cite->prefix.empty() || !pc.cite->suffix.empty()) {
            Node wrapped = Node::group();
            wrapped.children.push_back(affix_node(pc.cite->prefix, true));
            wrapped.children.push_back(std::move(pc.node));
            wrapped.children.push_back(affix_node(pc.cite->suffix, false));
            pc.node = std::move(wrapped);
        }
    }
}

// Cite grouping: in a sorted citation, cites with the same names move next
// to the first (an unsorted one keeps the author's order).
void group_by_names(const Citation& citation, std::vector<PreparedCite>& cites) {
    if (!groups_cites(citation) || citation.sort.empty() || cites.size() <= 2) return;
    std::vector<PreparedCite> grouped;
    std::vector<bool> taken(cites.size(), false);
    for (std::size_t a = 0; a < cites.size(); ++a) {
        if (taken[a]) continue;
        taken[a] = true;
        grouped.push_back(std::move(cites[a]));
        const std::string key = grouped.back().names;  // a copy: pushing may move it
        if (key.empty()) continue;
        for (std::size_t b = a + 1; b < cites.size(); ++b)
            if (!taken[b] && cites[b].names == key) {
                taken[b] = true;
                grouped.push_back(std::move(cites[b]));
            }
    }
    cites = std::move(grouped);
}

// The cites' nodes (moved out of the cites) ready to be joined: the
// delimiter before each, and which collapsing hides.
struct Joining {
    std::vector<std::string> joints;
    std::vector<Node> nodes;
    std::vector<bool> hidden;
};

// Runs of three or more consecutive citation numbers become "first–last".
void collapse_numbers(const Processor::State& s, const std::vector<PreparedCite>& cites, Joining& j) {
    const auto plain = [&](std::size_t k) {
        return cites[k].cite->prefix.empty() && cites[k].cite->suffix.empty() && cites[k].cite->locator.empty();
    };
    std::size_t a = 0;
    while (a < cites.size()) {
        std::size_t b = a;
        while (b + 1 < cites.size() && plain(b) && plain(b + 1) &&
               s.citation_number[cites[b + 1].item] == s.citation_number[cites[b].item] + 1)
            ++b;
        if (b - a >= 2) {
            for (std::size_t k = a + 1; k < b; ++k) j.hidden[k] = true;
            j.joints[b] = "\u2013";
        }
        a = b + 1;
    }
}

// Runs of three or more consecutive year-suffixes become "a–c".
void collapse_suffix_ranges(const Processor::State& s, const std::vector<PreparedCite>& cites,
                            const std::string& suffix_delim, Joining& j) {
    std::size_t a = 1;
    while (a < cites.size()) {
        if (j.joints[a] != suffix_delim || !find_role(j.nodes[a], Role::YearSuffix)) {
            ++a;
            continue;
        }
        const std::size_t first = a - 1;
        std::size_t b = first;
        while (b + 1 < cites.size() && j.joints[b + 1] == suffix_delim && find_role(j.nodes[b + 1], Role::YearSuffix) &&
               s.disambiguation[cites[b + 1].item].year_suffix == s.disambiguation[cites[b].item].year_suffix + 1)
            ++b;
        if (b - first >= 2) {
            for (std::size_t k = first + 1; k < b; ++k) j.hidden[k] = true;
            j.joints[b] = "\u2013";
        }
        a = std::max(b + 1, a + 1);
    }
}

// Cites with the same names as the one before: the group delimiters, and
// with collapsing the names (and the year, where only the suffix differs)
// left out.
void collapse_names(const Processor::State& s, const std::vector<PreparedCite>& cites, Joining& j) {
    const Citation& citation = s.style().citation;
    const bool pinq = s.terms.punctuation_in_quote();
    const std::string& layout_delim = citation.layout.delimiter;
    // The delimiters within a group of cites default as the reference
    // processor has them.
    const bool suffix_collapse =
        (citation.collapse == Collapse::YearSuffix || citation.collapse == Collapse::YearSuffixRanged) &&
        citation.add_year_suffix;
    const std::string group_delim = citation.cite_group_delimiter.value_or(", ");
    const std::string after_collapse = citation.after_collapse_delimiter.value_or(layout_delim);
    const std::string suffix_delim =
        citation.year_suffix_delimiter.value_or(citation.cite_group_delimiter.value_or(layout_delim));
    std::size_t group_start = 0;
    for (std::size_t k = 1; k < cites.size(); ++k) {
        const bool same = cites[k].names == cites[k - 1].names &&
                          (!cites[k].names.empty() || citation.collapse == Collapse::YearSuffix ||
                           citation.collapse == Collapse::YearSuffixRanged);
        if (!same) {
            // Year collapsing puts the after-collapse delimiter after
            // every group; suffix collapsing only after a collapsed one.
            if (!suffix_collapse || k - group_start > 1) j.joints[k] = after_collapse;
            group_start = k;
            continue;
        }
        // After a cite with a locator the group goes on as after a
        // group; after a run of year-suffixes, with the layout's
        // delimiter unless the style names one for groups.
        j.joints[k] = !cites[k - 1].cite->locator.empty() ? after_collapse
                      : suffix_collapse && !citation.cite_group_delimiter &&
                              s.disambiguation[cites[k - 1].item].year_suffix > 0
                          ? layout_delim
                          : group_delim;
        if (citation.collapse == Collapse::None) continue;
        blank_role(j.nodes[k], Role::Names);
        const Disambiguation& da = s.disambiguation[cites[k - 1].item];
        const Disambiguation& db = s.disambiguation[cites[k].item];
        if (suffix_collapse && da.year_suffix > 0 && db.year_suffix > 0 && cites[k].cite->locator.empty() &&
            cites[k - 1].cite->locator.empty()) {
            // The same year as the cite before: only the suffix.
            RenderRequest ra = s.request(cites[k - 1].item, RenderMode::Citation);
            RenderRequest rb = s.request(cites[k].item, RenderMode::Citation);
            Node na = render_item(ra), nb = render_item(rb);
            blank_role(na, Role::YearSuffix);
            blank_role(nb, Role::YearSuffix);
            const Node* dna = find_role(na, Role::Date);
            const Node* dnb = find_role(nb, Role::Date);
            if (dna && dnb && plain_text_of(*dna, s.quotes, pinq) == plain_text_of(*dnb, s.quotes, pinq) &&
                find_role(j.nodes[k], Role::YearSuffix)) {
                keep_only_role(j.nodes[k], Role::YearSuffix);
                j.joints[k] = suffix_delim;
            }
        }
    }
    if (citation.collapse == Collapse::YearSuffixRanged) collapse_suffix_ranges(s, cites, suffix_delim, j);
}

// The cites' nodes with the layout's delimiter before each, collapsed as
// the style asks.
Joining collapse(const Processor::State& s, std::vector<PreparedCite>& cites) {
    const Citation& citation = s.style().citation;
    Joining j;
    j.joints.assign(cites.size(), citation.layout.delimiter);
    for (auto& pc : cites) j.nodes.push_back(std::move(pc.node));
    j.hidden.assign(cites.size(), false);
    if (citation.collapse == Collapse::CitationNumber) collapse_numbers(s, cites, j);
    else if (groups_cites(citation)) collapse_names(s, cites, j);
    return j;
}

// The shown cites one after the other, each after its delimiter (a cite's
// own punctuation stands in for it).
std::vector<Node> join_cites(const std::vector<PreparedCite>& cites, Joining& j) {
    std::vector<Node> body;
    const auto starts_punct = [](const std::string& t) {
        return !t.empty() && (t[0] == ',' || t[0] == ';' || t[0] == '.');
    };
    const auto ends_punct = [](const std::string& t) {
        const auto e = t.find_last_not_of(' ');
        return e != std::string::npos && (t[e] == ',' || t[e] == ';');
    };
    std::size_t previous = cites.size();
    for (std::size_t k = 0; k < j.nodes.size(); ++k) {
        if (j.hidden[k] || !has_text(j.nodes[k])) continue;
        if (!body.empty()) {
            std::string joint = j.joints[k];
            if (starts_punct(cites[k].cite->prefix)) joint.clear();
            else if (previous < cites.size() && ends_punct(cites[previous].cite->suffix)) joint = " ";
            body.push_back(Node::text_leaf(joint));
        }
        body.push_back(std::move(j.nodes[k]));
        previous = k;
    }
    return body;
}

// The joined cites in the layout's affixes and decorations, after the
// author part when there is one, finished.
Node finish_citation(const Processor::State& s, std::vector<Node> joined, Node&& author_part) {
    const Style& style = s.style();
    const Citation& citation = style.citation;
    const bool pinq = s.terms.punctuation_in_quote();
    Node inner = Node::group(std::move(joined));
    inner.set_prefix(citation.layout.common.prefix);
    inner.set_suffix(citation.layout.common.suffix);
    Node layout = Node::wrap(std::move(inner));
    layout.decorations = citation.layout.common.decorations;
    if (style.note_class) capitalize_leading_term(layout, false);
    if (!has_text(author_part)) return finish(std::move(layout), s.quotes, pinq);
    Node whole = Node::group();
    const bool rest = has_text(layout);
    whole.children.push_back(std::move(author_part));
    if (rest) whole.children.push_back(Node::text_leaf(" "));
    whole.children.push_back(std::move(layout));
    return finish(std::move(whole), s.quotes, pinq);
}

}  // namespace

std::vector<Node> Processor::cite(const std::vector<Cluster>& clusters) {
    std::vector<Node> results;
    results.reserve(clusters.size());
    cite(clusters, [&](Node citation) { results.push_back(std::move(citation)); });
    return results;
}

void Processor::cite(const std::vector<Cluster>& clusters, const std::function<void(Node)>& take) {
    State& s = *state_;
    s.disambiguate();
    s.make_citation_keys(clusters);
    PositionTracker positions(s.items.size());
    for (const Cluster& cluster : clusters) {
        std::vector<PreparedCite> cites = known_cites(s, cluster);
        positions.assign(s, cluster, cites);
        render_cites(s, cites);
        Node author_part = take_author_part(cites);
        apply_forms_and_affixes(cites);
        group_by_names(s.style().citation, cites);
        Joining joining = collapse(s, cites);
        take(finish_citation(s, join_cites(cites, joining), std::move(author_part)));
    }
}

BibliographyOutput Processor::bibliography() {
    std::vector<std::string> ids;
    std::vector<Node> entries;
    BibliographyOutput out = bibliography([&](const std::string& id, Node entry) {
        ids.push_back(id);
        entries.push_back(std::move(entry));
    });
    out.ids = std::move(ids);
    out.entries = std::move(entries);
    return out;
}

namespace {

// The settings of the style's bibliography, without entries.
BibliographyOutput bibliography_settings(const Bibliography& bib) {
    BibliographyOutput out;
    out.hanging_indent = bib.hanging_indent;
    out.second_field_align = bib.second_field_align;
    out.line_spacing = bib.line_spacing;
    out.entry_spacing = bib.entry_spacing;
    return out;
}

// The names of the bibliography entry before, for subsequent-author-substitute.
struct PreviousAuthors {
    std::vector<std::string> names;  // per name
    std::string all;
};

// Puts the style's substitute in place of the names an entry shares with the
// entry before.
void substitute_authors(Node& body, const Bibliography& bib, const QuoteTerms& quotes, bool pinq,
                        PreviousAuthors& previous) {
    std::vector<std::string>& previous_names = previous.names;
    std::string& previous_all = previous.all;
    const std::string& sub = *bib.subsequent_author_substitute;
    if (Node* names = find_role(body, Role::Names)) {
        std::vector<Node*> each;
        collect_roles(*names, Role::Name, each);
        std::vector<std::string> texts;
        for (const Node* n : each) texts.push_back(plain_text_of(*n, quotes, pinq));
        // The names themselves decide (labels do not); without
        // separate names (a substitute title) the whole text does.
        std::string all;
        for (const auto& t : texts) all += t + '\x1f';
        if (texts.empty()) all = plain_text_of(*names, quotes, pinq);
        // Without separate names (a substituted title) every rule
        // replaces the whole.
        const SubstituteRule rule = each.empty() ? SubstituteRule::CompleteAll : bib.substitute_rule;
        switch (rule) {
            case SubstituteRule::CompleteAll:
                if (!all.empty() && all == previous_all) {
                    names->children.clear();
                    names->leaf = true;
                    names->text = sub;
                }
                break;
            case SubstituteRule::CompleteEach:
                if (!all.empty() && all == previous_all)
                    for (Node* n : each) *n = Node::text_leaf(sub);
                break;
            case SubstituteRule::PartialEach:
            case SubstituteRule::PartialFirst: {
                for (std::size_t i = 0; i < each.size() && i < previous_names.size(); ++i) {
                    if (texts[i] != previous_names[i]) break;
                    *each[i] = Node::text_leaf(sub);
                    if (bib.substitute_rule == SubstituteRule::PartialFirst) break;
                }
                break;
            }
        }
        previous_all = all;
        previous_names = std::move(texts);
    } else {
        previous_all.clear();
        previous_names.clear();
    }
}

// A rendered entry with the layout's affixes and decorations, finished.
Node finish_entry(Node body, const Bibliography& bib, const QuoteTerms& quotes, bool pinq) {
    Node entry;
    if (bib.second_field_align != SecondFieldAlign::None && body.children.size() > 1) {
        // The first field apart, the rest after it.
        std::vector<Node> rest;
        Node first = Node::group();
        std::size_t k = 0;
        for (; k < body.children.size(); ++k) {
            if (has_text(body.children[k])) {
                first.children.push_back(std::move(body.children[k]));
                ++k;
                break;
            }
        }
        for (; k < body.children.size(); ++k) rest.push_back(std::move(body.children[k]));
        first.set_prefix(bib.layout.common.prefix);
        first.display = Display::LeftMargin;
        Node right = Node::group(std::move(rest));
        right.set_suffix(bib.layout.common.suffix);
        right.display = Display::RightInline;
        entry = Node::wrap(std::move(first), std::move(right));
        entry.decorations = bib.layout.common.decorations;
    } else {
        Node inner = std::move(body);
        inner.set_prefix(bib.layout.common.prefix);
        inner.set_suffix(bib.layout.common.suffix);
        entry = Node::wrap(std::move(inner));
        entry.decorations = bib.layout.common.decorations;
    }
    return finish(std::move(entry), quotes, pinq);
}

// Makes the bibliography entries at positions [begin, end) of the order and
// hands each that has text to take(position, entry). Without `previous`
// (where the entry before begin left it), authors are not substituted.
template <class Take>
void make_entries(const Processor::State& s, const Bibliography& bib, std::size_t begin, std::size_t end,
                  NameOptionsCache& cache, PreviousAuthors* previous, Take&& take) {
    const bool pinq = s.terms.punctuation_in_quote();
    for (std::size_t p = begin; p < end; ++p) {
        RenderRequest r = s.request(s.bib_order[p], RenderMode::Bibliography, cache);
        Node body = render_item(r);
        if (!has_text(body)) continue;
        if (previous) substitute_authors(body, bib, s.quotes, pinq, *previous);
        take(p, finish_entry(std::move(body), bib, s.quotes, pinq));
    }
}

}  // namespace

BibliographyOutput Processor::bibliography(const std::function<void(const std::string& id, Node entry)>& take) {
    State& s = *state_;
    s.disambiguate();
    const Style& style = s.style();
    if (!style.bibliography) return {};
    const Bibliography& bib = *style.bibliography;
    PreviousAuthors previous;
    make_entries(s, bib, 0, s.bib_order.size(), s.name_options, bib.subsequent_author_substitute ? &previous : nullptr,
                 [&](std::size_t p, Node entry) { take(s.items[s.bib_order[p]].id, std::move(entry)); });
    return bibliography_settings(bib);
}

BibliographyOutput Processor::cite_and_bibliography(
    const std::vector<Cluster>& clusters, const std::function<void(Node)>& take_citation,
    const std::function<void(std::size_t position, Node entry)>& take_entry) {
    State& s = *state_;
    s.disambiguate();
    const Style& style = s.style();
    if (!style.bibliography) {
        cite(clusters, take_citation);
        return {};
    }
    const Bibliography& bib = *style.bibliography;
    const std::size_t n = s.bib_order.size();
    // Unless authors are substituted, entries stand alone: the helpers make
    // them while this thread makes the citations and then joins in (the
    // renderings read the disambiguation and numbers settled above).
    if (!s.pool || bib.subsequent_author_substitute) {
        cite(clusters, take_citation);
        PreviousAuthors previous;
        make_entries(s, bib, 0, n, s.name_options, bib.subsequent_author_substitute ? &previous : nullptr, take_entry);
        return bibliography_settings(bib);
    }
    s.make_citation_keys(clusters);
    // Meanwhile the citations' renderings stay on this thread.
    s.pool_busy = true;
    struct Free {
        bool& busy;
        ~Free() { busy = false; }
    } free_after{s.pool_busy};
    s.pool->run(
        n,
        [&](std::size_t p, std::size_t worker) {
            make_entries(s, bib, p, p + 1, s.cache_of(worker), nullptr, take_entry);
        },
        [&] { cite(clusters, take_citation); });
    return bibliography_settings(bib);
}

}  // namespace veltro::citer::csl
