/*
 * Frees an image's buffers and builds packed 8- or 24-bit images, checking their size in 64-bit
 * arithmetic before allocating.
 */
#include "picopak/common/image.h"

#include "picopak/common/alloc.h"

namespace picopak {

void Image::Clear() {
  pixels.reset();
  palette.reset();
  transparent.reset();
  stride = 0;
  width = 0;
  height = 0;
  bitsPerPixel = 0;
}

std::unique_ptr<Image> NewPackedImage(std::int32_t width, std::int32_t height,
                                      std::int32_t bitsPerPixel) {
  if (width < 0 || height < 0 || (bitsPerPixel != 8 && bitsPerPixel != 24)) return nullptr;
  // Width stays below 2^31 and bytes per pixel at most 3, so stride * height stays below 2^64 and
  // the check below sees the true size.
  const std::uint64_t stride = static_cast<std::uint64_t>(width) * (bitsPerPixel / 8);
  const std::uint64_t bytes = stride * static_cast<std::uint64_t>(height);
  if (bytes > PTRDIFF_MAX) return nullptr;
  auto image = AllocObject<Image>();
  if (!image) return nullptr;
  image->pixels = AllocLargeArray<std::uint8_t>(static_cast<std::size_t>(bytes));
  // Returning here frees the half-built image through its unique_ptr.
  if (!image->pixels) return nullptr;
  image->stride = static_cast<std::ptrdiff_t>(stride);
  image->width = width;
  image->height = height;
  image->bitsPerPixel = bitsPerPixel;
  return image;
}

}  // namespace picopak
