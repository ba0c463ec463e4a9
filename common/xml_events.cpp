#include "common/xml_events.h"

#include "common/utf8.h"
#include "common/xml_namespace_stack.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_set>
#include <utility>

namespace veltro::xml {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kBatch = 64;

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Character data made of white space only (a plain loop: the test is
// inlined, as it is not through a function pointer).
inline bool is_blank(std::string_view text) {
    for (const char c : text) {
        if (!is_space(c)) return false;
    }
    return true;
}

// Namespace URIs of one document, each kept once; views of them stay valid
// while the pool lives.
class UriPool {
public:
    std::string_view intern(std::string_view uri) {
        if (last_ != nullptr && *last_ == uri) return *last_;
        last_ = &*uris_.emplace(uri).first;
        return *last_;
    }

private:
    std::unordered_set<std::string> uris_;  // nodes do not move
    const std::string* last_ = nullptr;
};

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";

template <class Word>
[[gnu::always_inline]] inline Word load_word(const char* at) {
    Word w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// Compared a word at a time: the first and the last word of each side
// (overlapping when shorter than two words) cover every byte.
template <class Word>
[[gnu::always_inline]] inline bool same_words(const char* a, const char* b, std::size_t n) {
    constexpr std::size_t k = sizeof(Word);
    for (std::size_t i = 0; i + k < n; i += k) {
        if (load_word<Word>(a + i) != load_word<Word>(b + i)) return false;
    }
    return load_word<Word>(a + n - k) == load_word<Word>(b + n - k);
}

// Equality of short strings such as prefixes, without a library call.
[[gnu::always_inline]] inline bool same_short(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8) return same_words<std::uint64_t>(a.data(), b.data(), n);
    if (n >= 4) return same_words<std::uint32_t>(a.data(), b.data(), n);
    if (n >= 2) return same_words<std::uint16_t>(a.data(), b.data(), n);
    return n == 0 || a[0] == b[0];
}

// Splits a qualified name at its colon; false when it is not a QName (more
// than one colon, or an empty prefix or local part).
// Names are short: a plain loop costs less than a library search here.
inline bool split_qname(std::string_view name, std::string_view& prefix, std::string_view& local) {
    std::size_t colon = 0;
    while (colon < name.size() && name[colon] != ':') ++colon;
    if (colon == name.size()) {
        prefix = {};
        local = name;
        return !name.empty();
    }
    prefix = {name.data(), colon};
    local = {name.data() + colon + 1, name.size() - colon - 1};
    if (prefix.empty() || local.empty()) return false;
    for (const char c : local) {
        if (c == ':') return false;
    }
    return true;
}

// Sets a reused string (a field of an event, a name kept while scanning).
// They mostly hold short names and values that fit in the room the string
// already has: clearing and appending costs far less than a general
// assignment there.
void set_text(std::string& field, std::string_view value) {
    field.clear();
    field.append(value.data(), value.size());
}

struct RawAttribute {
    std::string_view name;
    std::string_view value;
};

// Appends [from, to); a long string grows four times over, so that the
// blocks it leaves behind add up to a third of it rather than all of it.
void append_growing(std::string& s, const char* from, const char* to) {
    const auto more = static_cast<std::size_t>(to - from);
    if (s.capacity() - s.size() < more) {
        constexpr std::size_t kLong = std::size_t{1} << 20;
        const std::size_t factor = s.capacity() < kLong ? 2 : 4;
        s.reserve(std::max(s.size() + more, factor * s.capacity()));
    }
    s.append(from, more);
}

// The keys met so far among the attributes of one start tag. The caller
// holds the keys and names each by a position (increasing from one insert
// to the next); they are compared in a list while there are few and
// through a flat hash table of positions once there are many, so a tag
// with many attributes is checked in linear time with no allocation or
// copy per key.
class SeenKeys {
public:
    using Key = std::pair<std::string_view, std::string_view>;

    // Costs what the last tag inserted: a table left large by one big tag
    // is dropped rather than wiped for each tag after it, and a table the
    // last tag did not reach is already empty.
    void clear() {
        if (slots_.size() > 4 * count_ + 64) {
            std::vector<Slot>().swap(slots_);
        } else if (count_ > kListed) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
        }
        listed_.clear();
        count_ = 0;
    }

    // False when the key at `position` was met before; `key_of(position)`
    // gives a key. Keys must stay as they are until clear().
    template <typename KeyOf>
    bool insert(std::size_t position, const KeyOf& key_of) {
        const Key key = key_of(position);
        if (count_ < kListed) {
            for (const std::size_t listed : listed_) {
                if (key_of(listed) == key) return false;
            }
            listed_.push_back(position);
            ++count_;
            return true;
        }
        if (2 * (count_ + 1) > slots_.size()) grow(key_of);
        const std::uint32_t h = hash(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.position == kEmpty) {
                slot = {h, static_cast<std::uint32_t>(position)};
                ++count_;
                return true;
            }
            if (slot.hash == h && key_of(slot.position) == key) return false;
        }
    }

private:
    // Slots are 8 bytes: part of the hash and a position (a tag cannot have
    // 2^32 attributes: their names alone would take far more memory).
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    static constexpr std::size_t kListed = 16;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = kEmpty;
    };

    static std::uint32_t hash(const Key& k) {
        const std::hash<std::string_view> h;
        const std::size_t full = k.second.empty() ? h(k.first) : h(k.first) * 31 + h(k.second);
        return static_cast<std::uint32_t>(full ^ (full >> 32));
    }

    // A larger table; the listed keys enter it the first time.
    template <typename KeyOf>
    void grow(const KeyOf& key_of) {
        std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        const auto place = [&](std::uint32_t h, std::uint32_t position) {
            std::size_t i = h & mask;
            while (slots_[i].position != kEmpty) i = (i + 1) & mask;
            slots_[i] = {h, position};
        };
        if (old.empty()) {
            for (const std::size_t listed : listed_) place(hash(key_of(listed)), static_cast<std::uint32_t>(listed));
        }
        for (const Slot& slot : old) {
            if (slot.position != kEmpty) place(slot.hash, slot.position);
        }
    }

    std::vector<std::size_t> listed_;  // the first kListed positions
    std::size_t count_ = 0;
    std::vector<Slot> slots_;  // a power of two in size, at most half used
};

// Namespace bindings while scanning: the declarations in order, each with
// the one of the same prefix it hides, a mark for each open element, and
// the innermost declaration of each prefix.
class Scope {
public:
    // Fills a start event (local name, prefix, namespace, attributes and
    // declarations) from its qualified name and attributes; nullptr, or why
    // the start tag is refused. The event's names are views of `name`.
    // Values that are strings of `owned` (in the
    // order of the attributes) are moved into the event, not copied.
    const char* start(Event& e, std::string_view name, const std::vector<RawAttribute>& attrs,
                      std::deque<std::string>* owned = nullptr) {
        ++depth_;
        if (attrs.empty()) {
            std::string_view prefix;
            std::string_view local;
            if (!split_qname(name, prefix, local)) return "malformed qualified name";
            e.local = local;
            e.prefix = prefix;
            return resolve(prefix, e.ns) ? nullptr : "unbound prefix";
        }
        return start_with_attributes(e, name, attrs, owned);
    }

