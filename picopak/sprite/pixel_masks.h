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
#include <cstring>

#include "picopak/sprite/bit_counts.h"

#if defined(__SSE2__) && !defined(PICOPAK_SCALAR_CODEC)
#include <emmintrin.h>
#define PICOPAK_CODEC_SSE2 1
#endif
// A unit compiled for AVX2 compares 32 bytes at a time where pixels are single bytes, and
// widens 24-bit pixels to 32 bits with byte shuffles.
#if defined(__AVX2__) && defined(PICOPAK_CODEC_SSE2)
#include <immintrin.h>
#define PICOPAK_CODEC_AVX2 1
#endif
// A unit compiled for AVX-512 (with byte and word compares, and byte permutes) compares 64 bytes
// into one mask register, and widens sixteen 24-bit pixels with one permute.
#if defined(__AVX512BW__) && defined(__AVX512VBMI__) && defined(PICOPAK_CODEC_AVX2)
#define PICOPAK_CODEC_AVX512 1
#endif

namespace picopak {
namespace {

// The key value without a key: no pixel (of at most 24 bits) has it.
constexpr std::uint32_t kNoKeyValue = 0xFFFFFFFF;

// Pixel positions and counts within a row. Rows hold up to INT32_MAX pixels, and the
// look-ahead reaches past a position (by a chunk of words of masks in the fast encoder), so
// positions are 64-bit: no sum such as a chunk's last word or a stretch search's next step can
// overflow.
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

// The widest vectors of 32-bit lanes the unit has, in which 24-bit pixels are compared once
// widened to 32 bits, and `value` in every lane of one.
#if defined(PICOPAK_CODEC_AVX512)
using WideLanes = __m512i;
inline WideLanes EveryLane(std::uint32_t value) {
  return _mm512_set1_epi32(static_cast<int>(value));
}
#elif defined(PICOPAK_CODEC_AVX2)
using WideLanes = __m256i;
inline WideLanes EveryLane(std::uint32_t value) {
  return _mm256_set1_epi32(static_cast<int>(value));
}
#endif

// The key in the forms the masks compare against: the value, and with SSE2 the key repeated
// over 48 bytes (16 pixels of 3 bytes, or 48 of 1).
struct KeyMatcher {
  std::uint32_t value;
#if defined(PICOPAK_CODEC_SSE2)
  __m128i vectors[3];
#endif
#if defined(PICOPAK_CODEC_AVX2)
  __m256i wide;      // the first 32 bytes of the pattern
  WideLanes pixels;  // the value in every 32-bit lane, to compare pixels widened to 32 bits
#endif
#if defined(PICOPAK_CODEC_AVX512)
  __m512i bytes64;  // the key's byte in every byte (single-byte pixels)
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
    pixels = EveryLane(keyValue);
#endif
#if defined(PICOPAK_CODEC_AVX512)
    bytes64 = _mm512_set1_epi8(static_cast<char>(keyValue));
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

#if defined(PICOPAK_CODEC_AVX512)

inline __m512i Load64(const std::uint8_t* p) {
  return _mm512_loadu_si512(p);
}

template <>
inline std::uint64_t KeyMask64<1>(const std::uint8_t* row, Position q, const KeyMatcher& key) {
  if (key.value == kNoKeyValue) return 0;
  return _mm512_cmpeq_epi8_mask(Load64(row + q), key.bytes64);
}

template <>
inline std::uint64_t NextEqualMask64<1>(const std::uint8_t* row, Position q) {
  return _mm512_cmpeq_epi8_mask(Load64(row + q), Load64(row + q + 1));
}

#else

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

#endif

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

#if defined(PICOPAK_CODEC_AVX512)

// The bytes that widen sixteen 24-bit pixels from byte `from` on to 32-bit lanes (the fourth
// byte of each lane is masked off).
template <int from>
inline constexpr std::array<std::uint8_t, 64> kWidenIndex = [] {
  std::array<std::uint8_t, 64> index{};
  for (int i = 0; i < 64; ++i) index[i] = static_cast<std::uint8_t>(from + 3 * (i / 4) + i % 4);
  return index;
}();

// Both masks of 24-bit pixels at once, sixteen pixels at a time: a permute widens each pixel to
// a 32-bit lane (blue, green, red, 0) and another its successor. The key value without a key has
// its top byte set, which no widened pixel has. Reads bytes up to row + 3 * q + 194.
inline void KeyAndNextMasks64x3(const std::uint8_t* row, Position q, WideLanes key,
                                std::uint64_t& keyBits, std::uint64_t& nextBits) {
  const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(q) * 3;
  keyBits = 0;
  nextBits = 0;
  for (int part = 0; part < 4; ++part) {
    // Plain loads (masked ones wait longer for memory): the last part's load ends with pixel
    // q + 64, so its pixels start 13 bytes in.
    const bool last = part == 3;
    const __m512i bytes = _mm512_loadu_si512(p + (last ? 131 : 48 * part));
    const __m512i pixelBytes =
        _mm512_loadu_si512(last ? kWidenIndex<13>.data() : kWidenIndex<0>.data());
    const __m512i successorBytes =
        _mm512_loadu_si512(last ? kWidenIndex<16>.data() : kWidenIndex<3>.data());
    constexpr __mmask64 kLaneBytes = 0x7777777777777777;  // the low three bytes of each lane
    const __m512i pixels = _mm512_maskz_permutexvar_epi8(kLaneBytes, pixelBytes, bytes);
    const __m512i successors = _mm512_maskz_permutexvar_epi8(kLaneBytes, successorBytes, bytes);
    keyBits |= std::uint64_t{_mm512_cmpeq_epi32_mask(pixels, key)} << (16 * part);
    nextBits |= std::uint64_t{_mm512_cmpeq_epi32_mask(pixels, successors)} << (16 * part);
  }
}

#elif defined(PICOPAK_CODEC_AVX2)

// Four 24-bit pixels from p on in the low lane and four from p + 48 on (16 pixels later) in the
// high lane, each widened to a 32-bit lane (blue, green, red, 0), and their successors the same
// way. Reads bytes p .. p + 63.
inline void Widen4And4(const std::uint8_t* p, __m256i& pixels, __m256i& successors) {
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + 48), 1);
  const __m256i pixelBytes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                              0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i successorBytes =
      _mm256_setr_epi8(3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 12, 13, 14, -1, 3, 4, 5, -1, 6, 7,
                       8, -1, 9, 10, 11, -1, 12, 13, 14, -1);
  pixels = _mm256_shuffle_epi8(bytes, pixelBytes);
  successors = _mm256_shuffle_epi8(bytes, successorBytes);
}

// One bit per 32-bit lane of four compare results, lane by lane as Widen4And4 lays pixels out
// from p, p + 12, p + 24 and p + 36: 32 bits in pixel order.
inline std::uint64_t PackLanes(const __m256i (&equal)[4]) {
  const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(equal[0], equal[1]),
                                           _mm256_packs_epi32(equal[2], equal[3]));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// Both masks of 24-bit pixels at once: the widened pixels serve both compares. The key value
// without a key has its top byte set, which no widened pixel has. Reads bytes up to
// row + 3 * q + 195, one past pixel q + 64.
inline void KeyAndNextMasks64x3(const std::uint8_t* row, Position q, WideLanes key,
                                std::uint64_t& keyBits, std::uint64_t& nextBits) {
  const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(q) * 3;
  keyBits = 0;
  nextBits = 0;
  for (int half = 0; half < 2; ++half, p += 96) {
    __m256i keys[4], nexts[4];
    for (int group = 0; group < 4; ++group) {
      __m256i pixels, successors;
      Widen4And4(p + 12 * group, pixels, successors);
      keys[group] = _mm256_cmpeq_epi32(pixels, key);
      nexts[group] = _mm256_cmpeq_epi32(pixels, successors);
    }
    keyBits |= PackLanes(keys) << (32 * half);
    nextBits |= PackLanes(nexts) << (32 * half);
  }
}

#endif

#if defined(PICOPAK_CODEC_AVX2)

template <>
inline std::uint64_t KeyMask64<3>(const std::uint8_t* row, Position q, const KeyMatcher& key) {
  std::uint64_t keyBits, nextBits;
  KeyAndNextMasks64x3(row, q, key.pixels, keyBits, nextBits);
  return keyBits;
}

template <>
inline std::uint64_t NextEqualMask64<3>(const std::uint8_t* row, Position q) {
  // The key compares are left unused; the compiler drops them.
  std::uint64_t keyBits, nextBits;
  KeyAndNextMasks64x3(row, q, EveryLane(kNoKeyValue), keyBits, nextBits);
  return nextBits;
}

#else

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
#endif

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

// Bits 0 .. n - 1 set (n from 0 to 64).
inline std::uint64_t LowBits(Position n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

#if defined(PICOPAK_CODEC_SSE2)
// Room for the 65 pixels a word of masks reads, and for the widest loads past them.
constexpr int kPaddedBytes = 256;

// The pixels from q to the row's end (at most 65 of them) copied into `padded`, zeros after
// them: the words of masks can then be read with vector loads at the end of the picture, where
// its memory ends with the row. Pixel q becomes pixel 0 of the copy.
template <int B>
inline void PaddedTail(const std::uint8_t* row, Position q, Position end,
                       std::uint8_t (&padded)[kPaddedBytes]) {
  const Position pixels = end - q < 65 ? end - q : 65;
  std::memset(padded, 0, sizeof padded);
  std::memcpy(padded, row + static_cast<std::ptrdiff_t>(q) * B,
              static_cast<std::size_t>(pixels) * B);
}
#endif

// The bytes a word of masks reads from its first pixel on: its 64 pixels and the next one, and
// one byte more for the AVX2 unit's 24-bit loads.
template <int B>
constexpr std::ptrdiff_t WordReach() {
#if defined(PICOPAK_CODEC_AVX2) && !defined(PICOPAK_CODEC_AVX512)
  return B == 3 ? 65 * 3 + 1 : 65 * B;
#else
  return 65 * B;
#endif
}

// Whether the bytes a word of masks from q reads lie in memory that may be read (up to
// `readable`).
template <int B>
inline bool WordReadable(const std::uint8_t* row, Position q, const std::uint8_t* readable) {
  return readable - (row + static_cast<std::ptrdiff_t>(q) * B) >= WordReach<B>();
}

// KeyMask64 and NextEqualMask64 for a row of `end` pixels whose memory may be read up to
// `readable` (the end of the picture: rows before the last can be read past their end): whole
// words are compared with vector loads, from a padded copy of the row's end where the 65
// pixels they read pass that memory (one pixel at a time in the scalar build). Bits at or past
// the row's end are 0.
template <int B>
inline std::uint64_t KeyMaskWithin(const std::uint8_t* row, Position q, Position end,
                                   const std::uint8_t* readable, const KeyMatcher& key) {
  if (q >= end) return 0;
#if defined(PICOPAK_CODEC_SSE2)
  if (WordReadable<B>(row, q, readable)) return KeyMask64<B>(row, q, key) & LowBits(end - q);
  std::uint8_t padded[kPaddedBytes];
  PaddedTail<B>(row, q, end, padded);
  return KeyMask64<B>(padded, 0, key) & LowBits(end - q);
#else
  (void)readable;
  return KeyMaskBefore<B>(row, q, end, key.value);
#endif
}

template <int B>
inline std::uint64_t NextEqualMaskWithin(const std::uint8_t* row, Position q, Position end,
                                         const std::uint8_t* readable) {
  const Position pairs = end - q - 1;  // pixels from q on that have a successor in the row
  if (pairs <= 0) return 0;
#if defined(PICOPAK_CODEC_SSE2)
  if (WordReadable<B>(row, q, readable)) return NextEqualMask64<B>(row, q) & LowBits(pairs);
  std::uint8_t padded[kPaddedBytes];
  PaddedTail<B>(row, q, end, padded);
  return NextEqualMask64<B>(padded, 0) & LowBits(pairs);
#else
  (void)readable;
  return NextEqualMaskBefore<B>(row, q, end);
#endif
}

// Both masks over the 64 pixels from q on (pixels q .. q + 64 are read).
template <int B>
inline void KeyAndNextMasks64(const std::uint8_t* row, Position q, const KeyMatcher& key,
                              std::uint64_t& keyBits, std::uint64_t& nextBits) {
#if defined(PICOPAK_CODEC_AVX2)
  if constexpr (B == 3) {
    KeyAndNextMasks64x3(row, q, key.pixels, keyBits, nextBits);
    return;
  }
#endif
  keyBits = KeyMask64<B>(row, q, key);
  nextBits = NextEqualMask64<B>(row, q);
}

// Both masks of a whole row of 1 to 64 pixels, as KeyMaskWithin and NextEqualMaskWithin from
// position 0 give them.
template <int B>
inline void ShortRowMasks(const std::uint8_t* row, Position width, const std::uint8_t* readable,
                          const KeyMatcher& key, std::uint64_t& keyBits, std::uint64_t& nextBits) {
#if defined(PICOPAK_CODEC_SSE2)
  if (WordReadable<B>(row, 0, readable)) {
    KeyAndNextMasks64<B>(row, 0, key, keyBits, nextBits);
  } else {
    std::uint8_t padded[kPaddedBytes];
    PaddedTail<B>(row, 0, width, padded);
    KeyAndNextMasks64<B>(padded, 0, key, keyBits, nextBits);
  }
  keyBits &= LowBits(width);
  nextBits &= LowBits(width - 1);
#else
  keyBits = KeyMaskWithin<B>(row, 0, width, readable, key);
  nextBits = NextEqualMaskWithin<B>(row, 0, width, readable);
#endif
}

}  // namespace
}  // namespace picopak
