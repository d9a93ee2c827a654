// Bit masks over 64 pixels of a row at a time, for the encoders' look-ahead: bit i of a mask
// describes pixel q + i (is it the key; does it equal the next pixel). Whole words of pixels are
// judged with a few vector compares instead of a branch per pixel.
//
// Everything here has internal linkage on purpose: a unit compiled for a wider instruction set
// gets its own copies, never shared with (or substituted for) those of a baseline unit.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "picopak/sprite/bit_counts.h"

#if defined(__SSE2__) && !defined(PICOPAK_SCALAR_CODEC)
#include <emmintrin.h>
#define PICOPAK_CODEC_SSE2 1
#endif
// A unit compiled for AVX2 compares 32 bytes at a time where pixels are single bytes.
#if defined(__AVX2__) && defined(PICOPAK_CODEC_SSE2)
#include <immintrin.h>
#define PICOPAK_CODEC_AVX2 1
#endif

namespace picopak {
namespace {

// The key value without a key: no pixel (of at most 24 bits) has it.
constexpr std::uint32_t kNoKeyValue = 0xFFFFFFFF;

// Pixel positions and counts within a row. Rows hold up to INT32_MAX pixels, and the
// look-ahead reaches up to 128 pixels past a position, so positions are 64-bit: no sum such as
// a window's next word or a stretch search's next step can overflow.
using Position = std::int64_t;

template <int B>
inline std::uint32_t LoadPixel(const std::uint8_t* row, Position x) {
  if constexpr (B == 1) {
    return row[x];
  } else {
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 3;
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
  }
}

// The key in the forms the masks compare against: the value, and with SSE2 the key repeated
// over 48 bytes (16 pixels of 3 bytes, or 48 of 1).
struct KeyMatcher {
  std::uint32_t value;
#if defined(PICOPAK_CODEC_SSE2)
  __m128i vectors[3];
#endif
#if defined(PICOPAK_CODEC_AVX2)
  __m256i wide;  // the first 32 bytes of the pattern
#endif
  KeyMatcher(std::uint32_t keyValue, int bytesPerPixel) : value(keyValue) {
#if defined(PICOPAK_CODEC_SSE2)
    alignas(16) std::uint8_t pattern[48];
    for (int b = 0; b < 48; ++b) {
      pattern[b] = static_cast<std::uint8_t>(keyValue >> (8 * (b % bytesPerPixel)));
    }
    for (int i = 0; i < 3; ++i) {
      vectors[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16 * i));
    }
#if defined(PICOPAK_CODEC_AVX2)
    wide = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern));
#endif
#else
    (void)bytesPerPixel;
#endif
  }
};

// Bit i set when pixel q + i is the key (0 when there is no key). Needs pixels q .. q + 63.
template <int B>
std::uint64_t KeyMask64(const std::uint8_t* row, Position q, const KeyMatcher& key);
// Bit i set when pixel q + i equals pixel q + i + 1. Needs pixels q .. q + 64.
template <int B>
std::uint64_t NextEqualMask64(const std::uint8_t* row, Position q);

// The same masks one pixel at a time, for pixels before `end` only (bits from `end` on are 0).
template <int B>
std::uint64_t KeyMaskBefore(const std::uint8_t* row, Position q, Position end,
                            std::uint32_t keyValue) {
  std::uint64_t mask = 0;
  for (Position i = 0; i < 64 && q + i < end; ++i) {
    mask |= static_cast<std::uint64_t>(LoadPixel<B>(row, q + i) == keyValue) << i;
  }
  return mask;
}

template <int B>
std::uint64_t NextEqualMaskBefore(const std::uint8_t* row, Position q, Position end) {
  std::uint64_t mask = 0;
  for (Position i = 0; i < 64 && q + i + 1 < end; ++i) {
    mask |= static_cast<std::uint64_t>(LoadPixel<B>(row, q + i) == LoadPixel<B>(row, q + i + 1))
            << i;
  }
  return mask;
}

#if defined(PICOPAK_CODEC_SSE2)

inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline std::uint64_t EqualBytes16(const std::uint8_t* a, __m128i b) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(a), b)));
}

// Keeps every third bit (0, 3, ..., 45) of a 48-bit mask, packed into 16 bits.
inline std::uint64_t EveryThirdBit(std::uint64_t x) {
  x &= 0x1249249249249249ull;
  x = (x ^ (x >> 2)) & 0x10C30C30C30C30C3ull;
  x = (x ^ (x >> 4)) & 0x100F00F00F00F00Full;
  x = (x ^ (x >> 8)) & 0x001F0000FF0000FFull;
  x = (x ^ (x >> 16)) & 0x001F00000000FFFFull;
  x = (x ^ (x >> 32)) & 0x00000000001FFFFFull;
  return x;
}

// A pixel of 3 bytes matches when all its 3 byte flags are set. Long runs of the key or of
// one color give all or none of the 48 flags, which need no packing.
inline std::uint64_t PixelsFromByteFlags(std::uint64_t flags) {
  if (flags == 0xFFFFFFFFFFFFull) return 0xFFFF;
  if (flags == 0) return 0;
  return EveryThirdBit(flags & (flags >> 1) & (flags >> 2));
}

