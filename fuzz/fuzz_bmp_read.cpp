// BMP reading from arbitrary bytes: never crashes, never reads or writes outside a buffer,
// never allocates more than the bytes can fill; a picture that was read is consistent.
#include <cstdlib>

#include "fuzz/fuzz_picture_checks.h"
#include "picopak/imagefiles/bmp_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picopak::Image image;
  if (picopak::ReadBmp(image, data, size).ok()) {
    fuzz::CheckPicture(image);
    // BMP pictures keep rows of a multiple of 4 bytes and a 256-entry palette.
    if (image.stride % 4 != 0) std::abort();
    if (image.palette && image.palette->count != 256) std::abort();
  } else if (image.pixels || image.palette || image.transparent) {
    std::abort();
  }
  return 0;
}
