// The fast encoder's sweep over rows, shared by the units that compile it for different vector
// instruction sets (encode_fast.cpp for the baseline, encode_fast_avx2.cpp for AVX2): each
// includes this file and gets its own copy, since everything here has internal linkage.
//
// The same code runs to count bytes and to write them (kWrite), so both agree by construction.
// Pixels are compared as integers (a 24-bit pixel as 0x00RRGGBB); without a key the key value
// is one no pixel can have, so no pixel ever counts as transparent.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picopak/sprite/encode_fast.h"
#include "picopak/sprite/pixel_masks.h"
#include "picopak/sprite/short_copy.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {
namespace {

constexpr int kTransparentThreshold = 7;  // key pixels that make a TransparentRun
constexpr int kRunThreshold = 8;          // equal or opaque pixels that make a Solid/LiteralRun
// Bit i set when bits i .. i + n - 1 of the 128 bits hi:lo are all set (n is 7 or 8): the
// runs that start in `lo`, wherever they end.
inline std::uint64_t RunsAcross(std::uint64_t lo, std::uint64_t hi, int n) {
  const std::uint64_t two = lo & (lo >> 1 | hi << 63);
  const std::uint64_t twoHi = hi & (hi >> 1);
  const std::uint64_t four = two & (two >> 2 | twoHi << 62);
  const std::uint64_t fourHi = twoHi & (twoHi >> 2);
  return four & (four >> (n - 4) | fourHi << (68 - n));
}

// The masks the sweep reads, for a chunk of kWords words of one row from `base` on, computed
// together when the sweep first reaches the chunk (the sweep only moves forward): the key and
// "equals the next" bits, and where literal and masked stretches stop (see LiteralStops and
// MaskedStops). Bits of positions at or beyond the row's end are 0. Runs longer than the chunk
// are measured past it without moving it.
template <int B>
class RowChunk {
 public:
  static constexpr int kWords = 16;
  static constexpr Position kPixels = 64 * kWords;

  // Memory up to `readable` may be read past the row's end (see KeyMaskWithin).
  RowChunk(const std::uint8_t* row, Position width, const KeyMatcher& matcher,
           const std::uint8_t* readable)
      : row_(row), width_(width), matcher_(matcher), readable_(readable) {
    Load(0);
  }

  // Moves the chunk to start at p when p lies past it (p never below an earlier p).
  void Reach(Position p) {
    if (p - base_ >= kPixels) Load(p);
  }

  // 64 bits from p on, p inside the chunk.
  std::uint64_t Key(Position p) const { return Window(key_, p); }
  std::uint64_t NextEqual(Position p) const { return Window(next_, p); }

  // Number of consecutive set key (or "equals the next") bits from p on, p inside the chunk.
  Position Ones(Position p, bool key) const {
    Position count = 0;
    for (;;) {
      const Position q = p + count;
      std::uint64_t bits;
      if (q - base_ < kPixels) {
        bits = Window(key ? key_ : next_, q);
      } else {
        bits = key ? KeyMaskWithin<B>(row_, q, width_, readable_, matcher_)
                   : NextEqualMaskWithin<B>(row_, q, width_, readable_);
      }
      const int run = std::countr_one(bits);
      count += run;
      if (run < 64) return count;
    }
  }

  // The first literal (or masked) stop at or after `from` (not below the chunk's start), or
  // the row's width when there is none; the chunk moves on as far as the search goes.
  Position NextStop(Position from, bool literal) {
    for (;;) {
      if (from >= width_) return width_;
      Reach(from);
      const std::uint64_t* stops = literal ? literalStops_ : maskedStops_;
      const Position i = from - base_;
      int w = static_cast<int>(i >> 6);
      const std::uint64_t first = stops[w] >> (i & 63);
      if (first != 0) return from + std::countr_zero(first);
      for (++w; w < kWords; ++w) {
        if (stops[w] != 0) return base_ + 64 * w + std::countr_zero(stops[w]);
      }
      from = base_ + kPixels;
    }
  }

 private:
  std::uint64_t Window(const std::uint64_t (&words)[kWords + 1], Position p) const {
    const Position i = p - base_;
    const int w = static_cast<int>(i >> 6);
    const int offset = static_cast<int>(i & 63);
    return (words[w] >> offset) | ((words[w + 1] << 1) << (63 - offset));
  }

