// Loading a sprite for drawing and drawing it, from arbitrary bytes: the first bytes choose the
// target (format, size, row padding), the place, a clip, a palette and a preparation; the rest
// is a ".spr" file. Loading accepts exactly the streams the decoder accepts; a draw writes
// exactly the opaque pixels the decoder gives inside the target and the clip, and no other
// byte; DecodeSpriteInto and DecodeSpriteToBgra give the decoder's pixels. Buffers are sized
// exactly, so that the sanitizers catch any access outside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "picopak/sprite/draw.h"
#include "picopak/sprite/drawable_sprite.h"
#include "picopak/sprite/encoded_sprite.h"

namespace {

using picopak::DrawableSprite;
using picopak::EncodedSprite;
using picopak::Image;
using picopak::PixelFormat;

// Sprites with more pixels are skipped: the reference decodes them whole, twice.
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 20;

void Check(bool holds) {
  if (!holds) std::abort();
}

// The colors of every draw and preparation: 256 distinct entries.
std::vector<std::uint32_t> TestPalette() {
  std::vector<std::uint32_t> palette(256);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = static_cast<std::uint32_t>(i * 0x01030507u) & 0xFFFFFF;
  }
  return palette;
}

std::int32_t Int32(fuzz::ByteReader& in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in.Byte()) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// A place or a clip corner: mostly near the target, sometimes anywhere in 32 bits.
std::int32_t Coordinate(fuzz::ByteReader& in, bool anywhere) {
  return anywhere ? Int32(in) : static_cast<std::int8_t>(in.Byte());
}

// Which pixels the stream leaves transparent, and the opaque pixels: the decoder's image with
// two different keys differs exactly at the transparent pixels.
struct Reference {
  std::unique_ptr<Image> pixels;  // decoded with the sprite's own key
  std::vector<bool> transparent;  // width * height, row by row
};

bool Decodes(EncodedSprite& sprite, std::uint32_t key, std::unique_ptr<Image>& image) {
  const std::uint32_t own = sprite.colorKey;
  sprite.colorKey = key;
  const bool ok = sprite.Decode(nullptr, image).ok();
  sprite.colorKey = own;
  return ok;
}

// `decoded`: the sprite as decoded with its own key.
Reference MakeReference(EncodedSprite& sprite, std::unique_ptr<Image> decoded) {
  Reference r;
  r.pixels = std::move(decoded);
  std::unique_ptr<Image> zero, ones;
  Check(Decodes(sprite, 0, zero) && Decodes(sprite, 0xFFFFFF, ones));
  const Image& image = *r.pixels;
  const int b = image.BytesPerPixel();
  r.transparent.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(x) * b;
      const bool differs = std::memcmp(zero->Row(y) + at, ones->Row(y) + at, b) != 0;
      // An opaque pixel is the same in all three images.
      Check(differs || std::memcmp(zero->Row(y) + at, image.Row(y) + at, b) == 0);
      r.transparent[static_cast<std::size_t>(y) * image.width + x] = differs;
    }
  }
  return r;
}

// The bytes an opaque pixel of the sprite becomes on a target of `format`.
void PixelFor(const Image& image, std::int32_t x, std::int32_t y, PixelFormat format,
              const std::vector<std::uint32_t>& palette, std::uint8_t* out) {
  const std::uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * image.BytesPerPixel();
  std::uint8_t bgr[3] = {p[0], 0, 0};
  if (image.bitsPerPixel == 24) {
    std::memcpy(bgr, p, 3);
  } else if (format != PixelFormat::kIndexed8) {
    const std::uint32_t color = palette[p[0]];
    bgr[0] = static_cast<std::uint8_t>(color);
    bgr[1] = static_cast<std::uint8_t>(color >> 8);
    bgr[2] = static_cast<std::uint8_t>(color >> 16);
  }
  std::memcpy(out, bgr, static_cast<std::size_t>(picopak::BytesPerPixel(format) == 1 ? 1 : 3));
  if (format == PixelFormat::kBgra32) out[3] = 255;
}

