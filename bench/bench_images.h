// Images shared by the benchmark programs, built deterministically on first use:
// - a 4096 x 4096 sprite sheet: shaded sprites with outlines and some detail on a key-colored
//   background, laid out in a grid of 128 x 128 cells;
// - a 4096 x 4096 noise image (every pixel random, no key pixels in particular).
// - a 4096 x 4096 photograph-like picture: smooth color fields crossing each other, shading and
//   grain (at 8 bits its gray levels, so that short runs of equal pixels are common);
// - the 24-bit photo quantized to 256 colors as the tool's -8 does it (8 bits only): runs of
//   equal pixels are short and runs of 8 or more rare, which makes the most candidate records
//   for the optimizing encoders.
// The others exist at 8 and 24 bits; the key of the sprite sheet is kSheetKey8 / kSheetKey24;
// noise and the photos are encoded without a key.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "picopak/color/image_conversion.h"
#include "picopak/common/image.h"
#include "picopak/common/palette.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak::bench {

inline constexpr std::int32_t kBenchSize = 4096;
inline constexpr std::uint32_t kSheetKey8 = 0;            // palette index of the background
inline constexpr std::uint32_t kSheetKey24 = 0x00FF00FF;  // magenta background

namespace detail {

class BenchRng {
 public:
  explicit BenchRng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

inline std::unique_ptr<Image> NewBenchImage(std::int32_t bitsPerPixel) {
  auto image = std::make_unique<Image>();
  image->width = kBenchSize;
  image->height = kBenchSize;
  image->bitsPerPixel = bitsPerPixel;
  image->stride = static_cast<std::ptrdiff_t>(kBenchSize) * (bitsPerPixel / 8);
  image->pixels = std::make_unique<std::uint8_t[]>(image->stride * kBenchSize);
  if (bitsPerPixel == 8) {
    image->palette = std::make_unique<Palette>();
    image->palette->entries = std::make_unique<std::uint32_t[]>(256);
    image->palette->count = 256;
    for (std::uint32_t i = 0; i < 256; ++i) image->palette->entries[i] = MakeColor(i, i, i);
  }
  return image;
}

inline void Put(Image& image, std::int32_t x, std::int32_t y, std::uint32_t value) {
  std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * image.BytesPerPixel();
  p[0] = static_cast<std::uint8_t>(value);
  if (image.bitsPerPixel == 24) {
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
  }
}

// One shaded color of a sprite: a base color stepped by the shading band.
inline std::uint32_t Shade(std::int32_t bitsPerPixel, std::uint32_t base, std::int32_t band) {
  if (bitsPerPixel == 8) return 1 + (base + static_cast<std::uint32_t>(band)) % 255;
  const std::uint32_t step = static_cast<std::uint32_t>(band) * 0x0A0806u;
  std::uint32_t c = (base + step) & 0xFFFFFF;
  if (c == kSheetKey24) c ^= 1;
  return c;
}

inline std::unique_ptr<Image> BuildSpriteSheet(std::int32_t bitsPerPixel) {
  auto image = NewBenchImage(bitsPerPixel);
  const std::uint32_t key = bitsPerPixel == 8 ? kSheetKey8 : kSheetKey24;
  for (std::int32_t y = 0; y < kBenchSize; ++y) {
    for (std::int32_t x = 0; x < kBenchSize; ++x) Put(*image, x, y, key);
  }
  BenchRng rng(0x5EED0001u + static_cast<std::uint64_t>(bitsPerPixel));
  constexpr std::int32_t kCell = 128;
  for (std::int32_t cy = 0; cy < kBenchSize; cy += kCell) {
    for (std::int32_t cx = 0; cx < kBenchSize; cx += kCell) {
      // An elliptic body, an outline one pixel wide, horizontal shading bands, a few detail
      // pixels and a small hole, like a typical game character or object.
      const std::int32_t rx = 24 + static_cast<std::int32_t>(rng.Below(38));
      const std::int32_t ry = 24 + static_cast<std::int32_t>(rng.Below(38));
      const std::int32_t mx = cx + kCell / 2, my = cy + kCell / 2;
      const std::uint32_t base =
          bitsPerPixel == 8 ? rng.Below(255) : static_cast<std::uint32_t>(rng.Next()) & 0xFFFFFF;
      const std::uint32_t outline = Shade(bitsPerPixel, base, 40);
      const std::int64_t r2 = static_cast<std::int64_t>(rx) * rx * ry * ry;
      const std::int64_t inner2 =
          static_cast<std::int64_t>(rx - 1) * (rx - 1) * (ry - 1) * (ry - 1);
      for (std::int32_t y = my - ry; y <= my + ry; ++y) {
        for (std::int32_t x = mx - rx; x <= mx + rx; ++x) {
          const std::int64_t dx = x - mx, dy = y - my;
          const std::int64_t d = dx * dx * ry * ry + dy * dy * rx * rx;
          if (d > r2) continue;
          std::uint32_t color;
          const std::int64_t di = dx * dx * (ry - 1) * (ry - 1) + dy * dy * (rx - 1) * (rx - 1);
          if (di > inner2) {
            color = outline;
          } else if ((dx - rx / 3) * (dx - rx / 3) + (dy - ry / 3) * (dy - ry / 3) < 36) {
            continue;  // the hole shows the background
          } else {
            color = Shade(bitsPerPixel, base, (y - my + ry) / 6);
            if (rng.Below(100) < 6) color = Shade(bitsPerPixel, base, 20 + rng.Below(8));
          }
          Put(*image, x, y, color);
        }
      }
    }
  }
  return image;
}

inline std::unique_ptr<Image> BuildNoise(std::int32_t bitsPerPixel) {
  auto image = NewBenchImage(bitsPerPixel);
  BenchRng rng(0x5EED0002u + static_cast<std::uint64_t>(bitsPerPixel));
  std::uint8_t* p = image->pixels.get();
  const std::size_t bytes = static_cast<std::size_t>(image->stride) * kBenchSize;
  for (std::size_t i = 0; i < bytes; i += 8) {
    const std::uint64_t v = rng.Next();
    std::memcpy(p + i, &v, bytes - i < 8 ? bytes - i : 8);
  }
  return image;
}

inline std::unique_ptr<Image> BuildPhoto(std::int32_t bitsPerPixel) {
  auto image = NewBenchImage(bitsPerPixel);
  std::uint32_t state = 2026;
  for (std::int32_t y = 0; y < kBenchSize; ++y) {
    std::uint8_t* p = image->Row(y);
    const double v = y / double(kBenchSize);
    for (std::int32_t x = 0; x < kBenchSize; ++x) {
      const double u = x / double(kBenchSize);
      const double shade = 0.6 + 0.4 * std::sin(9.0 * u * v + 3.0 * v);
      const double channels[3] = {
          shade * (100 + 80 * std::cos(5.0 * (u + v)) + 40 * u),
          shade * (110 + 90 * std::sin(4.0 * v - 3.0 * u * v) + 30 * std::sin(11.0 * u)),
          shade * (128 + 100 * std::sin(6.0 * u + 2.0 * v) + 20 * std::cos(17.0 * v))};
      int bytes[3];
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>((state >> 24) % 13) - 6;
        bytes[c] = std::clamp(static_cast<int>(channels[c]) + grain, 0, 255);
      }
      if (bitsPerPixel == 8) {
        // 64 gray levels of the grained colors: neighbours are often equal, seldom for long.
        *p++ = static_cast<std::uint8_t>((bytes[0] * 29 + bytes[1] * 150 + bytes[2] * 77) >> 10);
      } else {
        for (int c = 0; c < 3; ++c) *p++ = static_cast<std::uint8_t>(bytes[c]);
      }
    }
  }
  return image;
}

}  // namespace detail

