// What writing a document counted besides the document itself: the
// pictures that could not be embedded (by cause), the data: pictures that
// were, and the formulas that could not be converted. A plain record the
// caller owns and reports; the writer only adds to it.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltro::convert {

struct WriterCounts {
    std::uint64_t e_images = 0;             // pictures written as their Markdown text
    std::uint64_t e_images_data = 0;        // of those: data: URIs
    std::uint64_t e_images_denied = 0;      // files that may not be read
    std::uint64_t e_images_missing = 0;     // files not found
    std::uint64_t e_images_remote = 0;      // http: and https: pictures (never fetched)
    std::uint64_t e_images_unreadable = 0;  // files that are no picture, too big or not regular
    std::uint64_t e_math = 0;               // formulas written as their TeX text
    std::uint64_t i_images_data = 0;        // data: pictures embedded
    friend bool operator==(const WriterCounts&, const WriterCounts&) = default;
};

// The counters: key and member, in ascending byte order of the keys.
struct WriterCounter {
    std::string_view key;
    std::uint64_t WriterCounts::*member;
};
inline constexpr WriterCounter kWriterCounters[] = {
    {"e_images", &WriterCounts::e_images},
    {"e_images_data", &WriterCounts::e_images_data},
    {"e_images_denied", &WriterCounts::e_images_denied},
    {"e_images_missing", &WriterCounts::e_images_missing},
    {"e_images_remote", &WriterCounts::e_images_remote},
    {"e_images_unreadable", &WriterCounts::e_images_unreadable},
    {"e_math", &WriterCounts::e_math},
    {"i_images_data", &WriterCounts::i_images_data},
};

// Adds one to a counter of the caller's record, when there is one.
inline void count_one(WriterCounts* counts, std::uint64_t WriterCounts::*counter) {
    if (counts) ++(counts->*counter);
}

// Calls add(key, count) for each count that is not zero, in key order.
template <class Add>
void for_each_count(const WriterCounts& counts, Add&& add) {
    for (const WriterCounter& counter : kWriterCounters)
        if (const std::uint64_t count = counts.*counter.member; count != 0) add(counter.key, count);
}

}  // namespace veltro::convert
