/*
 * Reads JSON text into a tree of values, skips it without building one, converts nodes to C++
 * types, and writes trees back as text. The Scanner walks the bytes and enforces the grammar;
 * ValueReader builds on it and notes in each value the offset where it began. Typed readers throw
 * a TypeError that names a node, and locate() turns that into a line and column with the help of
 * the same text. Objects keep their members sorted by key without duplicates, on which lookup,
 * comparison and insertion rely.
 */
#include "common/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "common/error.h"
#include "common/utf8.h"

namespace veltro::json {

// ---- Object and Value -------------------------------------------------------

namespace {

bool key_less(const Object::Member& a, const Object::Member& b) { return a.first < b.first; }

// Compares a member with a bare key, so a binary search needs no temporary string. It must order
// keys as key_less does, byte by byte, or the searches would miss members.
struct KeyLess {
    bool operator()(const Object::Member& m, std::string_view k) const { return std::string_view(m.first) < k; }
};

// Sorts by key (stable) and keeps the last member of each run of equal keys.
void normalise(std::vector<Object::Member>& m) {
    if (m.size() < 2) return;
    // The test is for strictly rising keys, so equal neighbours count as unsorted and go on to the
    // removal below. Input already in order costs one pass and no moves.
    bool sorted = true;
    for (std::size_t i = 1; i < m.size(); ++i) {
        if (!(m[i - 1].first < m[i].first)) {
            sorted = false;
            break;
        }
    }
    if (sorted) return;
    // Insertion sort spares short lists the buffer std::stable_sort may allocate. The strict
    // comparison does not swap equal keys, so they stay in input order, which the next step needs
    // to tell which came last.
    if (m.size() <= 16) {
        for (std::size_t i = 1; i < m.size(); ++i) {
            for (std::size_t j = i; j > 0 && m[j].first < m[j - 1].first; --j) std::swap(m[j], m[j - 1]);
        }
    } else {
        std::stable_sort(m.begin(), m.end(), key_less);
    }
    // Compacts in place: `out` is where the next kept member goes. Keys b, a, b are sorted to a,
    // b, b; a stays at 0, the first b is passed over because its neighbour is equal, the second b
    // moves to 1, and the size becomes 2.
    std::size_t out = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i + 1 < m.size() && m[i].first == m[i + 1].first) continue;  // a later one wins
        // Skips the move of a member onto itself, which could empty its strings.
        if (out != i) m[out] = std::move(m[i]);
        ++out;
    }
    m.resize(out);
}

}  // namespace

Object::Object(std::initializer_list<Member> members) : members_(members) { normalise(members_); }

Object Object::from_members(std::vector<Member> members) {
    Object o;
    o.members_ = std::move(members);
    normalise(o.members_);
    return o;
}

// Up to eight members are compared one after the other; larger objects use a binary search, which
// depends on the sorted order. Null means the key is absent.
const Value* Object::find(std::string_view key) const {
    if (members_.size() <= 8) {
        for (const auto& m : members_)
            if (m.first == key) return &m.second;
        return nullptr;
    }
    auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
    return it != members_.end() && it->first == key ? &it->second : nullptr;
}

// The cast is sound because this overload is called on a non-const object; it shares the search of
// the const one.
Value* Object::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

// Replaces the value of an existing key or inserts at the place the search found, which keeps the
// order. The reference points into the vector, so a later insertion or removal can invalidate it.
Value& Object::set(std::string key, Value value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), KeyLess{});
    if (it != members_.end() && it->first == key) {
        it->second = std::move(value);
        return it->second;
    }
    return members_.insert(it, Member(std::move(key), std::move(value)))->second;
}

// A missing key is added with a null value, so merely looking up through this operator can change
// the object; find() does not.
Value& Object::operator[](std::string_view key) {
    if (Value* v = find(key)) return *v;
    return set(std::string(key), Value());
}

bool Object::erase(std::string_view key) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, KeyLess{});
    if (it == members_.end() || it->first != key) return false;
    members_.erase(it);
    return true;
}

// Sorted members make the order of insertion irrelevant: two objects built from the same keys in
// different order line up pairwise.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

// Non-negative numbers are stored as unsigned, so 5 has the same form whether it came from a
// signed or an unsigned source. The readers below rely on the signed form meaning a number below
// zero.
Value::Value(std::int64_t n) {
    if (n >= 0)
        data_ = static_cast<std::uint64_t>(n);
    else
        data_ = n;
}

// ---- Errors -----------------------------------------------------------------

