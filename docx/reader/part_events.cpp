/*
 * Filters the raw XML events for the element readers, lends out the lists in which paragraph
 * children are gathered, and turns attribute values into numbers and flags. passes() asks
 * should_skip() about start tags, and next_after_skip() drops the rejected elements; the
 * alternates_ stack, keyed by depth, ties each mc:Choice to its mc:AlternateContent. Errors leave
 * through fail() as a ReaderFailure.
 */
#include "docx/reader/part_events.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace veltro::docx::reader {

namespace {

// Without a namespace for the event, the literal prefix "mc" is accepted instead.
bool is_mc(const Event& e) {
    return e.ns == PartEvents::kMarkupCompatibility || (e.ns.empty() && e.prefix == "mc");
}

// The length must exceed 8, so "PrChange" alone does not match but "pPrChange" does. The three
// names listed in full do not end in "PrChange".
bool is_property_change(std::string_view local) {
    return (local.size() > 8 && local.substr(local.size() - 8) == "PrChange") || local == "tblPrExChange" ||
           local == "tblGridChange" || local == "numberingChange";
}

}  // namespace

void fail(ReaderError error) { throw ReaderFailure(std::move(error)); }

void fail_missing_value(std::string_view element) {
    fail(ReaderError::xml_read_error("element " + std::string(element) + " has no value"));
}

// Has side effects: it records an AlternateContent and marks its Choice as taken. Call it once per
// start tag, or a first Choice would be rejected the second time.
bool PartEvents::should_skip(const Event& e) {
    if (is_property_change(e.local)) return true;
    if (!is_mc(e)) return false;
    if (e.local == "Fallback") return true;
    if (e.local == "Choice") {
        // depth() counts the Choice itself; its AlternateContent is one up.
        if (!alternates_.empty() && alternates_.back().depth + 1 == reader_.depth()) {
            if (alternates_.back().choice_taken) return true;
            alternates_.back().choice_taken = true;
        }
        return false;
    }
    if (e.local == "AlternateContent") alternates_.push_back({reader_.depth()});
    return false;
}

const Event& PartEvents::next_after_skip() {
    for (;;) {
        // A loop, since several skipped elements may follow each other, such as a second Choice
        // and then a Fallback.
        skip_element();
        const Event& e = reader_.next();
        if (passes(e)) return e;
    }
}

void PartEvents::fail_at(const Event& e) { fail(ReaderError::xml_read_error(e.text)); }

std::vector<ParagraphChild> PartEvents::ChildList::take_first() {
    std::vector<ParagraphChild> out(std::make_move_iterator(first_.begin()), std::make_move_iterator(first_.end()));
    // clear() keeps the vector's room for the next paragraph.
    first_.clear();
    return out;
}

ParagraphChildren PartEvents::ChildList::take() {
    size_ = 0;
    if (list_.empty()) return take_first();
    list_.shrink_to_fit();
    ParagraphChildren out = std::move(list_);
    // A moved-from list has no promised content, and emplace_back() relies on it being empty.
    list_.clear();
    return out;
}

void PartEvents::ChildList::clear() {
    size_ = 0;
    first_.clear();
    list_.clear();
}

PartEvents::ChildBuffer::ChildBuffer(PartEvents& events)
    : events_(events), buffer_([&]() -> ChildList& {
          auto& pool = events.child_buffers_;
          // Lists are held by pointer, so a nested paragraph that grows the pool does not move the
          // list an outer one is using.
          if (events.child_buffers_in_use_ == pool.size()) pool.push_back(std::make_unique<ChildList>());
          return *pool[events.child_buffers_in_use_++];
      }()) {}

PartEvents::ChildBuffer::~ChildBuffer() {
    // Also runs when a read fails midway, so the next user still gets an empty list.
    buffer_.clear();
    --events_.child_buffers_in_use_;
}