    [[gnu::noinline]] const char* start_with_attributes(Event& e, std::string_view name,
                                                        const std::vector<RawAttribute>& attrs,
                                                        std::deque<std::string>* owned) {
        std::string_view prefix;
        std::string_view local;
        std::size_t plain = 0;
        for (const auto& a : attrs) {
            if (a.name == "xmlns") {
                if (!declare({}, a.value, e)) return "reserved namespace declaration";
            } else if (a.name.substr(0, 6) == "xmlns:") {
                if (!split_qname(a.name, prefix, local) || !declare(local, a.value, e)) {
                    return "reserved or empty namespace declaration";
                }
            } else {
                ++plain;
            }
        }
        if (!split_qname(name, prefix, local)) return "malformed qualified name";
        e.local = local;
        e.prefix = prefix;
        if (!resolve(prefix, e.ns)) return "unbound prefix";
        e.attributes.resize(plain);
        seen_.clear();
        std::size_t n = 0;
        std::size_t next_owned = 0;
        for (const auto& a : attrs) {
            std::string* own = nullptr;
            if (owned != nullptr && next_owned < owned->size() && a.value.data() == (*owned)[next_owned].data()) {
                own = &(*owned)[next_owned++];
            }
            if (a.name == "xmlns" || a.name.substr(0, 6) == "xmlns:") continue;
            if (!split_qname(a.name, prefix, local)) return "malformed qualified name";
            Attribute& attr = e.attributes[n++];
            set_text(attr.local, local);
            set_text(attr.prefix, prefix);
            if (own != nullptr) {
                attr.value = std::move(*own);
            } else {
                set_text(attr.value, a.value);
            }
            attr.ns = {};
            if (!prefix.empty()) {
                if (!resolve(prefix, attr.ns)) return "unbound prefix";
                // Two prefixes of one namespace must not name the same attribute.
                const auto key_of = [&](std::size_t i) {
                    return SeenKeys::Key{e.attributes[i].ns, e.attributes[i].local};
                };
                if (!seen_.insert(n - 1, key_of)) return "duplicate attribute";
            }
        }
        return nullptr;
    }

    // Fills an end event (names as views of `name`) and closes the
    // element's scope.
    void end(Event& e, std::string_view name) {
        split_qname(name, e.prefix, e.local);
        resolve(e.prefix, e.ns);
        close();
    }

    // Closes the scope of the innermost element.
    void close() {
        if (depth_ == 0) return;
        if (!declaring_.empty() && declaring_.back() == depth_) close_declarations();
        --depth_;
    }

    [[gnu::noinline]] void close_declarations() {
        declaring_.pop_back();
        stack_.close();
        interned_.resize(stack_.size());
        cache_valid_ = false;
        ++version_;
    }

    // Opens an element whose name is known to resolve as it did under the
    // same bindings (see version()).
    void enter() { ++depth_; }

    // Changes whenever the bindings in scope change: a name resolved under
    // one version resolves alike while it stands.
    std::uint64_t version() const { return version_; }

    // The bindings in scope after the last start or end.
    const NamespaceStack& bindings() const { return stack_; }

    // The URIs named so far; handed on when expat takes over, so views
    // already given stay valid.
    UriPool& uris() { return uris_; }

private:
    // The namespace of a prefix; false when it is not bound. Most names
    // repeat the prefix looked up last.
    bool resolve(std::string_view prefix, std::string_view& uri) {
        if (cache_valid_ && same_short(cached_prefix_, prefix)) {
            uri = cached_uri_;
            return true;
        }
        return resolve_anew(prefix, uri);
    }

    [[gnu::noinline]] bool resolve_anew(std::string_view prefix, std::string_view& uri) {
        if (prefix == "xml") {
            uri = kXmlUri;
            return true;
        }
        const std::size_t found = stack_.find(prefix);
        if (found == NamespaceStack::npos) {
            uri = {};
            return prefix.empty();
        }
        // A URI is kept for good only once an element or attribute names it.
        const std::string_view bound = stack_.uri_at(found);
        if (!bound.empty() && interned_[found].data() == nullptr) interned_[found] = uris_.intern(bound);
        uri = bound.empty() ? std::string_view() : interned_[found];
        set_text(cached_prefix_, prefix);
        cached_uri_ = uri;
        cache_valid_ = true;
        return true;
    }

    // Records an xmlns attribute; false when the declaration is not allowed.
    bool declare(std::string_view prefix, std::string_view uri, Event& e) {
        if (prefix == "xmlns" || uri == kXmlnsUri) return false;
        if ((prefix == "xml") != (uri == kXmlUri)) return false;
        if (!prefix.empty() && uri.empty()) return false;
        // Only elements that declare namespaces open a scope of their own.
        if (declaring_.empty() || declaring_.back() != depth_) {
            stack_.open();
            declaring_.push_back(depth_);
        }
        stack_.declare(prefix, uri);
        interned_.emplace_back();
        cache_valid_ = false;
        ++version_;
        e.namespace_decls.push_back({std::string(prefix), std::string(uri)});
        return true;
    }

    UriPool uris_;
    SeenKeys seen_;  // namespace and local name of the prefixed attributes of a tag
    NamespaceStack stack_;
    std::size_t depth_ = 0;                // open elements
    std::vector<std::size_t> declaring_;  // depths of the open elements that declare namespaces
    std::vector<std::string_view> interned_;  // per binding: its URI in uris_, once named
    // The last prefix looked up, while the bindings are unchanged.
    std::string cached_prefix_;
    std::string_view cached_uri_;
    bool cache_valid_ = false;
    std::uint64_t version_ = 0;
};

[[gnu::noinline]] void clear_lists(Event& e) {
    e.attributes.clear();
    e.namespace_decls.clear();
}

// Most events follow one without attributes or declarations: their lists
// are then left as they are.
inline void reset(Event& e, EventKind kind) {
    e.kind = kind;
    e.local = {};
    e.prefix = {};
    e.ns = {};
    if (!e.attributes.empty() || !e.namespace_decls.empty()) clear_lists(e);
    e.text.clear();
}

