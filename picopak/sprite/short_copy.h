// Copies of the stored pixels of literal runs, which are mostly short: overlapping fixed-size
// copies for up to 32 bytes instead of a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picopak {

// memcpy of `bytes` bytes, at least 8.
inline void CopyAtLeast8(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
  if (bytes <= 16) {
    std::memcpy(out, in, 8);
    std::memcpy(out + bytes - 8, in + bytes - 8, 8);
  } else if (bytes <= 32) {
    std::memcpy(out, in, 16);
    std::memcpy(out + bytes - 16, in + bytes - 16, 16);
  } else {
    std::memcpy(out, in, bytes);
  }
}

// memcpy of `bytes` bytes, at least 4.
inline void CopyAtLeast4(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
  if (bytes <= 8) {
    std::memcpy(out, in, 4);
    std::memcpy(out + bytes - 4, in + bytes - 4, 4);
  } else {
    CopyAtLeast8(out, in, bytes);
  }
}

}  // namespace picopak
