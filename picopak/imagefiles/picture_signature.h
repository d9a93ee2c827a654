// The first bytes by which picture files are told apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picopak {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline bool StartsLikeBmp(const std::uint8_t* data, std::size_t size) {
  return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

inline bool StartsLikePng(const std::uint8_t* data, std::size_t size) {
  return size >= sizeof kPngSignature &&
         std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

}  // namespace picopak
