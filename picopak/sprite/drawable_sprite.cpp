// Loading of drawable sprites: the whole stream is checked here, once, by the decoder's rules,
// so that the drawing loops can trust every count and offset they meet.
#include "picopak/sprite/drawable_sprite.h"

#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {

namespace {

constexpr std::uint8_t Op(Opcode opcode) {
  return static_cast<std::uint8_t>(opcode);
}

// Walks a stream record by record, refusing the first rule it breaks, and notes where each
// row starts and the highest palette index a stored pixel uses.
class StreamChecker {
 public:
  StreamChecker(const std::uint8_t* stream, std::uint32_t size, std::uint32_t width,
                std::uint32_t height, std::uint32_t bytesPerPixel, std::uint32_t* rowStarts)
      : s_(stream),
        size_(size),
        width_(width),
        height_(height),
        b_(bytesPerPixel),
        rowStarts_(rowStarts) {}

  Status Check();
  std::int32_t paletteEntriesUsed() const { return highestIndex_ + 1; }

 private:
  Status Fail(const char* rule) const {
    return Status::Format(StatusCode::kInvalidData, "row %u, byte %u: %s",
                          static_cast<unsigned>(rows_), static_cast<unsigned>(pos_), rule);
  }
  // Notes the palette indexes of `count` stored 8-bit pixels.
  void NoteIndexes(const std::uint8_t* pixels, std::uint32_t count) {
    if (b_ != 1) return;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (pixels[i] > highestIndex_) highestIndex_ = pixels[i];
    }
  }
  Status CheckPixelRecord(std::uint8_t opcode);
  Status CheckMaskedRun(std::uint32_t n, std::uint32_t& length);

  const std::uint8_t* s_;
  std::uint32_t size_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t b_;
  std::uint32_t* rowStarts_;
  std::uint32_t pos_ = kStreamPrefixSize;
  std::uint32_t x_ = 0;
  std::uint32_t rows_ = 0;
  std::int32_t highestIndex_ = -1;
};

Status StreamChecker::Check() {
  if (height_ > 0) rowStarts_[0] = pos_;
  while (pos_ < size_) {
    const std::uint8_t opcode = s_[pos_];
    if (opcode <= Op(Opcode::MaskedRun)) {
      Status status = CheckPixelRecord(opcode);
      if (!status) return status;
    } else if (opcode == Op(Opcode::EndOfRow)) {
      if (rows_ == height_) return Fail("EndOfRow after the last row");
      if (x_ != width_) return Fail("the row does not hold exactly the sprite's width");
      ++pos_;
      ++rows_;
      x_ = 0;
      if (rows_ < height_) rowStarts_[rows_] = pos_;
    } else if (opcode == Op(Opcode::EndOfImage)) {
      if (rows_ != height_) return Fail("EndOfImage before the last row ended");
      if (pos_ + 1 != size_) return Fail("bytes follow EndOfImage");
      return Status();
    } else {
      return Fail("unknown opcode");
    }
  }
  return Fail("the stream ends without EndOfImage");
}

Status StreamChecker::CheckPixelRecord(std::uint8_t opcode) {
  const std::uint32_t left = size_ - pos_;  // bytes from the opcode on
  if (rows_ == height_) return Fail("a pixel record after the last row");
  if (left < 2) return Fail("the record is cut short by the end of the stream");
  const std::uint32_t n = s_[pos_ + 1];
  if (n > width_ - x_) return Fail("the record runs past the sprite's width");
  std::uint32_t length = 0;
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::TransparentRun:
      if (n == 0) return Fail("TransparentRun of 0 pixels");
      length = 2;
      break;
    case Opcode::SolidRun:
      if (n * b_ < 4) return Fail("SolidRun shorter than 4 bytes of pixels");
      if (left < 6) return Fail("the record is cut short by the end of the stream");
      NoteIndexes(s_ + pos_ + 2, 1);
      length = 6;
      break;
    case Opcode::LiteralRun:
      if (n < 4) return Fail("LiteralRun of fewer than 4 pixels");
      if (left - 2 < n * b_) return Fail("the record is cut short by the end of the stream");
      NoteIndexes(s_ + pos_ + 2, n);
      length = 2 + n * b_;
      break;
    default: {
      Status status = CheckMaskedRun(n, length);
      if (!status) return status;
      break;
    }
  }
  pos_ += length;
  x_ += n;
  return Status();
}