namespace {

std::string with_position(const std::string& reason, Position at) {
    return reason + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

// Quoted, with quotation marks, backslashes and control characters escaped.
void append_debug_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u{";
                if (c >= 0x10) out += kHex[c >> 4];
                out += kHex[c & 15];
                out += '}';
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

}  // namespace

// The base class is initialised first, so the message is built from `reason` before the string is
// moved into the member.
Error::Error(std::string reason, Position at)
    : std::runtime_error(with_position(reason, at)), reason_(std::move(reason)), at_(at) {}

Error::Error(std::string reason, Position at, std::size_t offset)
    : std::runtime_error(with_position(reason, at)), reason_(std::move(reason)), at_(at), offset_(offset) {}

// Gives the reason quoted and the position as separate fields, for example Error("expected value",
// line: 1, column: 2).
std::string Error::diagnostic() const {
    std::string out = "Error(";
    append_debug_string(out, reason_);
    out += ", line: " + std::to_string(at_.line) + ", column: " + std::to_string(at_.column) + ")";
    return out;
}

// Counts the line breaks before `offset`; columns are in bytes and start at 1. In "a\nbc" offset 3
// gives the second line, since one break precedes it, and column 3 - 2 + 1 = 2. A line break at
// `offset` itself still belongs to the line it ends, and an offset past the end is treated as the
// end.
Position position_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    Position p;
    std::size_t line_start = 0;
    const char* base = text.data();
    for (const char* q = base; (q = static_cast<const char*>(std::memchr(q, '\n', base + offset - q)));) {
        ++p.line;
        ++q;
        line_start = static_cast<std::size_t>(q - base);
    }
    p.column = offset - line_start + 1;
    return p;
}

// Differs from position_at() in counting the byte at `offset` as already passed. On a line break
// this gives column 0 of the next line: in "a\nbc" offset 1 makes `end` 2 and the line start 2. On
// other bytes both agree, and at the end of the text this one gives the column of the last byte.
Position point_position(std::string_view text, std::size_t offset) {
    const std::size_t end = offset < text.size() ? offset + 1 : text.size();
    Position p;
    std::size_t line_start = 0;
    const char* base = text.data();
    for (const char* q = base; (q = static_cast<const char*>(std::memchr(q, '\n', base + end - q)));) {
        ++p.line;
        ++q;
        line_start = static_cast<std::size_t>(q - base);
    }
    p.column = end - line_start;
    return p;
}

// ---- Parser -----------------------------------------------------------------

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at p (p < end, *p >= 0x80), or 0. The
// string loop's own inline copy of utf8::valid_sequence: a call per byte
// costs a quarter of the parse speed on non-ASCII text.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    // Bytes 0x80 to 0xC1 and from 0xF5 on fall through to 0: they are continuations, overlong
    // leads or beyond Unicode. E2 82 AC passes both continuation tests and gives 3.
    const unsigned char c = p[0];
    const std::size_t avail = static_cast<std::size_t>(end - p);
    // Checks the bound before reading, so a sequence cut off by the end of the text counts as
    // invalid.
    auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // After F0 a second byte below 90 would be an overlong form; after F4 one from 90 on would
        // exceed U+10FFFF.
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal literal whose conversion is out of range is tiny rather
// than huge: its decimal exponent (adjusted for the digits before the point)
// is not positive.
bool underflows(const char* start, const char* stop) {
    // Expects a literal that scan_number() has accepted, so a digit is sure to follow the exponent
    // letter and its sign.
    const char* q = start;
    if (*q == '-') ++q;
    long long int_digits = 0;
    bool nonzero_seen = false;
    long long leading_frac_zeros = 0;
    while (q != stop && digit(*q)) {
        // Counts digits from the first non-zero one, so a lone 0 before the point adds nothing to
        // the magnitude.
        if (*q != '0' || nonzero_seen) {
            nonzero_seen = true;
            ++int_digits;
        }
        ++q;
    }
    if (q != stop && *q == '.') {
        ++q;
        while (q != stop && digit(*q)) {
            if (!nonzero_seen) {
                if (*q == '0')
                    ++leading_frac_zeros;
                else
                    nonzero_seen = true;
            }
            ++q;
        }
    }
    long long exp = 0;
    if (q != stop && (*q == 'e' || *q == 'E')) {
        ++q;
        bool neg = false;
        if (*q == '+' || *q == '-') neg = *q++ == '-';
        while (q != stop && digit(*q)) {
            // Stops growing once past 100000000, so a very long exponent cannot overflow `exp`; at
            // that size its exact value no longer matters for the sign of an ordinary literal's
            // magnitude.
            if (exp < 100000000) exp = exp * 10 + (*q - '0');
            ++q;
        }
        if (neg) exp = -exp;
    }
    // The number is 0.d... times ten to this power. 1e-400 gives 1 - 400 = -399 and is tiny;
    // 0.001e400 has two zeros after the point, gives 400 - 2 = 398 and is huge.
    const long long magnitude = int_digits > 0 ? int_digits + exp : exp - leading_frac_zeros;
    return magnitude <= 0;
}

}  // namespace

// The scanner keeps no line count while it runs; the failure functions derive line and column from
// the byte offset, so that cost falls on failing input alone.
void Scanner::fail_at(const char* where, const char* reason) const {
    fail_at(static_cast<std::size_t>(where - begin_), std::string(reason));
}

void Scanner::fail_at(std::size_t offset, std::string reason) const {
    throw Error(std::move(reason), position_at(text_, offset), offset);
}

void Scanner::fail_eof(const char* reason) const {
    // Just past the last character.
    throw Error(reason, position_at(text_, text_.size()), text_.size());
}

// Reports the first byte that differs: "trux" fails at offset 3. What follows the word is left to
// the caller, so "truex" is refused by whatever expects a comma, a bracket or the end next.
void Scanner::literal(std::string_view word) {
    for (const char c : word) {
        if (p_ == end_) fail_eof("EOF while parsing a value");
        if (*p_ != c) fail_at(p_, "expected ident");
        ++p_;
    }
}

