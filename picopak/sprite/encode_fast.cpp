// The fast encoder: a single sweep per row, never reconsidering a choice.
//
// The same code runs twice, first only counting bytes and then writing them into one exact
// allocation, so both passes agree on the length by construction. Pixels are compared as
// integers (a 24-bit pixel as 0x00RRGGBB); without a key the key value is one no pixel can
// have, so no pixel ever counts as transparent.
#include "picopak/sprite/encode_fast.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__) && !defined(PICOPAK_SCALAR_CODEC)
#include <emmintrin.h>
#define PICOPAK_CODEC_SSE2 1
#endif

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/short_copy.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

namespace {

constexpr int kTransparentThreshold = 7;  // key pixels that make a TransparentRun
constexpr int kRunThreshold = 8;          // equal or opaque pixels that make a Solid/LiteralRun
constexpr std::uint32_t kNoKeyValue = 0xFFFFFFFF;

// Pixel positions and counts within a row. Rows hold up to INT32_MAX pixels, and the
// look-ahead reaches up to 128 pixels past a position, so positions are 64-bit: no sum such as
// the window's next word or a stretch search's next step can overflow.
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

// Set bits of every byte value (std::popcount becomes a library call on x86-64 without
// POPCNT).
constexpr auto kBitsSet = [] {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(std::popcount(unsigned(i)));
  return table;
}();

// Bit i set when bits i .. i + n - 1 of `mask` are all set (n is 7 or 8 here).
inline std::uint64_t RunsOfAtLeast(std::uint64_t mask, int n) {
  const std::uint64_t two = mask & (mask >> 1);
  const std::uint64_t four = two & (two >> 2);
  return four & (four >> (n - 4));
}

// The key and "equals the next" masks of one row, read through a window of 128 pixels that
// only moves forward, as the encoder does: each pixel's bits are computed once per pass. Bits
// of positions at or beyond the row's end are 0.
template <int B>
class RowBits {
 public:
  RowBits(const std::uint8_t* row, Position width, const KeyMatcher& matcher)
      : row_(row), width_(width), matcher_(matcher) {
    LoadKey(0, 0);
    LoadKey(1, 64);
  }

  // 64 bits from position p on (p never below an earlier request's window start).
  std::uint64_t Key(Position p) {
    Reach(p);
    return Window(p, key_);
  }
  std::uint64_t NextEqual(Position p) {
    Reach(p);
    // Long key runs never ask for these bits: they are computed on first use.
    if (!nextLoaded_[0] || !nextLoaded_[1]) LoadNextWords();
    return Window(p, next_);
  }
  // Bit i set when p + i lies inside the row.
  std::uint64_t Inside(Position p) const {
    return width_ - p >= 64 ? ~0ull : (1ull << (width_ - p)) - 1;
  }

  // Number of consecutive set bits from p on.
  Position Ones(Position p, bool key) {
    Position count = 0;
    for (;;) {
      const std::uint64_t bits = key ? Key(p + count) : NextEqual(p + count);
      const int run = std::countr_one(bits);
      count += run;
      if (run < 64) return count;
    }
  }

 private:
  void Reach(Position p) {
    assert(p >= base_);
    if (p - base_ >= 64) Slide(p);
  }

  // Moves the window forward so that it starts at most 63 pixels before p.
  void Slide(Position p) {
    if (p - base_ < 128) {
      key_[0] = key_[1];
      next_[0] = next_[1];
      nextLoaded_[0] = nextLoaded_[1];
      base_ += 64;
      LoadKey(1, base_ + 64);
    } else {
      base_ = p;
      LoadKey(0, p);
      LoadKey(1, p + 64);
    }
  }

  std::uint64_t Window(Position p, const std::uint64_t (&words)[2]) const {
    const int offset = static_cast<int>(p - base_);
    return (words[0] >> offset) | ((words[1] << 1) << (63 - offset));
  }

  void LoadKey(int word, Position q) {
    key_[word] = q + 64 <= width_ ? KeyMask64<B>(row_, q, matcher_)
                                  : KeyMaskBefore<B>(row_, q, width_, matcher_.value);
    nextLoaded_[word] = false;
  }

  void LoadNextWords() {
    if (!nextLoaded_[0]) LoadNext(0, base_);
    if (!nextLoaded_[1]) LoadNext(1, base_ + 64);
  }

  void LoadNext(int word, Position q) {
    next_[word] =
        q + 65 <= width_ ? NextEqualMask64<B>(row_, q) : NextEqualMaskBefore<B>(row_, q, width_);
    nextLoaded_[word] = true;
  }

