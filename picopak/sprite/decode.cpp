// Decode: the sprite data stream back into an image with packed rows.
//
// Every record is checked against the bytes left in the stream and the pixels left in the row
// before anything is read or written, so a hostile stream can make the decode fail but can
// never make it touch memory outside the stream or the image.
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/pixel_masks.h"
#include "picopak/sprite/row_bands.h"
#include "picopak/sprite/short_copy.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/sprite/stream_walk.h"

namespace picopak {

namespace {

// A pixel value repeated over 48 bytes (16 pixels of 3 bytes, or 48 of 1), kept in registers
// while a run is written.
#if defined(PICOPAK_CODEC_SSE2)
struct Block48 {
  __m128i part[3];
};

inline void StoreBlock16(std::uint8_t* out, const Block48& block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block.part[0]);
}

inline void StoreBlock48(std::uint8_t* out, const Block48& block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block.part[0]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), block.part[1]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), block.part[2]);
}
#else
struct Block48 {
  std::uint64_t part[6];
};

inline void StoreBlock16(std::uint8_t* out, const Block48& block) {
  std::memcpy(out, &block.part[0], 8);
  std::memcpy(out + 8, &block.part[1], 8);
}

inline void StoreBlock48(std::uint8_t* out, const Block48& block) {
  for (int i = 0; i < 6; ++i) std::memcpy(out + 8 * i, &block.part[i], 8);
}
#endif

// The 24-bit pixel at `value` repeated over 48 bytes, built in registers (a pattern built in
// memory with 8-byte stores and read back in 16-byte loads would wait for the stores).
inline Block48 MakeBlock24(const std::uint8_t* value) {
  const std::uint64_t v = value[0] | (static_cast<std::uint64_t>(value[1]) << 8) |
                          (static_cast<std::uint64_t>(value[2]) << 16);
  const std::uint64_t w0 = v | v << 24 | v << 48;
  const std::uint64_t w1 = v >> 16 | v << 8 | v << 32 | v << 56;
  const std::uint64_t w2 = v >> 8 | v << 16 | v << 40;
#if defined(PICOPAK_CODEC_SSE2)
  return {{_mm_set_epi64x(static_cast<long long>(w1), static_cast<long long>(w0)),
           _mm_set_epi64x(static_cast<long long>(w0), static_cast<long long>(w2)),
           _mm_set_epi64x(static_cast<long long>(w2), static_cast<long long>(w1))}};
#else
  return {{w0, w1, w2, w0, w1, w2}};
#endif
}

// The 8-bit pixel at `value` repeated over 48 bytes.
inline Block48 MakeBlock8(const std::uint8_t* value) {
#if defined(PICOPAK_CODEC_SSE2)
  const __m128i v = _mm_set1_epi8(static_cast<char>(value[0]));
  return {{v, v, v}};
#else
  const std::uint64_t v = value[0] * 0x0101010101010101ull;
  return {{v, v, v, v, v, v}};
#endif
}

// The same 48 bytes in memory, from which runs near the end of the rows are copied in pieces.
struct Pattern {
  alignas(16) std::uint8_t bytes[48];
};

template <int B>
inline void MakePattern(const std::uint8_t* value, Pattern& pattern) {
  StoreBlock48(pattern.bytes, B == 1 ? MakeBlock8(value) : MakeBlock24(value));
}

// Writes `n` pixels of the pattern's value from `out` on; byte i of the run is byte i of the
// pattern (i < 48), so short tails are written by overlapping fixed-size copies.
template <int B>
inline void FillPixels(std::uint8_t* out, const Pattern& pattern, std::uint32_t n) {
  std::size_t left = static_cast<std::size_t>(n) * B;
  for (; left >= sizeof pattern.bytes; left -= sizeof pattern.bytes) {
    std::memcpy(out, pattern.bytes, sizeof pattern.bytes);
    out += sizeof pattern.bytes;
  }
  const std::uint8_t* in = pattern.bytes;
  if (left >= 32) {
    std::memcpy(out, in, 32);
    std::memcpy(out + left - 16, in + left - 16, 16);
  } else if (left >= 16) {
    std::memcpy(out, in, 16);
    std::memcpy(out + left - 16, in + left - 16, 16);
  } else if (left >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + left - 8, in + left - 8, 8);
  } else if (left >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + left - 4, in + left - 4, 4);
  } else {
    for (std::size_t i = 0; i < left; ++i) out[i] = in[i];
  }
}

