// DrawableSprite: a sprite checked once and laid out for drawing it many times.
//
// Loading walks every record of the stream by the decoder's rules, then keeps the sprite as a
// list of spans (stretches of opaque pixels: row, first column, length) over the opaque pixels
// stored one after another: every neighbouring opaque pixel, whatever record it came from,
// joins one span, and transparent pixels are simply not covered. Drawing (draw.h) then copies
// whole spans without per-record checks, starts at the first visible row at once, and walks
// the spans of all visible rows in one loop.
//
// Prepare converts the opaque pixels once for targets of another format (24-bit pixels to
// 32 bits, palette indexes to colors), so that drawing onto such targets is a plain copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picopak/common/status.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

// How pixels are laid out in memory.
enum class PixelFormat : std::uint8_t {
  kIndexed8,  // one palette index per pixel
  kBgr24,     // blue, green, red
  kBgra32,    // blue, green, red, then alpha or an unused byte (BGRA, BGRX); written as 255
};

// Bytes per pixel of a format: 1, 3 or 4.
constexpr int BytesPerPixel(PixelFormat format) {
  return format == PixelFormat::kIndexed8 ? 1 : format == PixelFormat::kBgr24 ? 3 : 4;
}

// A stretch of opaque pixels: columns x to x + count - 1 (count > 0) of row `row`.
struct SpriteSpan {
  std::uint32_t row;
  std::uint32_t x;
  std::uint32_t count;
};

// A span of a sprite at most DrawableSprite::kCompactSize pixels wide and high, kept beside
// its SpriteSpan in a third of the bytes, for drawing.
struct CompactSpan {
  std::uint8_t row;
  std::uint8_t x;
  std::uint16_t count;
};

class DrawableSprite {
 public:
  DrawableSprite() = default;
  DrawableSprite(DrawableSprite&&) noexcept = default;
  DrawableSprite& operator=(DrawableSprite&&) noexcept = default;
  DrawableSprite(const DrawableSprite&) = delete;
  DrawableSprite& operator=(const DrawableSprite&) = delete;

  // Checks the record's stream and makes `result` a drawable form of it (the record may then
  // go). Failures, after which `result` is unchanged: kInvalidData (the detail names the rule
  // the stream or the header breaks and where), kOutOfMemory.
  static Status Load(const EncodedSprite& sprite, DrawableSprite& result);
  // The same from a stream in memory and the header fields that go with it.
  static Status Load(const std::uint8_t* stream, std::size_t size, std::uint32_t width,
                     std::uint32_t height, std::uint32_t bitsPerPixel, std::uint32_t colorKey,
                     DrawableSprite& result);

  // Converts the opaque pixels once for targets of `format`; drawing onto targets of that
  // format then copies them. 8-bit sprites take their colors from `palette` (as in Palette,
  // 0x00RRGGBB, at least paletteEntriesUsed() entries), which is not needed afterwards: the
  // colors are fixed until the next Prepare. The sprite's own depth needs no preparing
  // (kIndexed8 for 8-bit sprites, kBgr24 for 24-bit ones) and drops an earlier preparation.
  // Failures, after which the sprite is unchanged: kInvalidArgument (nothing loaded, a 24-bit
  // sprite for kIndexed8, a palette that is missing, short or over 256 entries),
  // kOutOfMemory.
  Status Prepare(PixelFormat format, const std::uint32_t* palette = nullptr,
                 std::int32_t paletteCount = 0);

  // False for a default-constructed sprite (nothing loaded).
  bool loaded() const { return storage_ != nullptr; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::int32_t bitsPerPixel() const { return bitsPerPixel_; }  // 8 or 24
  std::uint32_t colorKey() const { return colorKey_; }         // as in EncodedSprite
  // 8-bit sprites: the highest palette index an opaque pixel uses, plus one (0 when no pixel
  // is opaque): a palette for drawing must hold at least this many entries.
  std::int32_t paletteEntriesUsed() const { return paletteEntriesUsed_; }
  // The format Prepare converted the pixels for; the sprite's own depth when there is none.
  PixelFormat preparedFormat() const { return preparedFormat_; }

  // Row y (0 <= y < height): its spans, left to right, from RowSpans(y) up to RowSpans(y + 1),
  // and its opaque pixels in order, at the sprite's depth and in the prepared format. The
  // pixels of one row's spans follow one another, and the next row's follow them; columns
  // that no span covers are transparent.
  // The first row and the end of the last one are known without the row table, so that a
  // drawing of whole sprites need not wait for it to be read from memory.
  const SpriteSpan* RowSpans(std::int32_t y) const {
    return Spans() + (y == 0 ? 0 : y == height_ ? spanCount_ : RowTable()[y]);
  }
  const std::uint8_t* RowPixels(std::int32_t y) const {
    return storage_.get() + pixelsAt_ +
           FirstPixelOf(y) * static_cast<std::size_t>(bitsPerPixel_ / 8);
  }
  const std::uint8_t* RowPreparedPixels(std::int32_t y) const {
    return preparedAt_ == pixelsAt_
               ? RowPixels(y)
               : storage_.get() + preparedAt_ +
                     FirstPixelOf(y) * static_cast<std::size_t>(BytesPerPixel(preparedFormat_));
  }

  // Sprites at most kCompactSize pixels wide and high also keep their spans as CompactSpans,
  // span i of RowSpans(0) as span i of RowCompactSpans(0), followed by the prepared pixels, so
  // that drawing them reads fewer bytes, in one stretch. Others have none (null).
  static constexpr std::int32_t kCompactSize = 256;
  bool hasCompactSpans() const { return compactAt_ != 0; }
  // No span is longer than kShortSpan pixels (drawing copies such spans in fewer pieces).
  static constexpr std::uint32_t kShortSpan = 16;
  bool hasOnlyShortSpans() const { return onlyShortSpans_; }
  const CompactSpan* RowCompactSpans(std::int32_t y) const {
    if (compactAt_ == 0) return nullptr;
    return reinterpret_cast<const CompactSpan*>(storage_.get() + compactAt_) +
           (RowSpans(y) - Spans());
  }

 private:
  // Everything in one block, so that drawing a sprite touches little memory and in order:
  //   row table    height + 1 indexes of each row's first span, then height + 1 indexes of
  //                each row's first opaque pixel
  //   spans        at spansAt_
  //   compact      at compactAt_: the spans as CompactSpans (small sprites only)
  //   prepared     at preparedAt_: the opaque pixels in preparedFormat_ (none before Prepare)
  //   pixels       at pixelsAt_: the opaque pixels at the sprite's depth, and a spare byte
  const std::size_t* RowTable() const {
    return reinterpret_cast<const std::size_t*>(storage_.get());
  }
  const SpriteSpan* Spans() const {
    return reinterpret_cast<const SpriteSpan*>(storage_.get() + spansAt_);
  }
  // The index of row y's first opaque pixel.
  std::size_t FirstPixelOf(std::int32_t y) const {
    return y == 0 ? 0 : RowTable()[height_ + 1 + y];
  }

  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t spansAt_ = 0;
  std::size_t compactAt_ = 0;  // 0: no compact spans
  std::size_t preparedAt_ = 0;
  std::size_t pixelsAt_ = 0;
  std::size_t spanCount_ = 0;  // all rows' spans: RowTable()[height_]
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t bitsPerPixel_ = 0;
  std::uint32_t colorKey_ = 0;
  std::int32_t paletteEntriesUsed_ = 0;
  PixelFormat preparedFormat_ = PixelFormat::kIndexed8;
  bool onlyShortSpans_ = true;
};

}  // namespace picopak