  void Load(Position base) {
    base_ = base;
    for (int w = 0; w <= kWords; ++w) {
      const Position q = base + 64 * w;
#if defined(PICOPAK_CODEC_SSE2)
      if (width_ - q >= 65 && WordReadable<B>(row_, q, readable_)) {
        KeyAndNextMasks64<B>(row_, q, matcher_, key_[w], next_[w]);
        opaque_[w] = ~key_[w];
        continue;
      }
#endif
      key_[w] = KeyMaskWithin<B>(row_, q, width_, readable_, matcher_);
      next_[w] = NextEqualMaskWithin<B>(row_, q, width_, readable_);
      opaque_[w] = q < width_ ? ~key_[w] & LowBits(width_ - q) : 0;
    }
    // A literal stretch stops at a key pixel or at the first of 8 equal pixels (7 "equals the
    // next" bits); a masked one at the first of 7 key pixels or of 8 opaque ones.
    for (int w = 0; w < kWords; ++w) {
      literalStops_[w] = key_[w] | RunsAcross(next_[w], next_[w + 1], kRunThreshold - 1);
      maskedStops_[w] = RunsAcross(key_[w], key_[w + 1], kTransparentThreshold) |
                        RunsAcross(opaque_[w], opaque_[w + 1], kRunThreshold);
    }
  }

  const std::uint8_t* row_;
  Position width_;
  const KeyMatcher& matcher_;
  const std::uint8_t* readable_;
  Position base_ = 0;
  std::uint64_t key_[kWords + 1];
  std::uint64_t next_[kWords + 1];
  std::uint64_t opaque_[kWords + 1];
  std::uint64_t literalStops_[kWords];
  std::uint64_t maskedStops_[kWords];
};

// Where the records go: written at `at` (kWrite) or only counted. Each row's loop keeps it in
// a local, so that a byte stored through `at` cannot be taken to change it.
template <bool kWrite>
struct Out {
  std::uint8_t* at;
  std::uint64_t counted;

  void Advance(std::uint64_t bytes) {
    if constexpr (kWrite) {
      at += bytes;
    } else {
      counted += bytes;
    }
  }
};

// Set bits of a word.
inline int BitCount(std::uint64_t bits) {
#if defined(__POPCNT__)
  return std::popcount(bits);
#else
  int count = 0;
  for (; bits != 0; bits >>= 8) count += kBitsSet[bits & 0xFF];
  return count;
#endif
}

// The stored pixels of a literal run: at least 8 bytes, mostly few enough for CopyFourChunks.
template <int B>
inline void CopyLiteral(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
  constexpr int kChunk = B == 1 ? 8 : 16;  // 24-bit runs take at least 24 bytes
  if (bytes <= 4 * kChunk) {
    CopyFourChunks<kChunk>(out, in, bytes);
    return;
  }
  // Blocks of 32 bytes and a last one that ends with the run (a copy of at most 765 bytes left
  // to the compiler may become a slow string instruction).
  for (std::size_t i = 0; i + 32 < bytes; i += 32) std::memcpy(out + i, in + i, 32);
  std::memcpy(out + bytes - 32, in + bytes - 32, 32);
}

#if defined(PICOPAK_CODEC_AVX512) && defined(__BMI2__)
// The MaskedRun of n (1..8) single-byte pixels at `pixels` whose opaque ones are the set bits of
// `opaque`, `length` bytes in all, in one store of at most 13 bytes: the opaque pixels gathered
// by pext from 8 bytes of the picture (up to `readable`), then the mask byte and its 0.
inline void MaskedGroup8(std::uint8_t* at, const std::uint8_t* pixels, int n, std::uint64_t opaque,
                         int length, const std::uint8_t* readable) {
  std::uint64_t eight = 0;
  if (readable - pixels >= 8) {
    std::memcpy(&eight, pixels, 8);
  } else {
    for (int i = 0; i < n; ++i) eight |= static_cast<std::uint64_t>(pixels[i]) << (8 * i);
  }
  const std::uint64_t stored = _pext_u64(eight, _pdep_u64(opaque, 0x0101010101010101ull) * 0xFF);
  const int count = std::popcount(opaque);
  // Opcode, n and the count, the stored pixels, the mask byte (0 without opaque pixels), 0s.
  const int maskAt = 24 + 8 * count;  // bit of the record where the mask byte starts, 24..88
  const std::uint64_t low = (OpcodeByte(Opcode::MaskedRun) | static_cast<std::uint64_t>(n) << 8 |
                             static_cast<std::uint64_t>(count) << 16 | stored << 24) |
                            (maskAt < 64 ? opaque << maskAt : 0);
  const std::uint64_t high = (stored >> 40) | (maskAt >= 64 ? opaque << (maskAt - 64) : 0);
  const __m512i bytes =
      _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(high), static_cast<long long>(low));
  _mm512_mask_storeu_epi8(at, LowBits(length), bytes);
}
#endif