class ViewInput : public Input {
public:
    explicit ViewInput(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - offset_);
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    void rewind() override { offset_ = 0; }

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

// Byte classes of the direct scan.
enum : unsigned char {
    kPlain = 0,     // text as it is
    kSpecial = 1,   // '<', '&', ']' in text; '<', '&' and quotes in values
    kControl = 2,   // not allowed, or changed by line-end or value normalisation
    kHigh = 3,      // a UTF-8 lead or continuation byte
};

// Text and attribute values differ in tabs, line feeds, ']' and quotes.
constexpr std::array<unsigned char, 256> make_classes(bool value) {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = kControl;
    t['\t'] = value ? kSpecial : kPlain;  // tabs and line ends become spaces in values
    t['\n'] = value ? kSpecial : kPlain;
    t['\r'] = kSpecial;
    t['<'] = kSpecial;
    t['&'] = kSpecial;
    if (value) {
        t['"'] = kSpecial;
        t['\''] = kSpecial;
    } else {
        t[']'] = kSpecial;
    }
    for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
    return t;
}
constexpr std::array<unsigned char, 256> kTextClass = make_classes(false);
constexpr std::array<unsigned char, 256> kValueClass = make_classes(true);

constexpr std::array<bool, 256> make_name_chars(bool start) {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    t['_'] = true;
    t[':'] = true;
    if (!start) {
        for (int c = '0'; c <= '9'; ++c) t[c] = true;
        t['.'] = true;
        t['-'] = true;
    }
    return t;
}
constexpr std::array<bool, 256> kNameStart = make_name_chars(true);
constexpr std::array<bool, 256> kNameChar = make_name_chars(false);

// Length of the UTF-8 sequence at p (which has `left` bytes), 0 when it is
// malformed or not an XML character, -1 when it runs past the end. The
// checks of utf8::first_invalid written out here: a shared table costs the
// scan about 3% more instructions on non-ASCII text.
int utf8_length(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    int len;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (left < static_cast<std::size_t>(len)) {
        // Whatever is there must still be able to start a valid sequence.
        if (left >= 2 && (p[1] < lo || p[1] > hi)) return 0;
        for (std::size_t i = 2; i < left; ++i) {
            if ((p[i] & 0xC0) != 0x80) return 0;
        }
        return -1;
    }
    if (p[1] < lo || p[1] > hi) return 0;
    for (int i = 2; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    // U+FFFE and U+FFFF are not characters.
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;
    return len;
}

bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A reference at p ("&amp;", "&#65;", "&#x41;"; no other entities exist
// here) appended to `out`, its length through ';' in `len`. 1 when read, 0
// when it is anything else, -1 when it may run past the end.
int reference(const char* p, const char* end, std::string& out, std::size_t& len) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    if (rest.size() >= 2 && rest[1] == '#') {
        std::size_t i = 2;
        const bool hex = i < rest.size() && rest[i] == 'x';
        if (hex) ++i;
        const std::size_t digits = i;
        char32_t value = 0;
        for (; i < rest.size() && rest[i] != ';'; ++i) {
            const char c = rest[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return 0;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
            if (value > 0x10FFFF) return 0;
        }
        if (i == rest.size()) return -1;
        if (i == digits || !is_xml_char(value)) return 0;
        utf8::append(out, value);
        len = i + 1;
        return 1;
    }
    for (const auto& [name, c] : kEntities) {
        if (rest.substr(0, name.size()) == name) {
            out += c;
            len = name.size();
            return 1;
        }
    }
    if (rest.size() < 6) {
        for (const auto& [name, c] : kEntities) {
            if (name.substr(0, rest.size()) == rest) return -1;
        }
    }
    return 0;
}

}  // namespace

const std::string* find_attribute(const std::vector<Attribute>& attributes, std::string_view local) {
    for (const auto& a : attributes) {
        if (a.local == local) return &a.value;
    }
    return nullptr;
}

// The direct scan. Each step either gives the next event or declines
// (anything it does not handle, every fault, the end of input inside the
// document); the reader then passes the document to expat.
struct EventReader::Direct {
    enum class Step { Event, More, Decline };

    explicit Direct(Input& in) : input(in) {}
    // The whole document in view: nothing to read.
    Direct(Input& in, std::string_view bytes)
        : input(in), at_eof(true), p(bytes.data()), end(bytes.data() + bytes.size()) {}

    Input& input;
    bool at_eof = false;      // no more input to come
    std::unique_ptr<char[]> buffer;  // streamed input: the unconsumed bytes
    std::size_t capacity = 0;
    static constexpr std::size_t kMaxRead = 64 * 1024;
    std::size_t read_size = 512;  // bytes asked for beyond those kept
    const char* p = nullptr;  // next unconsumed byte
    const char* end = nullptr;

    enum class Where { Start, Prolog, Content, Epilog, Done } where = Where::Start;
    Event event;
    bool pending_end = false;  // the start tag given last was empty
    bool text_open = false;    // `event` holds text that may go on
    // The next event may be taken by take_common(): in content, no end of
    // an empty element pending, no tag or text cut by the end of the bytes
    // in view, and `event` without attributes or declarations. Set after
    // each event of the general scans, cleared by the short path when it
    // leaves one of these states.
    bool common = false;
    // The open elements (reused): where the qualified name stands in
    // `names`, which the names of their events view, the length of its
    // prefix and the namespace.
    // A slot keeps what it was last given after its element closes: a
    // start tag of the same name at the same place, under the same
    // bindings, reuses it (`version`: that of the bindings it was resolved
    // under, kStale when its name may no longer be where it says).
    static constexpr std::uint64_t kStale = UINT64_MAX;
    struct OpenElement {
        std::size_t at = 0;
        std::size_t size = 0;
        std::size_t prefix_size = 0;
        std::string_view ns;
        std::uint64_t version = kStale;
    };
    std::vector<OpenElement> open;
    std::size_t open_count = 0;
    // The qualified names of the open elements one after another. A closed
    // element's name stays until the next start tag takes its place, so the
    // end event can view it.
    std::unique_ptr<char[]> names;
    std::size_t names_capacity = 0;

    std::string_view open_name(const OpenElement& element) const { return {names.get() + element.at, element.size}; }

    std::size_t next_name_at() const { return open_count == 0 ? 0 : open[open_count - 1].at + open[open_count - 1].size; }

    // Whether the slot of a new innermost element holds this name, resolved
    // under the bindings now in scope.
    bool holds_name(const OpenElement& element, std::string_view name) const {
        return element.version == scope.version() && element.at == next_name_at() &&
               same_short(open_name(element), name);
    }

    // Places the name of a new innermost element after those of the
    // elements around it. The names of deeper slots may be overwritten:
    // they are marked stale (a stale slot has only stale slots after it).
    std::string_view push_name(OpenElement& element, std::string_view name) {
        for (std::size_t i = open_count + 1; i < open.size() && open[i].version != kStale; ++i) open[i].version = kStale;
        element.version = kStale;
        element.at = next_name_at();
        element.size = name.size();
        if (names_capacity - element.at < name.size()) {
            const std::size_t grown = std::max(2 * names_capacity, element.at + name.size() + 256);
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            if (element.at > 0) std::memcpy(bigger.get(), names.get(), element.at);
            names = std::move(bigger);
            names_capacity = grown;
        }
        std::memcpy(names.get() + element.at, name.data(), name.size());
        return open_name(element);
    }
    Scope scope;
    std::vector<RawAttribute> raw;
    SeenKeys seen_names;  // attribute names of the tag being scanned
    std::vector<std::unique_ptr<std::string>> decoded;  // attribute values with references
    std::size_t decoded_used = 0;
    // A start tag cut by the end of the bytes in view: what was read of it,
    // so that its bytes need not stay in the buffer and be read again. A
    // long attribute value is then held once, in the string that becomes
    // the event's value.
    struct CutTag {
        bool active = false;
        std::string name;
        std::deque<std::string> owned;  // values read across a cut
        std::vector<std::unique_ptr<char[]>> blocks;  // names and values of `raw` read before a cut
        std::size_t block_size = 0;
        std::size_t block_left = 0;  // bytes free at the end of the last block
        std::size_t saved = 0;          // attributes of `raw` no longer in the buffer
        bool spaced = false;            // spaces before the place of the cut
        bool in_value = false;          // cut inside the value of `value_name`
        char quote = 0;
        std::string value_name;
        std::string value;  // what was read of that value
    } cut;

    // Reads more input after the unconsumed bytes, which move to the front
    // of the buffer. The unconsumed bytes are a token that the scan takes up
    // again from its start, so at least as many new bytes are read as are
    // kept: a token cut by many reads is then scanned in linear time.
    void refill() {
        if (at_eof) return;
        const std::size_t kept = static_cast<std::size_t>(end - p);
        const std::size_t room = std::max(read_size, kept);
        if (capacity < kept + room) {
            const std::size_t grown = std::max(capacity * 2, kept + room);
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            if (kept > 0) std::memcpy(bigger.get(), p, kept);
            buffer = std::move(bigger);
            capacity = grown;
        } else if (kept > 0 && p != buffer.get()) {
            std::memmove(buffer.get(), p, kept);
        }
        std::size_t got = 0;
        do {
            const std::size_t n = input.read(buffer.get() + kept + got, capacity - kept - got);
            if (n == 0) {
                at_eof = true;
                break;
            }
            got += n;
        } while (got < kept);
        // Small documents get a small buffer; input that fills it is read in
        // larger pieces.
        if (got >= room) read_size = std::min(read_size * 2, kMaxRead);
        p = buffer.get();
        end = p + kept + got;
    }

    // A token cut by the end of the bytes in view: more input may complete
    // it; at the end of the input it is left to expat.
    Step need_more() const { return at_eof ? Step::Decline : Step::More; }

    const char* skip_spaces(const char* q) const {
        while (q < end && is_space(*q)) ++q;
        return q;
    }

    // The next event into `event`.
    Step next() {
        if (pending_end) return give_pending_end();
        if (where == Where::Content) {
            const Step step = scan_content();
            if (step != Step::More) return step;
            refill();
        }
        return next_in_any_place();
    }

    // The commonest events of a document body, taken with few tests: the end
    // tag of the open element, a start tag without attributes holding the
    // name last opened in its place (see holds_name()), and text followed by
    // a tag. False leaves the bytes as they were for the general scans.
    // Only while `common` holds: these paths call nothing else.
    [[gnu::always_inline]] bool take_common() {
        if (end - p < 2) return false;
        if (*p != '<') return take_text();
        if (p[1] == '/') {
            if (open_count == 0) return false;
            const std::string_view name = open_name(open[open_count - 1]);
            const char* close = p + 2 + name.size();
            if (close >= end || *close != '>' || !same_short({p + 2, name.size()}, name)) return false;
            p = close + 1;
            event.kind = EventKind::EndElement;
            event.text.clear();
            close_element();
            return true;
        }
        if (open.data() + open_count == std::to_address(open.end())) return false;
        const OpenElement& element = open[open_count];
        if (element.version != scope.version() || element.at != next_name_at()) return false;
        const std::string_view name = open_name(element);
        const char* after = p + 1 + name.size();
        if (end - after < 2 || !same_short({p + 1, name.size()}, name)) return false;
        // The name must end where the held one does.
        bool empty = false;
        if (*after == '/' && after[1] == '>') {
            empty = true;
            ++after;
        } else if (*after != '>') {
            return false;
        }
        event.kind = EventKind::StartElement;
        event.text.clear();
        scope.enter();
        const std::size_t skip = element.prefix_size == 0 ? 0 : element.prefix_size + 1;
        event.prefix = {name.data(), element.prefix_size};
        event.local = {name.data() + skip, name.size() - skip};
        event.ns = element.ns;
        ++open_count;
        p = after + 1;
        pending_end = empty;
        common = !empty;
        return true;
    }

    // Text at p: taken here when a tag follows it in view, otherwise begun
    // here and left open for scan_text().
    [[gnu::noinline]] bool take_text() {
        const char* q = p;
        while (q < end && kTextClass[static_cast<unsigned char>(*q)] == kPlain) ++q;
        event.kind = EventKind::Text;
        event.local = {};
        event.prefix = {};
        event.ns = {};
        event.text.clear();
        event.text.append(p, static_cast<std::size_t>(q - p));
        p = q;
        if (end - q >= 2 && *q == '<' && q[1] != '!' && q[1] != '?') {
            if (is_blank(event.text)) event.kind = EventKind::Whitespace;
            return true;
        }
        text_open = true;
        common = false;
        return false;
    }

    // The end of an empty element, out of line: the common path then needs
    // fewer registers saved.
    [[gnu::noinline]] Step give_pending_end() {
        pending_end = false;
        reset(event, EventKind::EndElement);
        close_element();
        return Step::Event;
    }

    [[gnu::noinline]] Step next_in_any_place() {
        for (;;) {
            Step step = Step::Decline;
            switch (where) {
                case Where::Start: step = scan_declaration(); break;
                case Where::Prolog: step = scan_prolog(); break;
                case Where::Content: step = scan_content(); break;
                case Where::Epilog: step = scan_epilog(); break;
                case Where::Done: return Step::Event;
            }
            if (step != Step::More) return step;
            // Scans move p only past what they have taken in. At the end of
            // the input the step runs once more and then never asks for more.
            refill();
        }
    }

    [[gnu::always_inline]] void close_element() {
        // The name and namespace are those the start tag was given.
        const OpenElement& element = open[--open_count];
        const std::string_view name = open_name(element);
        const std::size_t skip = element.prefix_size == 0 ? 0 : element.prefix_size + 1;
        event.prefix = {name.data(), element.prefix_size};
        event.local = {name.data() + skip, name.size() - skip};
        event.ns = element.ns;
        scope.close();
        if (open_count == 0) {
            where = Where::Epilog;
            common = false;
        }
    }

    // An optional XML declaration of the plain form: version 1.0, UTF-8.
    Step scan_declaration() {
        constexpr std::ptrdiff_t kLongest = 256;
        if (!at_eof && end - p < kLongest) return Step::More;
        const char* q = p;
        const auto literal = [&](std::string_view s) {
            if (static_cast<std::size_t>(end - q) < s.size() || std::string_view(q, s.size()) != s) return false;
            q += s.size();
            return true;
        };
        const auto spaces = [&] {
            const char* from = q;
            q = skip_spaces(q);
            return q > from;
        };
        // ` name = "value"`: 1 with an allowed value, 0 with any other, -1
        // when the name is not there.
        const auto pseudo = [&](std::string_view name, std::initializer_list<std::string_view> allowed) -> int {
            const char* at = q;
            if (!spaces() || !literal(name)) {
                q = at;
                return -1;
            }
            spaces();
            if (!literal("=")) return 0;
            spaces();
            if (q == end || (*q != '"' && *q != '\'')) return 0;
            const char quote = *q++;
            const char* close = static_cast<const char*>(std::memchr(q, quote, static_cast<std::size_t>(end - q)));
            if (close == nullptr) return 0;
            const std::string_view value(q, static_cast<std::size_t>(close - q));
            q = close + 1;
            return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? 1 : 0;
        };
        if (literal("<?xml")) {
            if (pseudo("version", {"1.0"}) != 1) return Step::Decline;
            if (pseudo("encoding", {"UTF-8", "utf-8"}) == 0) return Step::Decline;
            if (pseudo("standalone", {"yes", "no"}) == 0) return Step::Decline;
            spaces();
            if (!literal("?>")) return Step::Decline;
            p = q;
        }
        where = Where::Prolog;
        return scan_prolog();
    }

    // Spaces before the root element, then its start tag.
    Step scan_prolog() {
        if (cut.active) return finish_root_tag();
        p = skip_spaces(p);
        if (end - p < 2) return need_more();
        if (*p != '<' || !kNameStart[static_cast<unsigned char>(p[1])]) return Step::Decline;
        return finish_root_tag();
    }

    Step finish_root_tag() {
        const Step step = scan_start_tag();
        if (step == Step::Event) where = Where::Content;
        return step;
    }

    Step scan_epilog() {
        p = skip_spaces(p);
        if (p < end) return Step::Decline;
        if (!at_eof) return Step::More;
        reset(event, EventKind::EndDocument);
        where = Where::Done;
        return Step::Event;
    }

    Step scan_content() {
        if (cut.active) return scan_start_tag();
        if (text_open) return scan_text();
        if (p == end) return need_more();
        if (*p != '<') return scan_text();
        if (end - p < 2) return need_more();
        const char c = p[1];
        if (c == '/') return scan_end_tag();
        if (kNameStart[static_cast<unsigned char>(c)]) return scan_start_tag();
        return Step::Decline;
    }

    // Character data up to the next tag, taken in as it is read.
    Step scan_text() {
        if (!text_open) {
            reset(event, EventKind::Text);
            text_open = true;
        }
        std::string& text = event.text;
        for (;;) {
            const char* q = p;
            while (q < end && kTextClass[static_cast<unsigned char>(*q)] == kPlain) ++q;
            // By length: the iterator form goes through a general replace.
            text.append(p, static_cast<std::size_t>(q - p));
            p = q;
            if (q == end) return need_more();
            const auto c = static_cast<unsigned char>(*q);
            switch (kTextClass[c]) {
                case kSpecial:
                    if (c == '<') {
                        if (end - q < 2) return need_more();
                        // Comments and the like join the text around them, or
                        // end it in ways the direct scan leaves to expat.
                        if (q[1] == '!' || q[1] == '?') return Step::Decline;
                        text_open = false;
                        const bool blank = is_blank(text);
                        event.kind = blank ? EventKind::Whitespace : EventKind::Text;
                        return Step::Event;
                    }
                    if (c == '&') {
                        std::size_t len = 0;
                        const int r = reference(q, end, text, len);
                        if (r < 0) return need_more();
                        if (r == 0) return Step::Decline;
                        p = q + len;
                        continue;
                    }
                    if (c == '\r') {
                        // Line ends are read as "\n".
                        if (end - q < 2 && !at_eof) return Step::More;
                        text += '\n';
                        p = q + (end - q >= 2 && q[1] == '\n' ? 2 : 1);
                        continue;
                    }
                    // "]]>" may not stand in text.
                    if (end - q < 3) return need_more();
                    if (q[1] == ']' && q[2] == '>') return Step::Decline;
                    text += ']';
                    p = q + 1;
                    continue;
                case kHigh: {
                    const int len = utf8_length(reinterpret_cast<const unsigned char*>(q),
                                                static_cast<std::size_t>(end - q));
                    if (len == 0) return Step::Decline;
                    if (len < 0) return need_more();
                    text.append(q, static_cast<std::size_t>(len));
                    p = q + len;
                    continue;
                }
                default: return Step::Decline;
            }
        }
    }

    // A name at q; its end, nullptr when none starts there, `end` when it
    // may go on past the input.
    const char* scan_name(const char* q) const {
        if (q == end) return end;
        if (!kNameStart[static_cast<unsigned char>(*q)]) return nullptr;
        ++q;
        while (q < end && kNameChar[static_cast<unsigned char>(*q)]) ++q;
        if (q < end && static_cast<unsigned char>(*q) >= 0x80) return nullptr;  // names beyond ASCII: expat
        return q;
    }

    // An attribute value from just after its opening quote, into `out` when
    // it differs from its bytes (a string of `decoded` is then taken unless
    // `out` is given). Returns the position of the closing quote, nullptr to
    // decline, or `end` when the value goes on past the bytes in view:
    // `stop` is then the first byte not taken in (a reference or character
    // cut in two starts there) and `value` holds what was read before it.
    const char* scan_value(const char* q, char quote, std::string_view& value, std::string*& out, const char*& stop) {
        const char* from = q;
        const auto start_out = [&] {
            if (out != nullptr) return;
            if (decoded_used == decoded.size()) decoded.push_back(std::make_unique<std::string>());
            out = decoded[decoded_used++].get();
            out->clear();
        };
        // The value up to `to`.
        const auto finish = [&](const char* to) {
            if (out != nullptr) {
                append_growing(*out, from, to);
                value = *out;
            } else {
                value = std::string_view(from, static_cast<std::size_t>(to - from));
            }
        };
        const auto cut_at = [&](const char* at) {
            finish(at);
            stop = at;
            return end;
        };
        for (;;) {
            while (q < end && kValueClass[static_cast<unsigned char>(*q)] == kPlain) ++q;
            if (q == end) return cut_at(q);
            const auto c = static_cast<unsigned char>(*q);
            const unsigned char cls = kValueClass[c];
            if (cls == kHigh) {
                const int len =
                    utf8_length(reinterpret_cast<const unsigned char*>(q), static_cast<std::size_t>(end - q));
                if (len == 0) return nullptr;
                if (len < 0) return cut_at(q);
                q += len;
                continue;
            }
            if (cls != kSpecial || c == '<') return nullptr;
            if (c == static_cast<unsigned char>(quote)) break;
            if (c == '"' || c == '\'') {
                ++q;
                continue;
            }
            start_out();
            append_growing(*out, from, q);
            from = q;
            if (c == '&') {
                std::size_t len = 0;
                const int r = reference(q, end, *out, len);
                if (r < 0) return cut_at(q);
                if (r == 0) return nullptr;
                q += len;
            } else {
                // White space is read as spaces, "\r\n" as one.
                if (c == '\r' && end - q < 2) return cut_at(q);
                *out += ' ';
                q += c == '\r' && q[1] == '\n' ? 2 : 1;
            }
            from = q;
        }
        finish(q);
        return q;
    }

    bool in_buffer(std::string_view s) const {
        const auto at = reinterpret_cast<std::uintptr_t>(s.data());
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.get());
        return at >= begin && at < begin + capacity;
    }

    // A copy of `s` that stays where it is until the tag is complete.
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        if (s.size() > cut.block_left) {
            cut.block_size = std::max<std::size_t>(s.size(), 64 * 1024);
            cut.blocks.push_back(std::make_unique_for_overwrite<char[]>(cut.block_size));
            cut.block_left = cut.block_size;
        }
        char* at = cut.blocks.back().get() + (cut.block_size - cut.block_left);
        std::memcpy(at, s.data(), s.size());
        cut.block_left -= s.size();
        return {at, s.size()};
    }