// Decoding writes whole blocks where it may: bytes past a record's end but before `limit` (the
// end of the rows being decoded) are written with what happens to be in the block and are
// overwritten by the records that follow, since a valid stream covers every pixel of its rows in
// order (an invalid stream's image is thrown away). Each block then costs one store, without a
// branch on the record's exact size.
constexpr std::size_t kSlack = 48;

// FillPixels where the rows have room for whole blocks of the pattern past the run.
template <int B>
inline void FillBlocks(std::uint8_t* out, const Pattern& pattern, std::uint32_t n,
                       const std::uint8_t* limit) {
  const std::size_t bytes = static_cast<std::size_t>(n) * B;
  if (static_cast<std::size_t>(limit - out) < bytes + kSlack) {
    FillPixels<B>(out, pattern, n);
    return;
  }
  for (std::size_t i = 0; i < bytes; i += sizeof pattern.bytes) {
    std::memcpy(out + i, pattern.bytes, sizeof pattern.bytes);
  }
}

// memcpy of `bytes` bytes (at least 4) in 16-byte blocks where both sides have room past them.
inline void CopyBlocks(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes,
                       const std::uint8_t* limit, const std::uint8_t* inEnd) {
  if (static_cast<std::size_t>(limit - out) < bytes + 16 ||
      static_cast<std::size_t>(inEnd - in) < bytes + 16) {
    CopyAtLeast4(out, in, bytes);
    return;
  }
  for (std::size_t i = 0; i < bytes; i += 16) std::memcpy(out + i, in + i, 16);
}

// For each mask byte m: byte j of kStoredIndex[m] is the number of set bits of m below bit j
// (the stored pixel that pixel j takes when its bit is set), and byte j of kOpaqueBytes[m] is 0xFF
// when bit j is set.
constexpr std::array<std::uint64_t, 256> kStoredIndex = [] {
  std::array<std::uint64_t, 256> table{};
  for (int m = 0; m < 256; ++m) {
    int below = 0;
    for (int j = 0; j < 8; ++j) {
      table[m] |= static_cast<std::uint64_t>(below) << (8 * j);
      below += (m >> j) & 1;
    }
  }
  return table;
}();
constexpr std::array<std::uint64_t, 256> kOpaqueBytes = [] {
  std::array<std::uint64_t, 256> table{};
  for (int m = 0; m < 256; ++m) {
    for (int j = 0; j < 8; ++j) {
      if ((m >> j) & 1) table[m] |= std::uint64_t{0xFF} << (8 * j);
    }
  }
  return table;
}();

// The 8 pixels of one 8-bit MaskedRun group with mask byte `bits`, from its stored pixels at
// `stored` (up to 8 bytes of which are read) and the key repeated in `keys`, written at `out`
// without a branch per pixel.
inline void ExpandGroup8(std::uint8_t* out, const std::uint8_t* stored, std::uint32_t bits,
                         std::uint64_t keys) {
  const std::uint64_t index = kStoredIndex[bits];
  std::uint64_t pixels = 0;
  for (int j = 0; j < 8; ++j) {
    pixels |= static_cast<std::uint64_t>(stored[(index >> (8 * j)) & 0xFF]) << (8 * j);
  }
  const std::uint64_t opaque = kOpaqueBytes[bits];
  const std::uint64_t group = (pixels & opaque) | (keys & ~opaque);
  std::uint8_t bytes[8];
  for (int j = 0; j < 8; ++j) bytes[j] = static_cast<std::uint8_t>(group >> (8 * j));
  std::memcpy(out, bytes, 8);
}

// 8-bit records are mostly short (runs of a few dozen pixels, literal runs of 8 to 31, masked
// runs of 8) and come in no predictable order, so where the rows have room each kind writes a
// fixed number of bytes without a branch on its length, and loops only past that (seldom):
// transparent runs 128 bytes, solid runs 64, literal runs 32. Past kFixedRoom of the band's end,
// records are written exactly.
constexpr std::size_t kFixedRoom = 320;  // 255 pixels rounded up to 64, and 64 more

// 24-bit records get the same treatment where the rows have kFixedRoom24 bytes: transparent
// runs write 192 bytes at once, solid runs 96, literal runs 48 (literal runs of 8 to 15 pixels
// are most of them), then whole blocks as far as the run needs.
constexpr std::size_t kFixedRoom24 = 768;  // 255 pixels of 3 bytes rounded up to 96