// The records, written or counted at `out`.
template <int B, bool kWrite>
struct Records {
  static void Byte(Out<kWrite>& out, Opcode opcode) {
    if constexpr (kWrite) *out.at = OpcodeByte(opcode);
    out.Advance(1);
  }

  static void Transparent(Out<kWrite>& out, Position length) {
    for (;;) {
      const Position n = length > kMaxRecordPixels ? kMaxRecordPixels : length;
      if constexpr (kWrite) {
        out.at[0] = OpcodeByte(Opcode::TransparentRun);
        out.at[1] = static_cast<std::uint8_t>(n);
      }
      out.Advance(2);
      length -= n;
      if (length == 0) return;
    }
  }

  // The next piece of a solid or literal stretch of `length` pixels: 255 pixels, except that
  // the last two pieces are split so that the final one keeps at least 8 pixels.
  static Position NextPiece(Position length) {
    if (length <= kMaxRecordPixels) return length;
    if (length - kMaxRecordPixels < kRunThreshold) return length - kRunThreshold;
    return kMaxRecordPixels;
  }

  static void Solid(Out<kWrite>& out, std::uint32_t value, Position length) {
    // Four copies of an 8-bit value; a 24-bit one followed by 0.
    const std::uint32_t bytes = B == 1 ? value * 0x01010101u : value;
    while (length > 0) {
      const Position n = NextPiece(length);
      if constexpr (kWrite) {
        out.at[0] = OpcodeByte(Opcode::SolidRun);
        out.at[1] = static_cast<std::uint8_t>(n);
        StoreU32(out.at + 2, bytes);
      }
      out.Advance(6);
      length -= n;
    }
  }

  static void Literal(Out<kWrite>& out, const std::uint8_t* pixels, Position length) {
    while (length > 0) {
      const Position n = NextPiece(length);
      const std::size_t bytes = static_cast<std::size_t>(n) * B;
      if constexpr (kWrite) {
        out.at[0] = OpcodeByte(Opcode::LiteralRun);
        out.at[1] = static_cast<std::uint8_t>(n);
        CopyLiteral<B>(out.at + 2, pixels, bytes);
      }
      out.Advance(2 + bytes);
      pixels += bytes;
      length -= n;
    }
  }

  // One MaskedRun of n (1..255) pixels at `pixels`: bit i of opaque[i / 64] is set when pixel i
  // is opaque, and no bit from n on is set. Its mask has a byte per complete group of 8 (none
  // of which is wholly transparent), and one for a last incomplete group only when that has an
  // opaque pixel: as many as reach the last opaque pixel. The picture's memory ends at
  // `readable`.
  // Records of at most 64 pixels take kWords 1.
  template <int kWords>
  static void Masked(Out<kWrite>& out, const std::uint8_t* pixels, int n,
                     const std::uint64_t (&opaque)[kWords], const std::uint8_t* readable) {
    const int words = kWords == 1 || n > 64 * (kWords - 1) ? kWords : (n + 63) / 64;
    int stored = 0;
    int maskBytes = 0;
    for (int w = 0; w < words; ++w) {
      stored += BitCount(opaque[w]);
      if (opaque[w] != 0) maskBytes = 8 * w + (71 - std::countl_zero(opaque[w])) / 8;
    }
    if constexpr (kWrite) {
#if defined(PICOPAK_CODEC_AVX512) && defined(__BMI2__)
      if (B == 1 && n <= 8) {
        MaskedGroup8(out.at, pixels, n, opaque[0], stored + maskBytes + 4, readable);
        out.Advance(static_cast<std::uint64_t>(stored) + maskBytes + 4);
        return;
      }
#endif
      out.at[0] = OpcodeByte(Opcode::MaskedRun);
      out.at[1] = static_cast<std::uint8_t>(n);
      out.at[2] = static_cast<std::uint8_t>(stored);
      std::uint8_t* to = out.at + 3;
      // A 24-bit pixel is moved as 4 bytes where the picture holds a byte after the record's
      // last pixel; its fourth byte is overwritten by the next pixel or the mask.
      const bool wholeWords = B == 3 && readable - pixels > static_cast<std::ptrdiff_t>(n) * 3;
      for (int w = 0; w < words; ++w) {
        for (std::uint64_t left = opaque[w]; left != 0; left &= left - 1) {
          const std::uint8_t* from =
              pixels + static_cast<std::ptrdiff_t>(64 * w + std::countr_zero(left)) * B;
          if constexpr (B == 1) {
            *to = *from;
          } else if (wholeWords) {
            std::memcpy(to, from, 4);
          } else {
            std::memcpy(to, from, 3);
          }
          to += B;
        }
      }
      // The mask bytes and the 0 after them: the words' bytes, which are 0 past the last
      // opaque pixel's byte.
      std::uint8_t mask[kWords * 8 + 1];
      for (int w = 0; w < words; ++w) StoreU64(mask + 8 * w, opaque[w]);
      mask[8 * words] = 0;
      CopyUpTo64(to, mask, static_cast<std::size_t>(maskBytes) + 1);
    }
    out.Advance(3 + static_cast<std::uint64_t>(stored) * B + maskBytes + 1);
  }
};

