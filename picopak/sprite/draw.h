// Drawing sprites onto a caller's pixels, and decoding them into a caller's buffer.
//
// Drawing writes the opaque pixels of a sprite and skips its transparent ones (TransparentRun
// records and clear mask bits): the target keeps what it had there. It clips against the
// target and an optional clip rectangle, never reads or writes outside the sprite or the
// target, and never allocates. Onto targets of the format a sprite was prepared for
// (DrawableSprite::Prepare) it copies pixels as they are; onto others it converts them on the
// way, which is slower.
//
// Transparency is what the records say. The encoders store no key pixel in a SolidRun, a
// LiteralRun or a set mask bit; a stream from elsewhere that does is drawn with the key's color
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "picopak/common/palette.h"
#include "picopak/common/status.h"
#include "picopak/sprite/drawable_sprite.h"

namespace picopak {

// Pixels the caller owns and lets a call write: `height` rows of `width` pixels, row 0 at
// `pixels`, each row `stride` bytes after the one above it.
struct Surface {
  std::uint8_t* pixels = nullptr;
  std::ptrdiff_t stride = 0;  // at least width * BytesPerPixel(format)
  std::int32_t width = 0;
  std::int32_t height = 0;
  PixelFormat format = PixelFormat::kBgra32;
};

// A rectangle of a surface: columns x to x + width - 1, rows y to y + height - 1.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct DrawOptions {
  // Only pixels inside this rectangle (and inside the target) are written; none: the target.
  std::optional<Rect> clip;
  // Colors for 8-bit sprites drawn onto kBgr24 and kBgra32 targets, as in Palette
  // (0x00RRGGBB); at least the sprite's paletteEntriesUsed() entries. Not read for kIndexed8
  // targets, where indexes are copied, nor for targets of the format the sprite was prepared
  // for, whose colors were fixed then.
  const std::uint32_t* palette = nullptr;
  std::int32_t paletteCount = 0;

  // Takes the colors of `source` (which must outlive the draw calls).
  void UsePalette(const Palette& source) {
    palette = source.entries.get();
    paletteCount = source.entries ? source.count : 0;
  }
};

// Draws `sprite` with its top-left pixel at (x, y) of `target`; the sprite may lie partly or
// wholly outside. Failures, after which nothing was written: kInvalidArgument when the target
// or the clip is malformed (negative sizes, no pixels, a stride shorter than a row, a palette
// of more than 256 entries), the sprite is not loaded, or the pair cannot be drawn: a 24-bit
// sprite onto a kIndexed8 target, an 8-bit sprite onto a 24/32-bit target (other than the
// format it was prepared for) without a palette that covers its indexes.
Status DrawSprite(const DrawableSprite& sprite, const Surface& target, std::int32_t x,
                  std::int32_t y, const DrawOptions& options = {});

// Decodes every pixel of `sprite` into the top-left width x height pixels of a kBgra32 target:
// opaque pixels get alpha 255, transparent ones become 0, 0, 0, 0 (transparent black, right
// for straight and premultiplied alpha alike). 8-bit sprites take their colors from `palette`
// (as DrawOptions::palette; not read when the sprite was prepared for kBgra32). Failures as
// DrawSprite's, and kInvalidArgument for a target of
// another format or smaller than the sprite.
Status DecodeSpriteToBgra(const DrawableSprite& sprite, const Surface& target,
                          const std::uint32_t* palette = nullptr, std::int32_t paletteCount = 0);

// Decodes every pixel of `sprite` into the top-left width x height pixels of a target of the
// sprite's own depth (kIndexed8 for 8-bit sprites, kBgr24 for 24-bit ones), transparent pixels
// as the key, exactly as EncodedSprite::Decode writes them, at the caller's stride. Failures:
// kInvalidArgument (a malformed target, another format, smaller than the sprite, or no
// sprite loaded).
Status DecodeSpriteInto(const DrawableSprite& sprite, const Surface& target);

}  // namespace picopak