// A MaskedRun: its stored pixels and its mask up to the terminating 0 lie inside the stream,
// and the mask's set bits number exactly the stored pixels.
Status StreamChecker::CheckMaskedRun(std::uint32_t n, std::uint32_t& length) {
  const std::uint32_t left = size_ - pos_;
  if (left < 3) return Fail("the record is cut short by the end of the stream");
  const std::uint32_t k = s_[pos_ + 2];
  if (k > n) return Fail("MaskedRun stores more pixels than it covers");
  if (n == 0) return Fail("MaskedRun of 0 pixels");
  const std::uint32_t storedBytes = k * b_;
  if (left - 3 < storedBytes) return Fail("the record is cut short by the end of the stream");
  const std::uint32_t maskStart = pos_ + 3 + storedBytes;
  std::uint32_t maskEnd = maskStart;
  std::uint32_t setBits = 0;
  while (maskEnd < size_ && s_[maskEnd] != 0) {
    setBits += static_cast<std::uint32_t>(__builtin_popcount(s_[maskEnd]));
    ++maskEnd;
  }
  if (maskEnd == size_) return Fail("the MaskedRun's mask has no terminating 0");
  if (setBits != k) return Fail("the MaskedRun's mask does not set one bit per stored pixel");
  // Stored pixels that no pixel of the record takes (a mask longer than the record) are
  // never drawn; only those that are count for the palette.
  std::uint32_t used = 0;
  for (std::uint32_t i = 0; i < n && maskStart + i / 8 < maskEnd; i += 8) {
    std::uint32_t bits = s_[maskStart + i / 8];
    if (n - i < 8) bits &= (1u << (n - i)) - 1;
    used += static_cast<std::uint32_t>(__builtin_popcount(bits));
  }
  NoteIndexes(s_ + pos_ + 3, used);
  length = maskEnd + 1 - pos_;
  return Status();
}

// The smallest stream that can describe `height` rows of `width` pixels: the prefix, every
// started 255 pixels of a row at least one 2-byte record, one EndOfRow per row, EndOfImage.
std::uint64_t SmallestStreamFor(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t records = (static_cast<std::uint64_t>(width) + 254) / 255;
  return kStreamPrefixSize + static_cast<std::uint64_t>(height) * (2 * records + 1) + 1;
}

}  // namespace

Status DrawableSprite::Load(const EncodedSprite& sprite, DrawableSprite& result) {
  if (!sprite.data) return Status(StatusCode::kInvalidData, "the record holds no stream");
  return Load(sprite.data.get(), sprite.dataSize, sprite.width, sprite.height, sprite.bitsPerPixel,
              sprite.colorKey, result);
}

Status DrawableSprite::Load(const std::uint8_t* stream, std::size_t size, std::uint32_t width,
                            std::uint32_t height, std::uint32_t bitsPerPixel,
                            std::uint32_t colorKey, DrawableSprite& result) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) {
    return Status::Format(StatusCode::kInvalidData, "%u bits per pixel (8 or 24 are drawn)",
                          static_cast<unsigned>(bitsPerPixel));
  }
  if (stream == nullptr || size <= kStreamPrefixSize) {
    return Status(StatusCode::kInvalidData, "the stream is not longer than its prefix");
  }
  if (size > UINT32_MAX) {
    return Status(StatusCode::kInvalidData, "a stream longer than its 32-bit size field");
  }
  const std::uint32_t size32 = static_cast<std::uint32_t>(size);
  // Sizes the stream cannot cover are refused before anything is allocated for them.
  if (width > INT32_MAX || height > INT32_MAX || SmallestStreamFor(width, height) > size32) {
    return Status::Format(
        StatusCode::kInvalidData, "a stream of %u bytes cannot hold %u x %u pixels",
        static_cast<unsigned>(size32), static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  auto copy = AllocArray<std::uint8_t>(size32);
  auto rowStarts = AllocArray<std::uint32_t>(height);
  if (!copy || !rowStarts) return Status(StatusCode::kOutOfMemory);
  std::memcpy(copy.get(), stream, size32);

  StreamChecker checker(copy.get(), size32, width, height, bitsPerPixel / 8, rowStarts.get());
  Status status = checker.Check();
  if (!status) return status;

  result.stream_ = std::move(copy);
  result.rowStarts_ = std::move(rowStarts);
  result.width_ = static_cast<std::int32_t>(width);
  result.height_ = static_cast<std::int32_t>(height);
  result.bitsPerPixel_ = static_cast<std::int32_t>(bitsPerPixel);
  result.colorKey_ = colorKey;
  result.paletteEntriesUsed_ = bitsPerPixel == 8 ? checker.paletteEntriesUsed() : 0;
  return Status();
}

}  // namespace picopak
