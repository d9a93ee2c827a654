// Small image builders shared by the color tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "picopak/color/color_quantizer.h"
#include "picopak/color/image_conversion.h"
#include "picopak/common/image.h"
#include "picopak/common/image_view.h"
#include "picopak/common/palette.h"

namespace picopak::testing {

// A 24-bit image with rows padded to `stride` bytes (padding filled with 0xEE).
inline std::unique_ptr<Image> Make24(std::int32_t width, std::int32_t height,
                                     std::ptrdiff_t stride) {
  auto image = std::make_unique<Image>();
  image->width = width;
  image->height = height;
  image->bitsPerPixel = 24;
  image->stride = stride;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  image->pixels = std::make_unique<std::uint8_t[]>(bytes == 0 ? 1 : bytes);
  for (std::size_t i = 0; i < bytes; ++i) image->pixels[i] = 0xEE;
  return image;
}

inline void Put24(Image& image, std::int32_t x, std::int32_t y, std::uint32_t color) {
  std::uint8_t* p = image.Row(y) + 3 * static_cast<std::ptrdiff_t>(x);
  p[0] = static_cast<std::uint8_t>(BlueOf(color));
  p[1] = static_cast<std::uint8_t>(GreenOf(color));
  p[2] = static_cast<std::uint8_t>(RedOf(color));
}

inline std::uint32_t Get24(const Image& image, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = image.Row(y) + 3 * static_cast<std::ptrdiff_t>(x);
  return MakeColor(p[2], p[1], p[0]);
}

// One row of 24-bit pixels with packed stride.
inline std::unique_ptr<Image> Row24(const std::vector<std::uint32_t>& colors) {
  const auto width = static_cast<std::int32_t>(colors.size());
  auto image = Make24(width, 1, 3 * static_cast<std::ptrdiff_t>(width));
  for (std::int32_t x = 0; x < width; ++x) Put24(*image, x, 0, colors[x]);
  return image;
}

inline std::unique_ptr<Palette> MakePalette(std::initializer_list<std::uint32_t> colors) {
  auto palette = std::make_unique<Palette>();
  palette->count = static_cast<std::int32_t>(colors.size());
  palette->entries = std::make_unique<std::uint32_t[]>(colors.size());
  std::int32_t i = 0;
  for (std::uint32_t c : colors) palette->entries[i++] = c;
  return palette;
}

// An 8-bit image with rows padded to `stride` bytes and the given palette.
inline std::unique_ptr<Image> Make8(std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
                                    std::unique_ptr<Palette> palette) {
  auto image = std::make_unique<Image>();
  image->width = width;
  image->height = height;
  image->bitsPerPixel = 8;
  image->stride = stride;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  image->pixels = std::make_unique<std::uint8_t[]>(bytes == 0 ? 1 : bytes);
  image->palette = std::move(palette);
  return image;
}

// `count` distinct colors spread over the color cube (a multiplication by an odd number is a
// one-to-one map of the 24-bit values).
inline std::vector<std::uint32_t> DistinctColors(std::uint32_t count, std::uint32_t seed = 0) {
  std::vector<std::uint32_t> colors;
  for (std::uint32_t i = 0; i < count; ++i) colors.push_back(((i + seed) * 0x9E3779B1u) & 0xFFFFFF);
  return colors;
}

// A 24-bit picture of 31 pixels a row (rows padded to 96 bytes) that shows each of `colors`
// three times, scattered: pixel p has color (7 p) mod n, or (11 p) mod n when 7 divides n.
inline std::unique_ptr<Image> ScatteredPicture(const std::vector<std::uint32_t>& colors) {
  const auto n = static_cast<std::uint32_t>(colors.size());
  const std::uint64_t step = n % 7 == 0 ? 11 : 7;
  const std::uint32_t pixels = 3 * n;
  const auto height = static_cast<std::int32_t>((pixels + 30) / 31);
  auto image = Make24(31, height, 96);
  for (std::uint32_t p = 0; p < 31u * static_cast<std::uint32_t>(height); ++p) {
    const std::uint32_t color = colors[(step * (p % pixels)) % n];
    Put24(*image, static_cast<std::int32_t>(p % 31), static_cast<std::int32_t>(p / 31), color);
  }
  return image;
}

// FNV-1a over a quantized image's palette entries and pixel rows.
inline std::uint64_t HashQuantized(const Image& image, std::uint64_t hash = 14695981039346656037u) {
  auto add = [&hash](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
  };
  if (image.palette) {
    add(&image.palette->count, sizeof image.palette->count);
    add(image.palette->entries.get(), 4 * static_cast<std::size_t>(image.palette->count));
  }
  for (std::int32_t y = 0; y < image.height; ++y) {
    add(image.Row(y), static_cast<std::size_t>(image.width));
  }
  return hash;
}

inline std::vector<std::uint32_t> Entries(const Palette& palette) {
  return std::vector<std::uint32_t>(palette.entries.get(), palette.entries.get() + palette.count);
}

// Colors of a coarse lattice (every fourth value of each channel) that the two quantizers map
// to different palette indexes.
inline int LookupDifferences(const ColorQuantizer& one, const ColorQuantizer& other) {
  int differences = 0;
  for (int r = 0; r < 256; r += 4) {
    for (int g = 0; g < 256; g += 4) {
      for (int b = 0; b < 256; b += 4) {
        if (one.LookupIndex(r, g, b) != other.LookupIndex(r, g, b)) ++differences;
      }
    }
  }
  return differences;
}

// The operations with their result as a pointer: none when the status is a failure.
inline std::unique_ptr<Palette> Build(ColorQuantizer& quantizer, int colorCount) {
  std::unique_ptr<Palette> copy;
  if (!quantizer.BuildPalette(colorCount, &copy)) return nullptr;
  return copy;
}

inline std::unique_ptr<Image> Remap(const ColorQuantizer& quantizer, const ImageView& source) {
  std::unique_ptr<Image> result;
  if (!quantizer.RemapImage(source, result)) return nullptr;
  return result;
}

inline std::unique_ptr<Image> Quantize(const ImageView& source, int colorCount) {
  std::unique_ptr<Image> result;
  if (!QuantizeImage(source, colorCount, result)) return nullptr;
  return result;
}

inline std::unique_ptr<Image> Expand(const ImageView& source, const Palette* palette) {
  std::unique_ptr<Image> result;
  if (!ExpandTo24(source, palette, result)) return nullptr;
  return result;
}

inline std::unique_ptr<Image> Copy(const ImageView& source) {
  std::unique_ptr<Image> result;
  if (!CopyImage(source, result)) return nullptr;
  return result;
}

}  // namespace picopak::testing