// `bytes` (1..255) bytes of an 8-bit pattern at `out`: `first` bytes (a multiple of 64) at
// once, then blocks of 64 as far as the run needs. The rows must have kFixedRoom bytes.
inline void FillFixed8(std::uint8_t* out, const Block48& block, std::uint32_t bytes,
                       std::uint32_t first) {
  for (std::uint32_t i = 0; i < first; i += 16) StoreBlock16(out + i, block);
  for (std::uint32_t i = first; i < bytes; i += 64) {
    for (std::uint32_t j = 0; j < 64; j += 16) StoreBlock16(out + i + j, block);
  }
}

// `bytes` (3..765) bytes of a 24-bit pattern at `out`: `first` bytes (a multiple of 96) at
// once, then blocks of 96 as far as the run needs. The rows must have kFixedRoom24 bytes.
inline void FillFixed24(std::uint8_t* out, const Block48& block, std::uint32_t bytes,
                        std::uint32_t first) {
  for (std::uint32_t i = 0; i < first; i += 48) StoreBlock48(out + i, block);
  for (std::uint32_t i = first; i < bytes; i += 96) {
    StoreBlock48(out + i, block);
    StoreBlock48(out + i + 48, block);
  }
}

// `bytes` (12..765) bytes from `in` to `out` in blocks of 48, the first without a branch. The
// rows must have kFixedRoom24 bytes, and the stream 48 bytes past `bytes`.
inline void CopyFixed24(std::uint8_t* out, const std::uint8_t* in, std::uint32_t bytes) {
  std::memcpy(out, in, 48);
  for (std::uint32_t i = 48; i < bytes; i += 48) std::memcpy(out + i, in + i, 48);
}

// The 8 pixels of one 24-bit MaskedRun group with mask byte `bits`, from its stored pixels at
// `stored` and the key (4 bytes at `key`), each written as 4 bytes whose last byte the next
// pixel overwrites: 25 bytes at `out`, without a branch per pixel. Reads at most one byte past
// the stored pixels (the mask byte that follows them).
inline void ExpandGroup24(std::uint8_t* out, const std::uint8_t* stored, std::uint32_t bits,
                          const std::uint8_t* key) {
  const std::uint64_t index = kStoredIndex[bits];
  for (int j = 0; j < 8; ++j) {
    const std::uint8_t* from =
        ((bits >> j) & 1) != 0 ? stored + 3 * ((index >> (8 * j)) & 0xFF) : key;
    std::uint32_t pixel;
    std::memcpy(&pixel, from, 4);
    std::memcpy(out + 3 * j, &pixel, 4);
  }
}

// The smallest stream that can describe `height` rows of `width` pixels: the prefix, every
// started 255 pixels of a row at least one 2-byte record, one EndOfRow per row, EndOfImage.
std::uint64_t SmallestStream(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t records = (static_cast<std::uint64_t>(width) + 254) / 255;
  return kStreamPrefixSize + static_cast<std::uint64_t>(height) * (2 * records + 1) + 1;
}

// The first rule a stream broke, and where: the row being decoded and the byte of its record.
struct BrokenRule {
  const char* rule = nullptr;
  std::uint32_t row = 0;
  std::uint32_t byte = 0;
};

