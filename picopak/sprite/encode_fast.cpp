// The fast encoder: a single sweep per row, never reconsidering a choice.
//
// The same code runs twice, first only counting bytes and then writing them into one exact
// allocation, so both passes agree on the length by construction. Pixels are compared as
// integers (a 24-bit pixel as 0x00RRGGBB); without a key the key value is one no pixel can
// have, so no pixel ever counts as transparent.
#include "picopak/sprite/encode_fast.h"

#include <bit>
#include <cassert>
#include <cstring>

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

inline std::uint64_t LoadWord(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// How many pixels from x on, before `end`, equal `value`. Compares eight pixels at a time
// where the machine is little-endian, which long runs of the key or of one color make worth it.
template <int B>
std::int32_t RunOf(const std::uint8_t* row, std::int32_t x, std::int32_t end, std::uint32_t value) {
  std::int32_t i = x;
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (B == 1) {
      const std::uint64_t pattern = value * 0x0101010101010101ull;
      for (; i + 8 <= end; i += 8) {
        const std::uint64_t diff = LoadWord(row + i) ^ pattern;
        if (diff != 0) return i + std::countr_zero(diff) / 8 - x;
      }
    } else {
      // Eight pixels are 24 bytes, three words whose byte patterns rotate.
      std::uint8_t bytes[24];
      for (int b = 0; b < 24; b += 3) {
        bytes[b] = static_cast<std::uint8_t>(value);
        bytes[b + 1] = static_cast<std::uint8_t>(value >> 8);
        bytes[b + 2] = static_cast<std::uint8_t>(value >> 16);
      }
      const std::uint64_t p0 = LoadWord(bytes), p1 = LoadWord(bytes + 8), p2 = LoadWord(bytes + 16);
      for (; i + 8 <= end; i += 8) {
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(i) * 3;
        const std::uint64_t d0 = LoadWord(p) ^ p0;
        const std::uint64_t d1 = LoadWord(p + 8) ^ p1;
        const std::uint64_t d2 = LoadWord(p + 16) ^ p2;
        if ((d0 | d1 | d2) != 0) {
          const int byte = d0 != 0   ? std::countr_zero(d0) / 8
                           : d1 != 0 ? 8 + std::countr_zero(d1) / 8
                                     : 16 + std::countr_zero(d2) / 8;
          return i + byte / 3 - x;
        }
      }
    }
  }
  while (i < end && LoadPixel<B>(row, i) == value) ++i;
  return i - x;
}

// Whether none of the `count` pixels from x on is the key (all lie inside the row).
template <int B>
inline bool NoKeyAmong(const std::uint8_t* row, std::int32_t x, std::int32_t count,
                       std::uint32_t keyValue) {
  for (std::int32_t i = x; i < x + count; ++i) {
    if (LoadPixel<B>(row, i) == keyValue) return false;
  }
  return true;
}

template <int B, bool kWrite>
class FastEncoder {
 public:
  FastEncoder(std::uint32_t keyValue, std::uint8_t* destination)
      : keyValue_(keyValue), out_(destination) {}

  std::uint64_t Length() const { return length_; }

  void EncodeRow(const std::uint8_t* row, std::int32_t width) {
    std::int32_t x = 0;
    while (x < width) {
      const std::uint32_t value = LoadPixel<B>(row, x);
      const std::int32_t run = RunOf<B>(row, x, width, value);
      if (value == keyValue_) {
        if (run >= kTransparentThreshold) {
          EmitTransparent(run);
          x += run;
          continue;
        }
      } else if (run >= kRunThreshold) {
        EmitSolid(value, run);
        x += run;
        continue;
      } else if (width - x >= kRunThreshold && NoKeyAmong<B>(row, x, kRunThreshold, keyValue_)) {
        const std::int32_t length = LiteralStretch(row, x, width);
        EmitLiteral(row + static_cast<std::ptrdiff_t>(x) * B, length);
        x += length;
        continue;
      }
      const std::int32_t length = MaskedStretch(row, x, width);
      EmitMasked(row + static_cast<std::ptrdiff_t>(x) * B, length);
      x += length;
    }
    Byte(EndOfRow);
  }

  void EndImage() { Byte(EndOfImage); }

