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

inline std::vector<std::uint32_t> Entries(const Palette& palette) {
  return std::vector<std::uint32_t>(palette.entries.get(), palette.entries.get() + palette.count);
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