    // The tag goes on past the bytes in view: what was read of it is kept
    // (the attributes read since the last cut are copied out of the buffer)
    // and the scan takes up again at `resume`.
    Step cut_tag(std::string_view name, const char* resume, bool spaced) {
        if (at_eof) return Step::Decline;
        if (!cut.active) {
            cut.active = true;
            cut.name.assign(name);
            cut.saved = 0;
        }
        for (std::size_t i = cut.saved; i < raw.size(); ++i) {
            RawAttribute& a = raw[i];
            if (in_buffer(a.name)) a.name = keep(a.name);
            if (in_buffer(a.value)) a.value = keep(a.value);
        }
        cut.saved = raw.size();
        cut.spaced = spaced;
        p = resume;
        return Step::More;
    }

    // The value of the attribute `attr_name` from q, just after its opening
    // quote (or where a cut value goes on, with `out` holding what was read
    // of it). Event once it is read (q is then past the closing quote and
    // the attribute is in `raw`); More after a cut.
    Step read_value(std::string_view tag, std::string_view attr_name, char quote, const char*& q, std::string* out) {
        std::string_view value;
        const char* stop = nullptr;
        const char* close = scan_value(q, quote, value, out, stop);
        if (close == nullptr) return Step::Decline;
        if (close == end) {
            if (at_eof) return Step::Decline;
            if (out == nullptr) {
                cut.value.assign(value);
            } else if (out != &cut.value) {
                cut.value.swap(*out);
            }
            if (attr_name.data() != cut.value_name.data()) cut.value_name.assign(attr_name);
            cut.quote = quote;
            const Step step = cut_tag(tag, stop, false);
            cut.in_value = true;
            return step;
        }
        if (out == &cut.value) {
            // Read across a cut: the value moves into the event, never copied.
            const std::string_view name = keep(attr_name);
            std::string& owned = cut.owned.emplace_back(std::move(cut.value));
            cut.value.clear();
            raw.push_back({name, owned});
        } else {
            raw.push_back({attr_name, value});
        }
        q = close + 1;
        return Step::Event;
    }

