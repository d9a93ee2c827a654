// Image: a picture in memory, rows top-down (row 0 is the top row).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picopak/common/palette.h"

namespace picopak {

struct Image {
  std::unique_ptr<std::uint8_t[]> pixels;  // stride * height bytes, or none
  std::ptrdiff_t stride = 0;               // bytes from one row to the next
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;     // 8: one palette index per byte; 24: blue, green, red
  std::unique_ptr<Palette> palette;  // 8-bit images only
  // Pictures with an alpha channel or a transparent color: width * height bytes, packed rows
  // in the order of `pixels`, non-zero where the pixel is transparent. None when every pixel
  // is opaque.
  std::unique_ptr<std::uint8_t[]> transparent;

  std::uint8_t* Row(std::int32_t y) { return pixels.get() + stride * y; }
  const std::uint8_t* Row(std::int32_t y) const { return pixels.get() + stride * y; }
  int BytesPerPixel() const { return bitsPerPixel / 8; }
  // Releases pixels, palette and transparency and zeroes every field.
  void Clear();
};

// Makes an image of the given size and depth with unpadded rows (stride = width * bytes per
// pixel) and uninitialised pixels, without a palette. None when the size is negative,
// overflows or memory runs out.
[[nodiscard]] std::unique_ptr<Image> NewPackedImage(std::int32_t width, std::int32_t height,
                                                    std::int32_t bitsPerPixel);

}  // namespace picopak
