// The sprite data stream: the pixels of one image as short records, row by row.
//
//   StreamPrefix  8 bytes: streamSize (u32, whole stream length), reserved (u32)
//   per row       records covering exactly `width` pixels, then EndOfRow
//   at the end    EndOfImage, the stream's last byte
//
//   opcode record          bytes                                        limits
//   0      TransparentRun  0, n                                         n >= 1
//   1      SolidRun        1, n, value (4 bytes: the pixel repeated)    n * B >= 4
//   2      LiteralRun      2, n, n*B pixel bytes                        n >= 4
//   3      MaskedRun       3, n, k, k*B pixel bytes, mask bytes, 0      1 <= n, k <= n,
//                                                                       set mask bits == k
//   4      EndOfRow        4                                            row holds width pixels
//   5      EndOfImage      5                                            after height rows, last
//
// B is the bytes per pixel (1 or 3). Mask byte g has bit j set when pixel 8g + j is opaque
// (takes the next stored pixel); every mask byte before the terminating 0 is non-zero, and
// trailing all-transparent groups have no byte. All numbers are little-endian.
#pragma once

#include <cstdint>

namespace picopak {

// The first byte of every record.
enum class Opcode : std::uint8_t {
  TransparentRun = 0,
  SolidRun = 1,
  LiteralRun = 2,
  MaskedRun = 3,
  EndOfRow = 4,
  EndOfImage = 5,
};

// The opcode as the byte that stands in a stream.
constexpr std::uint8_t OpcodeByte(Opcode opcode) {
  return static_cast<std::uint8_t>(opcode);
}

inline constexpr std::uint32_t kStreamPrefixSize = 8;
inline constexpr int kMaxRecordPixels = 255;

inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void StoreU64(std::uint8_t* p, std::uint64_t v) {
  StoreU32(p, static_cast<std::uint32_t>(v));
  StoreU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace picopak