    Step scan_start_tag() {
        std::string_view name;
        const char* q = nullptr;
        bool spaced = false;  // spaces since the name or the last value
        if (cut.active) {
            name = cut.name;
            q = p;
            spaced = cut.spaced;
            if (cut.in_value) {
                cut.in_value = false;
                const Step step = read_value(name, cut.value_name, cut.quote, q, &cut.value);
                if (step != Step::Event) return step;
            }
        } else {
            q = scan_name(p + 1);
            if (q == nullptr) return Step::Decline;
            if (q == end) return need_more();
            name = std::string_view(p + 1, static_cast<std::size_t>(q - p - 1));
            raw.clear();
            decoded_used = 0;
        }
        bool empty = false;
        for (;;) {
            const char* from = q;
            q = skip_spaces(q);
            spaced = spaced || q > from;
            if (q == end) return cut_tag(name, q, spaced);
            if (*q == '>') {
                ++q;
                break;
            }
            if (*q == '/') {
                if (end - q < 2) return cut_tag(name, q, spaced);
                if (q[1] != '>') return Step::Decline;
                q += 2;
                empty = true;
                break;
            }
            if (!spaced) return Step::Decline;  // attributes are set apart by spaces
            const char* attr_start = q;
            const char* name_end = scan_name(q);
            if (name_end == nullptr) return Step::Decline;
            if (name_end == end) return cut_tag(name, attr_start, true);
            const std::string_view attr_name(q, static_cast<std::size_t>(name_end - q));
            q = skip_spaces(name_end);
            if (q == end) return cut_tag(name, attr_start, true);
            if (*q != '=') return Step::Decline;
            q = skip_spaces(q + 1);
            if (q == end) return cut_tag(name, attr_start, true);
            const char quote = *q;
            if (quote != '"' && quote != '\'') return Step::Decline;
            ++q;
            const Step step = read_value(name, attr_name, quote, q, nullptr);
            if (step != Step::Event) return step;
            spaced = false;
        }
        if (!raw.empty()) {
            seen_names.clear();
            const auto name_of = [&](std::size_t i) { return SeenKeys::Key{raw[i].name, {}}; };
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (!seen_names.insert(i, name_of)) return Step::Decline;
            }
        }
        reset(event, EventKind::StartElement);
        if (open_count == open.size()) open.emplace_back();
        OpenElement& element = open[open_count];
        if (raw.empty() && holds_name(element, name)) {
            // As the element last opened here: nothing to copy or resolve.
            scope.enter();
            const std::string_view held = open_name(element);
            const std::size_t skip = element.prefix_size == 0 ? 0 : element.prefix_size + 1;
            event.prefix = {held.data(), element.prefix_size};
            event.local = {held.data() + skip, held.size() - skip};
            event.ns = element.ns;
        } else {
            if (scope.start(event, push_name(element, name), raw, &cut.owned) != nullptr) return Step::Decline;
            element.prefix_size = event.prefix.size();
            element.ns = event.ns;
            element.version = scope.version();
        }
        ++open_count;
        if (cut.active) {
            cut.active = false;
            cut.owned.clear();
            cut.blocks.clear();
            cut.block_left = 0;
        }
        p = q;
        pending_end = empty;
        return Step::Event;
    }

    Step scan_end_tag() {
        // Mostly "</name>" of the open element, name and all in view.
        if (open_count > 0) {
            const std::string_view name = open_name(open[open_count - 1]);
            const char* close = p + 2 + name.size();
            if (close < end && *close == '>' && same_short({p + 2, name.size()}, name)) {
                p = close + 1;
                reset(event, EventKind::EndElement);
                close_element();
                return Step::Event;
            }
        }
        const char* q = scan_name(p + 2);
        if (q == nullptr) return Step::Decline;
        if (q == end) return need_more();
        const std::string_view name(p + 2, static_cast<std::size_t>(q - p - 2));
        q = skip_spaces(q);
        if (q == end) return need_more();
        if (*q != '>' || open_count == 0 || !same_short(open_name(open[open_count - 1]), name)) return Step::Decline;
        p = q + 1;
        reset(event, EventKind::EndElement);
        close_element();
        return Step::Event;
    }
};

