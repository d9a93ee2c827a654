// Generated test images for the sprite codec's tests, and a checker that a sprite decodes back
// to the image it was encoded from.
//
// Every generator is deterministic: the same arguments give the same pixels on every platform.
// Rows are padded to a multiple of 4 bytes like images read from BMP files, and the padding
// bytes hold 0xCD, so that a codec that reads past a row's end or ignores the stride is caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picopak/common/image.h"
#include "picopak/common/palette.h"
#include "picopak/common/status.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak::testimages {

// Success, or a failure that shows the status's code and detail.
inline ::testing::AssertionResult IsOk(const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << StatusCodeName(status.code()) << ": " << status.detail();
}

#define EXPECT_OK(expr) EXPECT_TRUE(::picopak::testimages::IsOk(expr))
#define ASSERT_OK(expr) ASSERT_TRUE(::picopak::testimages::IsOk(expr))

// The decoded image, or none when Decode fails.
inline std::unique_ptr<Image> DecodeImage(const EncodedSprite& sprite,
                                          const Palette* palette = nullptr) {
  std::unique_ptr<Image> image;
  if (!sprite.Decode(palette, image)) return nullptr;
  return image;
}

// Small deterministic generator (splitmix64), independent of the standard library's engines.
class TestRng {
 public:
  explicit TestRng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in 0..bound-1 (bound > 0).
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

enum class ImageKind {
  Noise,      // every pixel random; with a key, about a quarter of them are the key
  FewColors,  // short runs (1..12) of four colors, the key (if any) among them
  LongRuns,   // runs of 1..600 pixels of a few colors, the key (if any) among them
  Blobs,      // sprite-like shapes (shaded, with noisy detail) on a key background
};

inline constexpr ImageKind kAllImageKinds[] = {ImageKind::Noise, ImageKind::FewColors,
                                               ImageKind::LongRuns, ImageKind::Blobs};

inline const char* ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Noise:
      return "noise";
    case ImageKind::FewColors:
      return "few colors";
    case ImageKind::LongRuns:
      return "long runs";
    case ImageKind::Blobs:
      return "blobs";
  }
  return "?";
}

// A deterministic 256-entry palette (entries 0x00RRGGBB).
inline std::unique_ptr<Palette> MakeTestPalette() {
  auto palette = std::make_unique<Palette>();
  palette->entries = std::make_unique<std::uint32_t[]>(256);
  palette->count = 256;
  for (std::uint32_t i = 0; i < 256; ++i) {
    palette->entries[i] = MakeColor(i, (i * 7) & 0xFF, 255 - i);
  }
  return palette;
}

// An image with uninitialised-looking pixels (all 0) and rows padded to a multiple of 4 bytes
// (padding 0xCD). 8-bit images get MakeTestPalette().
inline std::unique_ptr<Image> MakeBlankImage(std::int32_t width, std::int32_t height,
                                             std::int32_t bitsPerPixel) {
  auto image = std::make_unique<Image>();
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * (bitsPerPixel / 8);
  image->stride = (rowBytes + 3) & ~static_cast<std::ptrdiff_t>(3);
  image->width = width;
  image->height = height;
  image->bitsPerPixel = bitsPerPixel;
  const std::size_t bytes = static_cast<std::size_t>(image->stride) * height;
  image->pixels = std::make_unique<std::uint8_t[]>(bytes == 0 ? 1 : bytes);
  std::memset(image->pixels.get(), 0xCD, bytes);
  for (std::int32_t y = 0; y < height; ++y) std::memset(image->Row(y), 0, rowBytes);
  if (bitsPerPixel == 8) image->palette = MakeTestPalette();
  return image;
}

// Writes the pixel value `value` (a palette index, or 0x00RRGGBB for 24 bits) at x, y.
inline void PutPixel(Image& image, std::int32_t x, std::int32_t y, std::uint32_t value) {
  std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * image.BytesPerPixel();
  p[0] = static_cast<std::uint8_t>(value);
  if (image.bitsPerPixel == 24) {
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
  }
}

// The pixel at x, y as a palette index or 0x00RRGGBB.
inline std::uint32_t GetPixel(const Image& image, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * image.BytesPerPixel();
  if (image.bitsPerPixel == 8) return p[0];
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}

