// Bytes held once and shared by everything that holds them: copies share
// one buffer, which never changes. Pictures referenced many times are held
// this way, so that each is read and kept once.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace veltro {

class SharedBytes {
public:
    SharedBytes() = default;
    SharedBytes(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    SharedBytes(const char* bytes) : SharedBytes(std::string(bytes)) {}

    std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
    operator std::string_view() const { return view(); }
    const char* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return size() == 0; }

    // Drops this holder's share.
    void reset() { bytes_.reset(); }

    // The buffer, the same for every copy: a key for telling shared bytes
    // apart without comparing them (nullptr when empty).
    const void* buffer() const { return bytes_.get(); }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.view() == b.view(); }
    friend std::ostream& operator<<(std::ostream& out, const SharedBytes& bytes) { return out << bytes.view(); }

private:
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace veltro
