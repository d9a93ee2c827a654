// BMP reading from arbitrary bytes: never crashes, never reads or writes outside a buffer,
// never allocates more than the file can fill; a read image is consistent.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "picopak/imagefiles/bmp_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFile file(data, size);
  if (!file.Ok()) return 0;
  picopak::Image image;
  if (picopak::ReadBmp(image, file.Path())) {
    const bool palettized = image.bitsPerPixel == 8;
    if (image.width <= 0 || image.height <= 0 || !image.pixels ||
        (palettized != (image.palette != nullptr)) ||
        image.stride < static_cast<std::ptrdiff_t>(image.width) * image.BytesPerPixel())
      std::abort();
    // Touch the whole buffer so that a short allocation shows up.
    unsigned sum = 0;
    for (std::int32_t y = 0; y < image.height; ++y)
      for (std::ptrdiff_t x = 0; x < image.stride; ++x) sum += image.Row(y)[x];
    if (palettized && image.palette->count != 256) std::abort();
    (void)sum;
  }
  return 0;
}
