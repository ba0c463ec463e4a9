#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltro::md5 {

// MD5 of bytes (RFC 1321). Used to name media files by content, not for security.
std::array<std::uint8_t, 16> digest(std::string_view bytes);

// The digest as 32 lower-case hex digits.
std::string hex_digest(std::string_view bytes);

}  // namespace veltro::md5