  const std::uint8_t* row_;
  Position width_;
  const KeyMatcher& matcher_;
  Position base_ = 0;
  std::uint64_t key_[2] = {0, 0};
  std::uint64_t next_[2] = {0, 0};
  bool nextLoaded_[2] = {false, false};
};

template <int B, bool kWrite>
class FastEncoder {
 public:
  FastEncoder(std::uint32_t keyValue, std::uint8_t* destination)
      : matcher_(keyValue, B), out_(destination) {}

  std::uint64_t Length() const { return length_; }

  void EncodeRow(const std::uint8_t* row, Position width) {
    RowBits<B> bits(row, width, matcher_);
    Position x = 0;
    while (x < width) {
      const std::uint64_t key = bits.Key(x);
      if (key & 1) {
        const Position run = ~key != 0 ? std::countr_one(key) : bits.Ones(x, true);
        if (run >= kTransparentThreshold) {
          EmitTransparent(run);
          x += run;
          continue;
        }
      } else {
        const std::uint64_t next = bits.NextEqual(x);
        const Position run = 1 + (~next != 0 ? std::countr_one(next) : bits.Ones(x, false));
        if (run >= kRunThreshold) {
          EmitSolid(LoadPixel<B>(row, x), run);
          x += run;
          continue;
        }
        if ((key & 0xFF) == 0 && width - x >= kRunThreshold) {
          const Position length = LiteralStretch(bits, x, width);
          EmitLiteral(row + static_cast<std::ptrdiff_t>(x) * B, length);
          x += length;
          continue;
        }
      }
      const Position length = MaskedStretch(bits, x, width);
      EmitMasked(row + static_cast<std::ptrdiff_t>(x) * B, length, width - x);
      x += length;
    }
    Byte(OpcodeByte(Opcode::EndOfRow));
  }

  void EndImage() { Byte(OpcodeByte(Opcode::EndOfImage)); }

 private:
  // A literal stretch grows from 8 pixels until a key pixel or a pixel that starts 8 or more
  // equal pixels, that is 7 "equals the next" bits in a row.
  static Position LiteralStretch(RowBits<B>& bits, Position x, Position width) {
    constexpr int kStep = 64 - (kRunThreshold - 2);  // bits whose 7-bit window lies in the word
    for (Position p = x + kRunThreshold; p < width; p += kStep) {
      const std::uint64_t equalRuns = RunsOfAtLeast(bits.NextEqual(p), kRunThreshold - 1);
      const std::uint64_t stop = (bits.Key(p) | equalRuns) & ((1ull << kStep) - 1);
      if (stop != 0) return p + std::countr_zero(stop) - x;
    }
    return width - x;
  }

  // A masked stretch of more than 8 pixels grows from 8 until a pixel that starts 7 or more
  // key pixels or 8 or more opaque ones.
  static Position MaskedStretch(RowBits<B>& bits, Position x, Position width) {
    if (width - x <= kRunThreshold) return width - x;
    constexpr int kStep = 64 - (kRunThreshold - 1);  // bits whose 8-bit window lies in the word
    for (Position p = x + kRunThreshold; p < width; p += kStep) {
      const std::uint64_t key = bits.Key(p);
      const std::uint64_t opaque = ~key & bits.Inside(p);
      const std::uint64_t stop =
          (RunsOfAtLeast(key, kTransparentThreshold) | RunsOfAtLeast(opaque, kRunThreshold)) &
          ((1ull << kStep) - 1);
      if (stop != 0) return p + std::countr_zero(stop) - x;
    }
    return width - x;
  }

  void Byte(std::uint8_t b) {
    if constexpr (kWrite) *out_++ = b;
    ++length_;
  }

  void EmitTransparent(Position length) {
    length_ += 2 * (static_cast<std::uint64_t>(length - 1) / kMaxRecordPixels + 1);
    if constexpr (kWrite) {
      while (length > kMaxRecordPixels) {
        out_[0] = OpcodeByte(Opcode::TransparentRun);
        out_[1] = kMaxRecordPixels;
        out_ += 2;
        length -= kMaxRecordPixels;
      }
      out_[0] = OpcodeByte(Opcode::TransparentRun);
      out_[1] = static_cast<std::uint8_t>(length);
      out_ += 2;
    }
  }