 private:
  // A literal stretch grows from 8 pixels until a key pixel or a pixel that starts 8 or more
  // equal pixels. One pass keeps the start of the current run of equal pixels (never before
  // x + 8, where the test begins); the first run that reaches 8 pixels ends the stretch at its
  // start.
  std::int32_t LiteralStretch(const std::uint8_t* row, std::int32_t x, std::int32_t width) const {
    std::int32_t runStart = x + kRunThreshold;
    if (runStart >= width) return width - x;
    std::uint32_t previous = LoadPixel<B>(row, runStart);
    if (previous == keyValue_) return runStart - x;
    for (std::int32_t q = runStart + 1; q < width; ++q) {
      const std::uint32_t value = LoadPixel<B>(row, q);
      if (value == previous) {
        if (q - runStart + 1 >= kRunThreshold) return runStart - x;
        continue;
      }
      if (value == keyValue_) return q - x;
      previous = value;
      runStart = q;
    }
    return width - x;
  }

  // A masked stretch of more than 8 pixels grows from 8 until a pixel that starts 7 or more
  // key pixels or 8 or more opaque ones; as above the test is made once per run of pixels of
  // the same kind.
  std::int32_t MaskedStretch(const std::uint8_t* row, std::int32_t x, std::int32_t width) const {
    if (width - x <= kRunThreshold) return width - x;
    std::int32_t p = x + kRunThreshold;
    while (p < width) {
      const bool transparent = LoadPixel<B>(row, p) == keyValue_;
      const std::int32_t threshold = transparent ? kTransparentThreshold : kRunThreshold;
      std::int32_t q = p + 1;
      while (q < width && q - p < threshold && (LoadPixel<B>(row, q) == keyValue_) == transparent) {
        ++q;
      }
      if (q - p >= threshold) break;
      p = q;
    }
    return p - x;
  }

  void Byte(std::uint8_t b) {
    if constexpr (kWrite) *out_++ = b;
    ++length_;
  }

  void EmitTransparent(std::int32_t length) {
    length_ += 2 * (static_cast<std::uint64_t>(length - 1) / kMaxRecordPixels + 1);
    if constexpr (kWrite) {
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
  }

  // The next piece of a solid or literal stretch of `length` pixels: 255 pixels, except that
  // the last two pieces are split so that the final one keeps at least 8 pixels.
  static std::int32_t NextPiece(std::int32_t length) {
    if (length <= kMaxRecordPixels) return length;
    if (length - kMaxRecordPixels < kRunThreshold) return length - kRunThreshold;
    return kMaxRecordPixels;
  }

  void EmitSolid(std::uint32_t value, std::int32_t length) {
    while (length > 0) {
      const std::int32_t n = NextPiece(length);
      if constexpr (kWrite) {
        out_[0] = SolidRun;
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

  void EmitLiteral(const std::uint8_t* pixels, std::int32_t length) {
    while (length > 0) {
      const std::int32_t n = NextPiece(length);
      const std::size_t bytes = static_cast<std::size_t>(n) * B;
      if constexpr (kWrite) {
        out_[0] = LiteralRun;
        out_[1] = static_cast<std::uint8_t>(n);
        std::memcpy(out_ + 2, pixels, bytes);
        out_ += 2 + bytes;
      }
      length_ += 2 + bytes;
      pixels += bytes;
      length -= n;
    }
  }

  void EmitMasked(const std::uint8_t* pixels, std::int32_t length) {
    while (length > 0) {
      const std::int32_t n = length > kMaxRecordPixels ? kMaxRecordPixels : length;
      EmitMaskedRecord(pixels, n);
      pixels += static_cast<std::ptrdiff_t>(n) * B;
      length -= n;
    }
  }

  // One MaskedRun of n (1..255) pixels: the opaque pixels' bytes, then one mask byte per
  // complete group of 8, one for a last incomplete group only when it has an opaque pixel,
  // then 0.
  void EmitMaskedRecord(const std::uint8_t* pixels, std::int32_t n) {
    std::uint8_t* stored = kWrite ? out_ + 3 : nullptr;
    std::uint32_t opaque = 0;
    std::uint8_t mask[32];
    std::int32_t maskBytes = 0;
    for (std::int32_t group = 0; group < n; group += 8) {
      const std::int32_t size = n - group < 8 ? n - group : 8;
      std::uint32_t bits = 0;
      for (std::int32_t j = 0; j < size; ++j) {
        const std::int32_t i = group + j;
        if (LoadPixel<B>(pixels, i) != keyValue_) {
          bits |= 1u << j;
          if constexpr (kWrite) {
            std::memcpy(stored, pixels + static_cast<std::ptrdiff_t>(i) * B, B);
            stored += B;
          }
          ++opaque;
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

  std::uint32_t keyValue_;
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