// Expects the opening quotation mark to be consumed. Reading and skipping share one scan, so a
// skipped string has to meet the same rules as one that is kept.
void Scanner::string_body(std::string& out) { scan_string(&out); }

void Scanner::skip_string_body() { scan_string(nullptr); }

void Scanner::scan_string(std::string* out) {
    // Escapes are decoded even while skipping, because decoding is what checks them. The buffer is
    // emptied after each escape, so it stays small however long the string is.
    std::string discarded;  // escapes of a skipped string
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const auto* uend = reinterpret_cast<const unsigned char*>(end_);
    // Start of the bytes not yet copied. Ordinary text goes out in whole runs, at an escape or at
    // the closing quotation mark.
    const unsigned char* run = u;
    for (;;) {
        // Whatever is not a quotation mark, a byte from 0x80 on or a control character is taken
        // for a backslash below, so this step must stop nowhere else but at the end.
        u += plain_run(reinterpret_cast<const char*>(u), end_);
        if (u == uend) {
            p_ = end_;
            fail_eof("EOF while parsing a string");
        }
        const unsigned char c = *u;
        if (c == '"') {
            if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(u - run));
            p_ = reinterpret_cast<const char*>(u + 1);
            return;
        }
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(u, uend);
            if (n == 0) fail_at(reinterpret_cast<const char*>(u), "invalid unicode code point");
            // A valid sequence stays part of the current run and is copied with it later.
            u += n;
            continue;
        }
        if (c < 0x20)
            fail_at(reinterpret_cast<const char*>(u), "control character (\\u0000-\\u001F) found while parsing a string");
        // Backslash.
        if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(u - run));
        // The scan works on the local pointer; p_ has to be brought up to date before escape()
        // reads through it, and the new position is taken back afterwards.
        p_ = reinterpret_cast<const char*>(u + 1);
        escape(out ? *out : discarded);
        if (!out) discarded.clear();
        u = reinterpret_cast<const unsigned char*>(p_);
        // Starts the next run behind the escape, so its source characters are not copied along
        // with what it decoded to.
        run = u;
    }
}

// Decodes one escape, with p_ just behind the backslash, and leaves p_ behind the last character
// used.
void Scanner::escape(std::string& out) {
    if (p_ == end_) fail_eof("EOF while parsing a string");
    const char c = *p_++;
    switch (c) {
    case '"': out += '"'; return;
    case '\\': out += '\\'; return;
    case '/': out += '/'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case 'u': break;
    // The character is already consumed, hence the step back to name it. The call throws, so just
    // the `u` case reaches the code below.
    default: fail_at(p_ - 1, "invalid escape");
    }
    char32_t cp = hex4();
    // A trailing surrogate cannot come first. hex4() has moved past the digits, so the error names
    // the last of them.
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at(p_ - 1, "invalid unicode code point");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        // With fewer than two bytes left, the text may merely have ended early, either directly or
        // after a backslash; another character there means the second half is missing.
        if (end_ - p_ < 2) {
            if (p_ == end_ || (*p_ == '\\' && p_ + 1 == end_)) fail_eof("unexpected end of hex escape");
            fail_at(p_, "lone leading surrogate in hex escape");
        }
        if (p_[0] != '\\' || p_[1] != 'u') fail_at(p_, "lone leading surrogate in hex escape");
        p_ += 2;
        const char32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail_at(p_ - 1, "invalid unicode code point");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, cp);
}

// Takes exactly four digits in either case, so 00e9 gives 0xE9 and a fifth digit would be ordinary
// text.
char32_t Scanner::hex4() {
    char32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) fail_eof("unexpected end of hex escape");
        const int h = hex_value(*p_);
        if (h < 0) fail_at(p_, "invalid escape");
        cp = cp * 16 + static_cast<char32_t>(h);
        ++p_;
    }
    return cp;
}

// Checks the grammar and classifies the number without converting it. The caller must have seen a
// minus sign or a digit at p_, since the first byte is read unchecked; p_ moves once the whole
// number is accepted.
Scanner::NumberForm Scanner::scan_number() {
    const char* p = p_;  // kept in a register; failures name their own byte
    const auto digit_at = [&](const char* q) { return q != end_ && digit(*q); };
    if (*p == '-') ++p;
    if (p == end_) fail_eof("EOF while parsing a value");
    if (!digit(*p)) fail_at(p, "invalid number");
    const char* digits = p;
    if (*p == '0') {
        ++p;
        // A leading zero stands alone: 0, 0.5 and 0e1 pass, while 01 fails at its second digit.
        if (digit_at(p)) fail_at(p, "invalid number");
    } else {
        while (digit_at(p)) ++p;
    }
    bool is_float = false;
    if (p != end_ && *p == '.') {
        is_float = true;
        ++p;
        if (p == end_) fail_eof("EOF while parsing a value");
        if (!digit(*p)) fail_at(p, "invalid number");
        while (digit_at(p)) ++p;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        is_float = true;
        ++p;
        if (p != end_ && (*p == '+' || *p == '-')) ++p;
        if (p == end_) fail_eof("EOF while parsing a value");
        if (!digit(*p)) fail_at(p, "invalid number");
        while (digit_at(p)) ++p;
    }
    // Counted without the sign. For a number with a fraction or exponent this includes those parts
    // too, but then the count is not used.
    const std::ptrdiff_t integer_digits = p - digits;
    p_ = p;
    if (is_float) return NumberForm::Float;
    // The largest number of 19 digits, 9999999999999999999, is below 2^64, so it can be summed
    // without an overflow check. Twenty digits may or may not fit.
    return integer_digits <= 19 ? NumberForm::ShortInteger : NumberForm::LongInteger;
}