// Decodes the rows of `band` from the record at `start` on. A band that ends before the last
// row stops after its last EndOfRow; the last band runs to EndOfImage, which must end the
// stream.
template <int B>
bool DecodeRows(const std::uint8_t* stream, std::uint32_t size, std::uint32_t colorKey,
                Image& image, RowBand band, std::uint32_t start, bool release, BrokenRule& broken) {
  std::uint8_t key[4];
  StoreU32(key, colorKey);
  Pattern keyPattern;
  MakePattern<B>(key, keyPattern);
  const std::uint64_t keys = key[0] * 0x0101010101010101ull;
  const std::uint32_t width = static_cast<std::uint32_t>(image.width);
  const std::uint32_t height = static_cast<std::uint32_t>(image.height);

  std::uint8_t* row = image.pixels.get() + image.stride * band.first;
  // The end of the band's rows: no write of this band passes it.
  const std::uint8_t* limit = image.pixels.get() + image.stride * band.end;
  std::uint32_t x = 0;
  std::uint32_t rows = static_cast<std::uint32_t>(band.first);
  const std::uint32_t stopAfter = static_cast<std::uint32_t>(band.end);
  std::uint32_t pos = start;
  ReleaseBehind decoded(stream + start);  // with `release`, the records decoded go back
  const auto fail = [&](const char* rule) {
    broken = BrokenRule{rule, rows, pos};
    return false;
  };
  constexpr const char* kCutShort = "the record is cut short by the end of the stream";
  while (pos < size) {
    const std::uint8_t opcode = stream[pos];
    const std::uint32_t left = size - pos;  // bytes of the stream from the opcode on
    if (opcode <= OpcodeByte(Opcode::MaskedRun)) {
      if (rows == height) return fail("a pixel record after the last row");
      if (left < 2) return fail(kCutShort);
      const std::uint32_t n = stream[pos + 1];
      if (n > width - x) return fail("the record runs past the sprite's width");
      std::uint8_t* out = row + static_cast<std::size_t>(x) * B;
      switch (static_cast<Opcode>(opcode)) {
        case Opcode::TransparentRun:
        case Opcode::SolidRun: {
          // Both fill the run with one value (the key, or the record's), so they share a path
          // whose choices are data, not branches.
          const bool solid = opcode == OpcodeByte(Opcode::SolidRun);
          if (n < (solid ? (B == 1 ? 4u : 2u) : 1u)) {
            return fail(solid ? "SolidRun shorter than 4 bytes of pixels"
                              : "TransparentRun of 0 pixels");
          }
          const std::uint32_t recordBytes = solid ? 6 : 2;
          if (left < recordBytes) return fail(kCutShort);
          const std::uint8_t* value = solid ? stream + pos + 2 : key;
          if (B == 1 && static_cast<std::size_t>(limit - out) >= kFixedRoom) {
            FillFixed8(out, MakeBlock8(value), n, 128);
          } else if (B == 3 && static_cast<std::size_t>(limit - out) >= kFixedRoom24) {
            FillFixed24(out, MakeBlock24(value), n * 3, 192);
          } else {
            Pattern pattern;
            MakePattern<B>(value, pattern);
            FillBlocks<B>(out, pattern, n, limit);
          }
          pos += recordBytes;
          break;
        }
        case Opcode::LiteralRun: {
          const std::uint32_t bytes = n * B;
          if (n < 4) return fail("LiteralRun of fewer than 4 pixels");
          if (left - 2 < bytes) return fail(kCutShort);
          const std::uint8_t* in = stream + pos + 2;
          if (B == 1 && static_cast<std::size_t>(limit - out) >= bytes + 32 &&
              left - 2 >= bytes + 32) {
            std::memcpy(out, in, 32);
            for (std::uint32_t i = 32; i < bytes; i += 32) std::memcpy(out + i, in + i, 32);
          } else if (B == 3 && static_cast<std::size_t>(limit - out) >= kFixedRoom24 &&
                     left - 2 >= bytes + 48) {
            CopyFixed24(out, in, bytes);
          } else {
            CopyBlocks(out, in, bytes, limit, stream + size);
          }
          pos += 2 + bytes;
          break;
        }
        default: {  // MaskedRun
          if (left < 3) return fail(kCutShort);
          const std::uint32_t k = stream[pos + 2];
          if (k > n) return fail("MaskedRun stores more pixels than it covers");
          if (n == 0) return fail("MaskedRun of 0 pixels");
          const std::uint32_t storedBytes = k * B;
          if (left - 3 < storedBytes) return fail(kCutShort);
          const std::uint8_t* stored = stream + pos + 3;
          // The mask runs to its first 0 byte, which must lie inside the stream; its set bits
          // must number exactly k. The pixels can then use at most k stored pixels.
          const std::uint8_t* mask = stored + storedBytes;
          const std::uint8_t* streamEnd = stream + size;
          // Most masked runs are one group: one mask byte, then the 0. Its pixels are written
          // at once where the stream holds the mask byte and its 0 (at 8 bits, 8 bytes from the
          // mask on, so that the expansion may read 8 from the stored pixels on) and the rows
          // have room for what the expansion writes.
          constexpr std::ptrdiff_t kGroupRead = B == 1 ? 8 : 2;
          constexpr std::size_t kGroupWrite = B == 1 ? 8 : 25;
          if (n <= 8 && streamEnd - mask >= kGroupRead && mask[0] != 0 && mask[1] == 0 &&
              kBitsSet[mask[0]] == k && static_cast<std::size_t>(limit - out) >= kGroupWrite) {
            if constexpr (B == 1) {
              ExpandGroup8(out, stored, mask[0], keys);
            } else {
              ExpandGroup24(out, stored, mask[0], key);
            }
            pos += 3 + storedBytes + 2;
            x += n;
            continue;
          }
          const std::uint8_t* end = mask;
          std::uint32_t setBits = 0;
          while (end < streamEnd && *end != 0) setBits += kBitsSet[*end++];
          if (end == streamEnd) return fail("the MaskedRun's mask has no terminating 0");
          if (setBits != k)
            return fail("the MaskedRun's mask does not set one bit per stored pixel");
          const std::uint32_t maskBytes = static_cast<std::uint32_t>(end - mask);
          for (std::uint32_t i = 0; i < n; i += 8) {
            std::uint8_t* px = out + static_cast<std::size_t>(i) * B;
            if (i / 8 >= maskBytes) {  // groups after the mask are transparent
              FillBlocks<B>(px, keyPattern, n - i, limit);
              break;
            }
            const std::uint32_t bits = mask[i / 8];
            if constexpr (B == 1) {
              // Whole groups where the rows and the stream have room for 8 bytes.
              if (static_cast<std::size_t>(limit - px) >= 8 &&
                  static_cast<std::size_t>(streamEnd - stored) >= 8) {
                ExpandGroup8(px, stored, bits, keys);
                stored += kBitsSet[bits];
                continue;
              }
            }
            const std::uint32_t group = n - i < 8 ? n - i : 8;
            if (bits == 0xFF && group == 8) {  // eight stored pixels in a row
              std::memcpy(px, stored, 8 * B);
              stored += 8 * B;
              continue;
            }
            // Each pixel takes the next stored pixel or the key, chosen without a branch.
            for (std::uint32_t j = 0; j < group; ++j, px += B) {
              const std::uint32_t bit = (bits >> j) & 1;
              std::memcpy(px, bit != 0 ? stored : key, B);
              stored += bit * B;
            }
          }
          pos += 3 + storedBytes + maskBytes + 1;
          break;
        }
      }
      x += n;
    } else if (opcode == OpcodeByte(Opcode::EndOfRow)) {
      // A row past the last one cannot be completed by anything valid.
      if (rows == height) return fail("EndOfRow after the last row");
      if (x != width) return fail("the row does not hold exactly the sprite's width");
      ++pos;
      ++rows;
      x = 0;
      if (release) decoded.UpTo(stream + pos);
      if (rows < height) row += image.stride;
      if (rows == stopAfter && rows < height) return true;
    } else if (opcode == OpcodeByte(Opcode::EndOfImage)) {
      if (rows != height) return fail("EndOfImage before the last row ended");
      if (pos + 1 != size) return fail("bytes follow EndOfImage");
      return true;
    } else {
      return fail("unknown opcode");
    }
  }
  return fail("the stream ends without EndOfImage");
}