// The picture Build makes at 8 or 24 bits, built on first use and kept for the program's life.
template <std::unique_ptr<Image> (*Build)(std::int32_t)>
const Image& BuiltOnce(std::int32_t bitsPerPixel) {
  if (bitsPerPixel == 8) {
    static const std::unique_ptr<Image> eight = Build(8);
    return *eight;
  }
  static const std::unique_ptr<Image> twentyFour = Build(24);
  return *twentyFour;
}

// The sprite sheet at 8 or 24 bits.
inline const Image& SpriteSheet(std::int32_t bitsPerPixel) {
  return BuiltOnce<detail::BuildSpriteSheet>(bitsPerPixel);
}

// The key the sprite sheet is meant to be encoded with.
inline std::uint32_t SpriteSheetKey(std::int32_t bitsPerPixel) {
  return bitsPerPixel == 8 ? kSheetKey8 : kSheetKey24;
}

// The noise image at 8 or 24 bits.
inline const Image& NoiseImage(std::int32_t bitsPerPixel) {
  return BuiltOnce<detail::BuildNoise>(bitsPerPixel);
}

// The photograph-like picture at 8 or 24 bits.
inline const Image& PhotoImage(std::int32_t bitsPerPixel) {
  return BuiltOnce<detail::BuildPhoto>(bitsPerPixel);
}