void PartEvents::skip_element() {
    const std::size_t base = reader_.depth();
    while (reader_.depth() >= base) {
        const Event& e = reader_.next();
        if (e.kind == EventKind::Error) fail(ReaderError::xml_read_error(e.text));
        if (e.kind == EventKind::EndDocument) fail(ReaderError::xml_read_error("unexpected end of document"));
    }
    // The end tag was read past passes(), so an AlternateContent skipped by its reader is dropped
    // here: recorded at depth 4, it goes once the depth is 3. Skipping one of its children ends at
    // depth 4 and keeps the entry.
    if (!alternates_.empty() && alternates_.back().depth > reader_.depth()) alternates_.pop_back();
}

void ElementContent::fail_at_end() { fail(ReaderError::xml_read_error("unexpected end of document")); }

const std::string* attribute(const Attributes& attributes, std::string_view local) {
    const std::string* found = nullptr;
    for (const auto& a : attributes) {
        if (a.local == local) found = &a.value;
    }
    return found;
}

const std::string* value_of(const Attributes& attributes) {
    return attribute(attributes, "val");
}

const std::string& required_value(const Attributes& attributes, std::string_view element) {
    const std::string* v = value_of(attributes);
    if (v == nullptr) fail_missing_value(element);
    return *v;
}

bool is_on(const Attributes& attributes) {
    const std::string* v = value_of(attributes);
    return v == nullptr || !(*v == "0" || *v == "false" || *v == "off");
}

std::uint64_t parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) fail(ReaderError::num_error(IntErrorKind::Empty));
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) fail(ReaderError::num_error(IntErrorKind::InvalidDigit));
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') fail(ReaderError::num_error(IntErrorKind::InvalidDigit));
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + d > max without computing it. With max 255 and value 25, d = 5 passes
        // as (255 - 5) / 10 is 25, while d = 6 gives 24 and overflows. The loop goes on after an
        // overflow, so a later bad character is still reported as InvalidDigit.
        if (value > (max - d) / 10) overflow = true;
        if (!overflow) value = value * 10 + d;
    }
    if (overflow) fail(ReaderError::num_error(IntErrorKind::PosOverflow));
    return value;
}

std::int64_t parse_signed(std::string_view text, std::int64_t min, std::int64_t max) {
    if (text.empty()) fail(ReaderError::num_error(IntErrorKind::Empty));
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) fail(ReaderError::num_error(IntErrorKind::InvalidDigit));
    // Adding 1 before negating keeps INT64_MIN representable; for INT32_MIN the limit is
    // 2147483648.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') fail(ReaderError::num_error(IntErrorKind::InvalidDigit));
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - d) / 10) overflow = true;
        if (!overflow) value = value * 10 + d;
    }
    if (overflow) fail(ReaderError::num_error(negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow));
    // Subtracting 1 first lets the magnitude 2^63 fit; zero is set apart because value - 1 would
    // wrap.
    if (negative) return value == 0 ? 0 : -static_cast<std::int64_t>(value - 1) - 1;
    return static_cast<std::int64_t>(value);
}

double parse_float(std::string_view text) {
    if (text.empty()) fail(ReaderError::num_float_error(FloatErrorKind::Empty));
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // The sign is already taken off, and from_chars would accept a second "-", so "--1" is
    // rejected here.
    if (body.empty() || body.front() == '+' || body.front() == '-') {
        fail(ReaderError::num_float_error(FloatErrorKind::Invalid));
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (end != body.data() + body.size()) fail(ReaderError::num_float_error(FloatErrorKind::Invalid));
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity and too small zero, as decimal parsers do.
        bool small = false;
        const auto e = body.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-') small = true;
        value = small ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        fail(ReaderError::num_float_error(FloatErrorKind::Invalid));
    }
    return negative ? -value : value;
}

std::int64_t float_to_i64(double value) {
    // NaN must go first, as it fails both comparisons below and would reach the cast, which is
    // undefined for values out of range.
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

}  // namespace veltro::docx::reader
