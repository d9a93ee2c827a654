// What every picture a reader hands out must satisfy, checked by the picture fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "picopak/common/image.h"

namespace fuzz {

// Aborts unless `image` is well formed; touches every byte so that a short buffer shows.
inline void CheckPicture(const picopak::Image& image) {
  const bool palettized = image.bitsPerPixel == 8;
  if (image.width <= 0 || image.height <= 0 || !image.pixels ||
      (image.bitsPerPixel != 8 && image.bitsPerPixel != 24) ||
      palettized != (image.palette != nullptr) ||
      image.stride < static_cast<std::ptrdiff_t>(image.width) * image.BytesPerPixel()) {
    std::abort();
  }
  if (palettized && (image.palette->count < 1 || image.palette->count > 256)) std::abort();
  unsigned sum = 0;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::ptrdiff_t x = 0; x < image.stride; ++x) sum += image.Row(y)[x];
  }
  if (image.transparent) {
    // A mask is made only for a picture with a transparent pixel.
    bool any = false;
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) any |= image.transparent[i] != 0;
    if (!any) std::abort();
  }
  asm volatile("" : : "r"(sum));  // keeps the reads
}

}  // namespace fuzz