struct EventReader::Parser {
    XML_Parser xp = nullptr;
    Input& input;
    bool suspended = false;
    bool finished = false;   // the sticky last event is queued
    bool fed_final = false;
    std::string refusal;     // why a handler aborted the parse
    std::size_t chunk = 512;  // size of the next piece of input
    std::size_t last_fed = 0;      // bytes of the last piece
    // At most this many bytes fed are not parsed yet: those since the piece
    // in which a handler was last called.
    std::size_t unparsed = 0;
    bool progressed = false;  // a handler was called since the last check

    // Ring of events; slots are reused to keep their buffers. Expat's names
    // last only while a handler runs: a slot keeps the qualified name (or
    // the target) and its event views it once handed out.
    struct Slot {
        Event event;
        std::string name;
    };
    std::vector<Slot> ring{8};  // grows up to a batch or two
    std::size_t head = 0;
    std::size_t count = 0;
    bool holding = false;  // the head slot is the event handed out last

    std::string pending;      // character data not yet delivered
    // Namespace scope while parsing (the reader applies bindings again as
    // events are pulled, since parsing runs ahead of the caller).
    Scope scope;
    std::vector<RawAttribute> raw;

    Event& push(EventKind kind, std::string_view name = {}) {
        if (count == ring.size()) {
            // Grow: unroll the ring into a larger vector.
            std::vector<Slot> bigger(ring.size() * 2);
            for (std::size_t i = 0; i < count; ++i) bigger[i] = std::move(ring[(head + i) % ring.size()]);
            ring = std::move(bigger);
            head = 0;
        }
        Slot& slot = ring[(head + count) % ring.size()];
        ++count;
        reset(slot.event, kind);
        set_text(slot.name, name);
        return slot.event;
    }