// The 24-bit photo quantized to 256 colors, as -8 makes it; an empty image if that failed.
inline const Image& QuantizedPhotoImage() {
  static const std::unique_ptr<Image> quantized = [] {
    std::unique_ptr<Image> result;
    if (!QuantizeImage(PhotoImage(24), 256, result).ok()) result = std::make_unique<Image>();
    return result;
  }();
  return *quantized;
}

// The benchmarks' pictures by kind, as benchmark arguments name them. kQuantizedPhotoKind is
// 8-bit only.
enum ImageKind { kSheetKind = 0, kNoiseKind = 1, kPhotoKind = 2, kQuantizedPhotoKind = 3 };

inline const Image& ImageOfKind(std::int64_t kind, std::int64_t bitsPerPixel) {
  const auto bits = static_cast<std::int32_t>(bitsPerPixel);
  if (kind == kSheetKind) return SpriteSheet(bits);
  if (kind == kQuantizedPhotoKind) return QuantizedPhotoImage();
  return kind == kNoiseKind ? NoiseImage(bits) : PhotoImage(bits);
}

// The key a picture of `kind` is encoded with: the sheet's background, none for the others.
inline std::uint32_t KeyOfKind(std::int64_t kind, std::int64_t bitsPerPixel) {
  return kind == kSheetKind ? SpriteSheetKey(static_cast<std::int32_t>(bitsPerPixel)) : NoColorKey;
}

// "sprite sheet 8-bit", "noise 24-bit", "photo 8-bit", "quantized photo 8-bit".
inline std::string LabelOfKind(std::int64_t kind, std::int64_t bitsPerPixel) {
  const char* names[] = {"sprite sheet ", "noise ", "photo ", "quantized photo "};
  return names[kind] + std::to_string(bitsPerPixel) + "-bit";
}

// FNV-1a of a sprite's stream, folded to 32 bits so that a benchmark counter holds it exactly:
// an optimisation must leave it unchanged.
inline double StreamDigest(const EncodedSprite& sprite) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::uint32_t i = 0; i < sprite.dataSize; ++i) {
    h = (h ^ sprite.data[i]) * 0x100000001B3ull;
  }
  return static_cast<double>(static_cast<std::uint32_t>(h ^ (h >> 32)));
}

// Bytes of pixel data of an image (width * bytes per pixel * height).
inline std::int64_t PixelBytes(const Image& image) {
  return static_cast<std::int64_t>(image.width) * image.BytesPerPixel() * image.height;
}

}  // namespace picopak::bench