// An image from packed pixel bytes (width * B bytes per row, rows top-down); rows are padded as
// in MakeBlankImage.
inline std::unique_ptr<Image> ImageFromBytes(std::int32_t width, std::int32_t height,
                                             std::int32_t bitsPerPixel,
                                             const std::vector<std::uint8_t>& bytes) {
  auto image = MakeBlankImage(width, height, bitsPerPixel);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * (bitsPerPixel / 8);
  EXPECT_EQ(bytes.size(), rowBytes * height) << "ImageFromBytes: wrong number of bytes";
  for (std::int32_t y = 0; rowBytes > 0 && y < height && (y + 1) * rowBytes <= bytes.size(); ++y) {
    std::memcpy(image->Row(y), bytes.data() + y * rowBytes, rowBytes);
  }
  return image;
}

// One row of 8-bit pixels as an image of height 1.
inline std::unique_ptr<Image> ImageFromRow8(const std::vector<std::uint8_t>& row) {
  return ImageFromBytes(static_cast<std::int32_t>(row.size()), 1, 8, row);
}

// One row of 24-bit pixels (each 0x00RRGGBB) as an image of height 1.
inline std::unique_ptr<Image> ImageFromRow24(const std::vector<std::uint32_t>& row) {
  auto image = MakeBlankImage(static_cast<std::int32_t>(row.size()), 1, 24);
  for (std::size_t x = 0; x < row.size(); ++x) PutPixel(*image, static_cast<int>(x), 0, row[x]);
  return image;
}

namespace detail {

// A random pixel value that is not the key.
inline std::uint32_t RandomColor(TestRng& rng, std::int32_t bitsPerPixel, std::uint32_t key) {
  const std::uint32_t mask = bitsPerPixel == 8 ? 0xFFu : 0xFFFFFFu;
  const std::uint32_t keyValue = key == NoColorKey ? 0xFFFFFFFFu : (key & mask);
  for (;;) {
    const std::uint32_t v = static_cast<std::uint32_t>(rng.Next()) & mask;
    if (v != keyValue) return v;
  }
}

// The key's pixel value, or (without a key) a fixed background color.
inline std::uint32_t Background(std::int32_t bitsPerPixel, std::uint32_t key) {
  if (key != NoColorKey) return bitsPerPixel == 8 ? (key & 0xFF) : (key & 0xFFFFFF);
  return bitsPerPixel == 8 ? 17u : 0x204060u;
}

}  // namespace detail

// A generated image of the given kind. `key` is the color key the image will be encoded with
// (palette index, 0x00RRGGBB or NoColorKey): with a key, key pixels appear in every kind;
// without one, the kinds use only ordinary colors. Same arguments, same image.
inline std::unique_ptr<Image> MakeTestImage(ImageKind kind, std::int32_t width, std::int32_t height,
                                            std::int32_t bitsPerPixel, std::uint32_t key,
                                            std::uint64_t seed = 1) {
  auto image = MakeBlankImage(width, height, bitsPerPixel);
  TestRng rng(seed * 0x100000001B3ull + static_cast<std::uint64_t>(kind) * 7919u +
              static_cast<std::uint64_t>(width) * 31u + static_cast<std::uint64_t>(height) +
              static_cast<std::uint64_t>(bitsPerPixel));
  const bool hasKey = key != NoColorKey;
  const std::uint32_t background = detail::Background(bitsPerPixel, key);
  switch (kind) {
    case ImageKind::Noise:
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          const bool transparent = hasKey && rng.Chance(25);
          PutPixel(*image, x, y,
                   transparent ? background : detail::RandomColor(rng, bitsPerPixel, key));
        }
      }
      break;
    case ImageKind::FewColors:
    case ImageKind::LongRuns: {
      std::uint32_t colors[4];
      for (auto& c : colors) c = detail::RandomColor(rng, bitsPerPixel, key);
      if (hasKey) colors[0] = background;
      const std::uint32_t maxRun = kind == ImageKind::FewColors ? 12 : 600;
      for (std::int32_t y = 0; y < height; ++y) {
        std::int32_t x = 0;
        while (x < width) {
          const std::uint32_t color = colors[rng.Below(4)];
          const std::int32_t run = static_cast<std::int32_t>(1 + rng.Below(maxRun));
          for (std::int32_t i = 0; i < run && x < width; ++i, ++x) PutPixel(*image, x, y, color);
        }
      }
      break;
    }
    case ImageKind::Blobs: {
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) PutPixel(*image, x, y, background);
      }
      const std::int32_t blobs = 1 + (width / 24 + 1) * (height / 24 + 1);
      for (std::int32_t b = 0; b < blobs && width > 0 && height > 0; ++b) {
        const std::int32_t cx = static_cast<std::int32_t>(rng.Below(width));
        const std::int32_t cy = static_cast<std::int32_t>(rng.Below(height));
        const std::int32_t rx = 2 + static_cast<std::int32_t>(rng.Below(20));
        const std::int32_t ry = 2 + static_cast<std::int32_t>(rng.Below(20));
        const std::uint32_t base = detail::RandomColor(rng, bitsPerPixel, key);
        for (std::int32_t y = cy - ry; y <= cy + ry; ++y) {
          if (y < 0 || y >= height) continue;
          for (std::int32_t x = cx - rx; x <= cx + rx; ++x) {
            if (x < 0 || x >= width) continue;
            const std::int64_t dx = x - cx, dy = y - cy;
            if (dx * dx * ry * ry + dy * dy * rx * rx >
                static_cast<std::int64_t>(rx) * rx * ry * ry)
              continue;
            // Flat shading bands with a sprinkle of detail pixels.
            std::uint32_t color = base + static_cast<std::uint32_t>((y - cy + ry) / 3) * 0x010203u;
            if (rng.Chance(10)) color = detail::RandomColor(rng, bitsPerPixel, key);
            color &= bitsPerPixel == 8 ? 0xFFu : 0xFFFFFFu;
            if (color == background && hasKey) color ^= 1;
            PutPixel(*image, x, y, color);
          }
        }
      }
      break;
    }
  }
  return image;
}