// A caller's surface in a buffer of exactly its bytes, rows `pad` bytes apart beyond their
// pixels, filled with a varying pattern, so that a stray write shows.
struct TargetBuffer {
  std::vector<std::uint8_t> bytes;
  picopak::Surface surface;

  TargetBuffer(PixelFormat format, std::int32_t width, std::int32_t height, std::int32_t pad) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * picopak::BytesPerPixel(format);
    surface.format = format;
    surface.width = width;
    surface.height = height;
    surface.stride = row + pad;
    if (width > 0 && height > 0) {
      bytes.resize(static_cast<std::size_t>(surface.stride) * (height - 1) + row);
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
      surface.pixels = bytes.data();
    }
  }
  std::uint8_t* At(std::int32_t x, std::int32_t y) {
    return bytes.data() + surface.stride * y +
           static_cast<std::ptrdiff_t>(x) * picopak::BytesPerPixel(surface.format);
  }
};

void CheckDraw(const DrawableSprite& drawable, const Reference& r, fuzz::ByteReader& in) {
  const std::uint8_t choice = in.Byte();
  const auto format = static_cast<PixelFormat>(choice % 3);
  const bool farAway = (choice & 0x04) != 0;
  const bool clipped = (choice & 0x08) != 0;
  const bool empty = (choice & 0xF0) == 0xF0;
  const bool wide = (choice & 0x30) == 0x10;  // long spans fit: up to 511 pixels
  const std::int32_t width = empty ? 0 : wide ? 1 + 2 * in.Byte() : 1 + in.Byte() % 40;
  const std::int32_t height = empty ? 0 : 1 + in.Byte() % 40;
  TargetBuffer target(format, width, height, in.Byte() % 9);
  const std::int32_t x = Coordinate(in, farAway);
  const std::int32_t y = Coordinate(in, farAway);
  picopak::DrawOptions options;
  if (clipped) {
    picopak::Rect clip;
    clip.x = Coordinate(in, farAway);
    clip.y = Coordinate(in, farAway);
    clip.width = farAway ? Int32(in) : static_cast<std::int8_t>(in.Byte());
    clip.height = farAway ? Int32(in) : static_cast<std::int8_t>(in.Byte());
    options.clip = clip;
  }
  const std::vector<std::uint32_t> palette = TestPalette();
  options.palette = palette.data();
  options.paletteCount = in.Byte();

  const std::vector<std::uint8_t> before = target.bytes;
  const picopak::Status status = picopak::DrawSprite(drawable, target.surface, x, y, options);

  // What the draw must refuse, as documented.
  const PixelFormat own =
      drawable.bitsPerPixel() == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
  bool refused = options.clip && (options.clip->width < 0 || options.clip->height < 0);
  if (drawable.bitsPerPixel() == 24 && format == PixelFormat::kIndexed8) refused = true;
  if (drawable.bitsPerPixel() == 8 && format != own && format != drawable.preparedFormat() &&
      options.paletteCount < drawable.paletteEntriesUsed()) {
    refused = true;
  }
  Check(status.ok() == !refused);
  if (refused) {
    Check(target.bytes == before);
    return;
  }

  std::vector<std::uint8_t> expected = before;
  const Image& image = *r.pixels;
  const int b = picopak::BytesPerPixel(format);
  for (std::int32_t ty = 0; ty < height; ++ty) {
    for (std::int32_t tx = 0; tx < width; ++tx) {
      if (options.clip) {
        const picopak::Rect& c = *options.clip;
        if (tx < c.x || ty < c.y || tx - std::int64_t{c.x} >= c.width ||
            ty - std::int64_t{c.y} >= c.height) {
          continue;
        }
      }
      const std::int64_t sx = std::int64_t{tx} - x;
      const std::int64_t sy = std::int64_t{ty} - y;
      if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
      const auto px = static_cast<std::int32_t>(sx);
      const auto py = static_cast<std::int32_t>(sy);
      if (r.transparent[static_cast<std::size_t>(py) * image.width + px]) continue;
      std::uint8_t pixel[4];
      PixelFor(image, px, py, format, palette, pixel);
      std::memcpy(expected.data() + (target.At(tx, ty) - target.bytes.data()), pixel,
                  static_cast<std::size_t>(b));
    }
  }
  Check(target.bytes == expected);
}

