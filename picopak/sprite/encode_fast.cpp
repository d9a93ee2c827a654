// The fast encoder: a single sweep per row, never reconsidering a choice.
//
// The same code runs twice, first only counting bytes and then writing them into one exact
// allocation, so both passes agree on the length by construction. Pixels are compared as
// integers (a 24-bit pixel as 0x00RRGGBB); without a key the key value is one no pixel can
// have, so no pixel ever counts as transparent.
#include "picopak/sprite/encode_fast.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__) && !defined(PICOPAK_SCALAR_CODEC)
#include <emmintrin.h>
#define PICOPAK_CODEC_SSE2 1
#endif

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {

namespace {

constexpr int kTransparentThreshold = 7;  // key pixels that make a TransparentRun
constexpr int kRunThreshold = 8;          // equal or opaque pixels that make a Solid/LiteralRun
constexpr std::uint32_t kNoKeyValue = 0xFFFFFFFF;

template <int B>
inline std::uint32_t LoadPixel(const std::uint8_t* row, std::int32_t x) {
  if constexpr (B == 1) {
    return row[x];
  } else {
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 3;
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
  }
}

// Look-ahead over 64 pixels at a time: bit i of a mask describes pixel q + i. The stretch
// searches below turn their conditions into operations on these masks, so a whole word of
// pixels is judged without a branch per pixel.

// The key in the forms the masks compare against: the value, and with SSE2 the key repeated
// over 48 bytes (16 pixels of 3 bytes, or 48 of 1).
struct KeyMatcher {
  std::uint32_t value;
#if defined(PICOPAK_CODEC_SSE2)
  __m128i vectors[3];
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
#else
    (void)bytesPerPixel;
#endif
  }
};

// Bit i set when pixel q + i is the key (0 when there is no key). Needs pixels q .. q + 63.
template <int B>
std::uint64_t KeyMask64(const std::uint8_t* row, std::int32_t q, const KeyMatcher& key);
// Bit i set when pixel q + i equals pixel q + i + 1. Needs pixels q .. q + 64.
template <int B>
std::uint64_t NextEqualMask64(const std::uint8_t* row, std::int32_t q);

// The same masks one pixel at a time, for pixels before `end` only (bits from `end` on are 0).
template <int B>
std::uint64_t KeyMaskBefore(const std::uint8_t* row, std::int32_t q, std::int32_t end,
                            std::uint32_t keyValue) {
  std::uint64_t mask = 0;
  for (std::int32_t i = 0; i < 64 && q + i < end; ++i) {
    mask |= static_cast<std::uint64_t>(LoadPixel<B>(row, q + i) == keyValue) << i;
  }
  return mask;
}

template <int B>
std::uint64_t NextEqualMaskBefore(const std::uint8_t* row, std::int32_t q, std::int32_t end) {
  std::uint64_t mask = 0;
  for (std::int32_t i = 0; i < 64 && q + i + 1 < end; ++i) {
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

template <>
inline std::uint64_t KeyMask64<1>(const std::uint8_t* row, std::int32_t q, const KeyMatcher& key) {
  if (key.value == kNoKeyValue) return 0;
  const std::uint8_t* p = row + q;
  const __m128i k = key.vectors[0];
  return EqualBytes16(p, k) | EqualBytes16(p + 16, k) << 16 | EqualBytes16(p + 32, k) << 32 |
         EqualBytes16(p + 48, k) << 48;
}

template <>
inline std::uint64_t NextEqualMask64<1>(const std::uint8_t* row, std::int32_t q) {
  const std::uint8_t* p = row + q;
  return EqualBytes16(p, Load16(p + 1)) | EqualBytes16(p + 16, Load16(p + 17)) << 16 |
         EqualBytes16(p + 32, Load16(p + 33)) << 32 | EqualBytes16(p + 48, Load16(p + 49)) << 48;
}

template <>
inline std::uint64_t KeyMask64<3>(const std::uint8_t* row, std::int32_t q, const KeyMatcher& key) {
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
inline std::uint64_t NextEqualMask64<3>(const std::uint8_t* row, std::int32_t q) {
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
std::uint64_t KeyMask64(const std::uint8_t* row, std::int32_t q, const KeyMatcher& key) {
  return KeyMaskBefore<B>(row, q, q + 64, key.value);
}

template <int B>
std::uint64_t NextEqualMask64(const std::uint8_t* row, std::int32_t q) {
  return NextEqualMaskBefore<B>(row, q, q + 65);
}

#endif

// Number of set bits, by bit arithmetic (std::popcount becomes a library call on x86-64
// without POPCNT).
constexpr int CountBits(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Bit i set when bits i .. i + n - 1 of `mask` are all set (n is 7 or 8 here). Only the low
// 64 - (n - 1) bits of the result are meaningful.
inline std::uint64_t RunsOfAtLeast(std::uint64_t mask, int n) {
  const std::uint64_t two = mask & (mask >> 1);
  const std::uint64_t four = two & (two >> 2);
  return four & (four >> (n - 4));
}

// The low n bits set, for n from 0 to 64.
inline std::uint64_t LowBits(std::int64_t n) {
  return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// memcpy for the short copies of literal runs (always 8 bytes or more): two overlapping
// fixed-size copies instead of a call for most of them.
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

// The key and "equals the next" masks of one row, 64 pixels to a word, kept in a small ring
// that is filled a batch of words ahead of the reader. Positions only move forward, so the
// ring never needs a word older than a few before the last position reached.
//
// Bits of positions at or beyond the row's end are 0. The "equals the next" bits of a word
// made only of key pixels are left 0 without comparing: the encoder reads those bits only at
// pixels that are not the key (a run of equal pixels starting at such a pixel holds no key
// pixel), so they never matter, and long transparent stretches skip half of the work.
template <int B>
class RowMasks {
 public:
  explicit RowMasks(const KeyMatcher& matcher) : matcher_(matcher) {}

  void Start(const std::uint8_t* row, std::int64_t width) {
    row_ = row;
    width_ = width;
    filled_ = 0;
  }

  // Makes bits p .. p + 63 readable (the words holding p and the 64 bits after it).
  void Reach(std::int64_t p) {
    const std::int64_t last = (p >> 6) + 1;
    if (last >= filled_) Fill(last);
  }

  // 64 bits from position p on; p must lie at most kRingWords - kBatchWords - 1 words before
  // the last position reached.
  std::uint64_t Key(std::int64_t p) const { return Bits(key_, p); }
  std::uint64_t Equal(std::int64_t p) const { return Bits(equal_, p); }

 private:
  static constexpr std::int64_t kRingWords = 16;
  static constexpr std::int64_t kBatchWords = 8;

  static std::uint64_t Bits(const std::uint64_t (&words)[kRingWords], std::int64_t p) {
    const std::int64_t w = p >> 6;
    const int shift = static_cast<int>(p & 63);
    const std::uint64_t low = words[w % kRingWords];
    const std::uint64_t high = words[(w + 1) % kRingWords];
    return (low >> shift) | ((high << 1) << (63 - shift));
  }

  void Fill(std::int64_t last) {
    for (const std::int64_t until = last + kBatchWords; filled_ < until; ++filled_) {
      ComputeWord(filled_);
    }
  }

  void ComputeWord(std::int64_t w) {
    const std::int64_t q = w * 64;
    std::uint64_t key = 0;
    std::uint64_t equal = 0;
    if (q + 65 <= width_) {
      key = KeyMask64<B>(row_, static_cast<std::int32_t>(q), matcher_);
      if (~key != 0) equal = NextEqualMask64<B>(row_, static_cast<std::int32_t>(q));
    } else if (q < width_) {
      // The row's last word: the whole-word routines run on a copy, so that they never read
      // past the row, and the bits beyond it are cleared.
      const std::int64_t count = width_ - q;
      std::memcpy(tail_, row_ + q * B, static_cast<std::size_t>(count) * B);
      const std::uint64_t inside = LowBits(count);
      key = KeyMask64<B>(tail_, 0, matcher_) & inside;
      equal = NextEqualMask64<B>(tail_, 0) & (inside >> 1);
    }
    key_[w % kRingWords] = key;
    equal_[w % kRingWords] = equal;
  }

  const KeyMatcher& matcher_;
  const std::uint8_t* row_ = nullptr;
  std::int64_t width_ = 0;
  std::int64_t filled_ = 0;  // words 0 .. filled_ - 1 computed
  std::uint64_t key_[kRingWords] = {};
  std::uint64_t equal_[kRingWords] = {};
  std::uint8_t tail_[65 * B + 16] = {};  // 65 pixels and the overreach of the 16-byte loads
};

// The four kinds of stretch, numbered so that the choice can be computed arithmetically.
enum Kind { kTransparent = 0, kSolid = 1, kLiteral = 2, kMasked = 3 };

// The stretch chosen at a pixel: its kind, its length in pixels, and the key bits of its
// first 64 pixels.
struct Choice {
  int kind;
  std::int64_t length;
  std::uint64_t key;
};

// Stops of a literal stretch in the 64 bits from p: key pixels, pixels that start 8 or more
// equal ones (7 "equals the next" bits in a row), and the row's end. The low 57 bits are
// valid.
inline std::uint64_t LiteralStops(std::uint64_t key, std::uint64_t equal, std::uint64_t inside) {
  return key | RunsOfAtLeast(equal, kRunThreshold - 1) | ~inside;
}

// Stops of a masked stretch in the 64 bits from p: pixels that start 7 or more key pixels or
// 8 or more opaque ones, and the row's end. The low 57 bits are valid.
inline std::uint64_t MaskedStops(std::uint64_t key, std::uint64_t inside) {
  return RunsOfAtLeast(key, kTransparentThreshold) | RunsOfAtLeast(~key & inside, kRunThreshold) |
         ~inside;
}

constexpr int kValidStopBits = 64 - (kRunThreshold - 1);
constexpr std::uint64_t kValidStops = (1ull << kValidStopBits) - 1;

// Bit i set when p + i lies inside a row of `width` pixels.
inline std::uint64_t Inside(std::int64_t p, std::int64_t width) {
  return p >= width ? 0 : LowBits(width - p);
}

// The length of a stretch that the first look-ahead did not finish: the same search, one
// word of bits after another.
template <int B>
std::int64_t LongStretch(RowMasks<B>& masks, int kind, std::int64_t x, std::int64_t width) {
  if (kind == kTransparent || kind == kSolid) {
    // Both runs have covered at least 64 bits from x; count further set bits.
    const bool key = kind == kTransparent;
    std::int64_t p = x + 64;
    for (;;) {
      masks.Reach(p);
      const int run = std::countr_one(key ? masks.Key(p) : masks.Equal(p));
      p += run;
      if (run < 64) return p - x + (key ? 0 : 1);
    }
  }
  for (std::int64_t p = x + kRunThreshold + kValidStopBits;; p += kValidStopBits) {
    masks.Reach(p);
    const std::uint64_t inside = Inside(p, width);
    const std::uint64_t stops = kind == kLiteral
                                    ? LiteralStops(masks.Key(p), masks.Equal(p), inside)
                                    : MaskedStops(masks.Key(p), inside);
    if ((stops & kValidStops) != 0) {
      return std::min<std::int64_t>(p + std::countr_zero(stops & kValidStops), width) - x;
    }
  }
}

// Chooses the stretch at pixel x. The length of every kind is computed from the same
// look-ahead bits and the one that applies is picked by index, so the usual case decides
// without a branch per kind; only stretches that reach beyond the look-ahead take a loop.
template <int B>
Choice Choose(RowMasks<B>& masks, std::int64_t x, std::int64_t width) {
  masks.Reach(x + kRunThreshold);
  const std::uint64_t key = masks.Key(x);
  const std::uint64_t equal = masks.Equal(x);
  const std::int64_t ahead = x + kRunThreshold;
  const std::uint64_t insideAhead = Inside(ahead, width);
  const std::uint64_t literalStops =
      LiteralStops(masks.Key(ahead), masks.Equal(ahead), insideAhead) & kValidStops;
  const std::uint64_t maskedStops = MaskedStops(masks.Key(ahead), insideAhead) & kValidStops;

  const int keyRun = std::countr_one(key);
  const int equalRun = std::countr_one(equal) + 1;  // pixel x and the equal ones after it
  const bool isKey = (key & 1) != 0;
  const bool transparent = isKey && keyRun >= kTransparentThreshold;
  const bool solid = !isKey && equalRun >= kRunThreshold;
  const bool literal = !isKey && !solid && (key & 0xFF) == 0 && width - x >= kRunThreshold;
  // At most one of the three holds; none means a masked stretch.
  const int kind = kMasked - 3 * transparent - 2 * solid - literal;

  const std::int64_t lengths[4] = {
      keyRun, equalRun, kRunThreshold + std::countr_zero(literalStops),
      std::min<std::int64_t>(kRunThreshold + std::countr_zero(maskedStops), width - x)};
  const bool reachesFurther[4] = {keyRun == 64, equalRun == 65, literalStops == 0,
                                  maskedStops == 0};
  Choice choice{kind, lengths[kind], key};
  if (reachesFurther[kind]) choice.length = LongStretch(masks, kind, x, width);
  return choice;
}

// Stream bytes of a stretch per record it is cut into, besides stored pixels and masks.
constexpr std::uint64_t kRecordBytes[4] = {2, 6, 2, 4};

template <int B, bool kWrite>
class FastEncoder {
 public:
  FastEncoder(std::uint32_t keyValue, std::uint8_t* destination)
      : matcher_(keyValue, B), masks_(matcher_), out_(destination) {}

  std::uint64_t Length() const { return length_; }

  void EncodeRow(const std::uint8_t* row, std::int64_t width) {
    masks_.Start(row, width);
    for (std::int64_t x = 0; x < width;) {
      const Choice choice = Choose(masks_, x, width);
      const std::uint8_t* pixels = row + x * B;
      if constexpr (kWrite) {
        Write(choice, pixels, width - x);
      } else {
        Count(choice, pixels, width - x);
      }
      x += choice.length;
    }
    Byte(EndOfRow);
  }

  void EndImage() { Byte(EndOfImage); }

 private:
  // Adds the bytes of a stretch to the length without writing. Stretches of up to 64 pixels
  // (nearly all masked ones) are counted arithmetically from the key bits already at hand.
  void Count(const Choice& choice, const std::uint8_t* pixels, std::int64_t end) {
    const std::int64_t n = choice.length;
    if (choice.kind == kMasked && n > 64) {
      EmitMasked(pixels, n, end);
      return;
    }
    const std::uint64_t records = static_cast<std::uint64_t>(n + kMaxRecordPixels - 1) /
                                  static_cast<std::uint64_t>(kMaxRecordPixels);
    const std::uint64_t opaque = ~choice.key & LowBits(n);
    const std::uint64_t partial = (n & 7) != 0 && (opaque >> (n & 56)) != 0;
    const std::uint64_t maskedBytes = static_cast<std::uint64_t>(CountBits(opaque)) * B +
                                      static_cast<std::uint64_t>(n / 8) + partial;
    const std::uint64_t literalBytes = static_cast<std::uint64_t>(n) * B;
    length_ += kRecordBytes[choice.kind] * records + (choice.kind == kLiteral ? literalBytes : 0) +
               (choice.kind == kMasked ? maskedBytes : 0);
  }

  void Write(const Choice& choice, const std::uint8_t* pixels, std::int64_t end) {
    const std::int32_t n =
        static_cast<std::int32_t>(std::min<std::int64_t>(choice.length, INT32_MAX));
    switch (choice.kind) {
      case kTransparent:
        EmitTransparent(choice.length);
        break;
      case kSolid:
        EmitSolid(LoadPixel<B>(pixels, 0), choice.length);
        break;
      case kLiteral:
        EmitLiteral(pixels, choice.length);
        break;
      default:
        if (n <= 64) {
          EmitShortMasked(pixels, n, choice.key);
        } else {
          EmitMasked(pixels, choice.length, end);
        }
        break;
    }
  }

  void Byte(std::uint8_t b) {
    if constexpr (kWrite) *out_++ = b;
    ++length_;
  }

  void EmitTransparent(std::int64_t length) {
    length_ += 2 * (static_cast<std::uint64_t>(length - 1) / kMaxRecordPixels + 1);
    while (length > kMaxRecordPixels) {
      out_[0] = TransparentRun;
      out_[1] = kMaxRecordPixels;
      out_ += 2;
      length -= kMaxRecordPixels;
    }
    out_[0] = TransparentRun;
    out_[1] = static_cast<std::uint8_t>(length);
    out_ += 2;
  }

  // The next piece of a solid or literal stretch of `length` pixels: 255 pixels, except that
  // the last two pieces are split so that the final one keeps at least 8 pixels.
  static std::int64_t NextPiece(std::int64_t length) {
    if (length <= kMaxRecordPixels) return length;
    if (length - kMaxRecordPixels < kRunThreshold) return length - kRunThreshold;
    return kMaxRecordPixels;
  }

  void EmitSolid(std::uint32_t value, std::int64_t length) {
    while (length > 0) {
      const std::int64_t n = NextPiece(length);
      out_[0] = SolidRun;
      out_[1] = static_cast<std::uint8_t>(n);
      if constexpr (B == 1) {
        std::memset(out_ + 2, static_cast<int>(value), 4);
      } else {
        StoreU32(out_ + 2, value);  // blue, green, red, then 0
      }
      out_ += 6;
      length_ += 6;
      length -= n;
    }
  }

  void EmitLiteral(const std::uint8_t* pixels, std::int64_t length) {
    while (length > 0) {
      const std::int64_t n = NextPiece(length);
      const std::size_t bytes = static_cast<std::size_t>(n) * B;
      out_[0] = LiteralRun;
      out_[1] = static_cast<std::uint8_t>(n);
      CopyAtLeast8(out_ + 2, pixels, bytes);
      out_ += 2 + bytes;
      length_ += 2 + bytes;
      pixels += bytes;
      length -= n;
    }
  }

  // One MaskedRun of n (1..64) pixels whose key bits are at hand.
  void EmitShortMasked(const std::uint8_t* pixels, std::int32_t n, std::uint64_t key) {
    const std::uint64_t opaque = ~key & LowBits(n);
    std::uint8_t* stored = out_ + 3;
    for (std::uint64_t left = opaque; left != 0; left &= left - 1) {
      std::memcpy(stored, pixels + static_cast<std::ptrdiff_t>(std::countr_zero(left)) * B, B);
      stored += B;
    }
    const std::int32_t k = static_cast<std::int32_t>(stored - out_ - 3) / B;
    out_[0] = MaskedRun;
    out_[1] = static_cast<std::uint8_t>(n);
    out_[2] = static_cast<std::uint8_t>(k);
    // Complete groups always get their byte; a last incomplete one only when it is not 0.
    const std::int32_t maskBytes = n / 8 + ((n & 7) != 0 && (opaque >> (n & 56)) != 0);
    for (std::int32_t i = 0; i < maskBytes; ++i)
      stored[i] = static_cast<std::uint8_t>(opaque >> (8 * i));
    stored[maskBytes] = 0;
    out_ = stored + maskBytes + 1;
    length_ += 3 + static_cast<std::uint64_t>(k) * B + maskBytes + 1;
  }

  void EmitMasked(const std::uint8_t* pixels, std::int64_t length, std::int64_t end) {
    while (length > 0) {
      const std::int32_t n =
          static_cast<std::int32_t>(length > kMaxRecordPixels ? kMaxRecordPixels : length);
      EmitMaskedRecord(pixels, n, end);
      pixels += static_cast<std::ptrdiff_t>(n) * B;
      length -= n;
      end -= n;
    }
  }

  // One MaskedRun of n (1..255) pixels: the opaque pixels' bytes, then one mask byte per
  // complete group of 8, one for a last incomplete group only when it has an opaque pixel,
  // then 0. `end` is the row's width counted from `pixels`.
  void EmitMaskedRecord(const std::uint8_t* pixels, std::int32_t n, std::int64_t end) {
    std::uint8_t* stored = kWrite ? out_ + 3 : nullptr;
    std::uint32_t opaque = 0;
    std::uint8_t mask[32];
    std::int32_t maskBytes = 0;
    std::uint64_t key = 0;
    for (std::int32_t group = 0; group < n; group += 8) {
      if (group % 64 == 0) {
        key = end - group >= 64
                  ? KeyMask64<B>(pixels, group, matcher_)
                  : KeyMaskBefore<B>(pixels, group, static_cast<std::int32_t>(end), matcher_.value);
      }
      const std::int32_t size = n - group < 8 ? n - group : 8;
      const std::uint32_t inGroup = (1u << size) - 1;
      const std::uint32_t bits = ~static_cast<std::uint32_t>(key >> (group % 64)) & inGroup;
      opaque += static_cast<std::uint32_t>(CountBits(bits));
      if constexpr (kWrite) {
        for (std::uint32_t left = bits; left != 0; left &= left - 1) {
          const int j = std::countr_zero(left);
          std::memcpy(stored, pixels + static_cast<std::ptrdiff_t>(group + j) * B, B);
          stored += B;
        }
      }
      if (size == 8 || bits != 0) {
        assert(bits != 0 && "a complete group of key pixels cannot stand in a masked stretch");
        mask[maskBytes++] = static_cast<std::uint8_t>(bits);
      }
    }
    if constexpr (kWrite) {
      out_[0] = MaskedRun;
      out_[1] = static_cast<std::uint8_t>(n);
      out_[2] = static_cast<std::uint8_t>(opaque);
      std::memcpy(stored, mask, static_cast<std::size_t>(maskBytes));
      stored[maskBytes] = 0;
      out_ = stored + maskBytes + 1;
    }
    length_ += 3 + static_cast<std::uint64_t>(opaque) * B + maskBytes + 1;
  }

  KeyMatcher matcher_;
  RowMasks<B> masks_;
  std::uint8_t* out_;
  std::uint64_t length_ = kStreamPrefixSize;
};

template <int B, bool kWrite>
std::uint64_t EncodeRows(const std::uint8_t* firstRow, std::ptrdiff_t stride, std::int32_t width,
                         std::int32_t height, std::uint32_t keyValue, std::uint8_t* destination) {
  FastEncoder<B, kWrite> encoder(keyValue, kWrite ? destination + kStreamPrefixSize : nullptr);
  const std::uint8_t* row = firstRow;
  for (std::int32_t y = 0; y < height; ++y, row += y < height ? stride : 0) {
    encoder.EncodeRow(row, width);
  }
  encoder.EndImage();
  if constexpr (kWrite) {
    StoreU32(destination, static_cast<std::uint32_t>(encoder.Length()));
    StoreU32(destination + 4, 0);
  }
  return encoder.Length();
}

template <int B>
std::uint64_t FastEncode(const std::uint8_t* firstRow, std::ptrdiff_t stride, std::int32_t width,
                         std::int32_t height, std::uint32_t keyValue, std::uint8_t* destination) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (destination == nullptr) {
    return EncodeRows<B, false>(firstRow, stride, width, height, keyValue, nullptr);
  }
  return EncodeRows<B, true>(firstRow, stride, width, height, keyValue, destination);
}

}  // namespace

std::uint64_t FastEncode8(const std::uint8_t* firstRow, std::ptrdiff_t stride, std::int32_t width,
                          std::int32_t height, std::uint32_t key, std::uint8_t* destination) {
  const std::uint32_t keyValue = key == NoColorKey ? kNoKeyValue : (key & 0xFF);
  return FastEncode<1>(firstRow, stride, width, height, keyValue, destination);
}

std::uint64_t FastEncode24(const std::uint8_t* firstRow, std::ptrdiff_t stride, std::int32_t width,
                           std::int32_t height, std::uint32_t key, std::uint8_t* destination) {
  const std::uint32_t keyValue = key == NoColorKey ? kNoKeyValue : (key & 0xFFFFFF);
  return FastEncode<3>(firstRow, stride, width, height, keyValue, destination);
}

void EncodedSprite::EncodeFast(const Image& image, std::uint32_t key) {
  FillHeader(image, key);
  if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24) return;
  if (!image.pixels && image.width > 0 && image.height > 0) return;
  const auto encode = image.bitsPerPixel == 8 ? FastEncode8 : FastEncode24;
  const std::uint64_t length =
      encode(image.pixels.get(), image.stride, image.width, image.height, key, nullptr);
  // A stream longer than the 32-bit dataSize can describe is not made at all.
  if (length > UINT32_MAX) return;
  std::unique_ptr<std::uint8_t[]> stream = AllocArray<std::uint8_t>(length);
  if (!stream) return;
  [[maybe_unused]] const std::uint64_t written =
      encode(image.pixels.get(), image.stride, image.width, image.height, key, stream.get());
  assert(written == length);
  data = std::move(stream);
  dataSize = static_cast<std::uint32_t>(length);
}

}  // namespace picopak
