// ImageView: pixels someone else owns, seen as a picture: pointer, stride, size, depth and, for
// 8-bit pictures, the palette. The encoders, the quantizer and the conversions take views, so a
// caller's own buffers (a frame, a surface, a mapped file) need no copy into an Image.
//
// Every public operation that takes a view checks it once with ValidateView before touching a
// pixel, so no call can read outside what it was given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

struct ImageView {
  const std::uint8_t* pixels = nullptr;  // first byte of row 0 (the top row)
  std::ptrdiff_t stride = 0;             // bytes from one row to the next, at least a row's bytes
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;              // 8: palette indexes; 24: blue, green, red
  const std::uint32_t* palette = nullptr;     // 8-bit: entries as in Palette (0x00RRGGBB)
  std::int32_t paletteCount = 0;              // 0 to 256
  const std::uint8_t* transparent = nullptr;  // none, or width * height bytes as in Image
  // The caller gives the pixels up to the encoder: it may hand the memory of rows it has encoded
  // (whole pages of it, stride included) back to the system, after which they read as zeros.
  // So a large picture and its stream need not stand in memory whole at the same time.
  bool releasable = false;

  ImageView() = default;
  // A view of the whole image (its palette and transparency included).
  ImageView(const Image& image);  // NOLINT(google-explicit-constructor): views convert freely

  const std::uint8_t* Row(std::int32_t y) const { return pixels + stride * y; }
  int BytesPerPixel() const { return bitsPerPixel / 8; }
};

// Checks what a view promises: depth 8 or 24, width and height not negative, pixels present
// when there is a pixel, stride at least width * bytes per pixel, every row addressable, a
// palette of 0 to 256 entries (present when its count is not 0). kInvalidArgument with the
// reason otherwise.
Status ValidateView(const ImageView& view);

}  // namespace picopak