// Decodes `sprite` (with `expected`'s palette) and checks the result against `expected`: same
// size and depth, packed rows, the palette copied, and every pixel equal. A pixel of `expected`
// that is the key must decode to the key's bytes, which is the same comparison.
inline ::testing::AssertionResult DecodesTo(const EncodedSprite& sprite, const Image& expected,
                                            std::uint32_t key) {
  if (sprite.colorKey != key) {
    return ::testing::AssertionFailure() << "colorKey " << sprite.colorKey << ", expected " << key;
  }
  std::unique_ptr<Image> decoded;
  if (const Status status = sprite.Decode(expected.palette.get(), decoded); !status) {
    return ::testing::AssertionFailure() << "Decode failed: " << status.detail();
  }
  if (decoded->width != expected.width || decoded->height != expected.height ||
      decoded->bitsPerPixel != expected.bitsPerPixel) {
    return ::testing::AssertionFailure()
           << "decoded " << decoded->width << "x" << decoded->height << "x" << decoded->bitsPerPixel
           << ", expected " << expected.width << "x" << expected.height << "x"
           << expected.bitsPerPixel;
  }
  const std::int32_t bpp = expected.BytesPerPixel();
  if (decoded->stride != static_cast<std::ptrdiff_t>(expected.width) * bpp) {
    return ::testing::AssertionFailure() << "decoded stride " << decoded->stride;
  }
  if (expected.bitsPerPixel == 8 && expected.palette) {
    if (!decoded->palette || decoded->palette->count != expected.palette->count) {
      return ::testing::AssertionFailure() << "palette not copied";
    }
    for (std::int32_t i = 0; i < expected.palette->count; ++i) {
      if (decoded->palette->entries[i] != expected.palette->entries[i]) {
        return ::testing::AssertionFailure() << "palette entry " << i << " differs";
      }
    }
  }
  for (std::int32_t y = 0; y < expected.height; ++y) {
    for (std::int32_t x = 0; x < expected.width; ++x) {
      const std::uint32_t want = GetPixel(expected, x, y);
      const std::uint32_t got = GetPixel(*decoded, x, y);
      if (want != got) {
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is 0x" << std::hex
                                             << got << ", expected 0x" << want << std::dec;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// EXPECT_TRUE(DecodesTo(...)) with the caller's line in the failure message.
#define EXPECT_DECODES_TO(sprite, image, key) \
  EXPECT_TRUE(::picopak::testimages::DecodesTo((sprite), (image), (key)))

inline void ExpectDecodesTo(const EncodedSprite& sprite, const Image& expected, std::uint32_t key) {
  EXPECT_TRUE(DecodesTo(sprite, expected, key));
}

// "8-bit 37x5 blobs key 0x0" style description for SCOPED_TRACE.
inline std::string Describe(ImageKind kind, std::int32_t width, std::int32_t height,
                            std::int32_t bitsPerPixel, std::uint32_t key) {
  std::string s = std::to_string(bitsPerPixel) + "-bit " + std::to_string(width) + "x" +
                  std::to_string(height) + " " + ImageKindName(kind);
  s += key == NoColorKey ? " no key" : " key " + std::to_string(key);
  return s;
}

}  // namespace picopak::testimages