// Integers stay exact when they fit 64 bits and become floating point otherwise, so a long integer
// loses digits but is not refused for its length alone.
Value Scanner::number() {
    const char* start = p_;
    const NumberForm form = scan_number();
    if (form != NumberForm::Float) {
        const bool negative = *start == '-';
        std::uint64_t mag = 0;
        bool overflow = false;
        const char* q = start + (negative ? 1 : 0);
        if (form == NumberForm::ShortInteger) {
            for (; q != p_; ++q) mag = mag * 10 + static_cast<std::uint64_t>(*q - '0');  // 19 digits fit
        } else {
            for (; q != p_; ++q) {
                const auto d = static_cast<std::uint64_t>(*q - '0');
                // Tests before multiplying whether mag * 10 + d would pass the maximum. For
                // 18446744073709551616 the last step has mag 1844674407370955161 and d 6, while
                // the limit is 1844674407370955160, so it overflows; with a last digit of 5 the
                // limit is one higher and the number fits.
                if (mag > (UINT64_MAX - d) / 10) overflow = true;
                mag = mag * 10 + d;
            }
        }
        if (!overflow) {
            if (!negative) return Value(mag);
            // The magnitude 2^63 has no positive int64_t to negate, so it is mapped to INT64_MIN
            // directly.
            if (mag != 0 && mag <= std::uint64_t{1} << 63)
                return Value(mag == std::uint64_t{1} << 63 ? INT64_MIN : -static_cast<std::int64_t>(mag));
            // "-0" and integers below the negative range are floating point.
        }
    }
    return Value(to_double(start, p_));
}

// The conversion's result is dropped; it runs for its range check, so 1e400 is refused here just
// as number() refuses it.
void Scanner::skip_number() {
    const char* start = p_;
    // Integers of up to 19 digits always read; the others may be out of range.
    if (scan_number() != NumberForm::ShortInteger) to_double(start, p_);
}

double Scanner::to_double(const char* start, const char* stop) const {
    double d = 0;
    // Does not depend on the locale, so the decimal point is a point everywhere.
    const auto r = std::from_chars(start, stop, d);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is out of range.
        if (!underflows(start, stop)) fail_at(start, "number out of range");
        return *start == '-' ? -0.0 : 0.0;
    }
    if (r.ec != std::errc() || r.ptr != stop) fail_at(start, "invalid number");
    if (!std::isfinite(d)) fail_at(start, "number out of range");
    return d;
}

namespace {

// Builds values from a scanner; lists collect their elements on shared
// stacks and move them into containers of exactly their size.
class ValueReader {
public:
    explicit ValueReader(Scanner& s) : s_(s) {}

    // Expects white space to be skipped already, so the offset taken here is that of the value's
    // first byte. locate() later depends on it.
    Value value() {
        if (s_.eof()) s_.fail_eof("EOF while parsing a value");
        const std::size_t at = s_.offset();
        Value v = value_here();  // built in place
        v.set_offset(at);
        return v;
    }

private:
    Value value_here() {
        Scanner& s = s_;
        switch (s.peek()) {
        case '{': return object();
        case '[': return array();
        case '"': {
            // string_body() starts behind the opening quotation mark.
            s.advance();
            std::string str;
            s.string_body(str);
            return Value(std::move(str));
        }
        case 't': s.literal("true"); return Value(true);
        case 'f': s.literal("false"); return Value(false);
        case 'n': s.literal("null"); return Value();
        default:
            if (s.peek() != '-' && !digit(s.peek())) s.fail_here("expected value");
            return s.number();
        }
    }

    Value array() {
        Scanner& s = s_;
        // Paired with leave() after the closing bracket; an error in between ends the whole parse
        // and leaves the pair open.
        s.enter();
        s.advance();
        // Elements of this list lie from here to the top of the stack; those below belong to lists
        // still open around it. It is an index because nested pushes may reallocate the vector.
        // For [1,[2,3]] the inner list has base 1, takes 2 and 3 away, and is then pushed behind
        // the 1.
        const std::size_t base = values_.size();
        s.skip_ws();
        if (s.eof()) s.fail_eof("EOF while parsing a list");
        if (s.peek() == ']') {
            s.advance();
        } else {
            for (;;) {
                values_.push_back(value());
                s.skip_ws();
                if (s.eof()) s.fail_eof("EOF while parsing a list");
                if (s.peek() == ',') {
                    s.advance();
                    s.skip_ws();
                    if (s.eof()) s.fail_eof("EOF while parsing a list");
                    // Seen right after a comma, so the bracket is refused here with its own
                    // message instead of failing as a missing value.
                    if (s.peek() == ']') s.fail_here("trailing comma");
                    continue;
                }
                if (s.peek() == ']') {
                    s.advance();
                    break;
                }
                s.fail_here("expected `,` or `]`");
            }
        }
        s.leave();
        Array a(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(base)),
                std::make_move_iterator(values_.end()));
        // Drops the moved-from elements but keeps the capacity, so later lists can fill the same
        // memory.
        values_.resize(base);
        return Value(std::move(a));
    }

