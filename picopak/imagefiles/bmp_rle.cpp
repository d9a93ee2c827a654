#include "picopak/imagefiles/bmp_rle.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace picopak {

namespace {

constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// Where the next pixel goes: x along the stored row y (0 is the first stored row). Some writers
// let a row's last run reach into the row's padding (to a multiple of 4 pixels); those pixels
// land in the row's filler bytes. Anything beyond that leaves the picture. Pixels that the
// records skip, and the filler bytes of every row, are set to 0 as the position passes them, so
// the image needs no clearing beforehand.
class RlePosition {
 public:
  // `image` has rows of 8 bits per pixel, at least the width rounded up to 4 bytes apart.
  RlePosition(Image& image, bool topDown)
      : image_(image),
        width_(static_cast<std::size_t>(image.width)),
        paddedWidth_((width_ + 3) & ~std::size_t{3}),
        stride_(static_cast<std::size_t>(image.stride)),
        rows_(static_cast<std::size_t>(image.height)),
        topDown_(topDown) {
    EnterRow();
  }

  // The place of `count` pixels from here and how many bytes of the row (filler included)
  // follow it; none when they would leave the picture. Bytes written past the width or past
  // the claimed pixels are overwritten by later records or zeroed when the row is left.
  std::uint8_t* Claim(std::size_t count, std::size_t& room) {
    if (x_ + count > limit_) return nullptr;
    room = stride_ - x_;
    std::uint8_t* at = row_ + x_;
    x_ += count;
    return at;
  }
  void EndLine() {
    if (y_ < rows_) {
      SkipTo(0, y_ + 1);
    } else {
      x_ = 0;  // below the last row: nothing left to clear
    }
  }
  // Every pixel not yet reached is skipped.
  void EndBitmap() { SkipTo(0, rows_); }
  bool Move(std::size_t dx, std::size_t dy) {
    if (dx > paddedWidth_ - x_ || dy > rows_ - y_) return false;
    SkipTo(x_ + dx, y_ + dy);
    return true;
  }
  // Whether every row has been reached to its end.
  bool Complete() const { return y_ >= rows_ || (y_ + 1 == rows_ && x_ >= width_); }

 private:
  // Goes to the start of stored row y_, or below the last row, where nothing can be claimed.
  void EnterRow() {
    x_ = 0;
    if (y_ >= rows_) {
      row_ = nullptr;
      limit_ = 0;
      return;
    }
    row_ = image_.pixels.get() + stride_ * (topDown_ ? y_ : rows_ - 1 - y_);
    limit_ = paddedWidth_;
  }
  // Zeroes the pixels from the position up to (x, y), which is not before it; y is at most
  // the row count.
  void SkipTo(std::size_t x, std::size_t y) {
    while (y_ < y) {
      const std::size_t from = std::min(x_, width_);
      std::memset(row_ + from, 0, stride_ - from);
      ++y_;
      EnterRow();
    }
    if (row_ != nullptr && x > x_) {
      const std::size_t from = std::min(x_, width_);
      std::memset(row_ + from, 0, std::min(x, width_) - from);
    }
    x_ = std::max(x_, x);
  }

  Image& image_;
  std::size_t width_;
  std::size_t paddedWidth_;
  std::size_t stride_;
  std::size_t rows_;
  bool topDown_;
  std::size_t x_ = 0;
  std::size_t y_ = 0;
  std::uint8_t* row_ = nullptr;  // stored row y, none past the last
  std::size_t limit_ = 0;        // how far x may go: the padded width, 0 past the last row
};

// Runs and literals of 8 bits are written in whole 16-byte blocks, at least two of them, where
// the row has room: most records are short, and so take the same two stores whatever their
// length, with no call and no branch on the length. The bytes written past a record are
// overwritten by later records or zeroed when the row is left.
constexpr std::size_t kBlock = 16;

// The bytes written for `count` pixels: whole blocks, at least two.
std::size_t BlockBytes(std::size_t count) {
  return std::max(2 * kBlock, (count + kBlock - 1) & ~(kBlock - 1));
}

#if defined(__SSE2__)
void StoreBlock(std::uint8_t* out, __m128i block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
}
__m128i LoadBlock(const std::uint8_t* in) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}
#endif