// The offset of the first record of each band's first row (offsets[0] is the first row's),
// found by walking the records' lengths. False when the walk meets a record it cannot step
// over, or the stream ends first: decoding on one thread then finds and reports the fault.
bool FindBandStarts(const std::uint8_t* stream, std::uint32_t size, std::uint32_t b,
                    std::int32_t height, int bands, std::uint32_t* offsets) {
  offsets[0] = kStreamPrefixSize;
  int band = 1;
  std::int32_t nextFirst = BandOf(height, bands, band).first;
  std::int32_t rows = 0;
  std::uint64_t pos = kStreamPrefixSize;
  while (pos < size) {
    const bool rowEnds = stream[pos] == OpcodeByte(Opcode::EndOfRow);
    pos = RecordEnd(stream, size, pos, b);
    if (pos == 0) return false;
    if (rowEnds && ++rows == nextFirst) {
      offsets[band] = static_cast<std::uint32_t>(pos);
      if (++band == bands) return pos < size;
      nextFirst = BandOf(height, bands, band).first;
    }
  }
  return false;
}

// Decodes `bands` bands of rows at once. A band that breaks a rule reports what decoding on one
// thread would: every band before it decoded exactly as far as the next band's start, so the
// first failing band's fault is the stream's first.
template <int B>
bool DecodeBands(const std::uint8_t* stream, std::uint32_t size, std::uint32_t colorKey,
                 Image& image, int bands, bool release, BrokenRule& broken) {
  const auto oneBand = [&] {
    return DecodeRows<B>(stream, size, colorKey, image, RowBand{0, image.height}, kStreamPrefixSize,
                         release, broken);
  };
  if (bands <= 1) return oneBand();
  std::unique_ptr<std::uint32_t[]> offsets = AllocArray<std::uint32_t>(bands);
  std::unique_ptr<BrokenRule[]> rules(new (std::nothrow) BrokenRule[bands]);
  std::unique_ptr<bool[]> decoded(new (std::nothrow) bool[bands]);
  if (!offsets || !rules || !decoded ||
      !FindBandStarts(stream, size, B, image.height, bands, offsets.get())) {
    return oneBand();
  }
  RunBands(bands, [&](int b) {
    decoded[b] = DecodeRows<B>(stream, size, colorKey, image, BandOf(image.height, bands, b),
                               offsets[b], release, rules[b]);
  });
  for (int b = 0; b < bands; ++b) {
    if (!decoded[b]) {
      broken = rules[b];
      return false;
    }
  }
  return true;
}