    Value object() {
        Scanner& s = s_;
        s.enter();
        s.advance();
        const std::size_t base = members_.size();
        s.skip_ws();
        // The end of the text is left to the first check in the loop, which reports it.
        if (!s.eof() && s.peek() == '}') {
            s.advance();
        } else {
            for (;;) {
                if (s.eof()) s.fail_eof("EOF while parsing an object");
                if (s.peek() != '"') s.fail_here("key must be a string");
                s.advance();
                std::string key;
                s.string_body(key);
                s.skip_ws();
                if (s.eof()) s.fail_eof("EOF while parsing an object");
                if (s.peek() != ':') s.fail_here("expected `:`");
                s.advance();
                s.skip_ws();
                // Finished before the member is pushed: objects nested in the value use the same
                // stack and must have cleared their own members from it by then. The key waits in
                // its local string.
                Value v = value();
                members_.emplace_back(std::move(key), std::move(v));
                s.skip_ws();
                if (s.eof()) s.fail_eof("EOF while parsing an object");
                if (s.peek() == ',') {
                    s.advance();
                    s.skip_ws();
                    // At the end of the text this falls through to the check at the top of the
                    // loop.
                    if (!s.eof() && s.peek() == '}') s.fail_here("trailing comma");
                    continue;
                }
                if (s.peek() == '}') {
                    s.advance();
                    break;
                }
                s.fail_here("expected `,` or `}`");
            }
        }
        s.leave();
        std::vector<Object::Member> m(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
                                      std::make_move_iterator(members_.end()));
        members_.resize(base);
        // Members arrive in text order, which lets the last of equal keys win: {"a":1,"a":2} keeps
        // 2.
        return Value(Object::from_members(std::move(m)));
    }

    // The stacks last for one Scanner::value() call. An exception may leave elements on them,
    // which go with the reader.
    Scanner& s_;
    std::vector<Value> values_;
    std::vector<Object::Member> members_;
};

}  // namespace

Value Scanner::value() { return ValueReader(*this).value(); }

// Checks one value and moves past it without building anything or calling itself: an open level
// costs one byte in `open` instead of a stack frame. For [1,{"a":2}] that string goes from "[" to
// "[{", back to "[" and to empty, where the function returns.
void Scanner::skip_value() {
    // One byte per open level: '[' or '{'.
    std::string open;
    for (;;) {
        // At a value.
        skip_ws();
        if (eof()) fail_eof("EOF while parsing a value");
        switch (peek()) {
        case '[':
            advance();
            skip_ws();
            if (eof()) fail_eof("EOF while parsing a list");
            if (peek() != ']') {
                // A filled list stays open and the loop goes round for its first element; an empty
                // one is already a finished value and goes on below.
                open += '[';
                continue;
            }
            advance();
            break;
        case '{':
            advance();
            skip_ws();
            if (eof()) fail_eof("EOF while parsing an object");
            if (peek() != '}') {
                open += '{';
                // Leaves the scanner behind the colon, so the next round starts at the member's
                // value.
                skip_key();
                continue;
            }
            advance();
            break;
        case '"':
            advance();
            skip_string_body();
            break;
        case 't': literal("true"); break;
        case 'f': literal("false"); break;
        case 'n': literal("null"); break;
        default:
            if (peek() == '-' || digit(peek())) {
                skip_number();
            } else {
                fail_here("expected value");
            }
        }
        // After a value: close levels until one goes on with a comma.
        for (;;) {
            // No open level means the value just finished was the one to skip. White space behind
            // it is left in place.
            if (open.empty()) return;
            const bool list = open.back() == '[';
            skip_ws();
            if (eof()) fail_eof(list ? "EOF while parsing a list" : "EOF while parsing an object");
            const char c = peek();
            if (c == (list ? ']' : '}')) {
                advance();
                open.pop_back();
                // The closed list or object is itself a value in the level around it, so the same
                // questions are asked again there.
                continue;
            }
            if (c != ',') fail_here(list ? "expected `,` or `]`" : "expected `,` or `}`");
            advance();
            skip_ws();
            if (list) {
                if (eof()) fail_eof("EOF while parsing a list");
                if (peek() == ']') fail_here("trailing comma");
            } else {
                if (!eof() && peek() == '}') fail_here("trailing comma");
                skip_key();
            }
            // Leaves the inner loop with a value expected next, in a list behind the comma and in
            // an object behind the next key's colon.
            break;
        }
    }
}

// At a member's key (white space skipped): past its colon.
void Scanner::skip_key() {
    if (eof()) fail_eof("EOF while parsing an object");
    if (peek() != '"') fail_here("key must be a string");
    advance();
    skip_string_body();
    skip_ws();
    if (eof()) fail_eof("EOF while parsing an object");
    if (peek() != ':') fail_here("expected `:`");
    advance();
}

