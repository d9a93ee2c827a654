// DrawableSprite: a sprite data stream checked once, ready to be drawn many times.
//
// Loading walks every record of the stream by the decoder's rules and keeps, beside a copy of
// the stream, where each row's records begin. Drawing (draw.h) then trusts the stream: it runs
// without per-record checks and starts at the first visible row at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picopak/common/status.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

class DrawableSprite {
 public:
  DrawableSprite() = default;
  DrawableSprite(DrawableSprite&&) noexcept = default;
  DrawableSprite& operator=(DrawableSprite&&) noexcept = default;
  DrawableSprite(const DrawableSprite&) = delete;
  DrawableSprite& operator=(const DrawableSprite&) = delete;

  // Checks the record's stream and makes `result` a drawable copy of it (the record may then
  // go). Failures, after which `result` is unchanged: kInvalidData (the detail names the rule
  // the stream or the header breaks and where), kOutOfMemory.
  static Status Load(const EncodedSprite& sprite, DrawableSprite& result);
  // The same from a stream in memory and the header fields that go with it.
  static Status Load(const std::uint8_t* stream, std::size_t size, std::uint32_t width,
                     std::uint32_t height, std::uint32_t bitsPerPixel, std::uint32_t colorKey,
                     DrawableSprite& result);

  // False for a default-constructed sprite (nothing loaded).
  bool loaded() const { return stream_ != nullptr; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::int32_t bitsPerPixel() const { return bitsPerPixel_; }  // 8 or 24
  std::uint32_t colorKey() const { return colorKey_; }         // as in EncodedSprite
  // 8-bit sprites: the highest palette index an opaque pixel uses, plus one (0 when no pixel
  // is opaque): a palette for drawing must hold at least this many entries.
  std::int32_t paletteEntriesUsed() const { return paletteEntriesUsed_; }

  // The first record of row `y` (0 <= y < height), in a stream that has passed every check.
  const std::uint8_t* RowRecords(std::int32_t y) const { return stream_.get() + rowStarts_[y]; }

 private:
  std::unique_ptr<std::uint8_t[]> stream_;      // a copy of the checked stream
  std::unique_ptr<std::uint32_t[]> rowStarts_;  // offset of each row's first record
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t bitsPerPixel_ = 0;
  std::uint32_t colorKey_ = 0;
  std::int32_t paletteEntriesUsed_ = 0;
};

}  // namespace picopak
