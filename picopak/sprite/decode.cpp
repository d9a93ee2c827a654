// Decode: the sprite data stream back into an image with packed rows.
//
// Every record is checked against the bytes left in the stream and the pixels left in the row
// before anything is read or written, so a hostile stream can make the decode fail but can
// never make it touch memory outside the stream or the image.
#include <bit>
#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {

namespace {

// Writes `n` copies of the B-byte pixel `value` from `out` on.
template <int B>
inline void FillPixels(std::uint8_t* out, const std::uint8_t* value, std::uint32_t n) {
  if constexpr (B == 1) {
    std::memset(out, value[0], n);
  } else {
    // Three pixels make 9 bytes; doubling the filled prefix keeps long runs fast.
    if (n == 0) return;
    std::memcpy(out, value, 3);
    std::size_t filled = 3;
    const std::size_t total = static_cast<std::size_t>(n) * 3;
    while (filled < total) {
      const std::size_t chunk = filled < total - filled ? filled : total - filled;
      std::memcpy(out + filled, out, chunk);
      filled += chunk;
    }
  }
}

// The smallest stream that can describe `height` rows of `width` pixels: the prefix, every
// started 255 pixels of a row at least one 2-byte record, one EndOfRow per row, EndOfImage.
std::uint64_t SmallestStream(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t records = (static_cast<std::uint64_t>(width) + 254) / 255;
  return kStreamPrefixSize + static_cast<std::uint64_t>(height) * (2 * records + 1) + 1;
}

template <int B>
bool DecodeRows(const std::uint8_t* stream, std::uint32_t size, std::uint32_t colorKey,
                Image& image) {
  std::uint8_t key[4];
  StoreU32(key, colorKey);
  const std::uint32_t width = static_cast<std::uint32_t>(image.width);
  const std::uint32_t height = static_cast<std::uint32_t>(image.height);

  std::uint8_t* row = image.pixels.get();
  std::uint32_t x = 0;
  std::uint32_t rows = 0;
  std::uint32_t pos = kStreamPrefixSize;
  while (pos < size) {
    const std::uint8_t opcode = stream[pos];
    const std::uint32_t left = size - pos;  // bytes of the stream from the opcode on
    if (opcode <= MaskedRun) {
      if (rows == height || left < 2) return false;
      const std::uint32_t n = stream[pos + 1];
      if (n > width - x) return false;
      std::uint8_t* out = row + static_cast<std::size_t>(x) * B;
      switch (opcode) {
        case TransparentRun:
          if (n == 0) return false;
          FillPixels<B>(out, key, n);
          pos += 2;
          break;
        case SolidRun:
          if (n * B < 4 || left < 6) return false;
          FillPixels<B>(out, stream + pos + 2, n);
          pos += 6;
          break;
        case LiteralRun: {
          const std::uint32_t bytes = n * B;
          if (n < 4 || left - 2 < bytes) return false;
          std::memcpy(out, stream + pos + 2, bytes);
          pos += 2 + bytes;
          break;
        }
        default: {  // MaskedRun
          if (left < 3) return false;
          const std::uint32_t k = stream[pos + 2];
          if (k > n || n == 0) return false;
          const std::uint32_t storedBytes = k * B;
          if (left - 3 < storedBytes) return false;
          const std::uint8_t* stored = stream + pos + 3;
          // The mask runs to its first 0 byte, which must lie inside the stream; its set bits
          // must number exactly k. The pixels can then use at most k stored pixels.
          const std::uint8_t* mask = stored + storedBytes;
          const std::uint8_t* streamEnd = stream + size;
          const std::uint8_t* end = mask;
          std::uint32_t setBits = 0;
          while (end < streamEnd && *end != 0) setBits += std::popcount(*end++);
          if (end == streamEnd || setBits != k) return false;
          const std::uint32_t maskBytes = static_cast<std::uint32_t>(end - mask);
          for (std::uint32_t i = 0; i < n; i += 8) {
            const std::uint32_t group = n - i < 8 ? n - i : 8;
            std::uint8_t* px = out + static_cast<std::size_t>(i) * B;
            if (i / 8 >= maskBytes) {  // groups after the mask are transparent
              FillPixels<B>(px, key, n - i);
              break;
            }
            const std::uint32_t bits = mask[i / 8];
            for (std::uint32_t j = 0; j < group; ++j, px += B) {
              if (bits & (1u << j)) {
                std::memcpy(px, stored, B);
                stored += B;
              } else {
                std::memcpy(px, key, B);
              }
            }
          }
          pos += 3 + storedBytes + maskBytes + 1;
          break;
        }
      }
      x += n;
    } else if (opcode == EndOfRow) {
      // A row past the last one cannot be completed by anything valid.
      if (x != width || rows == height) return false;
      ++pos;
      ++rows;
      x = 0;
      if (rows < height) row += image.stride;
    } else if (opcode == EndOfImage) {
      ++pos;
      return rows == height && pos == size;
    } else {
      return false;
    }
  }
  return false;  // the stream ended without EndOfImage
}

}  // namespace

std::unique_ptr<Image> EncodedSprite::Decode(const Palette* palette) const {
  if (!data || dataSize <= kStreamPrefixSize || (bitsPerPixel != 8 && bitsPerPixel != 24)) {
    return nullptr;
  }
  // Refuse sizes the image cannot represent or the stream cannot cover before allocating.
  if (width > INT32_MAX || height > INT32_MAX || SmallestStream(width, height) > dataSize) {
    return nullptr;
  }
  std::unique_ptr<Image> image =
      NewPackedImage(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                     static_cast<std::int32_t>(bitsPerPixel));
  if (!image) return nullptr;
  const bool decoded = bitsPerPixel == 8 ? DecodeRows<1>(data.get(), dataSize, colorKey, *image)
                                         : DecodeRows<3>(data.get(), dataSize, colorKey, *image);
  if (!decoded) return nullptr;
  if (bitsPerPixel == 8) {
    image->palette = AllocObject<Palette>();
    if (!image->palette) return nullptr;
    if (palette != nullptr && !image->palette->CopyFrom(*palette)) return nullptr;
  }
  return image;
}

}  // namespace picopak