// Ends in an exception on every path. Scalars are read so the message can quote them: a string x
// where u32 is expected gives: invalid type: string "x", expected u32. A scalar that is itself
// malformed throws its syntax error instead.
void Scanner::invalid_type_here(std::string_view expected) {
    skip_ws();
    if (eof()) fail_eof("EOF while parsing a value");
    // Taken before the value is read, since reading moves the scanner on while the error belongs
    // at its start.
    const std::size_t at = offset();
    Value v;
    switch (peek()) {
    case '"': {
        advance();
        std::string str;
        string_body(str);
        v = Value(std::move(str));
        break;
    }
    case '[': v = Value(Array{}); break;
    case '{': v = Value(Object{}); break;
    case 't': literal("true"); v = Value(true); break;
    case 'f': literal("false"); v = Value(false); break;
    case 'n': literal("null"); break;
    default:
        if (peek() == '-' || digit(peek())) {
            v = number();
        } else {
            fail_here("expected value");
        }
    }
    fail_at(at, "invalid type: " + unexpected(v) + ", expected " + std::string(expected));
}

// The text must hold exactly one value, with white space allowed on both sides; "1 2" fails at the
// 2.
Value parse(std::string_view text, std::size_t max_depth) {
    Scanner s(text, max_depth);
    s.skip_ws();
    Value v = s.value();
    s.skip_ws();
    if (!s.eof()) s.fail_here("trailing characters");
    return v;
}


// ---- Typed reading ----------------------------------------------------------

namespace {

// Offset of the last character of the value starting at `offset` in text
// that is known to be valid JSON.
std::size_t value_end(std::string_view text, std::size_t offset) {
    std::size_t i = offset;
    if (i >= text.size()) return text.size();
    const char c = text[i];
    if (c == '"') {
        for (++i; i < text.size(); ++i) {
            if (text[i] == '\\') {
                // Steps over the escaped character, so an escaped quotation mark does not end the
                // string.
                ++i;
            } else if (text[i] == '"') {
                return i;
            }
        }
        return text.size();
    }
    if (c == '[' || c == '{') {
        // The scan begins on the opening bracket, which raises the depth to 1; the bracket that
        // brings it back to 0 is the end. Both kinds share one counter because valid JSON pairs
        // them. Brackets inside strings do not count: in [1,"]"] the result is 6, not 4.
        std::size_t depth = 0;
        bool in_string = false;
        for (; i < text.size(); ++i) {
            const char d = text[i];
            if (in_string) {
                if (d == '\\')
                    ++i;
                else if (d == '"')
                    in_string = false;
            } else if (d == '"') {
                in_string = true;
            } else if (d == '[' || d == '{') {
                ++depth;
            } else if (d == ']' || d == '}') {
                if (--depth == 0) return i;
            }
        }
        return text.size();
    }
    while (i + 1 < text.size() && std::strchr(",]} \t\r\n", text[i + 1]) == nullptr) ++i;
    // Stands on the last character before a separator or the end: for 12 followed by a comma it is
    // the offset of the 2.
    return i;
}

}  // namespace

// Needs the very text the node was read from, as the node's offset counts bytes in it. At::End is
// found by scanning the value again, a cost paid just for an error.
Error locate(std::string_view text, const TypeError& e) {
    const std::size_t start = e.node().offset();
    const std::size_t where = e.at() == At::Start ? start : value_end(text, start);
    return Error(e.reason(), position_at(text, where), where);
}

std::string unexpected(const Value& v) {
    std::string out;
    switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return *v.if_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(*v.if_unsigned()) + "`";
    case Kind::Negative: return "integer `" + std::to_string(*v.if_negative()) + "`";
    case Kind::Float:
        out = "floating point `";
        // Written as in JSON output, so 1.0 shows as 1.0 and cannot be mistaken for an integer.
        append_double(out, *v.if_float());
        out += '`';
        return out;
    case Kind::String:
        out = "string ";
        append_debug_string(out, *v.if_string());
        return out;
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    return out;
}

// The typed readers' failures end here: the exception carries the node and which end of it to
// point at, while line and column are left to locate().
void fail(const Value& node, At at, std::string reason) { throw TypeError(std::move(reason), node, at); }

void invalid_type(const Value& v, std::string_view expected) {
    fail(v, At::Start, "invalid type: " + unexpected(v) + ", expected " + std::string(expected));
}

void invalid_value(const Value& v, std::string_view expected) {
    fail(v, At::Start, "invalid value: " + unexpected(v) + ", expected " + std::string(expected));
}

