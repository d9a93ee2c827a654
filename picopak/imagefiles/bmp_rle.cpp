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
// are dropped. Anything beyond that leaves the picture.
class RlePosition {
 public:
  RlePosition(Image& image, bool topDown)
      : image_(image),
        width_(static_cast<std::uint64_t>(image.width)),
        paddedWidth_((width_ + 3) & ~std::uint64_t{3}),
        rows_(static_cast<std::uint64_t>(image.height)),
        topDown_(topDown) {}

  // The place of `count` pixels from here and how many of them lie inside the row; none when
  // they would leave the picture.
  std::uint8_t* Claim(std::uint64_t count, std::size_t& inside) {
    if (y_ >= rows_ || count > paddedWidth_ - x_) return nullptr;
    const auto row = static_cast<std::int32_t>(topDown_ ? y_ : rows_ - 1 - y_);
    std::uint8_t* at = image_.Row(row) + std::min(x_, width_);
    inside = static_cast<std::size_t>(x_ >= width_ ? 0 : std::min(count, width_ - x_));
    x_ += count;
    return at;
  }
  void EndLine() {
    x_ = 0;
    if (y_ < rows_) ++y_;
  }
  bool Move(std::uint64_t dx, std::uint64_t dy) {
    if (dx > paddedWidth_ - x_ || dy > rows_ - y_) return false;
    x_ += dx;
    y_ += dy;
    return true;
  }
  // Whether every row has been reached to its end.
  bool Complete() const { return y_ >= rows_ || (y_ + 1 == rows_ && x_ >= width_); }

 private:
  Image& image_;
  std::uint64_t width_;
  std::uint64_t paddedWidth_;
  std::uint64_t rows_;
  bool topDown_;
  std::uint64_t x_ = 0;
  std::uint64_t y_ = 0;
};

void WriteNibbles(std::uint8_t* out, const std::uint8_t* packed, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = packed[i / 2];
    out[i] = (i & 1) != 0 ? byte & 0x0F : byte >> 4;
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
      return position.Complete() ? Status() : kCutShort;
    }
    const std::uint8_t count = data[pos];
    const std::uint8_t value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      std::size_t inside = 0;
      std::uint8_t* out = position.Claim(count, inside);
      if (out == nullptr) return kOutside;
      if (fourBits) {
        const std::uint8_t high = value >> 4;
        const std::uint8_t low = value & 0x0F;
        for (std::size_t i = 0; i < inside; ++i) out[i] = (i & 1) != 0 ? low : high;
      } else {
        std::memset(out, value, inside);
      }
      continue;
    }
    if (value == kEndOfLine) {
      position.EndLine();
    } else if (value == kEndOfBitmap) {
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
      std::size_t inside = 0;
      std::uint8_t* out = position.Claim(value, inside);
      if (out == nullptr) return kOutside;
      if (fourBits) {
        WriteNibbles(out, data + pos, inside);
      } else {
        std::memcpy(out, data + pos, inside);
      }
      // Literal runs are padded to a 16-bit boundary; the last one may end the data without it.
      pos += std::min(size - pos, bytes + (bytes & 1));
    }
  }
}

}  // namespace picopak
