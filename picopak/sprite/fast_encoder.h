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

#include "picopak/sprite/pixel_masks.h"
#include "picopak/sprite/short_copy.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {
namespace {

constexpr int kTransparentThreshold = 7;  // key pixels that make a TransparentRun
constexpr int kRunThreshold = 8;          // equal or opaque pixels that make a Solid/LiteralRun
// The key and "equals the next" masks of one row, read through a window of 128 pixels that
// only moves forward, as the encoder does: each pixel's bits are computed once per pass. Bits
// of positions at or beyond the row's end are 0.
template <int B>
class RowBits {
 public:
  // Memory up to `readable` may be read past the row's end (see KeyMaskWithin).
  RowBits(const std::uint8_t* row, Position width, const KeyMatcher& matcher,
          const std::uint8_t* readable)
      : row_(row), width_(width), matcher_(matcher), readable_(readable) {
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
    key_[word] = KeyMaskWithin<B>(row_, q, width_, readable_, matcher_);
    nextLoaded_[word] = false;
  }

  void LoadNextWords() {
    if (!nextLoaded_[0]) LoadNext(0, base_);
    if (!nextLoaded_[1]) LoadNext(1, base_ + 64);
  }

  void LoadNext(int word, Position q) {
    next_[word] = NextEqualMaskWithin<B>(row_, q, width_, readable_);
    nextLoaded_[word] = true;
  }

  const std::uint8_t* row_;
  Position width_;
  const KeyMatcher& matcher_;
  const std::uint8_t* readable_;
  Position base_ = 0;
  std::uint64_t key_[2] = {0, 0};
  std::uint64_t next_[2] = {0, 0};
  bool nextLoaded_[2] = {false, false};
};

template <int B, bool kWrite>
class FastEncoder {
 public:
  // Writes at `destination` (when kWrite); memory up to `readable` may be read past a row.
  FastEncoder(std::uint32_t keyValue, std::uint8_t* destination, const std::uint8_t* readable)
      : matcher_(keyValue, B), out_(destination), readable_(readable) {}

  std::uint64_t Length() const { return length_; }

  void EncodeRow(const std::uint8_t* row, Position width) {
    RowBits<B> bits(row, width, matcher_, readable_);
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
        key = KeyMaskWithin<B>(pixels, group, end, readable_, matcher_);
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
  const std::uint8_t* readable_;
  std::uint64_t length_ = 0;
};

// Rows first..end-1 of the picture whose row 0 is at firstRow, with their EndOfRow bytes:
// their length, and with kWrite their bytes at `out`.
template <int B, bool kWrite>
std::uint64_t EncodeFastRows(const std::uint8_t* firstRow, std::ptrdiff_t stride,
                             std::int32_t width, std::int32_t height, std::int32_t first,
                             std::int32_t end, std::uint32_t keyValue, std::uint8_t* out) {
  if (first >= end) return 0;
  const std::uint8_t* readable =
      firstRow + stride * (height - 1) + static_cast<std::ptrdiff_t>(width) * B;
  FastEncoder<B, kWrite> encoder(keyValue, out, readable);
  for (std::int32_t y = first; y < end; ++y) encoder.EncodeRow(firstRow + stride * y, width);
  return encoder.Length();
}

}  // namespace
}  // namespace picopak