// Points to the closing bracket of the list, where a further element would have had to come.
void invalid_length(const Value& array, std::size_t length, std::string_view expected) {
    fail(array, At::End, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

void missing_field(const Value& object, std::string_view field) {
    fail(object, At::End, "missing field `" + std::string(field) + "`");
}

namespace {

// Callers handle an empty list themselves. One name gives `a`, two give `a` or `b`, and three give
// one of `a`, `b`, `c`.
std::string one_of(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1) return "`" + std::string(names[0]) + "`";
    if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

}  // namespace

void unknown_variant(const Value& tag, std::string_view name, std::span<const std::string_view> variants) {
    std::string reason = "unknown variant `" + std::string(name) + "`, ";
    reason += variants.empty() ? "there are no variants" : "expected " + one_of(variants);
    fail(tag, At::End, std::move(reason));
}

// A member's key is a plain string without an offset of its own, so the error is placed at the
// start of `key_owner` and the name appears in the message.
void unknown_field(const Value& key_owner, std::string_view name, std::span<const std::string_view> fields) {
    std::string reason = "unknown field `" + std::string(name) + "`, ";
    reason += fields.empty() ? "there are no fields" : "expected " + one_of(fields);
    fail(key_owner, At::Start, std::move(reason));
}

// Wrong range and wrong type are told apart: 9223372036854775808 is an invalid value, while 1.0 is
// an invalid type, for floating point is not converted even when whole. -0 counts as floating
// point too.
std::int64_t read_i64(const Value& v) {
    if (const auto* u = v.if_unsigned()) {
        if (*u > static_cast<std::uint64_t>(INT64_MAX)) invalid_value(v, "i64");
        return static_cast<std::int64_t>(*u);
    }
    if (const auto* n = v.if_negative()) return *n;
    invalid_type(v, "i64");
}

std::uint64_t read_u64(const Value& v) {
    if (const auto* u = v.if_unsigned()) return *u;
    // A negative integer has the right type but the wrong range, hence the different message.
    if (v.if_negative()) invalid_value(v, "u64");
    invalid_type(v, "u64");
}

std::uint32_t read_u32(const Value& v) {
    if (const auto* u = v.if_unsigned()) {
        if (*u > UINT32_MAX) invalid_value(v, "u32");
        return static_cast<std::uint32_t>(*u);
    }
    if (v.if_negative()) invalid_value(v, "u32");
    invalid_type(v, "u32");
}

// Accepts integers as well, so 3 and 3.0 read alike; beyond 2^53 an integer may be rounded.
double read_f64(const Value& v) {
    if (const auto* d = v.if_float()) return *d;
    if (const auto* u = v.if_unsigned()) return static_cast<double>(*u);
    if (const auto* n = v.if_negative()) return static_cast<double>(*n);
    invalid_type(v, "f64");
}

bool read_bool(const Value& v) {
    if (const auto* b = v.if_bool()) return *b;
    invalid_type(v, "a boolean");
}

// The reference points into the node and is good as long as the node keeps its string.
const std::string& read_string(const Value& v) {
    if (const auto* s = v.if_string()) return *s;
    invalid_type(v, "a string");
}

// Moves the text out and so saves a copy; the node remains a string, but its content is not to be
// relied on afterwards.
std::string take_string(Value& v) {
    if (auto* s = v.if_string()) return std::move(*s);
    invalid_type(v, "a string");
}

// Returns the node's own list for changing, so a caller can move elements out of it.
Array& read_array(Value& v, std::string_view expected) {
    if (auto* a = v.if_array()) return *a;
    invalid_type(v, expected);
}

Object& read_object(Value& v, std::string_view expected) {
    if (auto* o = v.if_object()) return *o;
    invalid_type(v, expected);
}

// Returns the index of the name in `variants`, so the order of that list must match what the
// caller makes of the number. Names are compared exactly, upper and lower case included.
std::size_t read_variant(const Value& tag, std::span<const std::string_view> variants, std::string_view expected) {
    const std::string* s = tag.if_string();
    if (!s) invalid_type(tag, expected);
    for (std::size_t i = 0; i < variants.size(); ++i)
        if (variants[i] == *s) return i;
    unknown_variant(tag, *s, variants);
}

std::string tuple_expectation(std::size_t n) { return "a tuple of size " + std::to_string(n); }

// One takes the singular; 0 gives "0 elements in sequence".
std::string elements_in_sequence(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

// ---- Writing ----------------------------------------------------------------

namespace {

// 0: written as is; 1: needs an escape.
constexpr std::array<std::uint8_t, 256> kEscape = [] {
    std::array<std::uint8_t, 256> t{};
    // 0x7F and the bytes from 0x80 on stay 0, so UTF-8 text is copied unchanged.
    for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c == '"' || c == '\\') ? 1 : 0;
    return t;
}();

}  // namespace

void append_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    // Start of the bytes not yet written; they go out together when an escape or the end is
    // reached.
    const char* run = p;
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (!kEscape[c]) {
            ++p;
            continue;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(esc, 6);
        }
        }
        run = ++p;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out += '"';
}

void append_double(std::string& out, double d) {
    // JSON has no infinity or NaN, so such a number reads back as null.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    // Gives the shortest digits that read back as the same double. These take far fewer than 64
    // characters, so the buffer cannot run out.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    const char* const begin = buf;
    const char* const end = r.ptr;
    const char* e = std::find(begin, end, 'e');
    if (e == end) {
        out.append(begin, end);
        // Keeps a whole number floating point when read again: 3.0 is written as 3.0, as a plain 3
        // would come back as an integer.
        if (std::find(begin, end, '.') == end) out += ".0";
        return;
    }
    // Exponent without "+" or leading zeros: 1e300, 5e-324.
    out.append(begin, e + 1);
    // Removes the plus sign and zeros but leaves the last digit: 1e+30 becomes 1e30 and 1e-07
    // becomes 1e-7.
    const char* q = e + 1;
    if (*q == '+') {
        ++q;
    } else if (*q == '-') {
        out += '-';
        ++q;
    }
    while (q + 1 < end && *q == '0') ++q;
    out.append(q, end);
}

namespace {

// Writes a tree and, on the way, notes the line and column of one chosen node. The output string
// must be empty at the start, because offsets are counted from its size. With a size limit the
// text beyond it is dropped while writing, yet still counted.
class ValueWriter {
public:
    ValueWriter(std::string& out, bool pretty, const Value* anchor, At at, std::size_t max_size)
        : out_(out), pretty_(pretty), anchor_(anchor), at_(at), max_(max_size) {}

