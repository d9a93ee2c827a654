// The fast encoders behind EncodedSprite::EncodeFast: one left-to-right sweep over each row,
// every record chosen from a short look at the pixels ahead with fixed thresholds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace picopak {

// Encodes `height` rows of `width` 8-bit pixels (row r at firstRow + r * stride) with the
// color key `key` (a palette index in its low byte, or NoColorKey) and returns the length of
// the stream in bytes, counted in 64 bits. Without a destination nothing is written; with one,
// the whole stream (prefix included, reserved word 0) is written there, and the destination
// must hold the length an earlier call without destination returned.
[[nodiscard]] std::uint64_t FastEncode8(const std::uint8_t* firstRow, std::ptrdiff_t stride,
                                        std::int32_t width, std::int32_t height, std::uint32_t key,
                                        std::uint8_t* destination);

// As FastEncode8 for 24-bit pixels (blue, green, red); `key` is 0x00RRGGBB or NoColorKey.
[[nodiscard]] std::uint64_t FastEncode24(const std::uint8_t* firstRow, std::ptrdiff_t stride,
                                         std::int32_t width, std::int32_t height, std::uint32_t key,
                                         std::uint8_t* destination);

}  // namespace picopak