    // The event at the head, its names viewing its slot.
    Event& head_event() {
        Slot& slot = ring[head];
        Event& e = slot.event;
        if (e.kind == EventKind::ProcessingInstruction) {
            e.local = slot.name;
        } else if (e.is_start() || e.is_end()) {
            split_qname(slot.name, e.prefix, e.local);
        }
        return e;
    }

    void flush_text() {
        if (pending.empty()) return;
        const bool blank = is_blank(pending);
        Event& e = push(blank ? EventKind::Whitespace : EventKind::Text);
        e.text.swap(pending);
        pending.clear();
    }

    // Parsing pauses once a batch of events is queued; namespace scope is
    // applied as events are pulled, so batching does not change it.
    void suspend() {
        if (count >= kBatch && !suspended_in_handler()) XML_StopParser(xp, XML_TRUE);
    }
    bool suspended_in_handler() const {
        XML_ParsingStatus status;
        XML_GetParsingStatus(xp, &status);
        return status.parsing == XML_SUSPENDED || status.parsing == XML_FINISHED;
    }

    // After a refusal expat may still call a handler or two (the end of an
    // empty element); nothing more is queued.
    bool stopped() const { return !refusal.empty(); }

    void refuse(const char* why) {
        if (refusal.empty()) refusal = why;
        XML_StopParser(xp, XML_FALSE);
    }

