// Walking a picture's pixels (internal): colors of 8-bit indexes, runs of equal opaque pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picopak/common/image_view.h"
#include "picopak/common/palette.h"

namespace picopak {

// The colors (0x00RRGGBB) of an 8-bit image's indexes; indexes the palette does not cover read
// as black.
inline void IndexColors(const ImageView& image, std::uint32_t (&colors)[256]) {
  std::fill(std::begin(colors), std::end(colors), 0u);
  if (image.palette == nullptr) return;
  const int count = std::min(image.paletteCount, 256);
  for (int i = 0; i < count; ++i) colors[i] = image.palette[i] & 0xFFFFFF;
}

// The color of a 24-bit pixel (blue, green, red in memory).
inline std::uint32_t ColorAt(const std::uint8_t* pixel) {
  return MakeColor(pixel[2], pixel[1], pixel[0]);
}

// The transparency row of row y, or null when the image has no mask.
inline const std::uint8_t* MaskRow(const ImageView& image, std::int32_t y) {
  if (image.transparent == nullptr) return nullptr;
  return image.transparent + static_cast<std::ptrdiff_t>(image.width) * y;
}

template <int kBytes>
bool SamePixel(const std::uint8_t* a, const std::uint8_t* b) {
  if constexpr (kBytes == 1) {
    return a[0] == b[0];
  } else {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
}

// The end of the run of pixels equal to `pixel` that starts there (at most `end`). Long runs
// are compared eight bytes at a time: for 24-bit pixels, eight bytes from a pixel's start hold
// the same bytes whenever two and a bit pixels repeat it.
template <int kBytes>
const std::uint8_t* RunEnd(const std::uint8_t* pixel, const std::uint8_t* end) {
  const std::uint8_t* next = pixel + kBytes;
  if (next == end || !SamePixel<kBytes>(next, pixel)) return next;
  next += kBytes;
  constexpr std::ptrdiff_t kStep = kBytes == 1 ? 8 : 6;  // whole pixels checked per compare
  std::uint64_t pattern;
  if constexpr (kBytes == 1) {
    pattern = pixel[0] * std::uint64_t{0x0101010101010101};
  } else {
    const std::uint64_t color = pixel[0] | (pixel[1] << 8) | (std::uint64_t{pixel[2]} << 16);
    pattern = color | (color << 24) | (color << 48);
  }
  while (end - next >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, next, 8);
    if (bytes != pattern) break;
    next += kStep;
  }
  while (next != end && SamePixel<kBytes>(next, pixel)) next += kBytes;
  return next;
}

// Calls emit(first pixel, count) for each run of equal opaque pixels of a row, left to right;
// transparent pixels (non-zero in `mask`, when there is one) end a run and are skipped.
template <int kBytes, class Emit>
void ForEachRun(const std::uint8_t* row, const std::uint8_t* mask, std::int32_t width, Emit emit) {
  if (mask == nullptr) {
    const std::uint8_t* pixel = row;
    const std::uint8_t* const end = row + static_cast<std::ptrdiff_t>(width) * kBytes;
    while (pixel != end) {
      const std::uint8_t* next = RunEnd<kBytes>(pixel, end);
      emit(pixel, static_cast<std::int64_t>((next - pixel) / kBytes));
      pixel = next;
    }
    return;
  }
  std::int32_t x = 0;
  while (x < width) {
    if (mask[x] != 0) {
      ++x;
      continue;
    }
    const std::uint8_t* first = row + static_cast<std::ptrdiff_t>(x) * kBytes;
    std::int32_t end = x + 1;
    while (end < width && mask[end] == 0 &&
           SamePixel<kBytes>(row + static_cast<std::ptrdiff_t>(end) * kBytes, first)) {
      ++end;
    }
    emit(first, static_cast<std::int64_t>(end - x));
    x = end;
  }
}

// Calls emit(color, count) for each run of equal opaque pixels of the picture, row 0 first;
// 8-bit pixels give their palette colors (`colors`, from IndexColors).
template <class Emit>
void ForEachOpaqueRun(const ImageView& image, const std::uint32_t (&colors)[256], Emit emit) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    if (image.bitsPerPixel == 24) {
      ForEachRun<3>(
          image.Row(y), MaskRow(image, y), image.width,
          [&](const std::uint8_t* pixel, std::int64_t count) { emit(ColorAt(pixel), count); });
    } else {
      ForEachRun<1>(
          image.Row(y), MaskRow(image, y), image.width,
          [&](const std::uint8_t* pixel, std::int64_t count) { emit(colors[*pixel], count); });
    }
  }
}

}  // namespace picopak