// The first stop (set bit of `stops`) at or after x + 8, or `width` when there is none; for
// rows of at most 64 pixels, whose stops lie inside the row.
inline Position StretchEnd(std::uint64_t stops, Position x, Position width) {
  const Position from = x + kRunThreshold;
  if (from >= width) return width;
  const std::uint64_t ahead = stops >> from;
  return ahead != 0 ? from + std::countr_zero(ahead) : width;
}

template <int B, bool kWrite>
class FastEncoder {
  using Emit = Records<B, kWrite>;

 public:
  // Memory up to `readable` may be read past a row.
  FastEncoder(std::uint32_t keyValue, const std::uint8_t* readable)
      : matcher_(keyValue, B), readable_(readable) {}

  // A row of 1 to 64 pixels with its EndOfRow. Both masks of the whole row fit a word each, so
  // every look-ahead is a shift of a word computed once per row.
  Out<kWrite> ShortRow(const std::uint8_t* row, Position width, Out<kWrite> out) const {
    std::uint64_t keyBits, nextBits;
    ShortRowMasks<B>(row, width, readable_, matcher_, keyBits, nextBits);
    // A literal stretch stops at a key pixel or at the first of 8 equal pixels (7 "equals the
    // next" bits); a masked one at the first of 7 key pixels or of 8 opaque ones.
    const std::uint64_t literalStops = keyBits | RunsOfAtLeast(nextBits, kRunThreshold - 1);
    const std::uint64_t maskedStops = RunsOfAtLeast(keyBits, kTransparentThreshold) |
                                      RunsOfAtLeast(~keyBits & LowBits(width), kRunThreshold);
    const std::uint8_t* readable = readable_;
    Position x = 0;
    while (x < width) {
      const std::uint64_t key = keyBits >> x;
      const std::uint8_t* pixels = row + static_cast<std::ptrdiff_t>(x) * B;
      if (key & 1) {
        const Position run = std::countr_one(key);
        if (run >= kTransparentThreshold) {
          Emit::Transparent(out, run);
          x += run;
          continue;
        }
      } else {
        const Position run = 1 + std::countr_one(nextBits >> x);
        if (run >= kRunThreshold) {
          Emit::Solid(out, LoadPixel<B>(row, x), run);
          x += run;
          continue;
        }
        if ((key & 0xFF) == 0 && width - x >= kRunThreshold) {
          const Position length = StretchEnd(literalStops, x, width) - x;
          Emit::Literal(out, pixels, length);
          x += length;
          continue;
        }
      }
      const Position length = StretchEnd(maskedStops, x, width) - x;
      const std::uint64_t opaque[1] = {~key & LowBits(length)};
      Emit::Masked(out, pixels, static_cast<int>(length), opaque, readable);
      x += length;
    }
    Emit::Byte(out, Opcode::EndOfRow);
    return out;
  }

  // A row of any width with its EndOfRow, its masks read a chunk at a time (RowChunk).
  Out<kWrite> LongRow(const std::uint8_t* row, Position width, Out<kWrite> out) const {
    RowChunk<B> bits(row, width, matcher_, readable_);
    Position x = 0;
    while (x < width) {
      bits.Reach(x);
      const std::uint64_t key = bits.Key(x);
      if (key & 1) {
        const Position run = ~key != 0 ? std::countr_one(key) : bits.Ones(x, true);
        if (run >= kTransparentThreshold) {
          Emit::Transparent(out, run);
          x += run;
          continue;
        }
      } else {
        const std::uint64_t next = bits.NextEqual(x);
        const Position run = 1 + (~next != 0 ? std::countr_one(next) : bits.Ones(x, false));
        if (run >= kRunThreshold) {
          Emit::Solid(out, LoadPixel<B>(row, x), run);
          x += run;
          continue;
        }
        if ((key & 0xFF) == 0 && width - x >= kRunThreshold) {
          const Position length = bits.NextStop(x + kRunThreshold, true) - x;
          Emit::Literal(out, row + static_cast<std::ptrdiff_t>(x) * B, length);
          x += length;
          continue;
        }
      }
      // A masked stretch of more than 8 pixels grows from 8 until a masked stop.
      const Position length =
          width - x <= kRunThreshold ? width - x : bits.NextStop(x + kRunThreshold, false) - x;
      MaskedPieces(out, row, x, length, width);
      x += length;
    }
    Emit::Byte(out, Opcode::EndOfRow);
    return out;
  }