    static void on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
        auto* p = static_cast<Parser*>(ud);
        p->progressed = true;
        if (p->stopped()) return;
        p->flush_text();
        Event& e = p->push(EventKind::StartElement, name);
        p->raw.clear();
        for (const XML_Char** a = atts; *a != nullptr; a += 2) p->raw.push_back({a[0], a[1]});
        if (const char* why = p->scope.start(e, name, p->raw)) {
            // The start tag is not delivered.
            --p->count;
            return p->refuse(why);
        }
        p->suspend();
    }

    static void on_end(void* ud, const XML_Char* name) {
        auto* p = static_cast<Parser*>(ud);
        p->progressed = true;
        if (p->stopped()) return;
        p->flush_text();
        Event& e = p->push(EventKind::EndElement, name);
        p->scope.end(e, name);
        p->suspend();
    }

    static void on_chars(void* ud, const XML_Char* s, int len) {
        auto* p = static_cast<Parser*>(ud);
        p->progressed = true;
        if (p->stopped()) return;
        p->pending.append(s, static_cast<std::size_t>(len));
    }

    static void on_cdata_start(void* ud) {
        auto* p = static_cast<Parser*>(ud);
        p->progressed = true;
        p->flush_text();
    }

    static void on_cdata_end(void* ud) {
        auto* p = static_cast<Parser*>(ud);
        p->progressed = true;
        if (p->stopped()) return;
        Event& e = p->push(EventKind::CData);
        e.text.swap(p->pending);
        p->pending.clear();
        p->suspend();
    }

    static void on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
        auto* p = static_cast<Parser*>(ud);
        p->progressed = true;
        if (p->stopped()) return;
        p->flush_text();
        Event& e = p->push(EventKind::ProcessingInstruction, target);
        e.text.assign(data != nullptr ? data : "");
        p->suspend();
    }

    static void on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Parser*>(ud)->refuse("document type declarations are not allowed");
    }

    static void on_entity_decl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<Parser*>(ud)->refuse("entity declarations are not allowed");
    }

    explicit Parser(Input& in) : input(in) {
        // Namespaces are resolved here rather than by expat, which is about
        // twice as fast without its own namespace processing.
        xp = XML_ParserCreate(nullptr);
        XML_SetUserData(xp, this);
        XML_SetElementHandler(xp, on_start, on_end);
        XML_SetCharacterDataHandler(xp, on_chars);
        XML_SetCdataSectionHandler(xp, on_cdata_start, on_cdata_end);
        XML_SetProcessingInstructionHandler(xp, on_pi);
        XML_SetStartDoctypeDeclHandler(xp, on_doctype);
        XML_SetEntityDeclHandler(xp, on_entity_decl);
        // No external entities or parameter entities are ever loaded.
        XML_SetParamEntityParsing(xp, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    ~Parser() {
        if (xp != nullptr) XML_ParserFree(xp);
    }

    std::string error_text() const {
        std::string what = refusal.empty() ? XML_ErrorString(XML_GetErrorCode(xp)) : refusal;
        return "XML error at line " + std::to_string(XML_GetCurrentLineNumber(xp)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(xp) + 1) + ": " + what;
    }

    // Hands expat the next piece of input. Expat scans a token cut by the
    // end of a piece again from its start when more comes, so a piece is at
    // least as long as what expat may still hold unparsed: a long token then
    // costs linear time. Pieces grow from small to kChunk as long as the
    // input fills them, so small documents need little room.
    XML_Status feed() {
        if (unparsed > static_cast<std::size_t>(INT_MAX) / 2) {
            // Expat takes pieces of at most INT_MAX bytes.
            refusal = "a token is too long";
            return XML_STATUS_ERROR;
        }
        const std::size_t want = std::max(chunk, unparsed);
        void* buffer = XML_GetBuffer(xp, static_cast<int>(want));
        if (buffer == nullptr) return XML_STATUS_ERROR;
        std::size_t got = 0;
        do {
            const std::size_t n = input.read(static_cast<char*>(buffer) + got, want - got);
            if (n == 0) {
                fed_final = true;
                break;
            }
            got += n;
        } while (got < unparsed);
        if (got == want) chunk = std::min(chunk * 2, kChunk);
        last_fed = got;
        unparsed += got;
        return XML_ParseBuffer(xp, static_cast<int>(got), fed_final ? 1 : 0);
    }

    // Runs expat until at least one event is queued or the input is done.
    void pump() {
        while (count == 0 && !finished) {
            XML_Status status;
            if (suspended) {
                status = XML_ResumeParser(xp);
            } else if (!fed_final) {
                status = feed();
            } else {
                status = XML_STATUS_OK;
            }
            if (progressed) unparsed = last_fed;
            progressed = false;
            if (status == XML_STATUS_SUSPENDED) {
                suspended = true;
                continue;
            }
            suspended = false;
            if (status == XML_STATUS_ERROR) {
                // Events before the fault are still delivered first.
                flush_text();
                Event& e = push(EventKind::Error);
                e.text = error_text();
                finished = true;
            } else if (fed_final) {
                push(EventKind::EndDocument);
                finished = true;
            }
        }
    }
};

EventReader::EventReader(std::string_view bytes, Scanner scanner)
    : owned_input_(std::make_unique<ViewInput>(bytes)), input_(*owned_input_) {
    if (scanner == Scanner::Direct) direct_ = std::make_unique<Direct>(input_, bytes);
    else parser_ = std::make_unique<Parser>(input_);
}

EventReader::EventReader(Input& input, Scanner scanner) : input_(input) {
    if (scanner == Scanner::Direct) direct_ = std::make_unique<Direct>(input_);
    else parser_ = std::make_unique<Parser>(input_);
}

EventReader::~EventReader() = default;

const NamespaceStack& EventReader::namespaces() const {
    return direct_ ? direct_->scope.bindings() : namespaces_;
}

std::vector<NamespaceBinding> EventReader::namespaces_in_scope() const {
    const NamespaceStack& stack = namespaces();
    std::map<std::string_view, std::string_view> latest;
    for (std::size_t i = 0; i < stack.size(); ++i) latest[stack.prefix_at(i)] = stack.uri_at(i);
    std::vector<NamespaceBinding> out;
    for (const auto& [prefix, uri] : latest) {
        if (prefix == "xml" || (prefix.empty() && uri.empty())) continue;
        out.push_back({std::string(prefix), std::string(uri)});
    }
    return out;
}

std::optional<std::string_view> EventReader::namespace_uri(std::string_view prefix) const {
    const NamespaceStack& stack = namespaces();
    const std::size_t found = stack.find(prefix);
    if (found == NamespaceStack::npos) return std::nullopt;
    return stack.uri_at(found);
}

// The direct scan keeps its own bindings in step with the events it gives;
// those of expat run ahead of the events pulled, so they are kept here.
void EventReader::apply_scope(const Event& e) {
    if (e.kind == EventKind::StartElement) {
        ++depth_;
        namespaces_.open();
        for (const auto& d : e.namespace_decls) namespaces_.declare(d.prefix, d.uri);
    } else if (e.kind == EventKind::EndElement && depth_ > 0) {
        --depth_;
        namespaces_.close();
    }
}

// Expat reads the document again from the start; the events the direct
// scan has given are passed over.
void EventReader::switch_to_expat() {
    UriPool uris = std::move(direct_->scope.uris());
    direct_.reset();
    input_.rewind();
    parser_ = std::make_unique<Parser>(input_);
    parser_->scope.uris() = std::move(uris);
    namespaces_.clear();
    depth_ = 0;
    for (std::size_t i = 0; i < delivered_; ++i) {
        const EventKind kind = next_expat().kind;
        if (kind == EventKind::EndDocument || kind == EventKind::Error) break;
    }
}

const Event& EventReader::next() {
    if (direct_) {
        // The commonest events first, without the general dispatch.
        Direct& d = *direct_;
        if (d.common && d.take_common()) {
            ++delivered_;
            depth_ = d.open_count;
            return d.event;
        }
        return next_direct();
    }
    return next_expat();
}

// Every other event of the direct scan; expat takes over where it declines.
const Event& EventReader::next_direct() {
    if (direct_->where == Direct::Where::Done) return direct_->event;
    if (direct_->next() == Direct::Step::Event) {
        Direct& d = *direct_;
        d.common = d.where == Direct::Where::Content && !d.pending_end && !d.cut.active && !d.text_open &&
                   d.event.attributes.empty() && d.event.namespace_decls.empty();
        ++delivered_;
        // The direct scan keeps its own bindings; the depth is the
        // number of elements it has open.
        depth_ = direct_->open_count;
        return direct_->event;
    }
    switch_to_expat();
    return next_expat();
}

std::string EventReader::take_text() {
    Event& e = direct_ ? direct_->event : parser_->head_event();
    return std::move(e.text);
}

const Event& EventReader::next_expat() {
    Parser& p = *parser_;
    if (p.holding) {
        const Event& last = p.ring[p.head].event;
        if (last.kind == EventKind::EndDocument || last.kind == EventKind::Error) return last;
        p.head = (p.head + 1) % p.ring.size();
        --p.count;
        p.holding = false;
    }
    p.pump();
    // pump() always queues an event unless the stream already ended, in
    // which case the sticky event was kept above.
    Event& e = p.head_event();
    p.holding = true;
    apply_scope(e);
    return e;
}

}  // namespace veltro::xml
