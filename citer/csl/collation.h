// Sort keys through ICU's collation of a locale. The collation library
// (libicui18n) is loaded when the first key is asked for: most runs never
// sort, and loading it at start costs every process a few milliseconds.
#pragma once

#include <string>
#include <thread>

struct UCollator;

namespace veltro::citer::csl {

class Collation {
public:
    // The collation of `lang` (a BCP 47 or ICU locale name), the root one
    // when ICU has none for it; secondary strength, digits compared as text.
    explicit Collation(std::string lang);
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // The key of UTF-8 `text`, without its terminating zero: keys compare
    // bytewise as their texts collate. Without ICU's collation, the text.
    std::string key(const std::string& text) const;

private:
    void open() const;

    std::string lang_;
    // Made on the first key.
    mutable bool opened_ = false;
    mutable UCollator* collator_ = nullptr;
};

// Loads the collation library and ICU's collation of `lang` on another
// thread while the caller goes on, so that the first key of a Collation of
// that language does not wait for them (loading takes milliseconds; ICU keeps
// what it loaded for the collators opened later). Waits for the loading when
// it goes. Only a head start: a key asked for earlier loads the same things
// itself.
class CollationPreload {
public:
    explicit CollationPreload(std::string lang);
    ~CollationPreload();
    CollationPreload(const CollationPreload&) = delete;
    CollationPreload& operator=(const CollationPreload&) = delete;

private:
    std::thread thread_;
};

}  // namespace veltro::citer::csl