#if defined(PICOPAK_CODEC_AVX2)

inline std::uint64_t EqualBytes32(const std::uint8_t* a, __m256i b) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, b)));
}

inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <>
inline std::uint64_t KeyMask64<1>(const std::uint8_t* row, Position q, const KeyMatcher& key) {
  if (key.value == kNoKeyValue) return 0;
  const std::uint8_t* p = row + q;
  return EqualBytes32(p, key.wide) | EqualBytes32(p + 32, key.wide) << 32;
}

template <>
inline std::uint64_t NextEqualMask64<1>(const std::uint8_t* row, Position q) {
  const std::uint8_t* p = row + q;
  return EqualBytes32(p, Load32(p + 1)) | EqualBytes32(p + 32, Load32(p + 33)) << 32;
}

#else

template <>
inline std::uint64_t KeyMask64<1>(const std::uint8_t* row, Position q, const KeyMatcher& key) {
  if (key.value == kNoKeyValue) return 0;
  const std::uint8_t* p = row + q;
  const __m128i k = key.vectors[0];
  return EqualBytes16(p, k) | EqualBytes16(p + 16, k) << 16 | EqualBytes16(p + 32, k) << 32 |
         EqualBytes16(p + 48, k) << 48;
}

template <>
inline std::uint64_t NextEqualMask64<1>(const std::uint8_t* row, Position q) {
  const std::uint8_t* p = row + q;
  return EqualBytes16(p, Load16(p + 1)) | EqualBytes16(p + 16, Load16(p + 17)) << 16 |
         EqualBytes16(p + 32, Load16(p + 33)) << 32 | EqualBytes16(p + 48, Load16(p + 49)) << 48;
}

#endif

template <>
inline std::uint64_t KeyMask64<3>(const std::uint8_t* row, Position q, const KeyMatcher& key) {
  if (key.value == kNoKeyValue) return 0;
  const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(q) * 3;
  std::uint64_t mask = 0;
  for (int block = 0; block < 4; ++block, p += 48) {
    const std::uint64_t flags = EqualBytes16(p, key.vectors[0]) |
                                EqualBytes16(p + 16, key.vectors[1]) << 16 |
                                EqualBytes16(p + 32, key.vectors[2]) << 32;
    mask |= PixelsFromByteFlags(flags) << (16 * block);
  }
  return mask;
}

template <>
inline std::uint64_t NextEqualMask64<3>(const std::uint8_t* row, Position q) {
  const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(q) * 3;
  std::uint64_t mask = 0;
  for (int block = 0; block < 4; ++block, p += 48) {
    const std::uint64_t flags = EqualBytes16(p, Load16(p + 3)) |
                                EqualBytes16(p + 16, Load16(p + 19)) << 16 |
                                EqualBytes16(p + 32, Load16(p + 35)) << 32;
    mask |= PixelsFromByteFlags(flags) << (16 * block);
  }
  return mask;
}

#else

template <int B>
std::uint64_t KeyMask64(const std::uint8_t* row, Position q, const KeyMatcher& key) {
  return KeyMaskBefore<B>(row, q, q + 64, key.value);
}

template <int B>
std::uint64_t NextEqualMask64(const std::uint8_t* row, Position q) {
  return NextEqualMaskBefore<B>(row, q, q + 65);
}

#endif

// Bit i set when bits i .. i + n - 1 of `mask` are all set (n is 7 or 8 here).
inline std::uint64_t RunsOfAtLeast(std::uint64_t mask, int n) {
  const std::uint64_t two = mask & (mask >> 1);
  const std::uint64_t four = two & (two >> 2);
  return four & (four >> (n - 4));
}

// KeyMask64 and NextEqualMask64 for a row of `end` pixels whose memory may be read up to
// `readable` (the end of the picture: rows before the last can be read past their end): whole
// words are compared with vector loads wherever the 65 pixels they read lie in that memory,
// one pixel at a time elsewhere. Bits at or past the row's end are 0.
template <int B>
inline std::uint64_t KeyMaskWithin(const std::uint8_t* row, Position q, Position end,
                                   const std::uint8_t* readable, const KeyMatcher& key) {
  if (q >= end) return 0;
  if (readable - (row + static_cast<std::ptrdiff_t>(q) * B) >= 65 * B) {
    const std::uint64_t mask = KeyMask64<B>(row, q, key);
    return end - q >= 64 ? mask : mask & ((std::uint64_t{1} << (end - q)) - 1);
  }
  return KeyMaskBefore<B>(row, q, end, key.value);
}

template <int B>
inline std::uint64_t NextEqualMaskWithin(const std::uint8_t* row, Position q, Position end,
                                         const std::uint8_t* readable) {
  const Position pairs = end - q - 1;  // pixels from q on that have a successor in the row
  if (pairs <= 0) return 0;
  if (readable - (row + static_cast<std::ptrdiff_t>(q) * B) >= 65 * B) {
    const std::uint64_t mask = NextEqualMask64<B>(row, q);
    return pairs >= 64 ? mask : mask & ((std::uint64_t{1} << pairs) - 1);
  }
  return NextEqualMaskBefore<B>(row, q, end);
}

}  // namespace
}  // namespace picopak