  // The next piece of a solid or literal stretch of `length` pixels: 255 pixels, except that
  // the last two pieces are split so that the final one keeps at least 8 pixels.
  static Position NextPiece(Position length) {
    if (length <= kMaxRecordPixels) return length;
    if (length - kMaxRecordPixels < kRunThreshold) return length - kRunThreshold;
    return kMaxRecordPixels;
  }

  void EmitSolid(std::uint32_t value, Position length) {
    while (length > 0) {
      const Position n = NextPiece(length);
      if constexpr (kWrite) {
        out_[0] = OpcodeByte(Opcode::SolidRun);
        out_[1] = static_cast<std::uint8_t>(n);
        if constexpr (B == 1) {
          std::memset(out_ + 2, static_cast<int>(value), 4);
        } else {
          StoreU32(out_ + 2, value);  // blue, green, red, then 0
        }
        out_ += 6;
      }
      length_ += 6;
      length -= n;
    }
  }

  void EmitLiteral(const std::uint8_t* pixels, Position length) {
    while (length > 0) {
      const Position n = NextPiece(length);
      const std::size_t bytes = static_cast<std::size_t>(n) * B;
      if constexpr (kWrite) {
        out_[0] = OpcodeByte(Opcode::LiteralRun);
        out_[1] = static_cast<std::uint8_t>(n);
        CopyAtLeast8(out_ + 2, pixels, bytes);
        out_ += 2 + bytes;
      }
      length_ += 2 + bytes;
      pixels += bytes;
      length -= n;
    }
  }

  void EmitMasked(const std::uint8_t* pixels, Position length, Position end) {
    while (length > 0) {
      const int n = length > kMaxRecordPixels ? kMaxRecordPixels : static_cast<int>(length);
      EmitMaskedRecord(pixels, n, end);
      pixels += static_cast<std::ptrdiff_t>(n) * B;
      length -= n;
      end -= n;
    }
  }

  // One MaskedRun of n (1..255) pixels: the opaque pixels' bytes, then one mask byte per
  // complete group of 8, one for a last incomplete group only when it has an opaque pixel,
  // then 0. `end` is the row's width counted from `pixels`.
  void EmitMaskedRecord(const std::uint8_t* pixels, int n, Position end) {
    std::uint8_t* stored = kWrite ? out_ + 3 : nullptr;
    std::uint32_t opaque = 0;
    std::uint8_t mask[32];
    int maskBytes = 0;
    std::uint64_t key = 0;
    for (int group = 0; group < n; group += 8) {
      if (group % 64 == 0) {
        key = end - group >= 64 ? KeyMask64<B>(pixels, group, matcher_)
                                : KeyMaskBefore<B>(pixels, group, end, matcher_.value);
      }
      const int size = n - group < 8 ? n - group : 8;
      const std::uint32_t inGroup = (1u << size) - 1;
      const std::uint32_t bits = ~static_cast<std::uint32_t>(key >> (group % 64)) & inGroup;
      opaque += kBitsSet[bits];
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
      out_[0] = OpcodeByte(Opcode::MaskedRun);
      out_[1] = static_cast<std::uint8_t>(n);
      out_[2] = static_cast<std::uint8_t>(opaque);
      std::memcpy(stored, mask, static_cast<std::size_t>(maskBytes));
      stored[maskBytes] = 0;
      out_ = stored + maskBytes + 1;
    }
    length_ += 3 + static_cast<std::uint64_t>(opaque) * B + maskBytes + 1;
  }

  KeyMatcher matcher_;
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

EncodedStream EncodeFastStream(const ImageView& image, std::uint32_t key) {
  EncodedStream result;
  const auto encode = image.bitsPerPixel == 8 ? FastEncode8 : FastEncode24;
  const std::uint64_t length =
      encode(image.pixels, image.stride, image.width, image.height, key, nullptr);
  // A stream longer than the 32-bit dataSize can describe is not made at all.
  if (length > UINT32_MAX) {
    result.status =
        Status::Format(StatusCode::kTooLarge, "the stream would take %llu bytes (4 GiB at most)",
                       static_cast<unsigned long long>(length));
    return result;
  }
  std::unique_ptr<std::uint8_t[]> stream = AllocArray<std::uint8_t>(length);
  if (!stream) {
    result.status = Status(StatusCode::kOutOfMemory);
    return result;
  }
  [[maybe_unused]] const std::uint64_t written =
      encode(image.pixels, image.stride, image.width, image.height, key, stream.get());
  assert(written == length);
  result.data = std::move(stream);
  result.size = static_cast<std::uint32_t>(length);
  return result;
}

}  // namespace picopak