    void write(const Value& v, std::size_t depth) {
        // Bounds the recursion for trees built in code, which have not been through a parser's
        // depth limit.
        if (depth > kMaxDepth + 1) throw veltro::Error("recursion limit exceeded");
        // The node is recognised by its address, so the anchor has to be a node of this very tree;
        // an equal copy is not found. A null anchor matches nothing.
        if (&v == anchor_ && at_ == At::Start) mark(size());
        switch (v.kind()) {
        case Kind::Null: out_ += "null"; break;
        case Kind::Bool: out_ += *v.if_bool() ? "true" : "false"; break;
        case Kind::Unsigned: number(*v.if_unsigned()); break;
        case Kind::Negative: number(*v.if_negative()); break;
        case Kind::Float: append_double(out_, *v.if_float()); break;
        case Kind::String: append_string(out_, *v.if_string()); break;
        case Kind::Array: {
            const Array& a = *v.if_array();
            out_ += '[';
            // Empty lists and objects stay on one line as a pair of brackets, in pretty output
            // too.
            if (!a.empty()) {
                for (std::size_t i = 0; i < a.size(); ++i) {
                    if (i) out_ += ',';
                    newline(depth + 1);
                    write(a[i], depth + 1);
                }
                newline(depth);
            }
            out_ += ']';
            break;
        }
        case Kind::Object: {
            const Object& o = *v.if_object();
            out_ += '{';
            if (!o.empty()) {
                bool first = true;
                for (const auto& [key, value] : o) {
                    if (!first) out_ += ',';
                    first = false;
                    newline(depth + 1);
                    append_string(out_, key);
                    out_ += pretty_ ? ": " : ":";
                    write(value, depth + 1);
                }
                newline(depth);
            }
            out_ += '}';
            break;
        }
        }
        // The node's last byte has just been written, so its offset is one less than the size.
        if (&v == anchor_ && at_ == At::End) mark(size() - 1);
    }

    // Drops what lies beyond the size limit; returns the size of the whole.
    std::size_t finish() {
        // Taken before the cut, which does not update the count of dropped bytes; for that reason
        // this is called once, after the writing.
        const std::size_t full = size();
        if (out_.size() > max_) out_.resize(max_);
        // A text that fits ends on a whole character already and is left alone.
        if (full > out_.size()) drop_partial_character();
        return full;
    }

    Position anchor_position() const { return anchor_position_; }

private:
    // Removes a UTF-8 sequence that the cut left incomplete at the end.
    void drop_partial_character() {
        std::size_t i = out_.size();
        std::size_t continuation = 0;
        while (i > 0 && continuation < 3 && (static_cast<unsigned char>(out_[i - 1]) & 0xC0) == 0x80) {
            --i;
            ++continuation;
        }
        if (i == 0) return;
        const auto lead = static_cast<unsigned char>(out_[i - 1]);
        // Number of continuation bytes the lead byte asks for. If E2 82 AC is cut after two bytes,
        // E2 needs 2 and has 1, so both go; with all three present nothing is removed.
        const std::size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (need > continuation) out_.resize(i - 1);
    }

    // Size of the whole text written so far, dropped bytes included.
    std::size_t size() const { return out_.size() + dropped_; }

    template <class N>
    void number(N n) {
        // The longest integers, such as -9223372036854775808, take 20 characters, so the
        // conversion fits.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, r.ptr);
    }
    void newline(std::size_t depth) {
        if (!pretty_) return;
        out_ += '\n';
        ++line_;
        // Uses the full size with dropped bytes, so columns stay right beyond the limit.
        line_start_ = size();
        out_.append(2 * depth, ' ');
        // Cutting at each line break keeps memory near the limit plus one line. With a limit of 10
        // and 14 bytes held, 4 are added to the dropped count and the size still reads 14. The
        // first bytes do not change, because later text lands behind them and is cut in turn.
        if (out_.size() > max_) {
            dropped_ += out_.size() - max_;
            out_.resize(max_);
        }
    }
    // Line breaks only come from newline(), so the place of an offset on the
    // current line follows from the line count.
    void mark(std::size_t offset) { anchor_position_ = Position{line_, offset - line_start_ + 1}; }

    std::string& out_;
    bool pretty_;
    const Value* anchor_;
    At at_;
    std::size_t max_;
    std::size_t dropped_ = 0;
    // Line and line start describe the line being written, and mark() reads both, so newline() has
    // to update them together.
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    Position anchor_position_;
};

}  // namespace

// With SIZE_MAX as the limit nothing is dropped, so finish() is not needed.
std::string to_compact(const Value& v) {
    std::string out;
    ValueWriter(out, false, nullptr, At::Start, SIZE_MAX).write(v, 0);
    return out;
}

std::string to_pretty(const Value& v) {
    std::string out;
    ValueWriter(out, true, nullptr, At::Start, SIZE_MAX).write(v, 0);
    return out;
}

PrettyText to_pretty_at(const Value& v, const Value& anchor, At at, std::size_t max_size) {
    PrettyText result;
    ValueWriter w(result.text, true, &anchor, at, max_size);
    w.write(v, 0);
    result.full_size = w.finish();
    result.anchor = w.anchor_position();
    return result;
}

}  // namespace veltro::json