// 8 bits: `count` copies of `value`.
void WriteRun8(std::uint8_t* out, std::uint8_t value, std::size_t count, std::size_t room) {
#if defined(__SSE2__)
  const std::size_t bytes = BlockBytes(count);
  if (bytes <= room) {
    const __m128i block = _mm_set1_epi8(static_cast<char>(value));
    StoreBlock(out, block);
    StoreBlock(out + kBlock, block);
    for (std::size_t i = 2 * kBlock; i < bytes; i += kBlock) StoreBlock(out + i, block);
    return;
  }
#else
  (void)room;
#endif
  std::memset(out, value, count);
}

// 8 bits: `count` bytes from `in`, where `available` bytes can be read.
void WriteLiteral8(std::uint8_t* out, const std::uint8_t* in, std::size_t available,
                   std::size_t count, std::size_t room) {
#if defined(__SSE2__)
  const std::size_t bytes = BlockBytes(count);
  if (bytes <= room && bytes <= available) {
    StoreBlock(out, LoadBlock(in));
    StoreBlock(out + kBlock, LoadBlock(in + kBlock));
    for (std::size_t i = 2 * kBlock; i < bytes; i += kBlock) StoreBlock(out + i, LoadBlock(in + i));
    return;
  }
#else
  (void)available;
  (void)room;
#endif
  std::memcpy(out, in, count);
}

// 4 bits: the two nibbles of `value` in turn, high first.
void WriteRun4(std::uint8_t* out, std::uint8_t value, std::size_t count) {
  const std::uint8_t high = value >> 4;
  const std::uint8_t low = value & 0x0F;
  for (std::size_t i = 0; i < count; ++i) out[i] = (i & 1) != 0 ? low : high;
}

// 4 bits: `count` nibbles from `packed`, high first.
void WriteLiteral4(std::uint8_t* out, const std::uint8_t* packed, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = packed[i / 2];
    out[i] = (i & 1) != 0 ? byte & 0x0F : byte >> 4;
  }
}

const Status kOutside(StatusCode::kInvalidData, "an RLE run leaves the picture");
const Status kCutShort(StatusCode::kTruncated, "the RLE data is cut short");

// One decoder per pixel size, so that the record loop has no test of it.
template <bool kFourBits>
Status Decode(const std::uint8_t* data, std::size_t size, RlePosition& position) {
  std::size_t pos = 0;
  for (;;) {
    if (size - pos < 2) {
      // Data that ends where the picture does needs no end-of-bitmap record.
      if (!position.Complete()) return kCutShort;
      position.EndBitmap();
      return Status();
    }
    const std::uint8_t count = data[pos];
    const std::uint8_t value = data[pos + 1];
    pos += 2;
    std::size_t room = 0;
    if (count > 0) {
      std::uint8_t* out = position.Claim(count, room);
      if (out == nullptr) return kOutside;
      if constexpr (kFourBits) {
        WriteRun4(out, value, count);
      } else {
        WriteRun8(out, value, count, room);
      }
    } else if (value == kEndOfLine) {
      position.EndLine();
    } else if (value == kEndOfBitmap) {
      position.EndBitmap();
      return Status();
    } else if (value == kDelta) {
      if (size - pos < 2) return kCutShort;
      if (!position.Move(data[pos], data[pos + 1])) {
        return Status(StatusCode::kInvalidData, "an RLE delta leaves the picture");
      }
      pos += 2;
    } else {
      const std::size_t bytes = kFourBits ? (value + 1u) / 2 : value;
      if (size - pos < bytes) return kCutShort;
      std::uint8_t* out = position.Claim(value, room);
      if (out == nullptr) return kOutside;
      if constexpr (kFourBits) {
        WriteLiteral4(out, data + pos, value);
      } else {
        WriteLiteral8(out, data + pos, size - pos, value, room);
      }
      // Literal runs are padded to a 16-bit boundary; the last one may end the data without it.
      pos += std::min(size - pos, bytes + (bytes & 1));
    }
  }
}

}  // namespace

Status DecodeBmpRle(const std::uint8_t* data, std::size_t size, bool fourBits, bool topDown,
                    Image& image) {
  RlePosition position(image, topDown);
  return fourBits ? Decode<true>(data, size, position) : Decode<false>(data, size, position);
}

}  // namespace picopak