// DecodeSpriteInto gives the decoder's image, and DecodeSpriteToBgra its colors with alpha 255,
// or 0, 0, 0, 0 where a pixel is transparent.
void CheckDecodes(const DrawableSprite& drawable, const Reference& r, fuzz::ByteReader& in) {
  const Image& image = *r.pixels;
  if (static_cast<std::uint64_t>(image.width) * image.height > (1u << 16)) return;
  const std::int32_t pad = in.Byte() % 5;
  const PixelFormat own =
      drawable.bitsPerPixel() == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
  TargetBuffer into(own, image.width, image.height, pad);
  Check(picopak::DecodeSpriteInto(drawable, into.surface).ok());
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.BytesPerPixel();
  for (std::int32_t y = 0; y < image.height; ++y) {
    Check(std::memcmp(into.At(0, y), image.Row(y), rowBytes) == 0);
  }

  const std::vector<std::uint32_t> palette = TestPalette();
  TargetBuffer bgra(PixelFormat::kBgra32, image.width, image.height, pad);
  const bool needsPalette =
      drawable.bitsPerPixel() == 8 && drawable.preparedFormat() != PixelFormat::kBgra32;
  Check(picopak::DecodeSpriteToBgra(drawable, bgra.surface, needsPalette ? palette.data() : nullptr,
                                    needsPalette ? 256 : 0)
            .ok());
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      std::uint8_t pixel[4] = {0, 0, 0, 0};
      if (!r.transparent[static_cast<std::size_t>(y) * image.width + x]) {
        PixelFor(image, x, y, PixelFormat::kBgra32, palette, pixel);
      }
      Check(std::memcmp(bgra.At(x, y), pixel, 4) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kChoices = 64;  // bytes of choices before the file
  if (size < kChoices) return 0;
  fuzz::ByteReader in(data, kChoices);
  EncodedSprite sprite;
  if (!picopak::ParseSprite(data + kChoices, size - kChoices, sprite).ok()) return 0;
  if (sprite.width > INT32_MAX || sprite.height > INT32_MAX ||
      std::uint64_t{sprite.width} * sprite.height > kMostPixels) {
    return 0;
  }

  DrawableSprite drawable;
  const picopak::Status loaded = DrawableSprite::Load(sprite, drawable);
  std::unique_ptr<Image> decoded;
  const picopak::Status decodes = sprite.Decode(nullptr, decoded);
  // The same streams load and decode.
  Check(loaded.ok() == decodes.ok());
  Check(loaded.ok() == drawable.loaded());
  if (!loaded.ok()) return 0;
  Check(drawable.width() == decoded->width && drawable.height() == decoded->height);
  const Reference reference = MakeReference(sprite, std::move(decoded));

  // Sometimes prepared for another format, with the colors every check expects.
  const std::uint8_t prepare = in.Byte();
  if ((prepare & 3) != 3) {
    const std::vector<std::uint32_t> palette = TestPalette();
    const auto format = static_cast<PixelFormat>(prepare & 3);
    const bool possible = !(drawable.bitsPerPixel() == 24 && format == PixelFormat::kIndexed8);
    Check(drawable.Prepare(format, palette.data(), 256).ok() == possible);
  }
  for (int draws = 0; draws < 2; ++draws) CheckDraw(drawable, reference, in);
  CheckDecodes(drawable, reference, in);
  return 0;
}
