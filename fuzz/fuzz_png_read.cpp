// PNG reading from arbitrary bytes (through the picture dispatcher, which sends PNG data to the
// PNG reader): never crashes, never reads or writes outside a buffer, never allocates more than
// the bytes can justify; a picture that was read is consistent.
#include <cstdlib>

#include "fuzz/fuzz_picture_checks.h"
#include "picopak/imagefiles/picture_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picopak::Image image;
  if (picopak::ReadPicture(image, data, size).ok()) {
    fuzz::CheckPicture(image);
  } else if (image.pixels || image.palette || image.transparent) {
    std::abort();
  }
  return 0;
}