 private:
  // The masked stretch of `length` pixels from x, in records of at most 255 pixels. The
  // window has moved past x, so the key bits are computed again.
  void MaskedPieces(Out<kWrite>& out, const std::uint8_t* row, Position x, Position length,
                    Position width) const {
    while (length > 0) {
      const int n = length > kMaxRecordPixels ? kMaxRecordPixels : static_cast<int>(length);
      std::uint64_t opaque[(kMaxRecordPixels + 63) / 64];
      for (int w = 0; 64 * w < n; ++w) {
        opaque[w] =
            ~KeyMaskWithin<B>(row, x + 64 * w, width, readable_, matcher_) & LowBits(n - 64 * w);
      }
      Emit::Masked(out, row + static_cast<std::ptrdiff_t>(x) * B, n, opaque, readable_);
      x += n;
      length -= n;
    }
  }

  KeyMatcher matcher_;
  const std::uint8_t* readable_;
};

// Short rows take so little time that the processor's own prefetching falls behind: the row
// kPrefetchRows ahead is asked for while this one is encoded.
constexpr std::int32_t kPrefetchRows = 4;

template <int B>
inline void PrefetchRow(const std::uint8_t* row, Position width) {
  for (Position byte = 0; byte < width * B; byte += 64) __builtin_prefetch(row + byte);
}

// Rows first..end-1 of the picture whose row 0 is at firstRow, with their EndOfRow bytes:
// their length, and with kWrite their bytes at `out`.
template <int B, bool kWrite>
std::uint64_t EncodeFastRows(const std::uint8_t* firstRow, std::ptrdiff_t stride,
                             std::int32_t width, std::int32_t height, std::int32_t first,
                             std::int32_t end, std::uint32_t keyValue, std::uint8_t* out) {
  if (first >= end) return 0;
  Out<kWrite> cursor{out, 0};
  if (width == 0) {
    for (std::int32_t y = first; y < end; ++y) Records<B, kWrite>::Byte(cursor, Opcode::EndOfRow);
  } else {
    const std::uint8_t* readable =
        firstRow + stride * (height - 1) + static_cast<std::ptrdiff_t>(width) * B;
    const FastEncoder<B, kWrite> encoder(keyValue, readable);
    if (width <= 64) {
      for (std::int32_t y = first; y < end; ++y) {
        if (y + kPrefetchRows < end) PrefetchRow<B>(firstRow + stride * (y + kPrefetchRows), width);
        cursor = encoder.ShortRow(firstRow + stride * y, width, cursor);
      }
    } else {
      for (std::int32_t y = first; y < end; ++y) {
        cursor = encoder.LongRow(firstRow + stride * y, width, cursor);
      }
    }
  }
  if constexpr (kWrite) {
    return static_cast<std::uint64_t>(cursor.at - out);
  } else {
    return cursor.counted;
  }
}

// The sweep over `rows`, writing them at rows.out or only counting them when it is null.
template <int B>
std::uint64_t SweepRowsOf(const FastRows& rows) {
  if (rows.out == nullptr) {
    return EncodeFastRows<B, false>(rows.firstRow, rows.stride, rows.width, rows.height, rows.first,
                                    rows.end, rows.keyValue, nullptr);
  }
  return EncodeFastRows<B, true>(rows.firstRow, rows.stride, rows.width, rows.height, rows.first,
                                 rows.end, rows.keyValue, rows.out);
}

// The same for pixels of `bytesPerPixel` bytes (1 or 3): what each unit compiled for a wider
// instruction set exports.
inline std::uint64_t SweepRows(int bytesPerPixel, const FastRows& rows) {
  return bytesPerPixel == 1 ? SweepRowsOf<1>(rows) : SweepRowsOf<3>(rows);
}

}  // namespace
}  // namespace picopak
