// Copies of the short pieces a stream is made of (the stored pixels of literal runs, masks),
// which are mostly short: overlapping fixed-size copies instead of a call. Units compiled for
// wider instruction sets include this file too, so everything here has internal linkage: each
// unit keeps its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picopak {
namespace {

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

// memcpy of 1 to 64 bytes as at most two overlapping fixed-size copies, without a call.
inline void CopyUpTo64(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
  if (bytes > 32) {
    std::memcpy(out, in, 32);
    std::memcpy(out + bytes - 32, in + bytes - 32, 32);
  } else if (bytes >= 4) {
    CopyAtLeast4(out, in, bytes);
  } else {
    out[0] = in[0];
    out[bytes / 2] = in[bytes / 2];
    out[bytes - 1] = in[bytes - 1];
  }
}

// memcpy of C to 4C bytes as four copies of C bytes, overlapping as the length needs, without
// a branch on the length: literal runs of every length in that range cost the same.
template <int C>
inline void CopyFourChunks(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
  const std::size_t second = bytes - C < C ? bytes - C : C;
  const std::size_t third = bytes > 2 * C ? bytes - 2 * C : 0;
  std::memcpy(out, in, C);
  std::memcpy(out + second, in + second, C);
  std::memcpy(out + third, in + third, C);
  std::memcpy(out + bytes - C, in + bytes - C, C);
}

}  // namespace
}  // namespace picopak