// The bands `threads` threads decode `sprite` in (sizes past int32 are refused by the decoder).
int DecodeBandCount(const EncodedSprite& sprite, int threads) {
  return BandCount(threads, sprite.width > INT32_MAX ? 0 : static_cast<std::int32_t>(sprite.width),
                   sprite.height > INT32_MAX ? 0 : static_cast<std::int32_t>(sprite.height));
}

}  // namespace

Status EncodedSprite::Decode(const Palette* palette, std::unique_ptr<Image>& result) const {
  return Decode(palette, result, 1);
}

Status EncodedSprite::Decode(const Palette* palette, std::unique_ptr<Image>& result,
                             int threads) const {
  return DecodeInBands(*this, palette, result, DecodeBandCount(*this, threads));
}

Status EncodedSprite::DecodeConsuming(const Palette* palette, std::unique_ptr<Image>& result,
                                      int threads) {
  const Status status =
      DecodeInBands(*this, palette, result, DecodeBandCount(*this, threads), true);
  data.reset();
  dataSize = 0;
  return status;
}

Status DecodeInBands(const EncodedSprite& sprite, const Palette* palette,
                     std::unique_ptr<Image>& result, int bands, bool release) {
  const std::uint32_t bitsPerPixel = sprite.bitsPerPixel;
  const std::uint32_t width = sprite.width;
  const std::uint32_t height = sprite.height;
  const std::uint32_t dataSize = sprite.dataSize;
  const std::uint32_t colorKey = sprite.colorKey;
  const std::uint8_t* data = sprite.data.get();
  if (bitsPerPixel != 8 && bitsPerPixel != 24) {
    return Status::Format(StatusCode::kInvalidData, "%u bits per pixel (8 or 24 are decoded)",
                          static_cast<unsigned>(bitsPerPixel));
  }
  if (!data) return Status(StatusCode::kInvalidData, "the record holds no stream");
  if (dataSize <= kStreamPrefixSize) {
    return Status::Format(StatusCode::kInvalidData,
                          "a stream of %u bytes is not longer than its 8-byte prefix",
                          static_cast<unsigned>(dataSize));
  }
  // Refuse sizes the image cannot represent or the stream cannot cover before allocating.
  if (width > INT32_MAX || height > INT32_MAX || SmallestStream(width, height) > dataSize) {
    return Status::Format(StatusCode::kInvalidData,
                          "a stream of %u bytes cannot hold %u x %u pixels",
                          static_cast<unsigned>(dataSize), static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
  }
  std::unique_ptr<Image> image =
      NewPackedImage(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                     static_cast<std::int32_t>(bitsPerPixel));
  if (!image) return Status(StatusCode::kOutOfMemory);
  BrokenRule broken;
  if (bands > image->height) bands = image->height;
  const bool decoded =
      bitsPerPixel == 8 ? DecodeBands<1>(data, dataSize, colorKey, *image, bands, release, broken)
                        : DecodeBands<3>(data, dataSize, colorKey, *image, bands, release, broken);
  if (!decoded) {
    return Status::Format(StatusCode::kInvalidData, "row %u, byte %u: %s",
                          static_cast<unsigned>(broken.row), static_cast<unsigned>(broken.byte),
                          broken.rule);
  }
  if (bitsPerPixel == 8) {
    image->palette = AllocObject<Palette>();
    if (!image->palette) return Status(StatusCode::kOutOfMemory);
    if (palette != nullptr && !image->palette->CopyFrom(*palette)) {
      return Status(StatusCode::kOutOfMemory);
    }
  }
  result = std::move(image);
  return Status();
}

}  // namespace picopak
