// The rests of documents handed to the page in two parts. A long document
// goes to the page as its first part, enough for the first screens, and the
// page asks for the rest once it has drawn them: handing over a hundred
// megabytes of text takes seconds that the first screen need not wait for.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltro::desktop {

class DocumentRests {
public:
    // Holds a rest; returns the token the page asks for it with. The oldest
    // of more than kKept rests not asked for yet is dropped.
    std::string hold(std::string rest);
    // The rest of that token, taken out; nothing for any other token.
    std::optional<std::string> take(std::string_view token);

    static constexpr std::size_t kKept = 4;

private:
    std::mutex mutex_;
    std::size_t next_ = 0;
    std::deque<std::pair<std::string, std::string>> rests_;  // token, rest
};

}  // namespace veltro::desktop
