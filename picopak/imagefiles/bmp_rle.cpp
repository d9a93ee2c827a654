#include "picopak/imagefiles/bmp_rle.h"

#include <algorithm>
#include <cstring>

namespace picopak {

namespace {

constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// Where the next pixel goes: x along the stored row y (0 is the first stored row). Some writers
// let a row's last run reach into the row's padding (to a multiple of 4 pixels); those pixels
// are dropped. Anything beyond that leaves the picture. Pixels that the records skip, and the
// filler bytes of every row, are set to 0 as the position passes them, so the image needs no
// clearing beforehand.
class RlePosition {
 public:
  RlePosition(Image& image, bool topDown)
      : image_(image),
        width_(static_cast<std::size_t>(image.width)),
        paddedWidth_((width_ + 3) & ~std::size_t{3}),
        stride_(static_cast<std::size_t>(image.stride)),
        rows_(static_cast<std::size_t>(image.height)),
        topDown_(topDown) {
    row_ = RowAt(0);
  }

  // The place of `count` pixels from here, how many of them lie inside the row, and how many
  // bytes of the row (filler included) follow that place; none when they would leave the
  // picture. Bytes written past the claimed pixels are overwritten by later records or zeroed
  // when the row is left.
  std::uint8_t* Claim(std::size_t count, std::size_t& inside, std::size_t& room) {
    if (row_ == nullptr || count > paddedWidth_ - x_) return nullptr;
    const std::size_t from = std::min(x_, width_);
    inside = x_ >= width_ ? 0 : std::min(count, width_ - x_);
    room = stride_ - from;
    x_ += count;
    return row_ + from;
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
  std::uint8_t* RowAt(std::size_t y) {
    if (y >= rows_) return nullptr;
    return image_.pixels.get() + stride_ * (topDown_ ? y : rows_ - 1 - y);
  }
  // Zeroes the pixels from the position up to (x, y), which is not before it; y is at most
  // the row count.
  void SkipTo(std::size_t x, std::size_t y) {
    while (y_ < y) {
      const std::size_t from = std::min(x_, width_);
      std::memset(row_ + from, 0, stride_ - from);
      row_ = RowAt(++y_);
      x_ = 0;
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
};

void WriteNibbles(std::uint8_t* out, const std::uint8_t* packed, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = packed[i / 2];
    out[i] = (i & 1) != 0 ? byte & 0x0F : byte >> 4;
  }
}

// Short runs and literals, the most frequent records, are written as one 16-byte block where
// the row has room for it.
constexpr std::size_t kBlock = 16;

void WriteRun(std::uint8_t* out, std::uint8_t value, std::size_t count, std::size_t room,
              bool fourBits) {
  if (fourBits) {
    const std::uint8_t high = value >> 4;
    const std::uint8_t low = value & 0x0F;
    for (std::size_t i = 0; i < count; ++i) out[i] = (i & 1) != 0 ? low : high;
  } else if (count <= kBlock && room >= kBlock) {
    const std::uint64_t repeated = value * 0x0101010101010101ull;
    std::memcpy(out, &repeated, 8);
    std::memcpy(out + 8, &repeated, 8);
  } else {
    std::memset(out, value, count);
  }
}

void WriteLiteral(std::uint8_t* out, const std::uint8_t* in, std::size_t available,
                  std::size_t count, std::size_t room, bool fourBits) {
  if (fourBits) {
    WriteNibbles(out, in, count);
  } else if (count <= kBlock && room >= kBlock && available >= kBlock) {
    std::memcpy(out, in, kBlock);
  } else {
    std::memcpy(out, in, count);
  }
}

const Status kOutside(StatusCode::kInvalidData, "an RLE run leaves the picture");
const Status kCutShort(StatusCode::kTruncated, "the RLE data is cut short");

}  // namespace

Status DecodeBmpRle(const std::uint8_t* data, std::size_t size, bool fourBits, bool topDown,
                    Image& image) {
  RlePosition position(image, topDown);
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
    std::size_t inside = 0;
    std::size_t room = 0;
    if (count > 0) {
      std::uint8_t* out = position.Claim(count, inside, room);
      if (out == nullptr) return kOutside;
      WriteRun(out, value, inside, room, fourBits);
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
      const std::size_t bytes = fourBits ? (value + 1u) / 2 : value;
      if (size - pos < bytes) return kCutShort;
      std::uint8_t* out = position.Claim(value, inside, room);
      if (out == nullptr) return kOutside;
      WriteLiteral(out, data + pos, size - pos, inside, room, fourBits);
      // Literal runs are padded to a 16-bit boundary; the last one may end the data without it.
      pos += std::min(size - pos, bytes + (bytes & 1));
    }
  }
}

}  // namespace picopak
